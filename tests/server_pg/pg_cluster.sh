#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests: `start DIR` makes it in DIR (initdb as an
# unprivileged account, since the tests run as root) and starts it listening on a Unix socket
# in DIR only; `stop DIR` stops it and removes DIR. Start first stops whatever a crashed
# earlier run left in DIR, so no test run leaves a server behind for the next one.
# `restart DIR` stops and starts it again (fast shutdown), as an operator's restart would.
# Superuser "ostrel", trust authentication: only the socket's folder (0700) reaches it.
set -euo pipefail

action=${1:?usage: pg_cluster.sh start|stop DIR}
dir=${2:?usage: pg_cluster.sh start|stop DIR}
bin=${OSTREL_PG_BIN:-/usr/lib/postgresql/15/bin}
account=${OSTREL_PG_ACCOUNT:-nobody}

as_account() {
    if [[ $(id -u) == 0 ]]; then
        runuser -u "$account" -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    local pidfile=$dir/data/postmaster.pid pid
    if [[ -f $pidfile ]]; then
        pid=$(head -n 1 "$pidfile")
        as_account "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
        # Still there: kill it, but only the postmaster of this very folder.
        if [[ -r /proc/$pid/cmdline ]] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$dir/data"; then
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    # Clusters a test made inside this one's folder for itself, left by a crashed test.
    local proc
    for proc in /proc/[0-9]*; do
        if [[ -r $proc/cmdline ]] && tr '\0' ' ' <"$proc/cmdline" 2>/dev/null |
            grep -qE -- "^$bin/postgres -D $dir/.+/data"; then
            kill -9 "${proc#/proc/}" 2>/dev/null || true
        fi
    done
    rm -rf -- "$dir"
}

start_cluster() {
    stop_cluster
    mkdir -p "$(dirname "$dir")"
    mkdir -m 0700 "$dir"
    if [[ $(id -u) == 0 ]]; then
        chown "$account" "$dir"
    fi
    as_account "$bin/initdb" -D "$dir/data" -U ostrel -A trust -E UTF8 --locale=C --no-sync \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # No TCP at all; durability off unless asked for (OSTREL_PG_DURABLE=1, the benchmarks):
    # a test cluster's data lives for one run.
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 200
CONF
    if [[ ${OSTREL_PG_DURABLE:-0} != 1 ]]; then
        printf 'fsync = off\nfull_page_writes = off\n' >>"$dir/data/postgresql.conf"
    fi
    as_account "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
}

case $action in
start) start_cluster ;;
restart) as_account "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null ;;
stop) stop_cluster ;;
*) echo "pg_cluster.sh: unknown action $action" >&2; exit 2 ;;
esac
