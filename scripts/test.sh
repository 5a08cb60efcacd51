#!/usr/bin/env bash
# Installs what is missing, checks every shell script and the direction of includes, configures (warnings are errors here),
# builds and runs every test, then builds the Debian packages from the same tree and tests them
# as installed. Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
scripts/bootstrap.sh
# Every shell script of the repository: files named *.sh and the CI entry point.
mapfile -t shell_scripts < <(find . -path ./.git -prune -o -path "./${BUILD_DIR#./}" -prune \
    -o -type f \( -name '*.sh' -o -path ./.ci/run \) -print | sort)
shellcheck -x "${shell_scripts[@]}"
scripts/check_layering.sh
# The same configure step as the demo's, so a demo's build is reused as it is.
# shellcheck source=scripts/lib/configure.sh
. scripts/lib/configure.sh
configure_build "$BUILD_DIR" -DOSTREL_WERROR=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600
tests/package/installed_packages.sh

# The same suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own; a test that cannot run instrumented is disabled in its CMake file, with why.
# The first run replays every fuzz corpus (tests fuzz_replay_*), this one does so instrumented.
SANITIZE_BUILD_DIR=${SANITIZE_BUILD_DIR:-build-asan}
configure_build "$SANITIZE_BUILD_DIR" -DOSTREL_SANITIZE=address,undefined
cmake --build "$SANITIZE_BUILD_DIR" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir "$SANITIZE_BUILD_DIR" --output-on-failure --timeout 900
