#!/usr/bin/env python3
"""Fake firmware update server on loopback: HTTPS with the test CA's certificate.

POST "/update/checkversion" answers {"code", "data": {"level", "version", "file_path", "new_file_path", "file_size",
"file_sign"}} for the image given with --image; "new_file_path" points at this server itself (https://localhost:
<port>/fw/<name>?sig=..., so the port is never 443). A GET whose request target is that URL, given whole (absolute
form) or as its path, answers the image. Every request is logged as one JSON line {"method", "target", "body",
"json"} to --log. The port is written to --ready-file as {"port": N} once the server listens.

Switches (--mode, repeatable): code (code 1001), level0, wrong_size (file_size one more than the image), bad_md5
(file_sign of other bytes), sign_traversal ("../../x"), sign_nothex (32 characters, not hexadecimal), http_url
("http://" image URL), silence (reads a request, never answers), close_mid_body (half the image, then closes), slow
(the image spread over --slow-seconds, default 40, a piece every 0.5 s).

Written from the message formats alone."""

import argparse
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _log(self, body):
        rec = {"method": self.command, "target": self.path, "body": body.decode("utf-8", "replace")}
        try:
            rec["json"] = json.loads(body) if body else None
        except ValueError:
            rec["json"] = None
        with self.server.lock:
            with open(self.server.args.log, "a") as f:
                f.write(json.dumps(rec) + "\n")

    def _silent(self):
        if "silence" in self.server.args.mode:
            time.sleep(self.server.args.deadline)
            return True
        return False

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        self._log(body)
        if self._silent():
            return
        a = self.server.args
        image = self.server.image
        sign = hashlib.md5(image).hexdigest()
        if "bad_md5" in a.mode:
            sign = hashlib.md5(image + b"x").hexdigest()
        if "sign_traversal" in a.mode:
            sign = "../../x"
        if "sign_nothex" in a.mode:
            sign = "zz" * 16
        scheme = "http" if "http_url" in a.mode else "https"
        url = "%s://localhost:%d/fw/image.bin?sig=QUERYSECRET" % (scheme, self.server.server_address[1])
        data = {"level": 0 if "level0" in a.mode else 1, "version": a.version, "file_path": url.replace("https:", "http:"),
                "new_file_path": url, "file_size": len(image) + (1 if "wrong_size" in a.mode else 0),
                "file_sign": sign}
        answer = json.dumps({"code": 1001 if "code" in a.mode else 1000, "data": data}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def do_GET(self):
        self._log(b"")
        if self._silent():
            return
        target = self.path.split("://", 1)[-1]
        target = target[target.find("/"):] if "://" in self.path else target
        if not target.startswith("/fw/image.bin"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        image = self.server.image
        a = self.server.args
        self.send_response(200)
        self.send_header("Content-Length", str(len(image)))
        self.end_headers()
        if "close_mid_body" in a.mode:
            self.wfile.write(image[:len(image) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "slow" in a.mode:
            steps = max(1, int(a.slow_seconds / 0.5))
            piece = max(1, -(-len(image) // steps))
            for at in range(0, len(image), piece):
                self.wfile.write(image[at:at + piece])
                self.wfile.flush()
                time.sleep(0.5)
            return
        self.wfile.write(image)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--image", required=True)
    ap.add_argument("--version", default="2.0.1")
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready-file", required=True)
    ap.add_argument("--mode", action="append", default=[])
    ap.add_argument("--slow-seconds", type=float, default=40.0)
    ap.add_argument("--deadline", type=float, default=120.0)
    a = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.args = a
    server.lock = threading.Lock()
    with open(a.image, "rb") as f:
        server.image = f.read()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = a.ready_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump({"port": server.server_address[1]}, f)
    os.rename(tmp, a.ready_file)
    threading.Timer(a.deadline, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
