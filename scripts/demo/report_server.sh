#!/usr/bin/env bash
# The report server of the demos: the test peer of tests/peers (XML-RPC over HTTPS on 127.0.0.1)
# with a CA and server certificate of its own, made with openssl.
#
#   eval "$(scripts/demo/report_server.sh start FOLDER)"
#       makes FOLDER/pki, starts the server (it ends by itself after 10 minutes) and prints
#         REPORT_SERVER=127.0.0.1:PORT        the value for the "server" setting
#         REPORT_SERVER_CA=FOLDER/pki/ca.pem  the value for the "ca_bundle" setting
#         REPORT_SERVER_STORE=FOLDER/received where each PACK file received lands (upload-N.pack)
#         REPORT_SERVER_PID=PID
#       (each value quoted for the shell, so FOLDER may hold spaces)
#   scripts/demo/report_server.sh stop FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
action=${1:-}
dir=${2:-}
if [ -z "$dir" ] || { [ "$action" != start ] && [ "$action" != stop ]; }; then
    echo "usage: report_server.sh start|stop FOLDER" >&2
    exit 2
fi

if [ "$action" = stop ]; then
    if [ -s "$dir/server.pid" ]; then
        kill "$(cat "$dir/server.pid")" 2>/dev/null || true
        rm -f "$dir/server.pid"
    fi
    exit 0
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
rm -f "$dir/server.port"
"$root/tests/peers/make_test_pki.sh" "$dir/pki"
python3 "$root/tests/peers/report_server.py" --cert "$dir/pki/server.pem" \
    --key "$dir/pki/server.key" --store "$dir/received" --port-file "$dir/server.port" \
    --lifetime 600 >"$dir/server.log" 2>&1 </dev/null &
pid=$!
echo "$pid" >"$dir/server.pid"
for _ in $(seq 1 100); do
    [ -s "$dir/server.port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$dir/server.port" ] ||
    { echo "report_server.sh: the server did not start (see $dir/server.log)" >&2; exit 1; }
printf 'REPORT_SERVER=%q\n' "127.0.0.1:$(cat "$dir/server.port")"
printf 'REPORT_SERVER_CA=%q\n' "$dir/pki/ca.pem"
printf 'REPORT_SERVER_STORE=%q\n' "$dir/received"
printf 'REPORT_SERVER_PID=%q\n' "$pid"
