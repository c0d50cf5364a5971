# A data write to an SPD address with -f is made: the byte reads back, and the old one is
# written back after.
old=$(/bin/kbolt get -y 0 0x50 0x10 --hardware linux)
new=0x5a
[ "$old" = "0x5a" ] && new=0xa5
/bin/kbolt set -y 0 0x50 0x10 $new -f --hardware linux
check "set with -f: exit 0" [ $? -eq 0 ]
check "the byte reads back as written" [ "$(/bin/kbolt get -y 0 0x50 0x10 --hardware linux)" = "$new" ]
/bin/kbolt set -y 0 0x50 0x10 "$old" -f --hardware linux
check "the old byte back" [ "$(/bin/kbolt get -y 0 0x50 0x10 --hardware linux)" = "$old" ]
check "configuration as before" as_found
finish
