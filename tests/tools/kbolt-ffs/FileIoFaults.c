// Loaded into kbolt-ffs with LD_PRELOAD by the tests, to make the failures that are hard
// to time or to cause from outside: KBOLT_TEST_FAULT=signal-after-mkstemp raises SIGINT
// right after the temporary output is created; rename-exdev makes the rename into place
// fail as it does across file systems.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Fault(const char *name) {
  const char *fault = getenv("KBOLT_TEST_FAULT");
  return fault != NULL && strcmp(fault, name) == 0;
}

static int CreateThenSignal(const char *real_name, char *template_path) {
  int (*real)(char *) = (int (*)(char *))dlsym(RTLD_NEXT, real_name);
  const int fd = real(template_path);
  if (fd >= 0 && Fault("signal-after-mkstemp")) raise(SIGINT);
  return fd;
}

int mkstemp(char *template_path) {
  return CreateThenSignal("mkstemp", template_path);
}

int mkstemp64(char *template_path) {
  return CreateThenSignal("mkstemp64", template_path);
}

int rename(const char *from, const char *to) {
  if (Fault("rename-exdev")) {
    errno = EXDEV;
    return -1;
  }
  int (*real)(const char *, const char *) =
      (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
