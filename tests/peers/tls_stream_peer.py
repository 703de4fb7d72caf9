"""A TLS server that misbehaves on the byte stream: it drips its bytes, or ends its answer without a close_notify.

The TLS records are made in memory (ssl.MemoryBIO), so the server decides when each byte of them reaches the socket
and whether the stream ends with a close_notify alert or with a bare TCP FIN, as a hostile path could forge one.

Two listening ports on 127.0.0.1, both serving the given certificate:
  drip_port  every byte the server writes, from the first byte of its handshake, goes out alone, 50 ms apart; the
             answer to any request is 200 with a Content-Length of 1000 (so the drip outlasts any test)
  port       the handshake runs at full speed; the request's path chooses the answer:
               /drip                    as drip_port, but only the answer drips
               /cut/<framing>/<end>     framing: length (Content-Length), chunked, close (the body ends with the
                                        stream); end: notify (the whole answer, then close_notify), fin_before (a
                                        bare FIN in the middle of the body), fin_after (the whole answer, then a
                                        bare FIN)
The body of /cut answers is a lookup answer: {"CODE":0,"SEQID":"4242","BODY":{"EncKey":"0123456789abcdef"}}.

Each request is logged as a JSON line {"event": "request", "port": "drip"|"main", "path"}. The server stops by
itself at its deadline (connections still dripping end then too).
"""

import argparse
import os
import select
import socket
import ssl
import sys
import threading

_HERE = os.path.dirname(os.path.abspath(__file__))
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)

from peerlib import PeerBase, shutdown_quietly  # noqa: E402

LOOKUP_BODY = b'{"CODE":0,"SEQID":"4242","BODY":{"EncKey":"0123456789abcdef"}}'
DRIP_GAP_S = 0.05
FRAMINGS = ("length", "chunked", "close")
ENDS = ("notify", "fin_before", "fin_after")


def cut_answer(framing):
    """(whole answer, the length of a prefix that stops inside the body)."""
    head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
    if framing == "length":
        head += b"Content-Length: %d\r\n\r\n" % len(LOOKUP_BODY)
        return head + LOOKUP_BODY, len(head) + len(LOOKUP_BODY) // 2
    if framing == "chunked":
        half = len(LOOKUP_BODY) // 2
        first = b"%x\r\n" % half + LOOKUP_BODY[:half] + b"\r\n"
        rest = b"%x\r\n" % (len(LOOKUP_BODY) - half) + LOOKUP_BODY[half:] + b"\r\n0\r\n\r\n"
        head += b"Transfer-Encoding: chunked\r\n\r\n"
        return head + first + rest, len(head) + len(first)
    head += b"Connection: close\r\n\r\n"
    return head + LOOKUP_BODY, len(head) + len(LOOKUP_BODY) // 2


class _Connection:
    """One client: the TLS session in memory over the raw socket."""

    def __init__(self, peer, sock, drip_all):
        self.peer = peer
        self.sock = sock
        self.drip_all = drip_all
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = peer.context.wrap_bio(self.incoming, self.outgoing, server_side=True)

    def _stopped(self):
        return self.peer.stopped

    def _send(self, data, drip):
        if not drip:
            self.sock.sendall(data)
            return True
        for index in range(len(data)):
            if self.peer._stopped.wait(DRIP_GAP_S):
                return False
            self.sock.sendall(data[index:index + 1])
            self._take_input(0)
        return True

    def _flush(self, drip):
        return self._send(self.outgoing.read(), drip)

    def _take_input(self, wait_s):
        """Feeds what the client sent to the session; False at the end of its stream."""
        ready, _, _ = select.select([self.sock], [], [], wait_s)
        if not ready:
            return True
        data = self.sock.recv(65536)
        if not data:
            return False
        self.incoming.write(data)
        return True

    def _handshake(self):
        while not self._stopped():
            try:
                self.tls.do_handshake()
                return self._flush(self.drip_all)
            except ssl.SSLWantReadError:
                if not self._flush(self.drip_all) or not self._take_input(0.1):
                    return False

    def _read_until(self, data, done):
        """Reads the client's bytes onto data until done(data) holds; None when the client's stream ended."""
        while not done(data) and not self._stopped():
            try:
                data += self.tls.read(65536)
                continue
            except ssl.SSLWantReadError:
                pass
            if not self._take_input(0.1):
                return None
        return data

    def _read_request(self):
        data = self._read_until(b"", lambda d: b"\r\n\r\n" in d)
        if data is None:
            return None
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length" and value.strip().isdigit():
                length = int(value.strip())
        if self._read_until(body, lambda d: len(d) >= length) is None:
            return None
        parts = lines[0].split(" ")
        return parts[1] if len(parts) >= 2 else ""

    def run(self):
        if not self._handshake():
            return
        path = self._read_request()
        if path is None:
            return
        self.peer.log.write({"event": "request", "peer": self.peer.name,
                             "port": "drip" if self.drip_all else "main", "path": path})
        pieces = path.split("/")
        if self.drip_all or path == "/drip":
            self.tls.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"d" * 1000)
            self._flush(True)
            return
        if len(pieces) != 4 or pieces[1] != "cut" or pieces[2] not in FRAMINGS or pieces[3] not in ENDS:
            self.tls.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            self._flush(False)
            return
        whole, cut_at = cut_answer(pieces[2])
        if pieces[3] == "fin_before":
            whole = whole[:cut_at]
        self.tls.write(whole)
        self._flush(False)
        if pieces[3] == "notify":
            try:
                self.tls.unwrap()
            except ssl.SSLWantReadError:
                pass  # the client's own alert is not awaited
            self._flush(False)
        # Either way the TCP stream ends now; without the alert above, that is a bare FIN.
        self.sock.shutdown(socket.SHUT_WR)
        self.peer._stopped.wait(0.5)


class TlsStreamPeer(PeerBase):
    name = "tls_stream_peer"

    def __init__(self, certfile, keyfile, **options):
        super().__init__("127.0.0.1", 0, **options)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certfile, keyfile)
        self._lock = threading.Lock()
        self._open = []
        self._listeners = {}
        for kind in ("main", "drip"):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((self.host, 0))
            listener.listen(16)
            self._listeners[kind] = listener
        self.port = self._listeners["main"].getsockname()[1]
        self.drip_port = self._listeners["drip"].getsockname()[1]

    def _accept_loop(self, kind):
        listener = self._listeners[kind]
        while not self.stopped:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._lock:
                self._open.append(sock)
            self._spawn(self._serve_one, sock, kind == "drip")

    def _serve_one(self, sock, drip_all):
        try:
            _Connection(self, sock, drip_all).run()
        except (OSError, ssl.SSLError) as error:
            self.log.write({"event": "connection_error", "peer": self.name, "error": str(error)})
        finally:
            with self._lock:
                if sock in self._open:
                    self._open.remove(sock)
            sock.close()

    def _start_serving(self):
        for kind in self._listeners:
            self._spawn(self._accept_loop, kind)

    def _stop_serving(self):
        shutdown_quietly(self._listeners.values())
        for listener in self._listeners.values():
            listener.close()
        with self._lock:
            open_socks = list(self._open)
        shutdown_quietly(open_socks)

    def report_fields(self):
        fields = super().report_fields()
        fields.update({"host": "localhost", "drip_port": self.drip_port})
        return fields


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--log", default=None)
    parser.add_argument("--deadline", type=float, default=60.0)
    parser.add_argument("--ready-file", default=None)
    args = parser.parse_args(argv)
    peer = TlsStreamPeer(args.cert, args.key, log_path=args.log, deadline_s=args.deadline)
    peer.report(ready_file=args.ready_file)
    peer.serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
