#!/usr/bin/env bash
# Start-up benchmark on an X server of its own (Xvfb), round by round against bare programs in the
# same run, so that both sides see the same machine load:
#   - faultpost REPORT (the interactive run, a pending report of 1 MiB in a bench report world):
#     from the start to its main dialog being mapped (target < 300 ms; the packaging that the
#     shown dialog starts is not part of it), against a bare Qt Widgets dialog and xmessage;
#   - pdconsole --category 3 --app ID --dump (a program profile in a bench profile database):
#     from the start to the line with the page's values, which pdconsole prints once the pane has
#     filled them (target < 500 ms), against a bare Qt program showing a web page and reading a
#     value back from it.
# Each figure is taken from outside by bench_start_timer (the window's MapNotify on the root, or
# the first stdout line). Prints median and min-max over the rounds.
#   BUILD_DIR    build folder (default build)          BENCH_ROUNDS  rounds (default 5)
#   BENCH_DIR    folder that holds the work folder (default under the build); the work folder is
#                a fresh one inside it, removed again when the benchmark ends
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD/bin
ROUNDS=${BENCH_ROUNDS:-5}
PARENT=${BENCH_DIR:-$BUILD/bench}
for tool in faultpost ostrel-reg ostrel-regsvr ostrel-profiles pdconsole \
    bench_start_timer bench_bare_dialog bench_bare_web_page; do
    [ -x "$BIN/$tool" ] || { echo "bench: $BIN/$tool is missing; build first" >&2; exit 1; }
done
[ -f "$BUILD/lib/homepane.so" ] || { echo "bench: $BUILD/lib/homepane.so is missing; build first" >&2; exit 1; }
for tool in Xvfb xmessage openssl; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/startup.XXXXXX")
XVFB=
cleanup() {
    [ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# A display of our own: no window manager, nothing else drawing; -noreset, since a server that
# resets whenever its last client leaves would make the next start wait for the reset.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { echo "bench: Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2; exit 1; }
DISPLAY=:$(cat "$WORK/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
export OSTREL_PROFILE_DB=$WORK/profiles.db

# The faultpost side: a report world with one pending report.
# shellcheck source=bench/report_world.sh
. bench/report_world.sh
head -c 1048576 /dev/urandom > "$WORK/core.4242"
seed_report "$WORK" bench "$WORK/core.4242" >/dev/null

# The pdconsole side: the plug-in registered in the same hives, and a program profile.
APP='<application id="bench" name="Bench"/>'
"$BIN/ostrel-regsvr" "$BUILD/lib/homepane.so" >/dev/null
"$BIN/ostrel-profiles" set-flags "$APP" 0x11
"$BIN/ostrel-profiles" set-text "$APP" 910 'Profile of the start-up benchmark.'

TITLE="OSTREL - Quality Report"
timed() { "$BIN/bench_start_timer" "$@" 2>>"$WORK/programs.log"; }
# Appends one round's figure to the column file NAME; stops the benchmark when there is none.
note() {
    local name=$1 ms
    shift
    ms=$(timed "$@" | head -1) || true
    [ -n "$ms" ] || { echo "bench: $name never got ready; see below" >&2; tail -20 "$WORK/programs.log" >&2; exit 1; }
    echo "$ms" >> "$WORK/$name"
}
# The line pdconsole prints must hold the values filled from the profile.
note_page() {
    local name=$1 out
    shift
    out=$(timed --first-line -- "$@") || true
    case $out in
        *'"STATUS":"Enabled"'* | *$'\n'Enabled) echo "${out%%$'\n'*}" >> "$WORK/$name" ;;
        *) echo "bench: $name printed no filled values: $out" >&2; tail -20 "$WORK/programs.log" >&2; exit 1 ;;
    esac
}

echo "bench: $ROUNDS rounds on $DISPLAY, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$ROUNDS"); do
    rm -f "$WORK"/out/*
    note faultpost --window "$TITLE" -- "$BIN/faultpost" bench
    note bare_dialog --window "bench dialog" -- "$BIN/bench_bare_dialog" "bench dialog"
    note xmessage --window "bench xmessage" -- xmessage -title "bench xmessage" start-up
    note_page pdconsole "$BIN/pdconsole" --category 3 --app "$APP" --dump
    note_page bare_web_page "$BIN/bench_bare_web_page"
    echo "bench: round $round done"
done

# "median (min-max)" of a column file, in ms.
summary() {
    sort -n "$WORK/$1" | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%7.1f ms  (%.1f-%.1f)", m, v[1], v[NR] }'
}
echo "bench: load after the rounds $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %s\n' "faultpost REPORT to the main dialog mapped" "$(summary faultpost)  target < 300 ms"
printf '%-44s %s\n' "  bare Qt Widgets dialog, same rounds" "$(summary bare_dialog)"
printf '%-44s %s\n' "  xmessage, same rounds" "$(summary xmessage)"
printf '%-44s %s\n' "pdconsole --category 3 to the values filled" "$(summary pdconsole)  target < 500 ms"
printf '%-44s %s\n' "  bare Qt web page read back, same rounds" "$(summary bare_web_page)"
