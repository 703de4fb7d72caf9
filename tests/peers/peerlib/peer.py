"""Scaffolding of the test peers: loopback servers that log what they receive and stop by themselves.

A peer binds 127.0.0.x on a free port, reports where it listens (a JSON line on stdout and, when asked, in a
ready file), writes every received message as a JSON line to its log, and stops at its deadline even when the
test that started it has died. Subclasses answer through the on_* hooks.
"""

import argparse
import ipaddress
import json
import os
import signal
import socket
import sys
import threading
import time

from .ciphers import CipherRecord
from .envelope import encode_message
from .frames import FrameReader, build_frame, parse_header, HEADER_SIZE, Frame

DEFAULT_DEADLINE_S = 60.0


def loopback_host(n=1):
    """"127.0.0.n" for n in 1 .. 254."""
    if not 1 <= n <= 254:
        raise ValueError("loopback host number must be 1 to 254")
    return "127.0.0.%d" % n


def check_bind_host(host, allow_non_loopback=False):
    """The host when it is a loopback address; ValueError otherwise unless explicitly allowed (inside a network
    namespace that the test made itself)."""
    if not allow_non_loopback and not ipaddress.ip_address(host).is_loopback:
        raise ValueError("test peers bind loopback addresses only, not %s" % host)
    return host


class JsonLineLog:
    """Appends one JSON object per line to a file (or nowhere when the path is None); thread-safe."""

    def __init__(self, path=None):
        self.path = path
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, record):
        line = json.dumps(dict({"time": round(time.time(), 6)}, **record), ensure_ascii=False,
                          separators=(",", ":"))
        with self._lock:
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None


def shutdown_quietly(socks):
    """Shuts both directions of each socket down (waking a thread blocked on it); one already closed is skipped."""
    for sock in socks:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def read_json_lines(path):
    """The complete records of a JSON-lines log (empty when the file does not exist); a last line that is still
    being written is left out."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().split("\n")[:-1]
    return [json.loads(line) for line in lines if line.strip()]


def describe_frame(frame, record):
    """A log record of a received frame: header fields and the message, or why it is none."""
    entry = {"class": frame.cls, "command": frame.cmd, "method": frame.method, "cipher": frame.cipher,
             "length": len(frame.body)}
    message = None
    if frame.body:
        try:
            plain = frame.plain_body(record)
        except ValueError as error:
            entry["error"] = "cannot decipher: %s" % error
            return entry, None
        try:
            message = frame.message(record)
            entry["message"] = message.raw
        except ValueError as error:
            entry["error"] = str(error)
            entry["body_hex"] = plain[:256].hex()
    return entry, message


def write_report(fields, stream=None, ready_file=None):
    """Writes one JSON line of fields on the stream (stdout by default) and, when given, the same object in
    ready_file, written through a rename so a reader never sees half of it."""
    line = json.dumps(fields, separators=(",", ":"))
    stream = stream or sys.stdout
    stream.write(line + "\n")
    stream.flush()
    if ready_file:
        temporary = "%s.tmp.%d" % (ready_file, os.getpid())
        with open(temporary, "w", encoding="utf-8") as handle:
            handle.write(line + "\n")
        os.replace(temporary, ready_file)


class PeerBase:
    """Deadline, log and report shared by the TCP and UDP peers."""

    name = "peer"

    def __init__(self, host="127.0.0.1", port=0, *, log_path=None, deadline_s=DEFAULT_DEADLINE_S,
                 allow_non_loopback=False, name=None):
        self.host = check_bind_host(host, allow_non_loopback)
        self.requested_port = port
        self.deadline_s = deadline_s
        if name:
            self.name = name
        self.log = JsonLineLog(log_path)
        self._stopped = threading.Event()  # asks the loops to end
        self._finished = threading.Event()  # every socket is closed
        self._stop_lock = threading.Lock()
        self._started = False
        self._timer = None
        self._threads = []
        self.port = None

    @property
    def address(self):
        return self.host, self.port

    def report_fields(self):
        """What report() tells; a peer with more to tell (a control port, a host name) extends it."""
        return {"peer": self.name, "host": self.host, "port": self.port}

    def report(self, stream=None, ready_file=None):
        """Tells where the peer listens: see write_report()."""
        write_report(self.report_fields(), stream, ready_file)

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True, name="%s-%s" % (self.name, target.__name__))
        self._threads.append(thread)
        thread.start()
        return thread

    def start(self):
        """Starts serving and the deadline timer; returns self."""
        if not self._started:
            self._started = True
            if self.deadline_s is not None:
                self._timer = threading.Timer(self.deadline_s, self._deadline_passed)
                self._timer.daemon = True
                self._timer.start()
            self._start_serving()
        return self

    # ---- control port: one JSON command a line in, one JSON answer a line out ----
    # A peer with a control port opens its listener as self._control and answers each command in command(dict).

    def _control_loop(self):
        while not self.stopped:
            try:
                sock, _ = self._control.accept()
            except OSError:
                return
            self._spawn(self._control_connection, sock)

    def _control_connection(self, sock):
        with sock, sock.makefile("rwb") as stream:
            for line in stream:
                command = None
                try:
                    command = json.loads(line.decode("utf-8"))
                    reply = self.command(command)
                except (ValueError, TypeError, AttributeError) as error:
                    reply = {"ok": False, "error": str(error)}
                stream.write((json.dumps(reply) + "\n").encode("utf-8"))
                stream.flush()
                if isinstance(command, dict) and command.get("stop"):
                    return

    def command(self, command):
        """Runs one control command (a dict) and gives the answer (a dict); peers with a control port override it."""
        raise TypeError("this peer takes no commands")

    def _deadline_passed(self):
        self.log.write({"event": "deadline", "peer": self.name})
        self.stop()

    def stop(self):
        """Stops serving and closes every socket; safe to call more than once and from any thread."""
        with self._stop_lock:
            if self._stopped.is_set():
                return
            self._stopped.set()
        if self._timer:
            self._timer.cancel()
        self._stop_serving()
        current = threading.current_thread()
        for thread in self._threads:
            if thread is not current:
                thread.join(timeout=2.0)
        self.log.close()
        self._finished.set()

    @property
    def stopped(self):
        return self._stopped.is_set()

    def wait(self, timeout=None):
        """True once the peer has stopped and closed its sockets (by stop() or by its deadline), False when the
        timeout passed first."""
        return self._finished.wait(timeout)

    def serve(self):
        """Serves until stopped; SIGTERM and SIGINT stop it when called on the main thread."""
        if threading.current_thread() is threading.main_thread():
            for number in (signal.SIGTERM, signal.SIGINT):
                signal.signal(number, lambda *_: threading.Thread(target=self.stop, daemon=True).start())
        self.start()
        while not self.wait(0.5):
            pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _start_serving(self):
        raise NotImplementedError

    def _stop_serving(self):
        raise NotImplementedError


class FramedConnection:
    """One TCP connection that speaks "#$" frames. `record` is the cipher record used when none is passed."""

    def __init__(self, sock, peer_address=None, record=None):
        self.sock = sock
        self.peer_address = peer_address or sock.getpeername()
        self.record = record or CipherRecord()
        self.reader = FrameReader()
        self._queue = []
        self._send_lock = threading.Lock()
        self.closed = False

    @classmethod
    def connect(cls, host, port, timeout=5.0, record=None):
        """A connection to host:port (loopback only)."""
        check_bind_host(host)
        return cls(socket.create_connection((host, port), timeout=timeout), None, record)

    @property
    def peer_text(self):
        return "%s:%d" % self.peer_address[:2]

    def send_raw(self, data):
        with self._send_lock:
            self.sock.sendall(data)

    def send_frame(self, cls, cmd, body=b"", record=None):
        """Sends body padded and enciphered with the record (the connection's record when None)."""
        self.send_raw(build_frame(cls, cmd, body, record or self.record))

    def send_message(self, cls, cmd, seqid, body=None, code=None, *, head=None, numbers_as_strings=True,
                     record=None):
        """Sends an envelope (envelope.build_message) in a frame of this class and command."""
        text = encode_message(cls, cmd, seqid, body, code, head=head, numbers_as_strings=numbers_as_strings)
        self.send_frame(cls, cmd, text, record)

    def read_frame(self, timeout=5.0):
        """The next frame, or None when the timeout passes or the other side closes first."""
        deadline = time.monotonic() + timeout
        while not self._queue:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or self.closed:
                return None
            self.sock.settimeout(remaining)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            except OSError:
                self.closed = True
                return None
            if not data:
                self.closed = True
                return None
            self._queue.extend(self.reader.feed(data))
        return self._queue.pop(0)

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class TcpPeer(PeerBase):
    """A TCP server of "#$" frames: one thread accepts, one thread per connection reads.

    Hooks, run on the connection's thread: on_connect(conn); on_frame(conn, frame, message) for every frame, with
    message None for an empty body or one that is no envelope; on_disconnect(conn). record_for(conn, frame) picks
    the record that deciphers a frame (the connection's by default).
    """

    def __init__(self, host="127.0.0.1", port=0, *, record=None, **options):
        super().__init__(host, port, **options)
        self.record = record
        self._listener = socket.socket(socket.AF_INET6 if ":" in self.host else socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((self.host, port))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self._connections = []
        self._connections_lock = threading.Lock()

    @property
    def connections(self):
        with self._connections_lock:
            return list(self._connections)

    def on_connect(self, conn):
        pass

    def on_frame(self, conn, frame, message):
        pass

    def on_disconnect(self, conn):
        pass

    def record_for(self, conn, frame):
        return conn.record

    def _start_serving(self):
        self._spawn(self._accept_loop)

    def _stop_serving(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept()
        except OSError:
            pass
        self._listener.close()
        for conn in self.connections:
            conn.close()

    def _accept_loop(self):
        while not self.stopped:
            try:
                sock, address = self._listener.accept()
            except OSError:
                return
            conn = FramedConnection(sock, address, self.record.copy() if self.record else None)
            with self._connections_lock:
                if self.stopped:
                    conn.close()
                    return
                self._connections.append(conn)
            self._spawn(self._serve_connection, conn)

    def _serve_connection(self, conn):
        self.log.write({"event": "connect", "peer": self.name, "from": conn.peer_text})
        try:
            self.on_connect(conn)
            while not self.stopped:
                try:
                    data = conn.sock.recv(65536)
                except OSError:
                    break
                if not data:
                    break
                for frame in conn.reader.feed(data):
                    entry, message = describe_frame(frame, self.record_for(conn, frame))
                    self.log.write(dict({"peer": self.name, "from": conn.peer_text}, **entry))
                    self.on_frame(conn, frame, message)
        finally:
            self.log.write({"event": "disconnect", "peer": self.name, "from": conn.peer_text,
                            "junk_bytes": conn.reader.junk_bytes})
            self.on_disconnect(conn)
            with self._connections_lock:
                if conn in self._connections:
                    self._connections.remove(conn)
            conn.close()


class UdpPeer(PeerBase):
    """A UDP peer; each datagram that holds a whole frame is logged and handed to on_frame(address, frame,
    message), anything else to on_datagram(address, data)."""

    def __init__(self, host="127.0.0.1", port=0, *, record=None, **options):
        super().__init__(host, port, **options)
        self.record = record or CipherRecord()
        self.sock = socket.socket(socket.AF_INET6 if ":" in self.host else socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((self.host, port))
        self.port = self.sock.getsockname()[1]

    def send_to(self, address, data):
        self.sock.sendto(data, address)

    def on_frame(self, address, frame, message):
        pass

    def on_datagram(self, address, data):
        pass

    def _start_serving(self):
        self._spawn(self._receive_loop)

    def _stop_serving(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)  # wakes the blocked recvfrom()
        except OSError:
            pass
        self.sock.close()

    def _receive_loop(self):
        while not self.stopped:
            try:
                data, address = self.sock.recvfrom(65536)
            except OSError:
                return
            if self.stopped:
                return
            source = "%s:%d" % address[:2]
            try:
                header = parse_header(data)
                whole = len(data) >= HEADER_SIZE + header.length
            except ValueError:
                whole = False
            if not whole:
                self.log.write({"peer": self.name, "from": source, "datagram_hex": data[:256].hex()})
                self.on_datagram(address, data)
                continue
            frame = Frame(header.cls, header.cmd, data[HEADER_SIZE:HEADER_SIZE + header.length], header.cipher,
                          header.reserved)
            entry, message = describe_frame(frame, self.record)
            self.log.write(dict({"peer": self.name, "from": source}, **entry))
            self.on_frame(address, frame, message)


def peer_argument_parser(description):
    """Command-line options every peer program takes: --host, --port, --log, --deadline, --ready-file."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to bind (127.0.0.x)")
    parser.add_argument("--port", type=int, default=0, help="port to bind, 0 for a free one")
    parser.add_argument("--log", default=None, help="file that receives one JSON line per received message")
    parser.add_argument("--deadline", type=float, default=DEFAULT_DEADLINE_S, help="seconds until the peer stops")
    parser.add_argument("--ready-file", default=None, help="file that receives the bound address once listening")
    return parser


def run_peer(peer, ready_file=None):
    """Reports the peer's address and serves until it stops (deadline, SIGTERM or SIGINT)."""
    peer.report(ready_file=ready_file)
    peer.serve()
