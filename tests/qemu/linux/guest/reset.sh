# A run killed by SIGKILL (nothing can catch it) leaves the configuration as the driver set
# it and its record; kbolt reset shows that, asks (refused without a terminal), then puts
# the controller back, and the next run succeeds.
many_reads 3000 > /tmp/many.kb
/bin/kbolt run /tmp/many.kb --json --hardware linux -f > /tmp/out 2> /tmp/err &
pid=$!
wait_open
kill -KILL $pid
wait $pid
check "SIGKILL: the record is left" [ -e "$RECORD" ]
check "SIGKILL: host configuration left as the driver set it ($(cfg 64))" [ "$(cfg 64)" != "$HC0" ]
/bin/kbolt reset --hardware linux > /tmp/out 2> /tmp/err
check "reset without -y and no terminal: refused, exit 2" [ $? -eq 2 ]
check "reset without -y shows the record" contains /tmp/out "before the last run: command 0x$CMD0"
check "reset without -y: nothing done" [ -e "$RECORD" ]
/bin/kbolt reset -y --hardware linux > /tmp/out 2> /tmp/err
rc=$?
cat /tmp/out
check "reset -y: exit 0 ($rc)" [ $rc -eq 0 ]
check "reset -y: says it put the configuration back" contains /tmp/out "put back the configuration"
check "reset -y: status clear after" contains /tmp/out "host status 0x00"
check "reset -y: configuration as before, no record left" as_found
/bin/kbolt get -y 0 0x50 0 --hardware linux > /tmp/next 2>&1
check "after the reset the next run succeeds" [ $? -eq 0 ]
/bin/kbolt reset -y --hardware linux > /tmp/out 2>&1
check "a second reset has nothing to do" contains /tmp/out "nothing to do"
finish
