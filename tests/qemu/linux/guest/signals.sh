# Each held signal sent in the middle of a run: the events written up to the stop are whole
# lines, stderr says after how many calls it stopped, the configuration reads as before,
# the exit status is the signal's, and the next run succeeds.
many_reads 3000 > /tmp/many.kb
for sig in HUP INT QUIT PIPE TERM USR1 ALRM; do
  num=$(kill -l "$sig")
  /bin/kbolt run /tmp/many.kb --json --hardware linux -f > /tmp/out 2> /tmp/err &
  pid=$!
  wait_open
  kill -"$sig" $pid
  wait $pid
  rc=$?
  calls=$(/bin/busybox grep -c '"event":"execute"' /tmp/out)
  lines=$(/bin/busybox wc -l < /tmp/out)
  whole=$(/bin/busybox grep -c '^{.*}$' /tmp/out)
  check "SIG$sig: exit $rc is the signal's ($((128 + num)))" [ "$rc" -eq $((128 + num)) ]
  check "SIG$sig: every line written is whole ($whole of $lines)" [ "$whole" -eq "$lines" ]
  check "SIG$sig: stderr says it stopped after the $calls calls shown" \
    contains /tmp/err "SIG$sig: stopped after $calls completed call"
  check "SIG$sig: some calls ran before it ($calls)" [ "$calls" -gt 0 ]
  check "SIG$sig: configuration as before ($(cfg 4) $(cfg 64)), no record left" as_found
  /bin/kbolt get -y 0 0x50 0 --hardware linux > /tmp/next 2>&1
  check "SIG$sig: the next run succeeds" [ $? -eq 0 ]
done
# SIGPIPE as it comes: the reader of the events goes away.
/bin/kbolt run /tmp/many.kb --json --hardware linux -f 2> /tmp/err | /bin/busybox head -n 3 > /tmp/out
check "a closed pipe: three events read" [ "$(/bin/busybox wc -l < /tmp/out)" -eq 3 ]
check "a closed pipe: stderr says SIGPIPE stopped it" contains /tmp/err "SIGPIPE: stopped after"
check "a closed pipe: configuration as before, no record left" as_found
finish
