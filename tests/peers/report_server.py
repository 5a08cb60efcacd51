#!/usr/bin/env python3
"""Report-server peer for tests and the demo: XML-RPC over HTTPS on 127.0.0.1.

Serves "ostrelcommunity.uploadQualityReport" at "/ws.php?type=xmlrpc", stores every PACK file it
receives (the base64 string argument decoded) as STORE/upload-N.pack, logs each request as one
JSON line in STORE/requests.log, and answers as --answer says:
  int:N        the int N (default int:0)
  string       a string          boolean   a boolean        struct   a struct
  fault:CODE:TEXT               an XML-RPC fault
  delay:SECONDS                 waits, then answers int 0
  close                         reads the request, closes the connection without an answer
  reset                         resets the connection after the request headers
The chosen port is written to --port-file once the server listens. The process ends by itself
after --lifetime seconds so that nothing is left running.
"""
import argparse
import base64
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
from xmlrpc.client import Fault
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

from peer_common import end_after, publish_port

RPC_PATH = "/ws.php?type=xmlrpc"
METHOD = "ostrelcommunity.uploadQualityReport"


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = (RPC_PATH,)

    def log_message(self, format, *args):  # keep the test output quiet
        pass

    def do_POST(self):
        self.server.record({"event": "request", "path": self.path})
        answer = self.server.answer
        if answer == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if answer == "close":
            length = int(self.headers.get("content-length", "0"))
            while length > 0:
                chunk = self.rfile.read(min(length, 1 << 20))
                if not chunk:
                    break
                length -= len(chunk)
            self.connection.close()
            self.close_connection = True
            return
        super().do_POST()


class ReportServer(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True

    def __init__(self, tls, store, answer):
        super().__init__(("127.0.0.1", 0), Handler, logRequests=False, allow_none=False)
        self.tls = tls
        self.store = store
        self.answer = answer
        self.lock = threading.Lock()
        self.count = 0
        self.register_function(self.upload, METHOD)

    def record(self, entry):
        with self.lock:
            with open(os.path.join(self.store, "requests.log"), "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def _dispatch(self, method, params):
        self.record({"event": "call", "method": method, "params": len(params)})
        return super()._dispatch(method, params)

    def upload(self, text):
        if not isinstance(text, str):
            raise Fault(1, "the argument is not a string")
        data = base64.b64decode(text, validate=True)
        with self.lock:
            self.count += 1
            name = "upload-%d.pack" % self.count
        path = os.path.join(self.store, name)
        with open(path + ".part", "wb") as out:
            out.write(data)
        os.replace(path + ".part", path)
        self.record({"event": "stored", "file": name, "size": len(data)})
        return self.reply()

    def reply(self):
        kind, _, rest = self.answer.partition(":")
        if kind == "int":
            return int(rest or "0")
        if kind == "string":
            return "ok"
        if kind == "boolean":
            return True
        if kind == "struct":
            return {"status": 0}
        if kind == "fault":
            code, _, text = rest.partition(":")
            raise Fault(int(code), text)
        if kind == "delay":
            time.sleep(float(rest))
            return 0
        raise Fault(2, "unknown answer mode " + self.answer)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread, so a stuck client blocks no one.
        request.settimeout(60)
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.record({"event": "tls-failed", "error": str(error)})
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        except OSError as error:
            self.record({"event": "connection-failed", "error": str(error)})
        finally:
            conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--answer", default="int:0")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    os.makedirs(args.store, exist_ok=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = ReportServer(tls, args.store, args.answer)

    end_after(args.lifetime)
    port = server.server_address[1]
    publish_port(args.port_file, port)
    print("report server listening on 127.0.0.1:%d" % port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
