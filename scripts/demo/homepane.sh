#!/usr/bin/env bash
# Demo of homepane, the overview pane of the policy console: registers the plug-in into a demo
# machine hive, seeds a demo profile database and shows a few nodes in pdconsole. With a display
# the console window opens; without one the nodes' values are printed and screenshots written.
# Run after the build; BUILD_DIR (default build) is taken relative to the repository root.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD_DIR/bin
DEMO=$BUILD_DIR/demo/homepane
for tool in "$BIN/ostrel-regsvr" "$BIN/ostrel-profiles" "$BIN/pdconsole" "$BUILD_DIR/lib/homepane.so"; do
  [ -e "$tool" ] || { echo "homepane demo: $tool is missing; build first" >&2; exit 1; }
done

mkdir -p "$DEMO"
export OSTREL_MACHINE_HIVE=$DEMO/machine.hive
export OSTREL_USER_HIVE=$DEMO/user.hive
export OSTREL_PROFILE_DB=$DEMO/profiles.db
rm -f "$OSTREL_PROFILE_DB"

"$BIN/ostrel-regsvr" "$BUILD_DIR/lib/homepane.so"

PROGRAM='<application id="notepad" name="Notepad"/>'
PLATFORM='<platform id="windows"/>'
SHARED='<component type="shared" id="web-browsing"/>'
LEVEL='<helper id="level-medium"/>'
START='<start/>'

p() { "$BIN/ostrel-profiles" "$@"; }
p set-active 1
p set-flags "$PROGRAM" 0x11     # enabled, security level High
p set-text "$PROGRAM" 910 'Profile for the Notepad text editor: it may read and write documents in the user folders and nothing else.'
p set-uint "$PROGRAM" 950 4711
p set-uint "$PROGRAM" 951 3
p set-text "$PROGRAM" 952 'Calvex Labs'
p set-text "$PROGRAM" 953 'Allows printing'
p set-text "$PROGRAM" 954 'labs@calvex.example'
p set-flags "$PLATFORM" 0x18    # Medium
p set-text "$PLATFORM" 910 'Rules every Windows process shares.'
p set-text "$SHARED" 910 'Network access for web browsers: HTTP and HTTPS to any server.'
p set-text "$LEVEL" 910 'Medium: known programs run with their profiles, unknown ones ask.'

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "homepane demo: opening pdconsole (profiles in $OSTREL_PROFILE_DB)"
  exec "$BIN/pdconsole"
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}
show() {  # category, identifier, screenshot name
  echo "== category $1 $2"
  "$BIN/pdconsole" --category "$1" --app "$2" --dump --screenshot "$DEMO/$3.png" 2>/dev/null
}
show 14 "$START" homepane-start
show 3 "$PROGRAM" homepane-program
show 3 "$PLATFORM" homepane-platform
show 3 "$SHARED" homepane-shared
show 13 "$LEVEL" homepane-level
echo "homepane demo: screenshots in $DEMO"
