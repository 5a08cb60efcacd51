#!/usr/bin/env bash
# ostrel-regsvr and pdconsole as a user runs them, on a temporary hive.
set -u
REGSVR=$1 PDCONSOLE=$2 MODULE=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OSTREL_MACHINE_HIVE=$work/machine.hive OSTREL_USER_HIVE=$work/user.hive
export OSTREL_PROFILE_DB=$work/profiles.db
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Not registered yet: a clear error, not a crash.
code=0
"$PDCONSOLE" --list-configs >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 1 ] || fail "pdconsole without registration should exit 1"
grep -q '0x80040154' "$work/err" || fail "expected REGDB_E_CLASSNOTREG, got: $(cat "$work/err")"

# A module that does not exist or is not a module.
! "$REGSVR" "$work/none.so" 2>"$work/err" || fail "ostrel-regsvr on a missing module should fail"
grep -q '0x8007007E' "$work/err" || fail "missing module: $(cat "$work/err")"
echo "text" >"$work/fake.so"
! "$REGSVR" "$work/fake.so" 2>"$work/err" || fail "ostrel-regsvr on a text file should fail"
grep -q '0x800401F8' "$work/err" || fail "bad module: $(cat "$work/err")"
"$REGSVR" 2>/dev/null && fail "ostrel-regsvr without a module should fail"

"$REGSVR" "$MODULE" >/dev/null || fail "registration failed"
expected=$(printf '%s\n' \
  $'0\tapplication\t3\tGeneral\t0' $'1\tapplication\t2\tGeneral\t0' \
  $'2\tapplication\t12\tGeneral\t0' $'3\tplatform\t3\tGeneral\t0' \
  $'4\tplatform\t2\tGeneral\t0' $'5\tplatform\t12\tGeneral\t0' \
  $'6\tcomponent\t4\tGeneral\t0' $'7\tcomponent\t5\tGeneral\t0' \
  $'8\tcomponent\t6\tGeneral\t0' $'9\tcomponent\t3\tGeneral\t0' \
  $'10\thelper\t13\tGeneral\t0' $'11\tundef\t7\tGeneral\t0' \
  $'12\tundef\t8\tGeneral\t0' $'13\tundef\t14\tGeneral\t0')
actual=$("$PDCONSOLE" --list-configs) || fail "pdconsole --list-configs failed"
[ "$actual" = "$expected" ] || fail "list-configs printed: $actual"
actual=$("$PDCONSOLE" --module "$MODULE" --list-configs) || fail "pdconsole --module failed"
[ "$actual" = "$expected" ] || fail "list-configs with --module printed: $actual"

# A scripted run creates the pane, loads the node and closes.
timeout 120 "$PDCONSOLE" --category 14 --app 'undef:' >"$work/out" 2>"$work/err" ||
  fail "scripted run failed: $(tail -3 "$work/err")"

code=0
"$PDCONSOLE" --category x --app y 2>/dev/null || code=$?
[ "$code" -eq 2 ] || fail "a bad option should exit 2"

"$REGSVR" -u "$MODULE" >/dev/null || fail "unregistration failed"
"$PDCONSOLE" --list-configs >/dev/null 2>&1 && fail "pdconsole still finds the plug-in after -u"

[ $failures -eq 0 ] && echo "all tool checks passed"
exit $((failures > 0))
