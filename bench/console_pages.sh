#!/usr/bin/env bash
# The console's page times with a large store: bench/console_data.py fills a fresh SQLite state
# folder (REPORTS reports in GROUP_COUNT groups, defaults 100,000 and 2,000), a real server serves its
# console on 127.0.0.1, and bench/console_pages.py logs in and times `/` and a group page over
# HTTPS (median of ROUNDS requests each, default 20). Target: under 100 ms at the median.
#   bench/console_pages.sh [BUILD-DIR]
# PostgreSQL: the same client against a server whose settings name the database (see
# console_data.py --postgres-copy for loading the same rows).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
server="$build/bin/ostrel-report-server"
rounds=${ROUNDS:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-console-bench-XXXXXX")
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY

"$here/../tests/peers/make_test_pki.sh" "$work/pki" >/dev/null
openssl genrsa -out "$work/server-key.pem" 2048 2>/dev/null
openssl rsa -in "$work/server-key.pem" -pubout -out "$work/product.pem" 2>/dev/null
start=$(date +%s)
python3 "$here/console_data.py" --server "$server" --sqlite-state "$work/state" \
    --reports "${REPORTS:-100000}" --groups "${GROUP_COUNT:-2000}" >/dev/null
echo "store filled in $(($(date +%s) - start)) s"
cat >"$work/server.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen =
console_listen = 127.0.0.1:0
tls_certificate = $work/pki/server.pem
tls_key = $work/pki/server.key
server_key = $work/server-key.pem
product_key = $work/product.pem
state_dir = $work/state
workers = 1
keep_reports_days = 0
CONF
printf 'bench-password-1\n' >"$work/password"
"$server" -c "$work/server.conf" user add bench --role viewer --password-file "$work/password"
"$server" -c "$work/server.conf" serve 2>"$work/server.log" &
pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*console on [^ ]*:\([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    cat "$work/server.log" >&2
    exit 1
fi
echo "SQLite, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg):"
python3 "$here/console_pages.py" "$work/pki/ca.pem" "$port" bench "$work/password" "$rounds"
