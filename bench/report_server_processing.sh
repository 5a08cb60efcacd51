#!/usr/bin/env bash
# Benchmark: processing speed of ostrel-report-server with two workers against packinspect --stack
# on the same PACK files one after another. The stack tests' sample process crashes carrying
# BENCH_MIB MiB of touched heap (a dump of about 64 MiB), captured under gdb (ELF core and
# module map); faultpost packages it REPORTS times (each PACK file new content: its own session
# key), the files are uploaded to the server, which is then stopped. The clock runs over
# `reprocess --all` + `process` (workers = 2: verify, unpack, stacks, signature, records), and over
# `packinspect --stack --extract` on each file in turn with the same keys and symbol store.
# Target: speed-up >= 1.8. The CPU seconds of both are printed too: on a busy machine the
# wall-clock speed-up depends on the other load, twice their ratio is the bound two free cores give.
#   BUILD_DIR  build folder (default build)          BENCH_MIB  heap carried by the crash (56)
#   REPORTS    number of reports (default 6)          ROUNDS     rounds of both (default 2)
#   BENCH_DIR  folder that holds the work folder (default under the build); the work folder is a
#              fresh one inside it, removed again when the benchmark ends
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD/bin
SAMPLE=$BUILD/tests/packinspect/stack_sample
MIB=${BENCH_MIB:-56}
REPORTS=${REPORTS:-6}
ROUNDS=${ROUNDS:-2}
PARENT=${BENCH_DIR:-$BUILD/bench}
SERVER=$BIN/ostrel-report-server
for tool in "$BIN/faultpost" "$BIN/ostrel-reg" "$BIN/packinspect" "$SERVER" "$SAMPLE"; do
    [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
for tool in gdb readelf openssl python3 curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/processing.XXXXXX")
server_pid=
stop_server() {  # TERM, then KILL after 60 s: a stored report survives even kill -9
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 600); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
cleanup() {
    stop_server
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/crash" "$WORK/symbols" "$WORK/packs"
# shellcheck source=bench/report_world.sh
. bench/report_world.sh

echo "bench: crashing $SAMPLE with $MIB MiB of heap under gdb"
mapfile -t crash < <(python3 tests/packinspect/capture_crash.py "$WORK/crash" "$SAMPLE" segv "$MIB")
dump=${crash[0]}
map=${crash[1]}
printf 'dump: %.1f MiB\n' "$(awk "BEGIN { print $(stat -c %s "$dump") / 1048576 }")"

# The symbol store holds the sample and the C library by build-id, as a report server would.
store() {
    local id
    id=$(readelf -n "$1" | awk '/Build ID/ {print $3}')
    mkdir -p "$WORK/symbols/.build-id/${id:0:2}"
    cp "$1" "$WORK/symbols/.build-id/${id:0:2}/${id:2}"
}
store "$SAMPLE"
store "$(grep -o 'path="[^"]*/libc\.so\.6"' "$map" | cut -d'"' -f2)"

# One report world (keys, hives); each report is the same crash listed under a name of its own.
echo "bench: packaging $REPORTS reports with faultpost"
package_reports "$WORK" "$REPORTS" "$dump" "$map"
printf 'PACK files: %d x %.1f MiB\n' "$REPORTS" \
    "$(awk "BEGIN { print $(stat -c %s "$WORK/packs/1.pack") / 1048576 }")"

"tests/peers/make_test_pki.sh" "$WORK/pki"
cat > "$WORK/server.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen =
tls_certificate = $WORK/pki/server.pem
tls_key = $WORK/pki/server.key
server_key = $WORK/server.pem
product_key = $WORK/product-public.pem
state_dir = $WORK/state
symbols_dir = $WORK/symbols
min_free_mb = 0
workers = 2
CONF

# The reports reach the server the way faultpost sends them; the server is stopped once all are
# stored, whatever it has processed by then, so the timed `process` below starts from a queue.
echo "bench: uploading the reports"
"$SERVER" --config "$WORK/server.conf" serve 2> "$WORK/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening for uploads on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$WORK/server.log" >&2; exit 1; }
for i in $(seq "$REPORTS"); do
    python3 - "$WORK/packs/$i.pack" "$WORK/body.xml" <<'PY'
import base64, sys
with open(sys.argv[2], "wb") as out:
    out.write(b"<?xml version=\"1.0\"?><methodCall><methodName>ostrelcommunity.uploadQualityReport"
              b"</methodName><params><param><value><string>")
    out.write(base64.b64encode(open(sys.argv[1], "rb").read()))
    out.write(b"</string></value></param></params></methodCall>")
PY
    curl -sS --max-time 300 --cacert "$WORK/pki/ca.pem" -H 'Content-Type: text/xml' \
        --data-binary "@$WORK/body.xml" "https://127.0.0.1:$port/ws.php?type=xmlrpc" \
        | grep -q '<int>0</int>' || { echo "bench: upload $i refused" >&2; cat "$WORK/server.log" >&2; exit 1; }
done
stop_server

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
# CPU seconds in FILE of /usr/bin/time lines "user system" (children waited for included).
cpu() { awk '/^[0-9.]+ [0-9.]+$/ { sum += $1 + $2 } END { print sum }' "$1"; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$ROUNDS"); do
    "$SERVER" --config "$WORK/server.conf" reprocess --all >/dev/null
    t0=$(now)
    summary=$(timeout 1800 /usr/bin/time -f '%U %S' -o "$WORK/cpu-server" \
        "$SERVER" --config "$WORK/server.conf" process 2>> "$WORK/process.log")
    t1=$(now)
    case $summary in
        "processed $REPORTS reports: $REPORTS verified"*) ;;
        *) echo "bench: the server did not verify every report: $summary" >&2; cat "$WORK/process.log" >&2; exit 1 ;;
    esac
    rm -f "$WORK/cpu-packinspect"
    for i in $(seq "$REPORTS"); do
        rm -rf "$WORK/stacks-$i"; mkdir "$WORK/stacks-$i"
        timeout 600 /usr/bin/time -f '%U %S' -a -o "$WORK/cpu-packinspect" "$BIN/packinspect" "$WORK/packs/$i.pack" --server-key "$WORK/server.pem" \
            --product-key "$WORK/product-public.pem" --extract "$WORK/stacks-$i" \
            --stack --symbols "$WORK/symbols" > "$WORK/stacks-$i.txt"
    done
    t2=$(now)
    grep -q '^signature: [0-9a-f]' "$WORK/stacks-1.txt" || { echo "bench: packinspect gave no signature" >&2; exit 1; }
    cpu_server=$(cpu "$WORK/cpu-server")
    cpu_packinspect=$(cpu "$WORK/cpu-packinspect")
    printf 'round %d: server (2 workers) %.2f s; packinspect --stack one after another %.2f s; speed-up %.2f (target >= 1.8)\n' \
        "$r" "$(calc "$t1 - $t0")" "$(calc "$t2 - $t1")" "$(calc "($t2 - $t1) / ($t1 - $t0)")"
    printf '         CPU (user + system): server %.2f s, packinspect %.2f s; speed-up two idle cores would allow: %.2f\n' \
        "$cpu_server" "$cpu_packinspect" "$(calc "2 * $cpu_packinspect / $cpu_server")"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
