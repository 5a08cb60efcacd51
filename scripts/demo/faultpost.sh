#!/usr/bin/env bash
# faultpost's main job on a demo machine kept under the build folder: a crashed component leaves a
# report (its crash hook and handler write a real core dump and a module map), the silent faultpost packages it into the zip
# package and the PACK file, the upload goes to the real report server, which verifies it, reads
# the crash's stacks and groups it; packinspect shows the same by hand. Run from the repository
# root after the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/lib/event_listener.sh
. scripts/lib/event_listener.sh
BUILD=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD/bin
DEMO=$BUILD/demo/faultpost

for tool in faultpost packinspect ostrel-reg fp_upload_driver ostrel-crashme ostrel-crash-handler \
    ostrel-report-server; do
    [ -x "$BIN/$tool" ] || { echo "faultpost demo: $BIN/$tool is missing; build first" >&2; exit 1; }
done

rm -rf "$DEMO"
mkdir -p "$DEMO/keys" "$DEMO/collected" "$DEMO/out" "$DEMO/extracted"
export OSTREL_MACHINE_HIVE=$DEMO/machine.hive
export OSTREL_USER_HIVE=$DEMO/user.hive
export OSTREL_SYSLOG_SOCKET=$DEMO/syslog.sock

echo "1. Key files (openssl): the product's signing key and the report server's key pair"
# The demo's pass phrase goes into the run-time setting, which wins over the built-in one.
PASS=demo-$(openssl rand -hex 6)
openssl genrsa -traditional -aes128 -passout "pass:$PASS" -out "$DEMO/keys/product-private.pem" 2048 2>/dev/null
openssl rsa -in "$DEMO/keys/product-private.pem" -passin "pass:$PASS" -pubout -out "$DEMO/keys/product-public.pem" 2>/dev/null
openssl genrsa -out "$DEMO/keys/server-private.pem" 2048 2>/dev/null
openssl rsa -in "$DEMO/keys/server-private.pem" -pubout -out "$DEMO/keys/server-public.pem" 2>/dev/null
printf '   %s\n' product-private.pem product-public.pem server-private.pem server-public.pem
echo "   the report server: ostrel-report-server on the loopback address, with a CA of its own"
eval "$(scripts/demo/report_server.sh start "$DEMO/server" "$DEMO/keys/server-private.pem" \
    "$DEMO/keys/product-public.pem" "$BIN")"
trap 'scripts/demo/report_server.sh stop "$DEMO/server"' EXIT
echo "   listening on $REPORT_SERVER, CA $REPORT_SERVER_CA"

# Reports live below the user root, or below HKEY_LOCAL_MACHINE for system accounts.
ROOT=$("$BIN/ostrel-reg" report-root)
HISTORY="$ROOT\\Software\\Calvex\\OSTREL\\QualityReport\\History"
REG=$DEMO/demo.reg
cat > "$REG" <<REGFILE
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Calvex\\OSTREL\\QualityReport]
"server"="$REPORT_SERVER"
"ca_bundle"="$REPORT_SERVER_CA"
"path"="$DEMO/out"
"crash_path"="$DEMO/collected"
"product_private_key"="$DEMO/keys/product-private.pem"
"qualityreport_public_key"="$DEMO/keys/server-public.pem"
"product_private_key_passphrase"="$PASS"
REGFILE
"$BIN/ostrel-reg" import "$REG"

# Runs ostrel-crashme MODE (linked with the crash hook); sets REPORT_DIR and REPORT to what the
# crash handler made. The handler would start faultpost on its own; here a stand-in notes the
# command so the next steps can show faultpost's part one by one.
crash_report() {
    local before after code
    before=$(ls "$DEMO/collected" 2>/dev/null || true)
    set +e
    # In a group, so that the shell's own "Aborted" or "Segmentation fault" line goes with the
    # program's stderr: the demo says what happened in its own line below.
    { OSTREL_FAULTPOST=$DEMO/handoff.sh "$BIN/ostrel-crashme" "$1"; } 2>/dev/null
    code=$?
    set -e
    after=$(ls "$DEMO/collected")
    REPORT=$(comm -13 <(echo "$before") <(echo "$after") | head -1)
    [ -n "$REPORT" ] || { echo "faultpost demo: the crash left no report" >&2; exit 1; }
    REPORT_DIR=$DEMO/collected/$REPORT
    echo "   ostrel-crashme $1 ended with exit status $code ($(kill -l $((code - 128))))"
}
# Prints the one file in FOLDER matching PATTERN; stops the demo with a message otherwise.
the_file() {
    local matches
    mapfile -t matches < <(find "$1" -maxdepth 1 -type f -name "$2")
    if [ ${#matches[@]} -ne 1 ]; then
        echo "faultpost demo: expected one $2 in $1, found ${#matches[@]}" >&2
        exit 1
    fi
    echo "${matches[0]}"
}
cat > "$DEMO/handoff.sh" <<HANDOFF
#!/bin/sh
echo "faultpost \$*" >> "$DEMO/handoff.txt"
HANDOFF
chmod +x "$DEMO/handoff.sh"

echo "2. A crash: ostrel-crashme segv, with the crash hook (libostrel-crash.so) loaded"
crash_report segv
DUMP=$(the_file "$REPORT_DIR" '*.dmp')
MODULES=$(the_file "$REPORT_DIR" '*-dllmap.xml')
stat --printf '   %A %s\t%n\n' "$DUMP" "$MODULES"
echo "   gdb reads the dump:"
gdb -batch -ex "bt 3" "$BIN/ostrel-crashme" "$DUMP" 2>/dev/null |
    grep -E '^(Program terminated|#)' | sed 's/^/     /'
echo "   module map: $(grep -c '<module ' "$MODULES") modules, e.g. $(grep -o '<module path="[^"]*libc[^"]*" build-id="[0-9a-f]*"' "$MODULES" | head -1)"

echo "3. The registry as the crash handler left it (one transaction), and the hand-off"
"$BIN/ostrel-reg" export "$HISTORY\\$REPORT" | sed -n '3,$p' | sed '/^$/d; s/^/   /'
echo "   the handler would have run: $(tail -1 "$DEMO/handoff.txt")"

echo "4. faultpost $REPORT '' silent"
# Catch the event-log entry on a socket of our own instead of the system log.
listen_for_one_event "$OSTREL_SYSLOG_SOCKET" "$DEMO/event.txt"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$BIN/faultpost" "$REPORT" "" silent 2> "$DEMO/faultpost.stderr"
CODE=$?
set -e
wait "$LISTENER" || true
echo "   exit code $CODE$( [ -s "$DEMO/faultpost.stderr" ] && echo ", stderr: $(cat "$DEMO/faultpost.stderr")")"
echo "   status now: $("$BIN/ostrel-reg" query "$HISTORY\\$REPORT" status | tr -s ' ' | tail -1)"
echo "   event log entry: $(tr -d '\r\n' < "$DEMO/event.txt" | sed 's/.*0xC0000001 - //')"
shopt -s nullglob
ZIPS=("$DEMO"/out/faultpost-ostrel-*.zip)
shopt -u nullglob
if [ ${#ZIPS[@]} -eq 0 ] || [ ! -f "${ZIPS[0]}.pack" ]; then
    echo "faultpost demo: no package was written" >&2
    exit 1
fi
ZIP=${ZIPS[0]}
stat --printf '   %s\t%n\n' "$ZIP" "$ZIP.pack"

echo "4b. Submit: faultpost's uploader sends the PACK file to the report server over verified TLS"
"$BIN/fp_upload_driver" "$REPORT_SERVER" "$ZIP.pack" | sed 's/^/   /'
# The server keeps each PACK file under its SHA-256.
SHA=$(sha256sum "$ZIP.pack" | cut -d' ' -f1)
RECEIVED=$DEMO/server/state/packs/${SHA:0:2}/$SHA.pack
cmp -s "$ZIP.pack" "$RECEIVED" || { echo "faultpost demo: the server did not receive the PACK file" >&2; exit 1; }
echo "   the server stored it intact: $RECEIVED"
echo "   its log: $(grep -m1 'upload accepted' "$DEMO/server/server.log")"

echo "4c. The report server's own view: it verified the report, named the crashing thread's"
echo "    frames and put it in the group of its signature"
server_says() { "$BIN/ostrel-report-server" --config "$REPORT_SERVER_CONFIG" "$@"; }
for _ in $(seq 1 300); do
    server_says report 1 --json | grep -q '"state":"done"' && break
    sleep 0.2
done
server_says report 1 | sed 's/^/   /'
server_says groups | sed 's/^/   /'

echo "5. packinspect: the report server's side, on the PACK file it received"
"$BIN/packinspect" "$RECEIVED" --server-key "$DEMO/keys/server-private.pem" \
    --product-key "$DEMO/keys/product-public.pem" --extract "$DEMO/extracted" | sed 's/^/   /'
if cmp -s "$DUMP" "$DEMO/extracted/$(basename "$DUMP")"; then
    echo "   the extracted dump is identical to the collected one"
else
    echo "faultpost demo: the extracted dump differs from the collected one" >&2
    exit 1
fi

echo "5b. packinspect --stack: the crash as the report server sees it, its frames named from the"
echo "    product's own modules (--symbols) and its signature"
"$BIN/packinspect" "$RECEIVED" --server-key "$DEMO/keys/server-private.pem" \
    --product-key "$DEMO/keys/product-public.pem" --stack --symbols "$BIN" |
    sed -n '/^stack:/,$p' | sed 's/^/   /'

echo "6. The interactive run: a second report, the main dialog, the user's choice"
FIRST=$REPORT
crash_report abort
REPORT2=$REPORT
REPORT=$FIRST
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "   the dialog comes up now: open \"click here\" for the details, then press Submit"
    "$BIN/faultpost" "$REPORT2" || true
    if server_says report 2 >/dev/null 2>&1; then
        echo "   the server received the PACK file: report 2"
    else
        echo "   the server received nothing (the report was not submitted)"
    fi
else
    # Without a display the interactive run says so and leaves the report as it was.
    env -u QT_QPA_PLATFORM "$BIN/faultpost" "$REPORT2" 2>&1 | sed 's/^/   /'
fi
echo "   status of $REPORT2: $("$BIN/ostrel-reg" query "$HISTORY\\$REPORT2" status | tr -s ' ' | tail -1) (0 pending, 1 submitted, 2 not submitted)"

echo
echo "Everything is under $DEMO:"
echo "   zip package  $ZIP"
echo "   PACK file    $ZIP.pack"
echo "   keys         $DEMO/keys   hives  $OSTREL_MACHINE_HIVE, $OSTREL_USER_HIVE"
echo "   extracted    $DEMO/extracted"
