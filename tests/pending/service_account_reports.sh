#!/usr/bin/env bash
# A service account (uid 100) crashes: its report and report key land in a folder of its own that
# only it and root can read, a folder another account made first under a name of that shape is
# passed over, and root's --pending and --clean see and remove the account's report.
# Temporary hives and folders only. Usage: service_account_reports.sh BIN_DIR
# Exit 77 (skipped) when not root or without setpriv.
set -euo pipefail
BIN=$1
[ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null || exit 77
WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "service_account_reports: $*" >&2; exit 1; }

SERVICE=100 OTHER=101
as() { local uid=$1; shift; setpriv --reuid "$uid" --regid "$uid" --clear-groups -- "$@"; }
unset OSTREL_USER_HIVE XDG_RUNTIME_DIR XDG_STATE_HOME
export OSTREL_MACHINE_HIVE=$WORK/machine.hive OSTREL_SYSLOG_SOCKET=$WORK/no-syslog
export OSTREL_ACCOUNTS_DIR=$WORK/accounts
QR='HKLM\Software\Calvex\OSTREL\QualityReport'
"$BIN/ostrel-reg" add "$QR" crash_path REG_SZ "$WORK/crash" >/dev/null
"$BIN/ostrel-reg" add "$QR" keep_reports_days REG_DWORD 0 >/dev/null
chmod 644 "$OSTREL_MACHINE_HIVE"
mkdir -m 1777 "$OSTREL_ACCOUNTS_DIR"
mkdir -m 700 "$OSTREL_ACCOUNTS_DIR/$SERVICE.AAAAAA"  # taken first by another account
chown "$OTHER:$OTHER" "$OSTREL_ACCOUNTS_DIR/$SERVICE.AAAAAA"

# The report stays pending: no faultpost run decides it.
set +e
OSTREL_FAULTPOST=/bin/true timeout 120 setpriv --reuid $SERVICE --regid $SERVICE --clear-groups \
    -- "$BIN/ostrel-crashme" segv 2>/dev/null
code=$?
set -e
[ "$code" -eq 139 ] || fail "exit status $code"
mapfile -t own < <(find "$OSTREL_ACCOUNTS_DIR" -mindepth 1 -maxdepth 1 -user $SERVICE)
[ "${#own[@]}" -eq 1 ] || fail "expected one folder of uid $SERVICE, found: ${own[*]}"
OWN=${own[0]}
[[ $(basename "$OWN") == "$SERVICE".* ]] || fail "folder name $OWN"
for path in "$OWN" "$OWN/crash" "$OWN/user.hive"; do
    [ "$(stat -c '%u %a' "$path")" = "$SERVICE 700" ] || [ "$(stat -c '%u %a' "$path")" = "$SERVICE 600" ] ||
        fail "$path: $(stat -c '%u %a' "$path")"
done
mapfile -t reports < <(find "$OWN/crash" -mindepth 1 -maxdepth 1 -type d -name 'ostrel-crashme-*')
[ "${#reports[@]}" -eq 1 ] || fail "reports: ${reports[*]}"
REPORT=$(basename "${reports[0]}")
ls "$OWN/crash/$REPORT"/*.dmp >/dev/null || fail "no dump"
! as $OTHER ls "$OWN" >/dev/null 2>&1 || fail "another account can read the folder"
! "$BIN/ostrel-reg" export 'HKLM\Software\Calvex\OSTREL\QualityReport\History' 2>/dev/null |
    grep -q Files || fail "the report went into the machine hive"

# The account's own programs find their hive without being told where it is.
HISTORY='HKCU\Software\Calvex\OSTREL\QualityReport\History'
as $SERVICE "$BIN/ostrel-reg" query "$HISTORY\\$REPORT" status | grep -q 'dword:00000000' ||
    fail "the account does not see its report as pending"

listed=$("$BIN/faultpost" --pending)
grep -q "^$REPORT  .*  2 files  " <<<"$listed" || fail "root's --pending: '$listed'"

as $SERVICE "$BIN/ostrel-reg" add "$HISTORY\\$REPORT" status REG_DWORD 2 >/dev/null
sleep 1  # older than keep_reports_days 0: made before the clean-up's second
cleaned=$("$BIN/faultpost" --clean)
[ "$cleaned" = "removed $REPORT" ] || fail "root's --clean: '$cleaned'"
[ ! -e "$OWN/crash/$REPORT" ] || fail "the report's folder stayed"
! as $SERVICE "$BIN/ostrel-reg" query "$HISTORY\\$REPORT" >/dev/null 2>&1 || fail "the key stayed"
[ "$(stat -c %u "$OSTREL_ACCOUNTS_DIR/$SERVICE.AAAAAA")" = $OTHER ] || fail "the other folder changed"
echo "service_account_reports: ok"
