"""Fake object store: HTTPS on 127.0.0.1 that takes uploads by HTTP/1.1 PUT.

Each connection may carry several requests. A request is dispatched by its method to one handler function in
METHODS ("PUT" here; another module adds its own, e.g. a ranged GET, with register_method). PUT <path>?<query>:
  - with "Expect:100-continue" the store answers "HTTP/1.1 100 Continue" (switch "expect": 100), or refuses the
    header at once with a final 403 and reads the next request on the connection (switch "expect": 403);
  - it then reads Content-Length bytes and keeps the body by path (the request target without its query) in the
    store folder, under the path's SHA-256 (so any path maps to one safe file name; the log names the file);
  - the final answer follows switch "final": 200, 403 or 500; "close" reads half the body and closes the
    connection; "stall" stops reading after the interim answer (the client's send buffer fills up).
Every request head is logged as a JSON line {"event": "head", "method", "target", "path", "head" (the raw header
block up to and including the blank line), "host", "content_length"}; a stored body as {"event": "stored", "path",
"file", "bytes", "sha256", "status"}; a handshake that failed as {"event": "handshake_failed"}.

Control port (loopback TCP, one JSON object per line, one JSON answer line each): {"set": {"expect": .., "final":
..}}, {"stats": true} (heads and bodies so far), {"stop": true}. The store stops by itself at its deadline.
--cert/--key choose the certificate: the test CA's "localhost" one, or one for another name.
"""

import argparse
import hashlib
import json
import os
import socket
import ssl
import sys
import threading

_HERE = os.path.dirname(os.path.abspath(__file__))
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)

from peerlib import PeerBase, shutdown_quietly  # noqa: E402

_MAX_HEAD = 65536
EXPECTS = (100, 403)
FINALS = (200, 403, 500, "close", "stall")
REASONS = {100: "Continue", 200: "OK", 403: "Forbidden", 404: "Not Found", 500: "Internal Server Error"}

# METHOD -> handler(store, conn, request) -> True to read the next request on the connection, False to close it.
METHODS = {}


def register_method(method, handler):
    """Plugs in the handler of one HTTP method (see METHODS)."""
    METHODS[method.upper()] = handler


class Request:
    """One request head read from a connection, with the connection's reader for the body."""

    def __init__(self, head, reader):
        self.head = head
        self.reader = reader
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        self.method = parts[0] if parts else ""
        self.target = parts[1] if len(parts) > 1 else ""
        self.path = self.target.split("?", 1)[0]
        self.headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                self.headers[name.strip().lower()] = value.strip()

    def content_length(self):
        try:
            return int(self.headers.get("content-length", "0"))
        except ValueError:
            return 0


def answer(conn, status, body=b"", close=False):
    head = "HTTP/1.1 %d %s\r\nContent-Length: %d\r\n" % (status, REASONS.get(status, "Status"), len(body))
    if close:
        head += "Connection: close\r\n"
    conn.sendall((head + "\r\n").encode("latin-1") + body)


def handle_put(store, conn, request):
    expect, final = store.switches()
    if request.headers.get("expect", "").lower() == "100-continue":
        if expect == 403:
            answer(conn, 403, b"refused")
            return True
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    if final == "stall":
        store.wait_stopped()
        return False
    length = request.content_length()
    wanted = length // 2 if final == "close" else length
    digest = hashlib.sha256()
    name = hashlib.sha256(request.path.encode("utf-8")).hexdigest() + ".body"
    got = 0
    with open(os.path.join(store.folder, name), "wb") as handle:
        while got < wanted:
            piece = request.reader.read(min(65536, wanted - got))
            if not piece:
                break
            handle.write(piece)
            digest.update(piece)
            got += len(piece)
    if final == "close" or got < length:
        store.log.write({"event": "cut", "path": request.path, "bytes": got})
        return False
    status = int(final)
    store.log.write({"event": "stored", "path": request.path, "file": name, "bytes": got,
                     "sha256": digest.hexdigest(), "status": status})
    answer(conn, status, b"" if status == 200 else b"not stored")
    return True


register_method("PUT", handle_put)

# A GET handler module, when one is installed beside this file, plugs itself in (it calls register_method).
try:
    import fake_store_get  # noqa: E402,F401
except ImportError:
    pass


class FakeStore(PeerBase):
    name = "fake_store"

    def __init__(self, certfile, keyfile, folder, **options):
        super().__init__("127.0.0.1", 0, **options)
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certfile, keyfile)
        self._lock = threading.Lock()
        self._expect = 100
        self._final = 200
        self._heads = 0
        self._open = []
        self._listen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listen.bind(("127.0.0.1", 0))
        self._listen.listen(16)
        self.port = self._listen.getsockname()[1]
        self._control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._control.bind(("127.0.0.1", 0))
        self._control.listen(4)
        self.control_port = self._control.getsockname()[1]

    def switches(self):
        with self._lock:
            return self._expect, self._final

    def set_switches(self, values):
        with self._lock:
            if "expect" in values:
                if int(values["expect"]) not in EXPECTS:
                    raise ValueError("expect is one of %r" % (EXPECTS,))
                self._expect = int(values["expect"])
            if "final" in values:
                final = values["final"]
                final = int(final) if str(final).isdigit() else final
                if final not in FINALS:
                    raise ValueError("final is one of %r" % (FINALS,))
                self._final = final

    def wait_stopped(self):
        self._stopped.wait(self.deadline_s or 60.0)

    # ---- connections ----

    def _accept_loop(self):
        while not self.stopped:
            try:
                sock, _ = self._listen.accept()
            except OSError:
                return
            self._spawn(self._connection, sock)

    def _connection(self, sock):
        with self._lock:
            self._open.append(sock)
        try:
            sock.settimeout(10.0)
            try:
                conn = self.context.wrap_socket(sock, server_side=True)
            except (OSError, ssl.SSLError) as error:
                self.log.write({"event": "handshake_failed", "error": str(error)})
                return
            conn.settimeout(30.0)
            reader = conn.makefile("rb")
            while not self.stopped:
                head = self._read_head(reader)
                if head is None:
                    return
                request = Request(head, reader)
                with self._lock:
                    self._heads += 1
                self.log.write({"event": "head", "method": request.method, "target": request.target,
                                "path": request.path, "head": head.decode("latin-1"),
                                "host": request.headers.get("host"),
                                "content_length": request.headers.get("content-length")})
                handler = METHODS.get(request.method.upper())
                if handler is None:
                    answer(conn, 405, close=True)
                    return
                if not handler(self, conn, request):
                    return
        except (OSError, ssl.SSLError, ValueError):
            return
        finally:
            with self._lock:
                if sock in self._open:
                    self._open.remove(sock)
            shutdown_quietly([sock])
            sock.close()

    @staticmethod
    def _read_head(reader):
        data = b""
        while not data.endswith(b"\r\n\r\n"):
            line = reader.readline(_MAX_HEAD)
            if not line:
                return None
            data += line
            if len(data) > _MAX_HEAD:
                return None
        return data

    # ---- control (the loop and the line protocol are PeerBase's) ----

    def command(self, command):
        if "set" in command:
            self.set_switches(command["set"])
        if command.get("stop"):
            threading.Thread(target=self.stop, daemon=True).start()
        with self._lock:
            return {"ok": True, "expect": self._expect, "final": self._final, "heads": self._heads}

    # ---- PeerBase ----

    def _start_serving(self):
        self._spawn(self._accept_loop)
        self._spawn(self._control_loop)

    def _stop_serving(self):
        for listener in (self._listen, self._control):
            shutdown_quietly([listener])
            listener.close()
        with self._lock:
            open_socks = list(self._open)
        shutdown_quietly(open_socks)

    def report_fields(self):
        return {"peer": self.name, "host": "localhost", "port": self.port, "control_port": self.control_port}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--folder", required=True, help="where stored bodies are kept")
    parser.add_argument("--log", default=None)
    parser.add_argument("--deadline", type=float, default=120.0)
    parser.add_argument("--ready-file", default=None)
    args = parser.parse_args(argv)
    store = FakeStore(args.cert, args.key, args.folder, log_path=args.log, deadline_s=args.deadline)
    store.report(ready_file=args.ready_file)
    store.serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
