#!/usr/bin/env bash
# The report server of the demos: the real ostrel-report-server of the build on 127.0.0.1, with a
# CA and server certificate of its own (made with openssl) and a settings file in FOLDER.
#
#   eval "$(scripts/demo/report_server.sh start FOLDER SERVER_PRIVATE.pem PRODUCT_PUBLIC.pem [SYMBOLS])"
#       makes FOLDER/pki and FOLDER/server.conf (state in FOLDER/state, frames named from the
#       folder SYMBOLS), starts the server (stopped after 10 minutes at the latest) and prints
#         REPORT_SERVER=127.0.0.1:PORT           the value for the "server" setting
#         REPORT_SERVER_CA=FOLDER/pki/ca.pem     the value for the "ca_bundle" setting
#         REPORT_SERVER_CONFIG=FOLDER/server.conf  for ostrel-report-server --config
#         REPORT_SERVER_PID=PID
#       (each value quoted for the shell, so FOLDER may hold spaces)
#   scripts/demo/report_server.sh stop FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${BUILD_DIR:-$root/build}")
action=${1:-}
dir=${2:-}
if [ -z "$dir" ] || { [ "$action" != start ] && [ "$action" != stop ]; } ||
    { [ "$action" = start ] && [ $# -lt 4 ]; }; then
    echo "usage: report_server.sh start FOLDER SERVER_PRIVATE.pem PRODUCT_PUBLIC.pem [SYMBOLS]" >&2
    echo "       report_server.sh stop FOLDER" >&2
    exit 2
fi

if [ "$action" = stop ]; then
    for file in server.pid watchdog.pid; do
        if [ -s "$dir/$file" ]; then
            kill "$(cat "$dir/$file")" 2>/dev/null || true
            rm -f "$dir/$file"
        fi
    done
    exit 0
fi

server_key=$(realpath "$3")
product_key=$(realpath "$4")
symbols=${5:-}
program=$build/bin/ostrel-report-server
[ -x "$program" ] || { echo "report_server.sh: $program is missing; build first" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
"$root/tests/peers/make_test_pki.sh" "$dir/pki"
cat >"$dir/server.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen = 127.0.0.1:0
tls_certificate = $dir/pki/server.pem
tls_key = $dir/pki/server.key
server_key = $server_key
product_key = $product_key
state_dir = $dir/state
workers = 1
CONF
if [ -n "$symbols" ]; then
    echo "symbols_dir = $(realpath "$symbols")" >>"$dir/server.conf"
fi
"$program" --config "$dir/server.conf" serve >"$dir/server.log" 2>&1 </dev/null &
pid=$!
echo "$pid" >"$dir/server.pid"
# A demo stopped half-way leaves no server running for long.
(sleep 600 && kill "$pid" 2>/dev/null) >/dev/null 2>&1 </dev/null &
echo "$!" >"$dir/watchdog.pid"
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's/.*listening for uploads on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/server.log")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] ||
    { echo "report_server.sh: the server did not start (see $dir/server.log)" >&2; exit 1; }
printf 'REPORT_SERVER=%q\n' "127.0.0.1:$port"
printf 'REPORT_SERVER_CA=%q\n' "$dir/pki/ca.pem"
printf 'REPORT_SERVER_CONFIG=%q\n' "$dir/server.conf"
printf 'REPORT_SERVER_PID=%q\n' "$pid"
