#!/usr/bin/env python3
"""Fake web service of the QR sign-in on loopback: HTTPS with the test CA's certificate.

POST "/oauth/qrlogin" answers {"login": [{"rel": "self", "href": <login link N>}, {"rel": "query", "href": <query
link N>}]}, a new N (1, 2, ...) for every request; the login link is "https://localhost:<port>/qr/login/N", the query
link "https://localhost:<port>/qr/query/N". POST to a query link answers {} (scanned not yet) for the first
--empty-polls polls of that code (-1: never confirms), then {"code": "QRCODE-N"}. POST "/oauth/access_token" answers
{"access_token": --token, "openid": --openid}. Every request is logged as one JSON line {"t" (monotonic seconds),
"method", "target", "body", "json"} to --log. The port is written to --ready-file as {"port": N} once it listens.

Switches (--mode, repeatable): no_query (the link answer has no "query" element), code_number ("code" as a
number), fail_polls (every poll answers HTTP 500), fail_token (the token request answers HTTP 500), fail_link (the
link request answers HTTP 500).

Written from the message formats alone."""

import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _log(self, body):
        rec = {"t": time.monotonic(), "method": self.command, "target": self.path,
               "body": body.decode("utf-8", "replace")}
        try:
            rec["json"] = json.loads(body) if body else None
        except ValueError:
            rec["json"] = None
        with self.server.lock:
            with open(self.server.args.log, "a") as f:
                f.write(json.dumps(rec) + "\n")

    def _answer(self, status, obj):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        self._log(body)
        a = self.server.args
        base = "https://localhost:%d" % self.server.server_address[1]
        if self.path == "/oauth/qrlogin":
            if "fail_link" in a.mode:
                return self._answer(500, {})
            with self.server.lock:
                self.server.codes += 1
                number = self.server.codes
                self.server.polls[number] = 0
            links = [{"rel": "self", "href": "%s/qr/login/%d" % (base, number)}]
            if "no_query" not in a.mode:
                links.append({"rel": "query", "href": "%s/qr/query/%d" % (base, number)})
            return self._answer(200, {"login": links})
        if self.path.startswith("/qr/query/"):
            if "fail_polls" in a.mode:
                return self._answer(500, {})
            number = int(self.path.rsplit("/", 1)[1])
            with self.server.lock:
                self.server.polls[number] = self.server.polls.get(number, 0) + 1
                count = self.server.polls[number]
            if a.empty_polls < 0 or count <= a.empty_polls:
                return self._answer(200, {})
            code = number if "code_number" in a.mode else "QRCODE-%d" % number
            return self._answer(200, {"code": code})
        if self.path == "/oauth/access_token":
            if "fail_token" in a.mode:
                return self._answer(500, {})
            return self._answer(200, {"access_token": a.token, "openid": a.openid})
        return self._answer(404, {})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready-file", required=True)
    ap.add_argument("--empty-polls", type=int, default=3)
    ap.add_argument("--token", default="QRTOKEN")
    ap.add_argument("--openid", default="QRUSER")
    ap.add_argument("--mode", action="append", default=[])
    ap.add_argument("--deadline", type=float, default=120.0)
    a = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.args = a
    server.lock = threading.Lock()
    server.codes = 0
    server.polls = {}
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
    raise SystemExit(main())
