# What kbolt refuses in the guest with nothing touched: each refusal is one line, exit 2,
# and the configuration reads as before with no record made.
refused() {  # refused WHAT TEXT COMMAND...
  local what=$1 text=$2
  shift 2
  "$@" > /tmp/out 2> /tmp/err
  rc=$?
  check "$what: exit 2 ($rc)" [ $rc -eq 2 ]
  check "$what: says \"$text\"" contains /tmp/err "$text"
  check "$what: one line" [ "$(/bin/busybox wc -l < /tmp/err)" -eq 1 ]
  check "$what: nothing touched" as_found
}
refused "not root" "needs root" /bin/guest-drop root /bin/kbolt get -y 0 0x50 0 --hardware linux
refused "no CAP_SYS_RAWIO" "no CAP_SYS_RAWIO" \
  /bin/guest-drop sys_rawio /bin/kbolt get -y 0 0x50 0 --hardware linux
refused "no CAP_SYS_ADMIN" "no CAP_SYS_ADMIN" \
  /bin/guest-drop sys_admin /bin/kbolt get -y 0 0x50 0 --hardware linux
# Root in a user namespace: the capabilities show, yet Linux gives a short read past 64
# bytes of configuration space; that stops kbolt before anything is written.
refused "a short configuration read" "short read" \
  /bin/busybox unshare -U -r /bin/kbolt get -y 0 0x50 0 --hardware linux
refused "an EE1004 write-protection command" "EE1004 write-protection" \
  /bin/kbolt set -y 0 0x31 0 0 --hardware linux
refused "quick writes over 0x30-0x35" "EE1004 write-protection" \
  /bin/kbolt detect -y -q 0 --hardware linux
finish
