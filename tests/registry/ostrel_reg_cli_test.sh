#!/usr/bin/env bash
# ostrel-reg's command line: exit codes, one-line errors, add/query/delete.
set -u
REG="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export OSTREL_MACHINE_HIVE="$dir/m.hive" OSTREL_USER_HIVE="$dir/u.hive"
fail=0
check() {  # check DESCRIPTION EXPECTED_STATUS COMMAND...
    local what="$1" want="$2"; shift 2
    out=$("$@" 2>"$dir/err"); got=$?
    if [ "$got" != "$want" ]; then echo "FAIL: $what: status $got, wanted $want; $(cat "$dir/err")"; fail=1; fi
    if [ "$want" != 0 ] && [ "$(wc -l <"$dir/err")" != 1 ]; then echo "FAIL: $what: not one line on stderr"; fail=1; fi
}
check "add dword" 0 "$REG" add 'HKLM\Software\T' n REG_DWORD 0x10
check "add qword" 0 "$REG" add 'HKLM\Software\T' q REG_QWORD 18446744073709551615
check "add binary" 0 "$REG" add 'HKLM\Software\T' b REG_BINARY 01ff
check "add multi" 0 "$REG" add 'HKLM\Software\T' m REG_MULTI_SZ 'a\0b'
check "add sz" 0 "$REG" add 'HKLM\Software\T' s REG_SZ 'x "y"'
check "query" 0 "$REG" query 'HKLM\Software\T'
expected='[HKEY_LOCAL_MACHINE\Software\T]
"n"=dword:00000010
"q"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff
"b"=hex:01,ff
"m"=hex(7):61,00,00,00,62,00,00,00,00,00
"s"="x \"y\""'
[ "$out" == "$expected" ] || { echo "FAIL: query printed:"; echo "$out"; fail=1; }
check "bad type" 1 "$REG" add 'HKLM\Software\T' n REG_FOO 1
check "bad dword" 1 "$REG" add 'HKLM\Software\T' n REG_DWORD 4294967296
check "bad root" 1 "$REG" query 'HKEY_USERS\x'
# Names and data must decode exactly: an overlong "/" or a lone surrogate is refused, not written.
check "overlong key name" 1 "$REG" add $'HKLM\\Software\\a\xc0\xafb'
check "surrogate value name" 1 "$REG" add 'HKLM\Software\T' $'v\xed\xa0\x80' REG_SZ x
check "beyond U+10FFFF data" 1 "$REG" add 'HKLM\Software\T' s2 REG_SZ $'\xf4\x90\x80\x80'
check "missing key" 1 "$REG" query 'HKLM\Software\Nope'
check "missing value" 1 "$REG" query 'HKLM\Software\T' nope
check "usage" 2 "$REG" frobnicate
check "report root" 0 "$REG" report-root
uid=$(id -u)
if [ "$uid" -lt 1000 ] || [ "$uid" -eq 65534 ]; then root=HKEY_LOCAL_MACHINE; else root=HKEY_CURRENT_USER; fi
[ "$out" == "$root" ] || { echo "FAIL: report-root printed \"$out\", wanted $root"; fail=1; }
check "report root with an argument" 2 "$REG" report-root x
check "delete value" 0 "$REG" delete 'HKLM\Software\T' n
check "deleted value" 1 "$REG" query 'HKLM\Software\T' n
check "export to file" 0 "$REG" export 'HKLM\Software' "$dir/out.reg"
grep -q '^\[HKEY_LOCAL_MACHINE\\Software\\T\]$' "$dir/out.reg" || { echo "FAIL: export file"; fail=1; }
# The export may hold pass phrases: private whatever the umask, and a symlink at the name is
# replaced, not written through.
echo untouched >"$dir/victim"
ln -s "$dir/victim" "$dir/linked.reg"
saved_umask=$(umask)
umask 022
check "export over a symlink" 0 "$REG" export 'HKLM\Software' "$dir/linked.reg"
umask "$saved_umask"
[ "$(stat -c %a "$dir/out.reg")" == 600 ] || { echo "FAIL: export mode $(stat -c %a "$dir/out.reg")"; fail=1; }
if [ -L "$dir/linked.reg" ] || [ ! -f "$dir/linked.reg" ]; then echo "FAIL: symlink not replaced"; fail=1; fi
[ "$(stat -c %a "$dir/linked.reg")" == 600 ] || { echo "FAIL: export mode over a symlink"; fail=1; }
[ "$(cat "$dir/victim")" == untouched ] || { echo "FAIL: export wrote through a symlink"; fail=1; }
[ -z "$(find "$dir" -name '.ostrel-reg-*')" ] || { echo "FAIL: temporary left"; fail=1; }
check "export to missing folder" 1 "$REG" export 'HKLM\Software' "$dir/no/such/out.reg"
[ -z "$(ls "$dir/no" 2>/dev/null)" ] || { echo "FAIL: partial export left"; fail=1; }
check "delete key" 0 "$REG" delete 'HKLM\Software\T'
check "deleted key" 1 "$REG" query 'HKLM\Software\T'
exit $fail
