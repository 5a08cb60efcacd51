#!/usr/bin/env bash
# Writes pictures of the faultpost dialogs, drawn offscreen over a packaged test report:
#   docs/faultpost-main-locked.png   main dialog while the report is being packaged
#   docs/faultpost-main-ready.png    main dialog once the buttons and the link are usable
#   docs/faultpost-details.png       the details dialog
#   docs/faultpost-upload-progress.png  main dialog while a submitted report is being sent
# Usage: tests/screenshots.sh [BUILD_DIR]   (default: build; fp_dialog_tests must be built)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
program=$build/bin/fp_dialog_tests
if [ ! -x "$program" ]; then
    echo "screenshots: $program is missing; build the target fp_dialog_tests first" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen FP_SCREENSHOT_DIR="$repo/docs" \
    "$program" --gtest_filter='DialogWorld.DISABLED_Screenshots:SubmitWorld.DISABLED_ProgressScreenshot' --gtest_also_run_disabled_tests \
    >/dev/null
ls -l "$repo"/docs/faultpost-*.png
