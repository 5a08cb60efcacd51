# shellcheck shell=bash
# Sourced by the console benchmarks: a throwaway PostgreSQL cluster (tests/server_pg/pg_cluster.sh:
# initdb as an unprivileged account, a Unix socket in its own 0700 folder, no TCP, durable like
# a real one) filled with the same rows bench/console_data.py gives SQLite, its summaries
# included. The caller stops it with console_pg_stop from its EXIT trap, so that it goes even
# when the benchmark fails.
#   console_pg_start SERVER WORKDIR [GENERATOR ARGS...]  sets CONSOLE_PG_URI
#   console_pg_stop

console_pg_bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
console_pg_dir=
CONSOLE_PG_URI=

console_pg_start() {
    local server=$1 work=$2
    shift 2
    # Its own folder under /tmp: the cluster's account must reach it, not the caller's folder.
    console_pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-pg.XXXXXX")
    OSTREL_PG_DURABLE=1 "$console_pg_bench_dir/../tests/server_pg/pg_cluster.sh" start "$console_pg_dir"
    CONSOLE_PG_URI="postgresql:///postgres?host=$console_pg_dir&user=ostrel"
    mkdir -m 0700 "$work/pg-state"
    cat >"$work/pg-migrate.conf" <<CONF
[server]
tls_certificate = c
tls_key = k
server_key = s
product_key = p
state_dir = $work/pg-state
database = $CONSOLE_PG_URI
CONF
    "$server" -c "$work/pg-migrate.conf" migrate >/dev/null
    python3 "$console_pg_bench_dir/console_data.py" --postgres-copy "$work/pg-copy" "$@" >/dev/null
    (cd "$work/pg-copy" && psql -q "$CONSOLE_PG_URI" -v ON_ERROR_STOP=1 -f load.sql >/dev/null)
    rm -rf "$work/pg-copy"
}

console_pg_stop() {
    if [ -n "$console_pg_dir" ]; then
        "$console_pg_bench_dir/../tests/server_pg/pg_cluster.sh" stop "$console_pg_dir" || true
        console_pg_dir=
    fi
}
