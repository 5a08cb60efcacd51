#!/usr/bin/env bash
# Writes pictures of the faultpost dialogs, drawn offscreen over a packaged test report:
#   docs/faultpost-main-locked.png   main dialog while the report is being packaged
#   docs/faultpost-main-ready.png    main dialog once the buttons and the link are usable
#   docs/faultpost-details.png       the details dialog
#   docs/faultpost-upload-progress.png  main dialog while a submitted report is being sent
# and of the policy console over a seeded profile database, a program selected:
#   docs/pdconsole.png
# Usage: tests/screenshots.sh [BUILD_DIR]   (default: build). The pictures of each test program
# that is built (fp_dialog_tests, pdconsole_tests) are written; a missing one is named and its
# pictures stay as they are.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
dialogs=$build/bin/fp_dialog_tests
console=$build/bin/pdconsole_tests
written=0
if [ -x "$dialogs" ]; then
    QT_QPA_PLATFORM=offscreen FP_SCREENSHOT_DIR="$repo/docs" \
        "$dialogs" --gtest_filter='DialogWorld.DISABLED_Screenshots:SubmitWorld.DISABLED_ProgressScreenshot' --gtest_also_run_disabled_tests \
        >/dev/null
    ls -l "$repo"/docs/faultpost-*.png
    written=1
else
    echo "screenshots: $dialogs is missing; build the target fp_dialog_tests for the dialogs" >&2
fi
if [ -x "$console" ]; then
    QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 LC_ALL=C.UTF-8 \
        QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
        "$console" --gtest_filter='ConsoleWindowTest.DISABLED_Screenshot' --gtest_also_run_disabled_tests \
        >/dev/null 2>&1
    ls -l "$repo"/docs/pdconsole.png
    written=1
else
    echo "screenshots: $console is missing; build the target pdconsole_tests for the console" >&2
fi
[ "$written" = 1 ]
