#!/usr/bin/env bash
# The main job on embedded defaults: builds the project, then runs each demo under scripts/demo/
# (everything it writes stays under the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}
scripts/bootstrap.sh
# shellcheck source=scripts/lib/configure.sh
. scripts/lib/configure.sh
configure_build "$BUILD_DIR" -DOSTREL_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
for part in store faultpost homepane; do
    if [ -x "scripts/demo/$part.sh" ]; then
        echo
        echo "=== demo: $part ==="
        "scripts/demo/$part.sh"
    fi
done
