#!/usr/bin/env bash
# Builds the Debian packages ostrel-common, ostrel-faultpost, ostrel-homepane,
# ostrel-report-tools and ostrel-report-server into build/packages/ and checks them with lintian (non-zero on an error).
#
# The packages are made from the build tree the tests use (BUILD_DIR, default build): it is
# configured and built here when needed, then installed into the packages as it is, so the
# programs are compiled once. dpkg-buildpackage works on a copy of debian/ under the build
# tree; nothing is written into the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/bootstrap.sh
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

BUILD=$(realpath "$BUILD_DIR")
OUT=$BUILD/packages
STAGE=$OUT/ostrel
rm -rf "$OUT"
mkdir -p "$STAGE"
cp -r debian "$STAGE/"
echo "package: building the packages (log: $OUT/build.log)"
# No -dbgsym packages: `apt install ./build/packages/*.deb` installs exactly the five.
if ! (cd "$STAGE" && OSTREL_BUILD_DIR=$BUILD DEB_BUILD_OPTIONS="noddebs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc) > "$OUT/build.log" 2>&1; then
    tail -n 40 "$OUT/build.log" >&2
    echo "package: dpkg-buildpackage failed (log: $OUT/build.log)" >&2
    exit 1
fi
rm -rf "$STAGE"

debs=("$OUT"/*.deb)
for deb in "${debs[@]}"; do
    printf '%8s KiB  %s\n' "$(($(stat -c %s "$deb") / 1024))" "$(basename "$deb")"
done
echo "package: lintian"
# Warnings and notes are shown; only errors fail the build.
lintian --fail-on error --tag-display-limit 0 "${debs[@]}"
echo "package: ${#debs[@]} packages in $OUT"
