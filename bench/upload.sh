#!/usr/bin/env bash
# Benchmark: upload of a small and a large PACK file to the loopback report-server peer over
# HTTPS. Measures peak resident memory and wall time of the uploading process (fp_upload_driver,
# the uploader faultpost's Submit uses) for both sizes in the same run, beside curl posting the
# large file's XML-RPC request body from a file to the same peer. Targets: the large upload's
# peak memory <= the small one's + 16 MiB (memory independent of the size), time <= 1.25 x curl's.
#
# usage: bench/upload.sh [BUILD-DIR] [SIZE-MiB] [SMALL-MiB]     (defaults: build, 160, 1)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-160}
small_mib=${3:-1}
driver=$build/bin/fp_upload_driver
reg=$build/bin/ostrel-reg
for tool in "$driver" "$reg"; do
    [ -x "$tool" ] || { echo "upload.sh: $tool is missing; build the project first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/fp-bench-upload.XXXXXX)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

"$root/tests/peers/make_test_pki.sh" "$work/pki"
export OSTREL_MACHINE_HIVE=$work/machine.hive
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
"$reg" add 'HKLM\Software\Calvex\OSTREL\QualityReport' ca_bundle REG_SZ "$work/pki/ca.pem" >/dev/null
"$reg" add 'HKLM\Software\Calvex\OSTREL\QualityReport' timeout REG_DWORD 600 >/dev/null

head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/report.pack"
head -c $((small_mib * 1024 * 1024)) /dev/urandom >"$work/small.pack"
# The request body curl sends: the same methodCall with the base64 text of the file.
python3 - "$work/report.pack" "$work/request.xml" <<'PY'
import base64, sys
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "wb") as out:
    out.write(b'<?xml version="1.0" encoding="UTF-8"?>\r\n<methodCall>\r\n'
              b'<methodName>ostrelcommunity.uploadQualityReport</methodName>\r\n<params>\r\n'
              b'<param><value><string>')
    out.write(base64.b64encode(f.read()))
    out.write(b'</string></value></param>\r\n</params>\r\n</methodCall>\r\n')
PY

python3 "$root/tests/peers/report_server.py" --cert "$work/pki/server.pem" \
    --key "$work/pki/server.key" --store "$work/store" --port-file "$work/port" \
    --lifetime 900 >/dev/null &
server_pid=$!
for _ in $(seq 1 300); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "upload.sh: the report server did not start" >&2; exit 1; }
port=$(cat "$work/port")

# measure NAME PACK COMMAND...: peak RSS (KiB) and elapsed seconds of one upload via GNU time; the
# server must have received PACK intact. The best of the rounds is kept per contender.
uploads=0
measure() {
    local name=$1 pack=$2; shift 2
    /usr/bin/time -f '%M %e' -o "$work/$name.time" "$@" >"$work/$name.out"
    uploads=$((uploads + 1))
    cmp -s "$pack" "$work/store/upload-$uploads.pack" ||
        { echo "upload.sh: $name: the server did not receive the PACK file intact" >&2; exit 1; }
    rm -f "$work/store/upload-$uploads.pack"
    cat "$work/$name.time" >>"$work/$name.rounds"
}

echo "PACK file: $mib MiB; request body: $(($(stat -c %s "$work/request.xml") / 1024 / 1024)) MiB"
# Alternate the two so that neither profits alone from a server that has warmed up.
for _ in $(seq 1 "${ROUNDS:-2}"); do
    measure fp_small "$work/small.pack" "$driver" "127.0.0.1:$port" "$work/small.pack"
    measure curl "$work/report.pack" curl -sS --fail --cacert "$work/pki/ca.pem" -H 'Content-Type: text/xml' \
        -H 'Expect:' --data-binary "@$work/request.xml" -o /dev/null \
        "https://127.0.0.1:$port/ws.php?type=xmlrpc"
    measure fp_upload "$work/report.pack" "$driver" "127.0.0.1:$port" "$work/report.pack"
done
for name in fp_small fp_upload curl; do
    echo "$name: rounds (peak RSS KiB, seconds): $(tr '\n' ' ' <"$work/$name.rounds")"
done
awk -v m="$mib" -v s="$small_mib" '
    FNR == 1 { file++ }
    { if (!(file in best) || $2 < best[file]) best[file] = $2; if ($1 > rss[file]) rss[file] = $1 }
    END {
        printf "fp_upload %4d MiB  peak RSS %7.1f MiB   best time %6.2f s\n", s, rss[1] / 1024, best[1]
        printf "fp_upload %4d MiB  peak RSS %7.1f MiB   best time %6.2f s\n", m, rss[2] / 1024, best[2]
        printf "curl      %4d MiB  peak RSS %7.1f MiB   best time %6.2f s\n", m, rss[3] / 1024, best[3]
        d = (rss[2] - rss[1]) / 1024
        printf "peak memory %d MiB - %d MiB: %+.1f MiB (target <= +16) %s\n", m, s, d, d <= 16 ? "ok" : "MISSED"
        printf "time fp_upload / curl at %d MiB: %.2f (target <= 1.25)\n", m, best[2] / best[3]
    }' "$work/fp_small.rounds" "$work/fp_upload.rounds" "$work/curl.rounds"
