#!/usr/bin/env bash
# The console's page times with a large store: bench/console_data.py fills a fresh SQLite state
# folder (REPORTS reports in GROUP_COUNT groups, defaults 100,000 and 2,000), a real server serves its
# console on 127.0.0.1, and bench/console_pages.py logs in and times `/` and a group page over
# HTTPS (median of ROUNDS requests each, default 20). Target: under 100 ms at the median.
# Then the same against a throwaway PostgreSQL cluster loaded with the same rows
# (bench/console_pg.sh; STORES="sqlite postgresql" by default).
#   bench/console_pages.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
server="$build/bin/ostrel-report-server"
rounds=${ROUNDS:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-console-bench-XXXXXX")
pid=
# shellcheck source=bench/console_pg.sh
source "$here/console_pg.sh"
stop_server() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
}
cleanup() {
    stop_server
    console_pg_stop
    rm -rf "$work"
}
trap cleanup EXIT
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY

"$here/../tests/peers/make_test_pki.sh" "$work/pki" >/dev/null
openssl genrsa -out "$work/server-key.pem" 2048 2>/dev/null
openssl rsa -in "$work/server-key.pem" -pubout -out "$work/product.pem" 2>/dev/null
printf 'bench-password-1\n' >"$work/password"
data_args=(--reports "${REPORTS:-100000}" --groups "${GROUP_COUNT:-2000}")

# Times the pages of a server whose store is already filled; $1 names it, $2 is the
# settings' database line (empty: SQLite in the state folder).
time_pages() {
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
$2
CONF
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
    echo "$1, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg):"
    python3 "$here/console_pages.py" "$work/pki/ca.pem" "$port" bench "$work/password" "$rounds"
    stop_server
}

for kind in ${STORES:-sqlite postgresql}; do
    start=$(date +%s)
    case $kind in
    sqlite)
        python3 "$here/console_data.py" --server "$server" --sqlite-state "$work/state" \
            "${data_args[@]}" >/dev/null
        database= ;;
    postgresql)
        rm -rf "$work/state"
        mkdir -m 0700 "$work/state"
        console_pg_start "$server" "$work" "${data_args[@]}"
        database="database = $CONSOLE_PG_URI" ;;
    *) echo "bench: unknown store $kind (sqlite or postgresql)" >&2; exit 2 ;;
    esac
    echo "$kind store filled in $(($(date +%s) - start)) s"
    time_pages "$kind" "$database"
done
