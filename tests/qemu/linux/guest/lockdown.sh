# Booted with lockdown=integrity, securityfs not mounted by this init: kbolt finds the
# lockdown anyway and says so, with nothing touched.
/bin/kbolt get -y 0 0x50 0 --hardware linux > /tmp/out 2> /tmp/err
check "lockdown: exit 2" [ $? -eq 2 ]
check "lockdown: names it" contains /tmp/err "the kernel is locked down (integrity)"
check "lockdown: securityfs still not mounted here" [ ! -e /sys/kernel/security/lockdown ]
check "lockdown: nothing touched" as_found
finish
