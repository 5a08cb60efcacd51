#!/usr/bin/env bash
# Benchmark: ostrel-report-server spread over processes as over machines. One crash of the stack
# tests' sample (BENCH_MIB MiB of heap) is packaged REPORTS times by faultpost. Then:
#   receiving  two `serve --receive-only` share one store; four clients upload every report,
#              alternating receivers (PostgreSQL; SQLite, both receivers on one file, to compare)
#   processing `reprocess --all` + `process` with 1, 2 and 4 workers, against each store
# For each run it prints the wall time, reports/s, the CPU seconds of the server's processes and,
# for PostgreSQL, of the database (the postmaster's own and its reaped backends' times from
# /proc) and its counters from pg_stat_database (commits, blocks read, rows written); the disk
# line is /proc/diskstats' sectors written on every device over the run (machine-wide).
# The PostgreSQL cluster is durable (fsync on) and listens on a Unix socket in a temporary folder.
#   BUILD_DIR  build folder (default build)      BENCH_MIB  heap carried by the crash (default 8)
#   REPORTS    number of reports (default 40)     BENCH_DIR  folder for the work folder (build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD/bin
SAMPLE=$BUILD/tests/packinspect/stack_sample
MIB=${BENCH_MIB:-8}
REPORTS=${REPORTS:-40}
PARENT=${BENCH_DIR:-$BUILD/bench}
SERVER=$BIN/ostrel-report-server
PGBIN=${OSTREL_PG_BIN:-/usr/lib/postgresql/15/bin}
for tool in "$BIN/faultpost" "$BIN/ostrel-reg" "$SERVER" "$SAMPLE" "$PGBIN/psql"; do
    [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done

mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/scaleout.XXXXXX")
# The cluster's folder must be reachable by the unprivileged account it runs as.
CLUSTER=$(mktemp -u /tmp/ostrel-bench-pg.XXXXXX)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
cleanup() {
    stop_all
    tests/server_pg/pg_cluster.sh stop "$CLUSTER" || true
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/crash" "$WORK/symbols"
# shellcheck source=bench/report_world.sh
. bench/report_world.sh

echo "bench: crashing $SAMPLE with $MIB MiB of heap under gdb"
mapfile -t crash < <(python3 tests/packinspect/capture_crash.py "$WORK/crash" "$SAMPLE" segv "$MIB")
id=$(readelf -n "$SAMPLE" | awk '/Build ID/ {print $3}')
mkdir -p "$WORK/symbols/.build-id/${id:0:2}"
cp "$SAMPLE" "$WORK/symbols/.build-id/${id:0:2}/${id:2}"
echo "bench: packaging $REPORTS reports with faultpost"
package_reports "$WORK" "$REPORTS" "${crash[0]}" "${crash[1]}"
printf 'PACK files: %d x %.2f MiB\n' "$REPORTS" \
    "$(awk "BEGIN { print $(stat -c %s "$WORK/packs/1.pack") / 1048576 }")"
find "$WORK/packs" -name '*.pack' | sort > "$WORK/all"
"tests/peers/make_test_pki.sh" "$WORK/pki"

OSTREL_PG_DURABLE=1 tests/server_pg/pg_cluster.sh start "$CLUSTER"
PGURI="postgresql:///postgres?host=$CLUSTER&user=ostrel"
postmaster=$(head -n 1 "$CLUSTER/data/postmaster.pid")

config() {  # config STORE WORKERS: the settings of one run
    local database=$WORK/reports.sqlite
    [ "$1" = postgresql ] && database=$PGURI
    rm -f "$WORK/$1.conf"
    cat > "$WORK/$1.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen =
tls_certificate = $WORK/pki/server.pem
tls_key = $WORK/pki/server.key
server_key = $WORK/server.pem
product_key = $WORK/product-public.pem
state_dir = $WORK/state-$1
symbols_dir = $WORK/symbols
min_free_mb = 0
keep_reports_days = 0
database = $database
workers = $2
CONF
    echo "$WORK/$1.conf"
}

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
ticks=$(getconf CLK_TCK)
# CPU seconds of the postmaster and every backend it has reaped.
pg_cpu() { awk -v t="$ticks" '{ print ($14 + $15 + $16 + $17) / t }' "/proc/$postmaster/stat"; }
pg_counters() {
    "$PGBIN/psql" -Atq "$PGURI" -c "SELECT xact_commit, blks_read, tup_inserted + tup_updated + tup_deleted
        FROM pg_stat_database WHERE datname = 'postgres'" | tr '|' ' '
}
sectors() { awk '{ s += $10 } END { print s }' /proc/diskstats; }
snapshot() { echo "$(now) $(pg_cpu) $(pg_counters) $(sectors)"; }
report() {  # report LABEL BEFORE AFTER SERVER_CPU
    local -a x y
    read -r -a x <<<"$2"
    read -r -a y <<<"$3"
    printf '%-34s %6.2f s  %6.1f reports/s  server CPU %6.2f s  postgres CPU %5.2f s  commits %5d  blocks read %4d  rows written %6d  disk %5.1f MB\n' \
        "$1" "$(calc "${y[0]} - ${x[0]}")" "$(calc "$REPORTS / (${y[0]} - ${x[0]})")" "$4" \
        "$(calc "${y[1]} - ${x[1]}")" "$(( y[2] - x[2] ))" "$(( y[3] - x[3] ))" "$(( y[4] - x[4] ))" \
        "$(calc "(${y[5]} - ${x[5]}) * 512 / 1e6")"
}
# CPU seconds of a process and its reaped children, from /proc, while it still exists.
proc_cpu() { awk -v t="$ticks" '{ print ($14 + $15 + $16 + $17) / t }' "/proc/$1/stat"; }

"$SERVER" --config "$(config postgresql 1)" migrate
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for store in postgresql sqlite; do
    conf=$(config "$store" 1)
    : > "$WORK/receivers-$store.log"
    ports=()
    for _ in 1 2; do
        before=$(wc -c < "$WORK/receivers-$store.log")
        "$SERVER" --config "$conf" serve --receive-only 2>> "$WORK/receivers-$store.log" &
        pids+=($!)
        port=
        for _ in $(seq 100); do
            port=$(tail -c +"$((before + 1))" "$WORK/receivers-$store.log" |
                sed -n 's/.*listening for uploads on 127\.0\.0\.1:\([0-9]*\).*/\1/p')
            [ -n "$port" ] && break
            sleep 0.1
        done
        [ -n "$port" ] || { cat "$WORK/receivers-$store.log" >&2; exit 1; }
        ports+=("$port")
    done
    for c in 0 1 2 3; do awk -v c="$c" 'NR % 4 == c' "$WORK/all" > "$WORK/list$c"; done
    a=$(snapshot)
    clients=()
    for c in 0 1 2 3; do
        timeout 1800 python3 tests/server/upload_client.py "$WORK/pki/ca.pem" "${ports[$((c % 2))]}" \
            list "$WORK/list$c" > "$WORK/answers$c" &
        clients+=($!)
    done
    wait "${clients[@]}"
    end=$(now)
    cpu_receivers=$(calc "$(proc_cpu "${pids[0]}") + $(proc_cpu "${pids[1]}")")
    # A backend reports its counters to pg_stat_database when its connection ends: read them
    # once the receivers have stopped, but end the clock before.
    stop_all
    b="$end $(snapshot | cut -d' ' -f2-)"
    accepted=$(cat "$WORK"/answers? | grep -c ' answer 0' || true)
    [ "$accepted" -eq "$REPORTS" ] || { echo "bench: $accepted of $REPORTS uploads accepted" >&2; cat "$WORK"/answers? >&2; exit 1; }
    report "receive, 2 receivers, $store" "$a" "$b" "$cpu_receivers"

    for workers in 1 2 4; do
        conf=$(config "$store" "$workers")
        "$SERVER" --config "$conf" reprocess --all >/dev/null
        a=$(snapshot)
        summary=$(timeout 1800 /usr/bin/time -f '%U %S' -o "$WORK/cpu" "$SERVER" --config "$conf" process 2>> "$WORK/process.log")
        b=$(snapshot)
        case $summary in
            "processed $REPORTS reports: $REPORTS verified"*) ;;
            *) echo "bench: not every report verified: $summary" >&2; tail "$WORK/process.log" >&2; exit 1 ;;
        esac
        report "process, $workers workers, $store" "$a" "$b" "$(awk '{ print $1 + $2 }' "$WORK/cpu")"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
