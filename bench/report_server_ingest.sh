#!/usr/bin/env bash
# Benchmark: ingest throughput of ostrel-report-server against nginx, side by side in one run.
# CLIENTS curl processes each POST a pre-built XML-RPC upload of a SIZE MiB PACK file (new
# content per client, made before the clock starts) over TLS at once, first to the report server
# (which syncs every PACK file before it answers), then to nginx writing each request body to a
# file of its own (client_body_in_file_only), both on 127.0.0.1 with the same certificate and key
# and TLS 1.2/1.3 only. ROUNDS rounds alternate the two. Target: ours >= 0.8 x nginx (MB/s of
# PACK bytes). nginx does not sync its files; its figure with a final `sync` of them is printed too.
#
# usage: bench/report_server_ingest.sh [BUILD-DIR] [CLIENTS] [SIZE-MiB] [ROUNDS]
#        (defaults: build, 16, 16, 2)
# nginx: the one on PATH, else the Debian package's binary unpacked (never installed: its
# maintainer script would start a system service) into ${XDG_CACHE_HOME:-~/.cache}/ostrel-bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
clients=${2:-16}
mib=${3:-16}
rounds=${4:-2}
server=$build/bin/ostrel-report-server
[ -x "$server" ] || { echo "report_server_ingest.sh: $server is missing; build first" >&2; exit 1; }
for tool in curl openssl python3 bc; do
    command -v "$tool" >/dev/null || { echo "report_server_ingest.sh: $tool is needed" >&2; exit 1; }
done

# The binary of the Debian package, unpacked into a cache folder once; its libraries are checked
# with ldd so a missing one is named instead of failing later.
find_nginx() {
    if command -v nginx >/dev/null; then command -v nginx; return; fi
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-bench/nginx
    if [ ! -x "$cache/usr/sbin/nginx" ]; then
        local fetch
        fetch=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-nginx.XXXXXX")
        (cd "$fetch" && apt-get download nginx >/dev/null 2>&1 || apt-get download nginx-core >/dev/null 2>&1) \
            || { rm -rf "$fetch"; echo "report_server_ingest.sh: cannot download the nginx package" >&2; exit 1; }
        mkdir -p "$cache"
        for deb in "$fetch"/*.deb; do dpkg -x "$deb" "$cache"; done
        rm -rf "$fetch"
    fi
    if ldd "$cache/usr/sbin/nginx" | grep -q 'not found'; then
        echo "report_server_ingest.sh: nginx lacks libraries:" >&2
        ldd "$cache/usr/sbin/nginx" | grep 'not found' >&2
        exit 1
    fi
    echo "$cache/usr/sbin/nginx"
}
nginx=$(find_nginx)

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-ingest.XXXXXX")
server_pid=
nginx_pid=
stop() {  # pid: TERM, then KILL if it has not ended within 10 s
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    [ -z "$server_pid" ] || stop "$server_pid"
    [ -z "$nginx_pid" ] || stop "$nginx_pid"
    rm -rf "$work"
}
trap cleanup EXIT

"$root/tests/peers/make_test_pki.sh" "$work/pki"
openssl genrsa -out "$work/server.pem" 2048 2>/dev/null
openssl rsa -in "$work/server.pem" -pubout -out "$work/product.pem" 2>/dev/null

# Every upload body is made before the clock starts, so the clients only read and send; new
# content each round, so the report server never sees a PACK file it already holds.
make_bodies() {
    rm -rf "$work/bodies"
    python3 - "$work/bodies" "$clients" "$mib" <<'PY'
import base64, os, sys
folder, clients, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
for i in range(1, clients + 1):
    pack = b"PACK\0\0" + (256).to_bytes(4, "little") + os.urandom((mib << 20) - 10)
    with open(os.path.join(folder, "%d.xml" % i), "wb") as out:
        out.write(b"<?xml version=\"1.0\"?><methodCall><methodName>ostrelcommunity.uploadQualityReport"
                  b"</methodName><params><param><value><string>")
        out.write(base64.b64encode(pack))
        out.write(b"</string></value></param></params></methodCall>")
PY
}

cat > "$work/server.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen =
tls_certificate = $work/pki/server.pem
tls_key = $work/pki/server.key
server_key = $work/server.pem
product_key = $work/product.pem
state_dir = $work/state
max_upload_mb = $((mib + 1))
min_free_mb = 0
max_connections_per_address = $((clients + 1))
max_uploads = $clients
workers = 1
CONF
"$server" --config "$work/server.conf" serve 2> "$work/server.log" &
server_pid=$!

# nginx keeps each body in a file of its own; the mirror subrequest makes it read the body before
# the static handler refuses the POST, and that refusal is answered with 200.
mkdir -p "$work/nginx/body" "$work/nginx/logs" "$work/nginx/html"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
user $(id -un) $(id -gn);
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    client_max_body_size $((mib * 2 + 1))m;
    server {
        listen 127.0.0.1:0 ssl;
        root $work/nginx/html;
        ssl_certificate $work/pki/server.pem;
        ssl_certificate_key $work/pki/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        location = /ws.php {
            client_body_in_file_only on;
            mirror /read-body;
            mirror_request_body on;
            error_page 404 405 =200 /answer;
        }
        location = /read-body { internal; return 204; }
        location = /answer { internal; return 200 "stored\n"; }
    }
}
CONF
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening for uploads on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

# nginx cannot log the port it chose for port 0, so it gets a port found free just before.
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/listen 127.0.0.1:0 ssl;/listen 127.0.0.1:$nginx_port ssl;/" "$work/nginx/nginx.conf"
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
    curl -sk -o /dev/null "https://127.0.0.1:$nginx_port/" && break
    sleep 0.1
done

cipher() {  # port: the protocol and cipher a default OpenSSL client gets
    openssl s_client -connect "127.0.0.1:$1" -CAfile "$work/pki/ca.pem" </dev/null 2>/dev/null \
        | awk '/^New, / {print $2, $NF}'
}
echo "tls: ostrel-report-server $(cipher "$port"); nginx $(cipher "$nginx_port")"

# One round against PORT: every client at once, each bounded to 10 minutes. Prints the seconds.
round() {
    local port=$1 name=$2 started ended failed=0 pids=() i
    started=$(date +%s.%N)
    for i in $(seq "$clients"); do
        curl -sS --max-time 600 --cacert "$work/pki/ca.pem" -H 'Content-Type: text/xml' \
            --data-binary "@$work/bodies/$i.xml" -o "$work/$name-$i.out" \
            "https://127.0.0.1:$port/ws.php?type=xmlrpc" 2> "$work/$name-$i.err" &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
    ended=$(date +%s.%N)
    for i in $(seq "$clients"); do
        case $name in
            ours) grep -q '<int>0</int>' "$work/$name-$i.out" || failed=$((failed + 1)) ;;
            nginx) grep -q stored "$work/$name-$i.out" || failed=$((failed + 1)) ;;
        esac
    done
    [ "$failed" -eq 0 ] || { echo "$name: $failed uploads failed" >&2; cat "$work/$name"-*.err >&2; exit 1; }
    echo "$ended - $started" | bc -l
}
# Every process below PID (the report server's workers sit below a supervisor).
descendants() {
    local pid
    for pid in $(pgrep -P "$1" || true); do
        echo "$pid"
        descendants "$pid"
    done
}
# CPU seconds used so far by PID itself (self) or by its descendants, living and reaped (children).
cpu_of() {
    local ticks=0 pid stat
    # The fields after the command's closing parenthesis: utime is the 12th, then stime, cutime, cstime.
    stat=$(cat "/proc/$1/stat")
    ticks=$(echo "${stat##*) }" | awk -v self="$([ "$2" = self ] && echo 1 || echo 0)" \
        '{ print self ? $12 + $13 : $14 + $15 }')
    if [ "$2" = children ]; then
        for pid in $(descendants "$1"); do
            stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue  # a child that ended meanwhile
            ticks=$((ticks + $(echo "${stat##*) }" | awk '{ print $12 + $13 + $14 + $15 }')))
        done
    fi
    echo "$ticks / $(getconf CLK_TCK)" | bc -l
}
# CPU seconds of each side: the report server's own, its processing children's, nginx's workers'.
cpu_all() { echo "$(cpu_of "$server_pid" self) $(cpu_of "$server_pid" children) $(cpu_of "$nginx_pid" children)"; }
# Whether a worker of the report server is processing a report: the server's child is the workers'
# supervisor, its children the worker processes, and theirs the bounded processing children.
processing() {
    local supervisor worker
    for supervisor in $(pgrep -P "$server_pid"); do
        for worker in $(pgrep -P "$supervisor"); do
            pgrep -P "$worker" >/dev/null && return 0
        done
    done
    return 1
}
# Until the report server has had no processing child for a second (at most 5 minutes): each
# round's uploads are processed before the next round starts, so no round pays for another.
settle() {
    local quiet=0
    for _ in $(seq 3000); do
        if processing; then quiet=0; else quiet=$((quiet + 1)); fi
        [ "$quiet" -lt 10 ] || return 0
        sleep 0.1
    done
}
rate() { echo "$clients * $mib * 1.048576 / $1" | bc -l; }

echo "uploads: $clients x $mib MiB PACK files at once, load average $(cut -d' ' -f1-3 /proc/loadavg)"
ours_total=0
theirs_total=0
for r in $(seq "$rounds"); do
    make_bodies
    settle
    rm -rf "$work/nginx/body"/*
    # Odd rounds send to the report server first, even rounds to nginx first, so neither always
    # meets the page cache or the disk in the state the other left.
    read -r -a cpu_before <<< "$(cpu_all)"
    # The server processes what it received after answering: nginx runs only once that is done.
    if [ $((r % 2)) -eq 1 ]; then ours=$(round "$port" ours); settle; fi
    theirs=$(round "$nginx_port" nginx)
    synced_at=$(date +%s.%N)
    sync -f "$work/nginx/body"
    synced=$(echo "$theirs + $(date +%s.%N) - $synced_at" | bc -l)
    if [ $((r % 2)) -eq 0 ]; then ours=$(round "$port" ours); fi
    settle
    read -r -a cpu_after <<< "$(cpu_all)"
    ours_total=$(echo "$ours_total + $ours" | bc -l)
    theirs_total=$(echo "$theirs_total + $theirs" | bc -l)
    kept=$(find "$work/nginx/body" -type f | wc -l)
    [ "$kept" -eq "$clients" ] || { echo "nginx kept $kept bodies, not $clients" >&2; exit 1; }
    rm -rf "$work/nginx/body"/*
    printf 'round %d: ostrel-report-server %.1f s, %.1f MB/s; nginx %.1f s, %.1f MB/s (%.1f MB/s with sync); ratio %.2f (target >= 0.8)\n' \
        "$r" "$ours" "$(rate "$ours")" "$theirs" "$(rate "$theirs")" "$(rate "$synced")" \
        "$(echo "$theirs / $ours" | bc -l)"
    printf '         CPU: ostrel-report-server %.1f s receiving + %.1f s processing the round'"'"'s uploads; nginx %.1f s\n' \
        "$(echo "${cpu_after[0]} - ${cpu_before[0]}" | bc -l)" "$(echo "${cpu_after[1]} - ${cpu_before[1]}" | bc -l)" \
        "$(echo "${cpu_after[2]} - ${cpu_before[2]}" | bc -l)"
done
printf 'all rounds: ostrel-report-server %.1f MB/s, nginx %.1f MB/s, ratio %.2f\n' \
    "$(rate "$(echo "$ours_total / $rounds" | bc -l)")" "$(rate "$(echo "$theirs_total / $rounds" | bc -l)")" "$(echo "$theirs_total / $ours_total" | bc -l)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
