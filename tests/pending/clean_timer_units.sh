#!/bin/sh
# The daily clean-up units are valid for systemd and start the installed faultpost with --clean.
# Usage: clean_timer_units.sh DATA-DIR. Exit 77 (skipped) without systemd-analyze.
set -eu
command -v systemd-analyze >/dev/null || exit 77
data=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
installed=/usr/libexec/ostrel/faultpost
grep -qx "ExecStart=$installed --clean" "$data/ostrel-faultpost-clean.service"
# The installed program need not exist here: any executable stands in for it.
sed "s|$installed|/bin/true|" "$data/ostrel-faultpost-clean.service" \
    > "$work/ostrel-faultpost-clean.service"
cp "$data/ostrel-faultpost-clean.timer" "$work/"
systemd-analyze verify --man=no "$work/ostrel-faultpost-clean.timer" \
    "$work/ostrel-faultpost-clean.service"
