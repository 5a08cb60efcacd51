#!/usr/bin/env bash
# Benchmark: peak resident memory of ostrel-report-server while CLIENTS uploads of SIZE MiB run
# at once over TLS (each new content, made while it is sent), with fsync on as always. Target:
# the server's peak RSS stays under 64 MiB however large the uploads, since each body is decoded
# into its staged file as it arrives. Also prints the aggregate throughput of the uploads.
#
# usage: bench/report_server_memory.sh [BUILD-DIR] [CLIENTS] [SIZE-MiB]   (defaults: build, 16, 256)
# Needs CLIENTS x SIZE MiB of free disk under $TMPDIR (or /tmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
clients=${2:-16}
mib=${3:-256}
server=$build/bin/ostrel-report-server
[ -x "$server" ] || { echo "report_server_memory.sh: $server is missing; build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-server.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

"$root/tests/peers/make_test_pki.sh" "$work/pki"
openssl genrsa -out "$work/server.pem" 2048 2>/dev/null
openssl rsa -in "$work/server.pem" -pubout -out "$work/product.pem" 2>/dev/null
cat > "$work/server.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen =
tls_certificate = $work/pki/server.pem
tls_key = $work/pki/server.key
server_key = $work/server.pem
product_key = $work/product.pem
state_dir = $work/state
max_upload_mb = $((mib + 1))
min_free_mb = 0
max_connections_per_address = $((clients + 1))
max_uploads = $clients
workers = 1
CONF
"$server" --config "$work/server.conf" serve 2> "$work/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening for uploads on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

started=$(date +%s.%N)
pids=()
for i in $(seq "$clients"); do
    python3 "$root/bench/report_server_client.py" "$work/pki/ca.pem" "$port" "$mib" "$i" \
        > "$work/client-$i.out" 2>&1 &
    pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
ended=$(date +%s.%N)
peak_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$server_pid/status")
seconds=$(echo "$ended - $started" | bc -l)
printf 'uploads: %d x %d MiB, %d refused or failed\n' "$clients" "$mib" "$failed"
printf 'time: %.1f s, throughput %.1f MB/s (PACK bytes)\n' "$seconds" \
    "$(echo "$clients * $mib * 1.048576 / $seconds" | bc -l)"
printf 'server peak RSS: %d KiB (target < 65536 KiB)\n' "$peak_kib"
[ "$failed" -eq 0 ] && [ "$peak_kib" -lt 65536 ]
