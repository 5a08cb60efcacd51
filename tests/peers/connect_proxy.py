#!/usr/bin/env python3
"""HTTP CONNECT proxy peer for tests, on 127.0.0.1.

Tunnels CONNECT requests to loopback targets only and logs every request line it receives to
--log (one line each); any other request is answered 405. The port is written to --port-file
once it listens; the process ends by itself after --lifetime seconds.
"""
import argparse
import selectors
import socket
import socketserver
import sys
import threading

from peer_common import end_after, publish_port

LOOPBACK = {"127.0.0.1", "localhost", "::1", "[::1]"}
IDLE_SECONDS = 60


class Handler(socketserver.StreamRequestHandler):
    rbufsize = 0  # unbuffered: nothing of the tunnelled stream may stay behind in a buffer

    def handle(self):
        self.connection.settimeout(IDLE_SECONDS)
        line = self.rfile.readline(8192).decode("latin-1").rstrip("\r\n")
        while True:  # the rest of the request head
            header = self.rfile.readline(8192)
            if header in (b"\r\n", b"\n", b""):
                break
        self.server.record(line)
        parts = line.split()
        if len(parts) != 3 or parts[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = parts[1].rpartition(":")
        if host not in LOOPBACK or not port.isdigit():
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with upstream:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.relay(upstream)

    def relay(self, upstream):
        sel = selectors.DefaultSelector()
        sel.register(self.connection, selectors.EVENT_READ, upstream)
        sel.register(upstream, selectors.EVENT_READ, self.connection)
        while True:
            events = sel.select(IDLE_SECONDS)
            if not events:
                return
            for key, _ in events:
                data = key.fileobj.recv(1 << 16)
                if not data:
                    return
                key.data.sendall(data)


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, log):
        super().__init__(("127.0.0.1", 0), Handler)
        self.log = log
        self.lock = threading.Lock()

    def record(self, line):
        with self.lock:
            with open(self.log, "a", encoding="utf-8") as out:
                out.write(line + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    proxy = Proxy(args.log)
    end_after(args.lifetime)
    publish_port(args.port_file, proxy.server_address[1])
    try:
        proxy.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
