/* guest-drop: runs a program without one privilege, for the Linux guest's refusal cases:
 *   guest-drop sys_admin|sys_rawio PROG [ARGS]   root, that capability out of the bounding
 *                                                set (so the exec leaves it out)
 *   guest-drop root PROG [ARGS]                  as nobody (uid and gid 65534)          */
#include <grp.h>
#include <linux/capability.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: guest-drop sys_admin|sys_rawio|root PROG [ARGS]\n");
    return 2;
  }
  if (strcmp(argv[1], "root") == 0) {
    if (setgroups(0, NULL) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      perror("guest-drop: setuid");
      return 2;
    }
  } else {
    const int cap = strcmp(argv[1], "sys_admin") == 0   ? CAP_SYS_ADMIN
                    : strcmp(argv[1], "sys_rawio") == 0 ? CAP_SYS_RAWIO
                                                        : -1;
    if (cap < 0) {
      fprintf(stderr, "guest-drop: no privilege %s\n", argv[1]);
      return 2;
    }
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 || syscall(SYS_capget, &header, data) != 0) {
      perror("guest-drop: capabilities");
      return 2;
    }
    const unsigned bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) {
      perror("guest-drop: capset");
      return 2;
    }
  }
  execv(argv[2], argv + 2);
  perror("guest-drop: execv");
  return 127;
}
