#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder and runs them: every target (a folder in tests/fuzz/corpus) or the one
# named, SECONDS each (default 60).
#
#   scripts/fuzz.sh [TARGET] [SECONDS]
#
# New inputs go to BUILD_DIR/corpus/TARGET, crashing ones to BUILD_DIR/artifacts/TARGET; copy a
# crashing input into tests/fuzz/corpus/TARGET once it is fixed, so every test run replays it.
# FUZZ_SKIP_BUILD=1 runs what is built (for several runs side by side). Non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-fuzz}
target=${1:-}
seconds=${2:-60}
targets_known=$(find tests/fuzz/corpus -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | tr '\n' ' ')
if [[ -z $target ]]; then
  read -r -a targets <<<"$targets_known"
else
  targets=("$target")
fi
for t in "${targets[@]}"; do
  if [[ ! -d tests/fuzz/corpus/$t ]]; then
    echo "fuzz: no target \"$t\" (known: ${targets_known})" >&2
    exit 2
  fi
done

if [[ ${FUZZ_SKIP_BUILD:-0} != 1 ]]; then
  scripts/bootstrap.sh
  # shellcheck source=scripts/lib/configure.sh
  . scripts/lib/configure.sh
  CC=clang CXX=clang++ configure_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREL_FUZZ=ON -DOSTREL_SANITIZE=address,undefined >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work="$BUILD_DIR/corpus/$t"
  artifacts="$BUILD_DIR/artifacts/$t"
  log="$BUILD_DIR/fuzz-$t.log"
  mkdir -p "$work" "$artifacts"
  suppressions=tests/fuzz/$t.lsan.supp
  if [[ -f $suppressions ]]; then
    export LSAN_OPTIONS=suppressions=$PWD/$suppressions
  else
    unset LSAN_OPTIONS
  fi
  echo "fuzz: $t for ${seconds}s (log $log)"
  if "$BUILD_DIR/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
    grep -E '^stat::number_of_executed_units' "$log" || true
  else
    status=1
    echo "fuzz: $t FOUND A FAULT; input in $artifacts/, report:" >&2
    grep -E -A30 'ERROR: |runtime error|deadly signal|Test unit written' "$log" | head -n 60 >&2
  fi
done
exit "$status"
