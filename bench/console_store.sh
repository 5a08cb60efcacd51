#!/usr/bin/env bash
# Benchmark: the store reads behind the report console's top-crashes page (topGroups over 24 h,
# 7 and 30 days with the trend of the 50 listed groups) and a group page (group, both spreads,
# 60 days of counts, the first page of reports), on a SQLite store that bench/console_data.py
# filled with 100,000 reports in 2,000 groups. Prints Google Benchmark's medians of REPETITIONS
# runs; wall time on a busy machine depends on the other load, the CPU column less so.
#   BUILD_DIR    build folder (default build)
#   REPETITIONS  runs of each case (default 10)
#   DATA_ARGS    more arguments for the generator (for example --young-head)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
SERVER=$BUILD/bin/ostrel-report-server
BENCH=$BUILD/bin/bench_console_store
for tool in "$SERVER" "$BENCH"; do
    [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-console-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# shellcheck disable=SC2086 # DATA_ARGS is a list of arguments
python3 bench/console_data.py --server "$SERVER" --sqlite-state "$WORK/state" ${DATA_ARGS:-}
"$BENCH" "$WORK/state/reports.sqlite" --benchmark_repetitions="${REPETITIONS:-10}" \
    --benchmark_report_aggregates_only=true
