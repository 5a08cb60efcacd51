#!/usr/bin/env bash
# The interactive run without any display: one line on stderr, exit code 0, the report untouched
# and nothing written. Usage: no_display_test.sh FAULTPOST OSTREL_REG
set -euo pipefail
faultpost=$1
reg=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export OSTREL_MACHINE_HIVE=$dir/machine.hive OSTREL_USER_HIVE=$dir/user.hive
export OSTREL_SYSLOG_SOCKET=$dir/no-syslog
mkdir "$dir/out"
root=$("$reg" report-root)
key="$root\\Software\\Calvex\\OSTREL\\QualityReport\\History\\rep1"
"$reg" add "$key" status REG_DWORD 0 >/dev/null

fail() { echo "no_display_test: $*" >&2; exit 1; }
# No display named at all, and a display named that nobody serves.
for case in "none|no display" "dead|does not answer"; do
    name=${case%%|*}
    expect=${case#*|}
    if [ "$name" = none ]; then
        vars=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    else
        vars=(-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=127.0.0.1:187)
    fi
    set +e
    env "${vars[@]}" "$faultpost" rep1 "$dir/out" >"$dir/stdout" 2>"$dir/stderr"
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "$name: exit code $code"
    [ "$(wc -l <"$dir/stderr")" -eq 1 ] || fail "$name: stderr is not one line: $(cat "$dir/stderr")"
    grep -q "$expect" "$dir/stderr" || fail "$name: unexpected stderr: $(cat "$dir/stderr")"
    [ -z "$(ls -A "$dir/out")" ] || fail "$name: files were written: $(ls "$dir/out")"
    "$reg" query "$key" status | grep -q 'dword:00000000' || fail "$name: status changed"
done
# Offering the pending reports without a display: one line, nothing offered, nothing changed.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$faultpost" --offer-pending >"$dir/stdout" 2>"$dir/stderr"
code=$?
set -e
[ "$code" -eq 0 ] || fail "offer: exit code $code"
[ "$(cat "$dir/stderr")" = "faultpost: no display to show the dialog on (set DISPLAY or WAYLAND_DISPLAY); no report was offered" ] ||
    fail "offer: unexpected stderr: $(cat "$dir/stderr")"
[ ! -s "$dir/stdout" ] || fail "offer: unexpected stdout: $(cat "$dir/stdout")"
"$reg" query "$key" status | grep -q 'dword:00000000' || fail "offer: status changed"
echo "no_display_test: ok"
