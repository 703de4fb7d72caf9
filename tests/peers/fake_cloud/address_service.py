"""HTTPS address service of the fake cloud: answers POST "/districlient" with a link address and its ciphers.

It listens on 127.0.0.1 and ::1 on one port (a client that walks the resolver's records of "localhost" may try
either), speaks HTTP/1.1 over TLS with the given certificate, and logs every request it receives as a JSON line:
{"event": "request", "method", "path", "head" (the exact request text up to the blank line), "body", "json"}.

The answer's shape is chosen by the mode (constructor argument, set_mode(), or {"mode": ...} on the control port):
  ok            200 with Content-Length and {"CODE", "SEQID", "BODY": {...}}
  wrong_seqid   as ok with another SEQID
  code          as ok with CODE = the "code" value (default 1)
  no_body       as ok without BODY
  big2k, big20k as ok, padded to about 2 KiB or 20 KiB
  silence       reads the request and never answers
  404           status 404
  close_mid_body  Content-Length of the whole answer, half of it, then the connection closes
  no_length     no Content-Length: the answer ends with the TLS close_notify and the close of the connection
  chunked       Transfer-Encoding: chunked
  garbage       bytes that are no HTTP answer, holding a cipher value ("EncKey")
  drip          Content-Length of 1000, then one byte every 50 ms for "drip_bytes" bytes, then silence
  interim       "100 Continue" and "102 Processing" interim answers, then the answer of ok
  switching     "101 Switching Protocols" and nothing more
GET "/blob/<n>" answers n pattern bytes (bytes 0..255 repeated) in the same framing; other GET paths 404.

Control port (loopback TCP, one JSON object per line, one JSON answer line each): {"mode": m}, {"set": {...}} for
the answer values (Domain, IPv4, IPv6, Port, SvrID, Region, EncType, EncKey, EncLoad) and "code"/"drip_bytes",
{"requests": true} (the count so far), {"stop": true}. The service stops by itself at its deadline.
"""

import argparse
import errno
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
if os.path.dirname(_HERE) not in sys.path:
    sys.path.insert(0, os.path.dirname(_HERE))

from peerlib import PeerBase, as_int, shutdown_quietly, wire_value  # noqa: E402

MODES = ("ok", "wrong_seqid", "code", "no_body", "big2k", "big20k", "silence", "404", "close_mid_body",
         "no_length", "chunked", "garbage", "drip", "interim", "switching")

DEFAULT_ANSWER = {
    "Domain": "localhost",
    "IPv4": "127.0.0.1",
    "IPv6": "::1",
    "Port": 0,
    "SvrID": "svr-test-1",
    "Region": "test-region",
    "EncType": 1,
    "EncKey": "0123456789abcdef",
    "EncLoad": "fedcba9876543210",
}

_MAX_HEAD = 65536


def pattern_bytes(size):
    """size bytes of 0, 1, ..., 255, 0, 1, ..."""
    block = bytes(range(256)) * 256
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, family, address, service):
        self.address_family = family
        self.service = service
        super().__init__(address, _Handler, bind_and_activate=True)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        socketserver.TCPServer.server_bind(self)

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the connection's own thread, so a client that stalls in it blocks nobody.
        return self.service.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        self.service.track(request, True)
        try:
            request.settimeout(10.0)
            request.do_handshake()
        except (OSError, ssl.SSLError) as error:
            self.service.log.write({"event": "handshake_failed", "peer": self.service.name, "error": str(error)})
            return
        finally:
            request.settimeout(None)
        try:
            # Answers go out as they are written, as a real server's would; no wait for the client's acknowledgement.
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            super().finish_request(request, client_address)
        finally:
            self.service.track(request, False)

    def handle_error(self, request, client_address):
        pass


class _Handler(socketserver.StreamRequestHandler):
    def handle(self):
        service = self.server.service
        while not service.stopped:
            head = self._read_head()
            if head is None:
                return
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            method, path = (parts[0], parts[1]) if len(parts) >= 2 else ("", "")
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    name, value = line.split(":", 1)
                    headers[name.strip().lower()] = value.strip()
            try:
                length = int(headers.get("content-length", "0"))
            except ValueError:
                length = 0
            body = self.rfile.read(length) if length > 0 else b""
            record = {"event": "request", "peer": service.name, "method": method, "path": path,
                      "head": head.decode("latin-1"), "body": body.decode("utf-8", "replace"),
                      "from": "%s:%d" % self.client_address[:2]}
            record["family"] = "ipv6" if self.server.address_family == socket.AF_INET6 else "ipv4"
            try:
                record["json"] = json.loads(body.decode("utf-8")) if body else None
            except ValueError:
                record["json"] = None
            service.count_request()
            service.log.write(record)
            if not service.answer(self.connection, method, path, record["json"]):
                return

    def _read_head(self):
        data = b""
        while not data.endswith(b"\r\n\r\n"):
            try:
                line = self.rfile.readline(_MAX_HEAD)
            except OSError:
                return None
            if not line:
                return None
            data += line
            if len(data) > _MAX_HEAD:
                return None
        return data


class AddressService(PeerBase):
    """The HTTPS address service. `port` 0 takes one free port for both addresses."""

    name = "address_service"

    def __init__(self, certfile, keyfile, *, port=0, mode="ok", answer=None, code=1, drip_bytes=20,
                 control=True, **options):
        super().__init__("127.0.0.1", port, **options)
        if mode not in MODES:
            raise ValueError("unknown mode %s" % mode)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certfile, keyfile)
        self._lock = threading.Lock()
        self.mode = mode
        self.values = dict(DEFAULT_ANSWER, **(answer or {}))
        self.code = code
        self.drip_bytes = drip_bytes
        self.requests = 0
        self._open = []
        self._servers = self._bind_both(port)
        self.port = self._servers[0].server_address[1]
        self._control = None
        self.control_port = None
        if control:
            self._control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self._control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self._control.bind(("127.0.0.1", 0))
            self._control.listen(4)
            self.control_port = self._control.getsockname()[1]

    def _bind_both(self, port):
        for _ in range(20):
            first = _Server(socket.AF_INET, ("127.0.0.1", port), self)
            try:
                second = _Server(socket.AF_INET6, ("::1", first.server_address[1]), self)
            except OSError as error:
                first.server_close()
                if error.errno != errno.EADDRINUSE or port != 0:
                    raise
                continue
            return [first, second]
        raise OSError(errno.EADDRINUSE, "no port free on both 127.0.0.1 and ::1")

    # ---- settings ----

    def set_mode(self, mode):
        if mode not in MODES:
            raise ValueError("unknown mode %s" % mode)
        with self._lock:
            self.mode = mode

    def set_values(self, values):
        with self._lock:
            for name, value in values.items():
                if name == "code":
                    self.code = as_int(value)
                elif name == "drip_bytes":
                    self.drip_bytes = as_int(value)
                else:
                    self.values[name] = value

    def count_request(self):
        with self._lock:
            self.requests += 1

    def track(self, sock, is_open):
        """Remembers the open connections, so that stop() can end those still waiting."""
        with self._lock:
            if is_open:
                self._open.append(sock)
            elif sock in self._open:
                self._open.remove(sock)

    # ---- answers ----

    def _lookup_answer(self, mode, request):
        seqid = request.get("SEQID") if isinstance(request, dict) else None
        if mode == "wrong_seqid":
            seqid = str(as_int(seqid) + 1) if seqid is not None else "1"
        answer = {"CODE": self.code if mode == "code" else 0, "SEQID": seqid}
        if mode != "no_body":
            answer["BODY"] = dict(self.values)
        text = json.dumps(wire_value(answer), separators=(",", ":"))
        target = {"big2k": 2048, "big20k": 20480}.get(mode)
        if target:
            answer["BODY"]["Padding"] = "p" * max(0, target - len(text) - len(',"Padding":""'))
            text = json.dumps(wire_value(answer), separators=(",", ":"))
        return text.encode("utf-8")

    def answer(self, conn, method, path, request):
        """Writes the answer of one request; False when the connection is to end."""
        if method == "POST" and path.startswith("/consolegw/"):
            return self.gateway_answer(conn, path)
        with self._lock:
            mode = self.mode
            drip_bytes = self.drip_bytes
        if mode == "silence":
            self._stopped.wait(self.deadline_s or 60.0)
            return False
        if mode == "switching":
            conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: upgrade\r\n\r\n")
            self._stopped.wait(self.deadline_s or 60.0)
            return False
        if mode == "interim":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            conn.sendall(b"HTTP/1.1 102 Processing\r\n\r\n")
        if mode == "garbage":
            conn.sendall(b'{"EncKey":"GarbageSecretKey1","note":"not http"}\r\n\r\n')
            return True
        status = "200 OK"
        if method == "POST" and path == "/districlient":
            body = self._lookup_answer(mode, request)
            kind = "application/json"
        elif method == "GET" and path.startswith("/blob/") and path[6:].isdigit():
            body = pattern_bytes(int(path[6:]))
            kind = "application/octet-stream"
        else:
            body, kind, status = b"no such path", "text/plain", "404 Not Found"
        if mode == "404":
            body, kind, status = b"not found here", "text/plain", "404 Not Found"
        head = "HTTP/1.1 %s\r\nContent-Type: %s\r\n" % (status, kind)
        if mode == "no_length":
            conn.sendall((head + "Connection: close\r\n\r\n").encode("latin-1") + body)
            # The close ends the body, so it must be the TLS close_notify: a bare FIN could be anyone's.
            try:
                conn.settimeout(2.0)
                conn.unwrap()
            except (OSError, ssl.SSLError, ValueError):
                pass
            return False
        if mode == "chunked":
            conn.sendall((head + "Transfer-Encoding: chunked\r\n\r\n").encode("latin-1"))
            step = max(1, len(body) // 3 + 1)
            for start in range(0, len(body), step):
                piece = body[start:start + step]
                conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            conn.sendall(b"0\r\n\r\n")
            return True
        if mode == "drip":
            conn.sendall((head + "Content-Length: 1000\r\n\r\n").encode("latin-1"))
            for index in range(drip_bytes):
                if self._stopped.wait(0.05):
                    return False
                conn.sendall(bytes([index & 0xFF]))
            self._stopped.wait(self.deadline_s or 60.0)
            return False
        head = (head + "Content-Length: %d\r\n\r\n" % len(body)).encode("latin-1")
        if mode == "close_mid_body":
            conn.sendall(head + body[:len(body) // 2])
            return False
        if len(body) <= 65536:
            conn.sendall(head + body)
            return True
        conn.sendall(head)
        view = memoryview(body)
        for start in range(0, len(body), 1 << 20):
            conn.sendall(view[start:start + (1 << 20)])
        return True

    # ---- control port (the loop and the line protocol are PeerBase's) ----

    def command(self, command):
        """Runs one control command (a dict); the answer dict."""
        self.log.write({"event": "control", "peer": self.name, "command": command})
        if "mode" in command:
            self.set_mode(command["mode"])
        if "set" in command:
            self.set_values(command["set"])
        if command.get("stop"):
            threading.Thread(target=self.stop, daemon=True).start()
        with self._lock:
            return {"ok": True, "mode": self.mode, "requests": self.requests}

    # ---- PeerBase ----

    def _start_serving(self):
        for server in self._servers:
            self._spawn(server.serve_forever, 0.1)
        if self._control:
            self._spawn(self._control_loop)

    def _stop_serving(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        if self._control:
            shutdown_quietly([self._control])
            self._control.close()
        with self._lock:
            open_socks = list(self._open)
        shutdown_quietly(open_socks)

    def report_fields(self):
        # Clients connect by name: the certificate is for localhost, and the service listens on both loopbacks.
        return {"peer": self.name, "host": "localhost", "port": self.port, "control_port": self.control_port}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", default="ok", choices=MODES)
    parser.add_argument("--log", default=None)
    parser.add_argument("--deadline", type=float, default=60.0)
    parser.add_argument("--ready-file", default=None)
    args = parser.parse_args(argv)
    service = AddressService(args.cert, args.key, port=args.port, mode=args.mode, log_path=args.log,
                             deadline_s=args.deadline)
    service.report(ready_file=args.ready_file)
    service.serve()
    return 0


# ---- console gateway ----
# POST "/consolegw/<query>" is answered from scripts set with {"gateway": {...}} on the fake cloud's control port:
#   {"kind": "json", "body": {...}}  200 with the body as JSON
#   {"kind": "big", "body": {...}}   the body as JSON padded past 3000 bytes (a client keeping 1 KiB cuts it)
#   {"kind": "notjson"}              200 with 3000 bytes that are no JSON
#   {"kind": "slow", "delay": s, "body": {...}}  the JSON answer after s seconds (default 2)
#   {"kind": "close"}                the connection closes without an answer
# "count" as for the link's scripts (default 1; 0 = every request from now on); {"clear": true} forgets them. An
# unscripted query gets 404. Each request is logged as the other requests are, with its address "family".
GATEWAY_KINDS = ("json", "big", "notjson", "slow", "close")


def _gateway_script(self, entry):
    if not isinstance(entry, dict):
        raise ValueError("a gateway script is an object")
    with self._lock:
        scripts = self.__dict__.setdefault("_gateway", [])
        if entry.get("clear"):
            scripts.clear()
            return
        if entry.get("kind", "json") not in GATEWAY_KINDS:
            raise ValueError("gateway kind is one of %r" % (GATEWAY_KINDS,))
        scripts.append([dict(entry), max(int(entry.get("count", 1)), 0)])


def _gateway_take(self):
    with self._lock:
        scripts = self.__dict__.setdefault("_gateway", [])
        if not scripts:
            return None
        entry, remaining = scripts[0]
        if remaining == 1:
            scripts.pop(0)
        elif remaining > 1:
            scripts[0][1] = remaining - 1
        return entry


def _gateway_answer(self, conn, path):
    entry = self.gateway_take()
    if entry is None:
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
        return True
    kind = entry.get("kind", "json")
    if kind == "close":
        return False
    if kind == "slow" and self._stopped.wait(float(entry.get("delay", 2))):
        return False
    body = json.dumps(entry.get("body", {}), separators=(",", ":")).encode("utf-8")
    if kind == "big":
        body = body[:-1] + b',"Pad":"' + b"p" * 3000 + b'"}'
    elif kind == "notjson":
        body = b"<" + b"x" * 2999
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    return True


_plain_command = AddressService.command


def _command_with_gateway(self, command):
    """The service's own control commands, and {"gateway": {...} or [...]} when it runs alone."""
    if isinstance(command, dict) and "gateway" in command:
        entries = command["gateway"] if isinstance(command["gateway"], list) else [command["gateway"]]
        for entry in entries:
            self.gateway_script(entry)
    return _plain_command(self, command)


AddressService.gateway_script = _gateway_script
AddressService.gateway_take = _gateway_take
AddressService.gateway_answer = _gateway_answer
AddressService.command = _command_with_gateway


if __name__ == "__main__":
    sys.exit(main())
