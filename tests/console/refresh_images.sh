#!/bin/sh
# Runs the console's browser test once more and copies its screenshots of the top crashes,
# a group and a report page into docs/images (the README shows them). CI never does this: it
# would change the checkout.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build"}
cmake --build "$build" --target ostrel-report-server console_packs stack_sample
exec /usr/bin/python3 "$here/console_browser_test.py" \
    --server "$build/bin/ostrel-report-server" \
    --packs "$build/bin/console_packs" \
    --stack-sample "$build/tests/packinspect/stack_sample" \
    --peers "$here/../peers" \
    --work "$build/tests/console/browser" \
    --refresh-images
