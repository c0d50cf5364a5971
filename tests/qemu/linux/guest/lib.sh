# Put before each guest case's script (check-guest --script): what the cases share.
# Each check prints "ok: ..." or "FAIL: ..."; the script's status is 1 when any failed.
F=/sys/bus/pci/devices/0000:00:1f.3/config
RECORD=/run/kbolt/0000:00:1f.3
failures=0
cfg() { /bin/busybox hexdump -s "$1" -n 1 -e '1/1 "%02x"' "$F"; }
setcfg() { printf "\\$(printf %o "$2")" | /bin/busybox dd of="$F" bs=1 seek="$1" count=1 conv=notrunc 2>/dev/null; }
check() {  # check TEXT COMMAND...: the command's success is the check
  local text=$1
  shift
  if "$@"; then echo "ok: $text"; else echo "FAIL: $text"; failures=$((failures + 1)); fi
}
contains() { /bin/busybox grep -q -F -- "$2" "$1"; }
# The firmware's own choice the driver changes: host enabled, SMBus completions to an SMI.
setcfg 64 3
CMD0=$(cfg 4)
HC0=$(cfg 64)
as_found() { [ "$(cfg 4)" = "$CMD0" ] && [ "$(cfg 64)" = "$HC0" ] && [ ! -e "$RECORD" ]; }
# A scenario of many reads: long enough to be mid-run when a signal comes.
many_reads() {
  echo boot
  i=0
  while [ $i -lt "$1" ]; do echo "execute EfiSmbusReadByte 0x50 0x$(printf %02x $((i % 256))) length=1"; i=$((i + 1)); done
}
# Waits (at most 20 s) until a kbolt run has opened the controller: its record is there.
wait_open() {
  n=0
  while [ ! -e "$RECORD" ] && [ $n -lt 200 ]; do /bin/busybox usleep 100000; n=$((n + 1)); done
  /bin/busybox usleep 300000
}
finish() {
  echo "failures: $failures"
  [ "$failures" -eq 0 ]
}
