# shellcheck shell=bash
# Sourced by scripts that run faultpost against a syslog socket of their own instead of the
# system log: catches the first datagram sent to it.
#   listen_for_one_event SOCKET OUTPUT   starts the listener in the background (its pid in
#                                        LISTENER), waits up to 10 s for the socket to exist;
#                                        OUTPUT gets the datagram's text, or nothing after 30 s
listen_for_one_event() {
    local socket=$1 output=$2
    python3 - "$socket" > "$output" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
s.settimeout(30)
try:
    print(s.recv(65536).decode("utf-8", "replace"))
except socket.timeout:
    pass
PY
    # shellcheck disable=SC2034  # read by the caller
    LISTENER=$!
    for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
}
