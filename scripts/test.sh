#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test, then builds the Debian
# packages from the same tree and tests them as installed. Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
scripts/bootstrap.sh
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" -j "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600
tests/package/installed_packages.sh
