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
# A developer machine with ccache reuses earlier compilations; CI without it builds plainly.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DOSTREL_WERROR=ON "${launcher[@]}"
cmake --build "$BUILD_DIR" -j "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600
tests/package/installed_packages.sh
