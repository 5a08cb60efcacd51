#!/usr/bin/env python3
"""Clients of the report server for its tests, all over TLS to 127.0.0.1, trusting CA_FILE:
  upload_client.py CA PORT xmlrpc PACK       Python's own XML-RPC client uploads PACK; prints
                                             the answer, or "fault CODE TEXT"
  upload_client.py CA PORT list FILE         uploads each PACK named in FILE (one path a line)
                                             in turn; prints "PATH answer", "PATH fault CODE
                                             TEXT" or "PATH error WHAT" for each
  upload_client.py CA PORT raw BODY [PATH]   POSTs the bytes of the file BODY as they are;
                                             prints "fault CODE TEXT", or "answer TEXT"
  upload_client.py CA PORT half PACK         sends the headers and half of a valid body, then
                                             drops the connection; prints "dropped"
  upload_client.py CA PORT trickle SECONDS   sends headers and one byte of body a second for
                                             SECONDS seconds, then drops the connection
Every socket has a time-out, so no run outlives its test.
"""
import base64
import socket
import ssl
import sys
import time
import xmlrpc.client

PATH = "/ws.php?type=xmlrpc"
METHOD = "ostrelcommunity.uploadQualityReport"
TIMEOUT = 60


def context(ca):
    return ssl.create_default_context(cafile=ca)


def connect(ca, port):
    raw = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    return context(ca).wrap_socket(raw, server_hostname="127.0.0.1")


def call_body(pack_bytes):
    text = base64.b64encode(pack_bytes).decode()
    return xmlrpc.client.dumps((text,), METHOD).encode()


def headers(length, path=PATH):
    return ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
            "Content-Length: %d\r\n\r\n" % (path, length)).encode()


def answer_of(response):
    try:
        (value,), _ = xmlrpc.client.loads(response)
        return "answer %r" % (value,)
    except xmlrpc.client.Fault as fault:
        return "fault %d %s" % (fault.faultCode, fault.faultString)


def read_response(conn):
    data = b""
    while True:
        try:
            chunk = conn.recv(65536)
        except (ConnectionResetError, ssl.SSLError):
            break
        if not chunk:
            break
        data += chunk
        head, sep, body = data.partition(b"\r\n\r\n")
        if sep:
            length = [int(line.split(b":")[1]) for line in head.split(b"\r\n")
                      if line.lower().startswith(b"content-length:")]
            if length and len(body) >= length[0]:
                return body[:length[0]]
    return data.partition(b"\r\n\r\n")[2]


def main():
    ca, port, mode, arg = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if mode == "xmlrpc":
        proxy = xmlrpc.client.ServerProxy("https://127.0.0.1:%d%s" % (port, PATH),
                                          context=context(ca))
        text = base64.b64encode(open(arg, "rb").read()).decode()
        try:
            print("answer %r" % (getattr(proxy, METHOD)(text),))
        except xmlrpc.client.Fault as fault:
            print("fault %d %s" % (fault.faultCode, fault.faultString))
    elif mode == "list":
        proxy = xmlrpc.client.ServerProxy("https://127.0.0.1:%d%s" % (port, PATH),
                                          context=context(ca))
        for path in open(arg).read().split():
            text = base64.b64encode(open(path, "rb").read()).decode()
            try:
                print("%s answer %r" % (path, getattr(proxy, METHOD)(text)), flush=True)
            except xmlrpc.client.Fault as fault:
                print("%s fault %d %s" % (path, fault.faultCode, fault.faultString), flush=True)
            except (OSError, xmlrpc.client.ProtocolError) as error:
                print("%s error %s" % (path, error), flush=True)
    elif mode == "raw":
        body = open(arg, "rb").read()
        path = sys.argv[5] if len(sys.argv) > 5 else PATH
        conn = connect(ca, port)
        conn.sendall(headers(len(body), path))
        try:
            conn.sendall(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # refused from its headers: the answer is already there
        print(answer_of(read_response(conn).decode()))
    elif mode == "half":
        body = call_body(open(arg, "rb").read())
        conn = connect(ca, port)
        conn.sendall(headers(len(body)) + body[:len(body) // 2])
        time.sleep(0.5)
        conn.close()
        print("dropped")
    elif mode == "trickle":
        body = call_body(b"PACK" + b"\0" * 400)
        conn = connect(ca, port)
        conn.sendall(headers(len(body)))
        for i in range(int(arg)):
            conn.sendall(body[i:i + 1])
            time.sleep(1)
        conn.close()
        print("dropped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
