#!/usr/bin/env bash
# End-to-end crash capture: ostrel-crashme crashes with the hook loaded, and gdb, elfutils,
# sha1sum, faultpost and packinspect judge what the handler left. Temporary hives, crash folders
# and a syslog socket of its own; nothing system-wide changes (a tmpfs is mounted only inside a
# private mount namespace).
# Usage: crash_capture_test.sh BIN_DIR CASE
#        (CASE: modes | faultpost | limits | user | fallback | names | slow | window | locale)
set -euo pipefail
BIN=$1
CASE=$2
WORK=$(mktemp -d)
chmod 755 "$WORK"
LISTENER=
cleanup() {
    [ -n "$LISTENER" ] && kill "$LISTENER" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "crash_capture_test [$CASE]: $*" >&2; exit 1; }

export OSTREL_MACHINE_HIVE=$WORK/machine.hive OSTREL_USER_HIVE=$WORK/user.hive
export OSTREL_SYSLOG_SOCKET=$WORK/syslog.sock
CRASH=$WORK/crash
QR='HKLM\Software\Calvex\OSTREL\QualityReport'
reg() { "$BIN/ostrel-reg" "$@" >/dev/null; }
reg add "$QR" crash_path REG_SZ "$CRASH"

# Every datagram sent to the syslog socket becomes one line of $WORK/syslog.txt.
start_syslog() {
    python3 - "$OSTREL_SYSLOG_SOCKET" "$WORK/syslog.txt" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
with open(sys.argv[2], "a") as out:
    while True:
        out.write(s.recv(65536).decode("utf-8", "replace").replace("\r\n", " ") + "\n")
        out.flush()
PY
    LISTENER=$!
    for _ in $(seq 100); do [ -S "$OSTREL_SYSLOG_SOCKET" ] && return; sleep 0.05; done
    fail "the syslog listener did not start"
}
log_lines() { if [ -f "$WORK/syslog.txt" ]; then grep -c . "$WORK/syslog.txt" || true; else echo 0; fi; }

# Runs ostrel-crashme MODE (more env assignments may precede); sets CODE. Bounded, so a hang
# fails the test instead of stalling it.
crash() {
    set +e
    env "$@" timeout 120 "$BIN/ostrel-crashme" "$MODE" 2>/dev/null
    CODE=$?
    set -e
}
only_report() {
    local n
    n=$(find "$1" -mindepth 1 -maxdepth 1 -type d | wc -l)
    [ "$n" -eq 1 ] || fail "$MODE: expected one report folder in $1, found $n"
    REPORT_DIR=$(find "$1" -mindepth 1 -maxdepth 1 -type d)
    REPORT=$(basename "$REPORT_DIR")
    DUMP=$(ls "$REPORT_DIR"/*.dmp)
    MAP=$(ls "$REPORT_DIR"/*-dllmap.xml)
}
history_key() { echo "$1\\Software\\Calvex\\OSTREL\\QualityReport\\History\\$REPORT"; }

# The report's files, their modes and digests as the registry lists them.
check_report_files() {
    local root=$1
    [ "$(stat -c %a "$REPORT_DIR")" = 700 ] || fail "$MODE: report folder mode $(stat -c %a "$REPORT_DIR")"
    for f in "$DUMP" "$MAP"; do
        [ "$(stat -c %a "$f")" = 600 ] || fail "$MODE: $f has mode $(stat -c %a "$f")"
        local listed
        listed=$("$BIN/ostrel-reg" query "$(history_key "$root")\\Files" "$f" | tr -d '"' | awk -F= 'NF>1{print $NF}')
        [ "$listed" = "$(sha1sum "$f" | cut -d' ' -f1)" ] || fail "$MODE: digest of $f is '$listed'"
    done
    "$BIN/ostrel-reg" query "$(history_key "$root")" status | grep -q 'dword:00000000' ||
        fail "$MODE: status is not 0"
}

check_dump() {
    local signame=$1 function=$2 threads=$3
    local bt
    # The innermost frames are enough, and keep a stack overflow's thousands of frames quick.
    bt=$(gdb -batch -ex "bt 20" "$BIN/ostrel-crashme" "$DUMP" 2>&1)
    grep -q "Program terminated with signal $signame" <<<"$bt" || fail "$MODE: gdb: $bt"
    grep -q "$function" <<<"$bt" || fail "$MODE: gdb shows no $function: $bt"
    local notes n stack
    notes=$(eu-readelf -n "$DUMP")
    n=$(grep -c 'PRSTATUS' <<<"$notes")
    [ "$n" -eq "$threads" ] || fail "$MODE: $n NT_PRSTATUS notes, expected $threads"
    for note in PRPSINFO SIGINFO AUXV FILE FPREGSET; do
        grep -qw "$note" <<<"$notes" || fail "$MODE: no NT_$note: $notes"
    done
    stack=$(eu-stack --core "$DUMP" -e "$BIN/ostrel-crashme" 2>&1 || true)
    grep -q "$function" <<<"$stack" || fail "$MODE: eu-stack does not unwind to $function: $stack"
}

check_module_map() {
    local sig=$1
    xmllint --noout "$MAP" || fail "$MODE: module map is not well-formed"
    grep -q "<signal number=\"$sig\"" "$MAP" || fail "$MODE: module map lacks signal $sig"
    grep -q "<arg>$MODE</arg>" "$MAP" || fail "$MODE: module map lacks the argument"
    local libc listed actual
    libc=$(grep -o 'path="[^"]*/libc\.so\.6"' "$MAP" | head -1 | cut -d'"' -f2)
    [ -n "$libc" ] || fail "$MODE: no libc in the module map"
    listed=$(grep -o "path=\"$libc\" build-id=\"[0-9a-f]*\"" "$MAP" | cut -d'"' -f4)
    actual=$(eu-readelf -n "$libc" | awk '/Build ID:/{print $3}')
    [ -n "$actual" ] || fail "$MODE: eu-readelf shows no build-id of $libc"
    [ "$listed" = "$actual" ] || fail "$MODE: libc build-id '$listed', file has '$actual'"
}

case_modes() {
    export OSTREL_FAULTPOST=/bin/true  # the hand-off is its own case
    # mode | signal number | signal name | faulting function | threads in the dump
    local table="segv 11 SIGSEGV crashme_write_through_null_pointer 1
abort 6 SIGABRT crashme_call_abort 1
fpe 8 SIGFPE crashme_divide_by_zero 1
stack-overflow 11 SIGSEGV crashme_recurse_forever 1
thread-segv 11 SIGSEGV crashme_write_through_null_pointer 5
double 11 SIGSEGV crashme_write_through_null_pointer 3"
    while read -r MODE sig signame function threads; do
        rm -rf "$CRASH"
        reg delete 'HKLM\Software\Calvex\OSTREL\QualityReport\History' 2>/dev/null || true
        crash
        [ "$CODE" -eq $((128 + sig)) ] || fail "$MODE: exit status $CODE, expected $((128 + sig))"
        only_report "$CRASH"
        check_report_files HKEY_LOCAL_MACHINE
        check_dump "$signame" "$function" "$threads"
        check_module_map "$sig"
        echo "crash_capture_test: $MODE ok"
    done <<<"$table"
}

# The keys the real faultpost packages with.
packaging_keys() {
    local pass=crash-test-pass
    openssl genrsa -traditional -aes128 -passout "pass:$pass" -out "$WORK/product.pem" 2048 2>/dev/null
    openssl rsa -in "$WORK/product.pem" -passin "pass:$pass" -pubout -out "$WORK/product.pub" 2>/dev/null
    openssl genrsa -out "$WORK/server.pem" 2048 2>/dev/null
    openssl rsa -in "$WORK/server.pem" -pubout -out "$WORK/server.pub" 2>/dev/null
    reg add "$QR" product_private_key REG_SZ "$WORK/product.pem"
    reg add "$QR" qualityreport_public_key REG_SZ "$WORK/server.pub"
    reg add "$QR" product_private_key_passphrase REG_SZ "$pass"
}

# faultpost runs detached; waits (bounded) until it has recorded the silent run's outcome, and
# fails ($1 says which run) without status 2 or without the zip package and PACK file.
wait_packaged() {
    local key status=
    key=$(history_key HKEY_LOCAL_MACHINE)
    for _ in $(seq 600); do
        status=$("$BIN/ostrel-reg" query "$key" status)
        grep -q 'dword:00000002' <<<"$status" && break
        sleep 0.1
    done
    grep -q 'dword:00000002' <<<"$status" ||
        fail "$1: status after faultpost: $status; log: $(cat "$WORK/syslog.txt" 2>/dev/null)"
    ls "$REPORT_DIR"/faultpost-ostrel-*.zip "$REPORT_DIR"/faultpost-ostrel-*.zip.pack >/dev/null ||
        fail "$1: no zip package and PACK file in $(ls "$REPORT_DIR")"
}

case_faultpost() {
    packaging_keys
    MODE=segv
    crash -u DISPLAY -u WAYLAND_DISPLAY OSTREL_FAULTPOST="$BIN/faultpost"
    [ "$CODE" -eq 139 ] || fail "exit status $CODE"
    only_report "$CRASH"
    wait_packaged segv
    local pack
    pack=$(ls "$REPORT_DIR"/faultpost-ostrel-*.zip.pack)
    mkdir "$WORK/extracted"
    "$BIN/packinspect" "$pack" --server-key "$WORK/server.pem" --product-key "$WORK/product.pub" \
        --extract "$WORK/extracted" >"$WORK/inspect.txt" || fail "packinspect: $(cat "$WORK/inspect.txt")"
    cmp -s "$DUMP" "$WORK/extracted/$(basename "$DUMP")" || fail "the packed dump differs"
    cmp -s "$MAP" "$WORK/extracted/$(basename "$MAP")" || fail "the packed module map differs"
    echo "crash_capture_test: faultpost ok"
}

case_limits() {
    export OSTREL_FAULTPOST=/bin/true
    start_syslog
    MODE=segv
    # At most one report per hour: the second crash is refused with one warning.
    reg add "$QR" max_reports_per_hour REG_DWORD 1
    crash
    only_report "$CRASH"
    local before
    before=$(log_lines)
    crash
    [ "$CODE" -eq 139 ] || fail "rate limit: exit status $CODE"
    only_report "$CRASH"
    for _ in $(seq 100); do [ "$(log_lines)" -gt "$before" ] && break; sleep 0.05; done
    [ "$(log_lines)" -eq $((before + 1)) ] || fail "rate limit: log: $(cat "$WORK/syslog.txt")"
    tail -1 "$WORK/syslog.txt" | grep -q '^<12>.*max_reports_per_hour' ||
        fail "rate limit: $(tail -1 "$WORK/syslog.txt")"
    [ "$("$BIN/ostrel-reg" export 'HKLM\Software\Calvex\OSTREL\QualityReport\History' | grep -c '\\Files\]')" -eq 1 ] ||
        fail "rate limit: a second report was recorded"
    reg delete "$QR" max_reports_per_hour

    # Too little space, on a small tmpfs (in a private mount namespace): for min_free_mb, and
    # for faultpost's zip package and PACK file, which take the dump's size twice more.
    # tmpfs size | min_free_mb
    local small=$WORK/small
    mkdir "$small"
    reg add "$QR" crash_path REG_SZ "$small/crash"
    while read -r size min_free; do
        reg add "$QR" min_free_mb REG_DWORD "$min_free"
        before=$(log_lines)
        set +e
        # shellcheck disable=SC2016 # the inner shell expands them
        unshare -m sh -c 'dir=$1; size=$2; shift 2; mount -t tmpfs -o "size=$size" tmpfs "$dir" &&
            mkdir -m 700 "$dir/crash" || exit 99; timeout 120 "$@" 2>/dev/null;
            echo "$? $(ls -A "$dir/crash" | wc -l)"' sh "$small" "$size" "$BIN/ostrel-crashme" segv >"$WORK/small.txt"
        set -e
        read -r CODE left <"$WORK/small.txt"
        [ "$CODE" -eq 139 ] || fail "low disk $size: exit status $CODE"
        [ "$left" -eq 0 ] || fail "low disk $size: $left entries were written"
        for _ in $(seq 100); do [ "$(log_lines)" -gt "$before" ] && break; sleep 0.05; done
        [ "$(log_lines)" -eq $((before + 1)) ] || fail "low disk $size: log: $(cat "$WORK/syslog.txt")"
        tail -1 "$WORK/syslog.txt" | grep -q '^<12>.*PACK file.*min_free_mb' ||
            fail "low disk $size: $(tail -1 "$WORK/syslog.txt")"
    done <<<"8m 64
3m 0"

    # A crash folder that cannot be made: one error line, and the process still dies.
    touch "$WORK/not-a-folder"
    reg add "$QR" crash_path REG_SZ "$WORK/not-a-folder/crash"
    before=$(log_lines)
    crash
    [ "$CODE" -eq 139 ] || fail "failure: exit status $CODE"
    for _ in $(seq 100); do [ "$(log_lines)" -gt "$before" ] && break; sleep 0.05; done
    [ "$(log_lines)" -eq $((before + 1)) ] || fail "failure: log: $(cat "$WORK/syslog.txt")"
    tail -1 "$WORK/syslog.txt" | grep -q '^<11>.*0xC0000001.*crash folder' ||
        fail "failure: $(tail -1 "$WORK/syslog.txt")"
    echo "crash_capture_test: limits ok"
}

case_user() {
    [ "$(id -u)" -eq 0 ] || { echo "crash_capture_test: user case needs root to switch users; skipped"; exit 0; }
    local uid=1000 home=$WORK/home
    mkdir -p "$home"
    chown "$uid:$uid" "$home"
    chmod 644 "$OSTREL_MACHINE_HIVE"
    export OSTREL_USER_HIVE=$home/user.hive OSTREL_FAULTPOST=/bin/true
    MODE=segv
    crash XDG_STATE_HOME="$home/state" setpriv --reuid $uid --regid $uid --clear-groups --
    # setpriv ran the program: its status is the program's.
    [ "$CODE" -eq 139 ] || fail "exit status $CODE"
    only_report "$home/state/ostrel/crash"
    [ "$(stat -c %u "$DUMP")" -eq $uid ] || fail "the dump belongs to uid $(stat -c %u "$DUMP")"
    for d in "$home/state/ostrel" "$home/state/ostrel/crash"; do
        [ "$(stat -c %a "$d")" = 700 ] || fail "$d has mode $(stat -c %a "$d")"
    done
    check_report_files HKEY_CURRENT_USER
    ! "$BIN/ostrel-reg" export 'HKLM\Software\Calvex\OSTREL\QualityReport\History' 2>/dev/null | grep -q Files ||
        fail "the report went into the machine hive"
    echo "crash_capture_test: user ok"
}

case_fallback() {
    MODE=segv
    # No handler program: the process still ends with its own signal, and nothing is written.
    crash OSTREL_CRASH_HANDLER="$WORK/missing-handler"
    [ "$CODE" -eq 139 ] || fail "missing handler: exit status $CODE"
    [ ! -e "$CRASH" ] || fail "missing handler: something was written"
    # The hook switched off: no report either.
    crash OSTREL_CRASH_DISABLE=1
    [ "$CODE" -eq 139 ] || fail "disabled: exit status $CODE"
    [ ! -e "$CRASH" ] || fail "disabled: something was written"
    # Preloaded into a program that does not link it, the hook reports too.
    MODE=segv
    set +e
    env OSTREL_FAULTPOST=/bin/true LD_PRELOAD="$(dirname "$BIN")/lib/libostrel-crash.so" \
        timeout 120 sh -c 'kill -SEGV $$' 2>/dev/null
    CODE=$?
    set -e
    [ "$CODE" -eq 139 ] || fail "preloaded: exit status $CODE"
    [ -n "$(ls "$CRASH"/sh-* "$CRASH"/dash-* 2>/dev/null)" ] || fail "preloaded: no report in $(ls -R "$CRASH" 2>&1)"
    echo "crash_capture_test: fallback ok"
}

# A slow disk: the handler holds the process past the wait (shortened to 2 s, time enough for a
# loaded machine to start the handler; the test delay stands for the disk). The hook must not end it: the report is recorded with the dump cut at the
# hold deadline (the crashing thread's stack still in it), faultpost runs, one warning says so.
# The signal frame's addresses reach the handler over its channel, not its command line.
case_slow() {
    start_syslog
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$WORK/faultpost-ran" >"$WORK/faultpost"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\nexec "%s" "$@"\n' "$WORK/handler-args" \
        "$BIN/ostrel-crash-handler" >"$WORK/handler"
    chmod +x "$WORK/faultpost" "$WORK/handler"
    MODE=segv
    local before
    before=$(log_lines)
    crash OSTREL_CRASH_HANDLER="$WORK/handler" OSTREL_FAULTPOST="$WORK/faultpost" \
        OSTREL_CRASH_WAIT_SECONDS=2 OSTREL_CRASH_TEST_DELAY_MS=4500
    [ "$CODE" -eq 139 ] || fail "slow: exit status $CODE"
    only_report "$CRASH"
    check_report_files HKEY_LOCAL_MACHINE
    check_dump SIGSEGV crashme_write_through_null_pointer 1
    grep -q '<dump file="[^"]*" truncated="true"' "$MAP" || fail "slow: the module map does not say truncated"
    for _ in $(seq 100); do [ -s "$WORK/faultpost-ran" ] && break; sleep 0.05; done
    [ "$(head -2 "$WORK/faultpost-ran" | tr '\n' ' ')" = "$REPORT $REPORT_DIR " ] ||
        fail "slow: faultpost: $(cat "$WORK/faultpost-ran" 2>&1)"
    for _ in $(seq 100); do [ "$(log_lines)" -gt "$before" ] && break; sleep 0.05; done
    [ "$(log_lines)" -eq $((before + 1)) ] || fail "slow: log: $(cat "$WORK/syslog.txt")"
    tail -1 "$WORK/syslog.txt" | grep -q "^<12>.*$REPORT.*cut after 2 s" ||
        fail "slow: $(tail -1 "$WORK/syslog.txt")"
    ! grep -qi -e '0x' -e 'siginfo' -e 'context' "$WORK/handler-args" ||
        fail "slow: addresses on the handler's command line: $(cat "$WORK/handler-args")"

    # A handler that never attaches is ended when the wait is over; the process dies as usual.
    printf '#!/bin/sh\nexec sleep 100\n' >"$WORK/hung-handler"
    chmod +x "$WORK/hung-handler"
    crash OSTREL_CRASH_HANDLER="$WORK/hung-handler" OSTREL_CRASH_WAIT_SECONDS=1
    [ "$CODE" -eq 139 ] || fail "hung handler: exit status $CODE"
    echo "crash_capture_test: slow ok"
}

# The stack pointer moved into a 64 MiB mapping: max_dump_mb still bounds the dump, and the
# memory at the stack pointer is in it; without a tight limit the whole mapping is.
case_window() {
    export OSTREL_FAULTPOST=/bin/true
    MODE=foreign-stack
    # max_dump_mb | smallest and largest dump in MiB
    while read -r max_mb least most; do
        rm -rf "$CRASH"
        reg add "$QR" max_dump_mb REG_DWORD "$max_mb"
        crash
        [ "$CODE" -eq 139 ] || fail "window $max_mb: exit status $CODE"
        only_report "$CRASH"
        local size at_sp
        size=$(stat -c %s "$DUMP")
        if [ "$size" -lt $((least << 20)) ] || [ "$size" -gt $((most << 20)) ]; then
            fail "window $max_mb: a dump of $size bytes"
        fi
        # shellcheck disable=SC2016 # gdb's own variable
        at_sp=$(gdb -batch -ex 'x/2wx $sp' "$BIN/ostrel-crashme" "$DUMP" 2>&1 | tail -1)
        grep -q ':[[:space:]]*0x5a5a5a5a[[:space:]]*0x5a5a5a5a$' <<<"$at_sp" ||
            fail "window $max_mb: at the stack pointer: $at_sp"
    done <<<"1 0 1
2048 64 2048"
    echo "crash_capture_test: window ok"
}

case_names() {
    export OSTREL_FAULTPOST=/bin/true
    MODE=segv
    local fffd=$'\xef\xbf\xbd' e=$'\xc3\xa9' hostile part keys
    # executable name | the report name's first part ("/" and "\" hidden in overlong forms, a
    # lone surrogate, controls, leading dots, 255 bytes cut between characters)
    local table
    table="$(printf '%s|%s\n' \
        $'a\xc0\xafb\xc1\x9cc' "a$fffd${fffd}b$fffd${fffd}c" \
        $'s\xed\xa0\x80' "s$fffd$fffd$fffd" \
        $'..\tx\x7f' '_._x_' \
        "$(printf "$e%.0s" $(seq 127))z" "$(printf "$e%.0s" $(seq 100))")"
    while IFS='|' read -r hostile part; do
        rm -rf "$CRASH"
        reg delete 'HKLM\Software\Calvex\OSTREL\QualityReport\History' 2>/dev/null || true
        cp "$BIN/ostrel-crashme" "$WORK/$hostile"
        set +e
        timeout 120 "$WORK/$hostile" "$MODE" 2>/dev/null
        CODE=$?
        set -e
        rm -f "$WORK/$hostile"
        [ "$CODE" -eq 139 ] || fail "$part: exit status $CODE"
        only_report "$CRASH"
        [[ $REPORT =~ ^"$part"-[0-9]{8}-[0-9]{6}-[0-9]+$ ]] || fail "$part: report named '$REPORT'"
        check_report_files HKEY_LOCAL_MACHINE
        # One key for the report and one for its files: nothing below a junk subkey.
        keys=$("$BIN/ostrel-reg" export 'HKLM\Software\Calvex\OSTREL\QualityReport\History' | grep '^\[')
        [ "$keys" = "[HKEY_LOCAL_MACHINE\Software\Calvex\OSTREL\QualityReport\History]
$(history_key "[HKEY_LOCAL_MACHINE")]
$(history_key "[HKEY_LOCAL_MACHINE")\Files]" ] || fail "$part: keys $keys"
    done <<<"$table"
    echo "crash_capture_test: names ok"
}

# A program with a non-ASCII name crashes in a locale whose charset is not UTF-8 (and in one that
# is): the report, named in UTF-8, still reaches the real faultpost and gets packaged.
case_locale() {
    packaging_keys
    start_syslog
    MODE=segv
    local fffd=$'\xef\xbf\xbd' e=$'\xc3\xa9' name part locale
    # executable name | the report name's first part | locale settings of the crashed process
    local table
    table="$(printf '%s|%s|%s\n' \
        "caf$e" "caf$e" 'LC_ALL=C' \
        "caf$e" "caf$e" 'LANG=C' \
        "caf$e" "caf$e" 'LC_ALL=C.UTF-8' \
        "caf$e" "caf$e" 'LANG=xx_NOWHERE.UTF-8' \
        $'x\xffy' "x${fffd}y" 'LC_ALL=C' \
        $'x\xffy' "x${fffd}y" 'LANG=C.UTF-8 LC_CTYPE=POSIX')"
    while IFS='|' read -r name part locale; do
        rm -rf "$CRASH"
        reg delete 'HKLM\Software\Calvex\OSTREL\QualityReport\History' 2>/dev/null || true
        cp "$BIN/ostrel-crashme" "$WORK/$name"
        set +e
        # shellcheck disable=SC2086 # the locale settings are separate assignments
        env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_CTYPE -u LANG $locale \
            OSTREL_FAULTPOST="$BIN/faultpost" timeout 120 "$WORK/$name" "$MODE" 2>/dev/null
        CODE=$?
        set -e
        rm -f "$WORK/$name"
        [ "$CODE" -eq 139 ] || fail "$part under $locale: exit status $CODE"
        only_report "$CRASH"
        [[ $REPORT =~ ^"$part"-[0-9]{8}-[0-9]{6}-[0-9]+$ ]] || fail "$part: report named '$REPORT'"
        wait_packaged "$part under $locale"
        echo "crash_capture_test: locale $part under $locale ok"
    done <<<"$table"
}

"case_$CASE"
