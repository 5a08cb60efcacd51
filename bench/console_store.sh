#!/usr/bin/env bash
# Benchmark: the store reads behind the report console's top-crashes page (topGroups over 24 h,
# 7 and 30 days with the trend of the 50 listed groups) and a group page (group, both spreads,
# 60 days of counts, the first page of reports), on a SQLite store and on a throwaway
# PostgreSQL store that bench/console_data.py filled with the same 100,000 reports in 2,000
# groups. Prints Google Benchmark's medians of REPETITIONS runs for each; wall time on a busy
# machine depends on the other load, the CPU column less so.
#   BUILD_DIR    build folder (default build)
#   REPETITIONS  runs of each case (default 10)
#   DATA_ARGS    more arguments for the generator (for example --young-head)
#   STORES       which stores (default "sqlite postgresql")
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
SERVER=$BUILD/bin/ostrel-report-server
BENCH=$BUILD/bin/bench_console_store
for tool in "$SERVER" "$BENCH"; do
    [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-console-bench.XXXXXX")
# shellcheck source=bench/console_pg.sh
source bench/console_pg.sh
trap 'console_pg_stop; rm -rf "$WORK"' EXIT
for kind in ${STORES:-sqlite postgresql}; do
    case $kind in
    sqlite)
        # shellcheck disable=SC2086 # DATA_ARGS is a list of arguments
        python3 bench/console_data.py --server "$SERVER" --sqlite-state "$WORK/state" ${DATA_ARGS:-}
        database=$WORK/state/reports.sqlite ;;
    postgresql)
        # shellcheck disable=SC2086 # DATA_ARGS is a list of arguments
        console_pg_start "$SERVER" "$WORK" ${DATA_ARGS:-}
        database=$CONSOLE_PG_URI ;;
    *) echo "bench: unknown store $kind (sqlite or postgresql)" >&2; exit 2 ;;
    esac
    echo "== $kind"
    "$BENCH" "$database" --benchmark_repetitions="${REPETITIONS:-10}" \
        --benchmark_report_aggregates_only=true
done
