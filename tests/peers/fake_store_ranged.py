#!/usr/bin/env python3
"""The object store for ranged reads (cloud media): HTTPS on loopback with the test CA's certificates, serving the objects of a folder.

GET requests are answered by fake_store_get.handle_get (ranges, redirects, errors, stalls; see there). Ports,
written as one JSON line to stdout and to the ready file:
  tls     HTTPS with server.pem (localhost, 127.0.0.1, ::1)
  other   HTTPS with other.pem (a certificate for another name)
  silent  accepts TCP and never answers the handshake
  plain   HTTP without TLS
Every connection and request is logged as a JSON line; the peer stops at its deadline.

  fake_store.py --certs DIR --objects DIR --log FILE --ready FILE [--rules FILE] [--deadline S] [--host H]
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)

from fake_store_get import handle_get  # noqa: E402
from peerlib.peer import JsonLineLog, check_bind_host  # noqa: E402


class Objects(dict):
    """The files under a folder, by relative path, read when asked (tests may add objects while it runs)."""

    def __init__(self, root):
        super().__init__()
        self.root = os.path.abspath(root)

    def get(self, key, default=None):
        full = os.path.abspath(os.path.join(self.root, key))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            return default
        with open(full, "rb") as f:
            return f.read()


def read_request(conn, buf):
    """(request or None, the bytes after it)."""
    while b"\r\n\r\n" not in buf:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        buf += chunk
        if len(buf) > 65536:
            return None, b""
    head, rest = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        return None, b""
    raw = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        raw.append((name, value.strip()))
    return {"method": parts[0], "path": parts[1], "version": parts[2], "raw_headers": raw,
            "headers": {n.lower(): v for n, v in raw}}, rest


def serve(conn, port_name, store):
    log = store["log"]
    log.write({"event": "connect", "port": port_name})
    buf = b""
    try:
        while not store["stopping"]:
            req, buf = read_request(conn, buf)
            if req is None:
                break
            if req["method"] != "GET":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                continue
            if not handle_get(conn, req, store):
                break
    except (OSError, ssl.SSLError) as e:
        log.write({"event": "error", "port": port_name, "error": str(e)})
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--certs", required=True)
    ap.add_argument("--objects", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--rules")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--deadline", type=float, default=60.0)
    args = ap.parse_args()
    check_bind_host(args.host)

    def rules():
        if not args.rules or not os.path.exists(args.rules):
            return {}
        with open(args.rules, encoding="utf-8") as f:
            return json.load(f)

    store = {"objects": Objects(args.objects), "rules_fn": rules, "log": JsonLineLog(args.log), "stopping": False}
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    listeners = {}
    for name in ("tls", "other", "silent", "plain"):
        s = socket.socket(family, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((args.host, 0))
        s.listen(64)
        listeners[name] = s
    contexts = {}
    for name, cert in (("tls", "server"), ("other", "other")):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(args.certs, cert + ".pem"), os.path.join(args.certs, cert + ".key"))
        contexts[name] = ctx
    held = []

    def accept_loop(name, lsock):
        while not store["stopping"]:
            try:
                conn, _ = lsock.accept()
            except OSError:
                return
            if name == "silent":
                held.append(conn)  # never read, never answered
                store["log"].write({"event": "connect", "port": name})
                continue
            def run(c=conn):
                if name in contexts:
                    try:
                        c.settimeout(30)
                        c = contexts[name].wrap_socket(c, server_side=True)
                    except (OSError, ssl.SSLError) as e:
                        store["log"].write({"event": "handshake_failed", "port": name, "error": str(e)})
                        c.close()
                        return
                serve(c, name, store)
            threading.Thread(target=run, daemon=True).start()

    for name, s in listeners.items():
        threading.Thread(target=accept_loop, args=(name, s), daemon=True).start()
    ready = {name + "_port": s.getsockname()[1] for name, s in listeners.items()}
    line = json.dumps(ready)
    with open(args.ready + ".tmp", "w", encoding="utf-8") as f:
        f.write(line + "\n")
    os.replace(args.ready + ".tmp", args.ready)
    print(line, flush=True)
    end = time.time() + args.deadline
    while time.time() < end:
        time.sleep(0.1)
    store["stopping"] = True
    for s in listeners.values():
        s.close()
    for c in held:
        c.close()


if __name__ == "__main__":
    main()
