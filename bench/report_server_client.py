#!/usr/bin/env python3
"""One upload to the report server for its benchmarks: the XML-RPC call with a PACK file of
SIZE MiB (a valid header, then pseudo-random bytes seeded by SEED, so every client's file is new
content) made and base64-encoded while it is sent, over TLS to 127.0.0.1:PORT trusting CA.
Prints the answer and the seconds the upload took.
    report_server_client.py CA PORT SIZE_MIB SEED
"""
import base64
import random
import socket
import ssl
import sys
import time

PIECE = 3 * 256 * 1024  # a multiple of 3: the base64 pieces join without padding


def main():
    ca, port, mib, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    size = mib << 20
    header = b"PACK\0\0" + (256).to_bytes(4, "little")
    head = (b"<?xml version=\"1.0\"?><methodCall><methodName>ostrelcommunity.uploadQualityReport"
            b"</methodName><params><param><value><string>")
    tail = b"</string></value></param></params></methodCall>"
    length = len(head) + (size + 2) // 3 * 4 + len(tail)
    rng = random.Random(seed)
    context = ssl.create_default_context(cafile=ca)
    raw = socket.create_connection(("127.0.0.1", port), timeout=600)
    conn = context.wrap_socket(raw, server_hostname="127.0.0.1")
    started = time.monotonic()
    conn.sendall(b"POST /ws.php?type=xmlrpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 b"Content-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % length + head)
    sent = 0
    first = header
    while sent < size:
        n = min(PIECE, size - sent)
        chunk = (first + rng.randbytes(n - len(first)))
        first = b""
        conn.sendall(base64.b64encode(chunk))
        sent += n
    conn.sendall(tail)
    answer = b""
    while b"</methodResponse>" not in answer:
        data = conn.recv(65536)
        if not data:
            break
        answer += data
    ok = b"<int>0</int>" in answer
    print("%s %.2f" % ("ok" if ok else "refused", time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
