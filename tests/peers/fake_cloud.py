"""Fake cloud: the HTTPS address service and the TCP link server, on loopback, with one control port.

The address service (fake_cloud/address_service.py) answers POST "/districlient" with the link server's address
and the cipher values of the link before authentication. The link server:
  - deciphers a connection's frames with the lookup's cipher until the token authentication succeeded, then with
    the session cipher it handed out in the answer (a later 4116 is tried under both);
  - answers 4116 with 4117 {TimeOut, EncType, EncKey, EncLoad}; the auth switch picks CODE 0, 1169, 2008, another
    code (4001) or silence;
  - answers every heartbeat (class 0 command 0) with class 0xFF command 0xFF {"METHOD":"FFFF"}, unless switched off;
  - on command pushes a redirect (to its second port, under a new cipher), a token-invalid notice, a system notice,
    a class 0x11 command 0x10 frame, or a 5000-byte frame written in two parts; it can be stopped and started
    again on the same port;
  - records the acknowledgements 4121, 4123 and 4125, and every acknowledgement of a pushed notice ("acknowledgements"
    in the stats: METHOD, SEQID and CODE as they came, and the time).
Everything received is logged as JSON lines. The whole cloud stops by itself at its deadline.

Control port (loopback TCP, one JSON object per line, one JSON answer line each):
  {"auth": "ok"|"1169"|"2008"|"other"|"silence"}, {"timeout": n}, {"heartbeat": true|false},
  {"push": "redirect"|"token_invalid"|"system"|"undecipherable"|"big"},
  {"push": {"class": 0x37, "cmd": 0x38, "seqid": 777, "body": {...}}} for any other notice (see push_any),
  {"link": "stop"|"start"}, {"stats": true}, {"mode": m} and {"set": {...}} for the address service,
  {"script": {...} or [...]} for the answers to other METHODs (fake_cloud/scripted.py), {"release": METHOD} for
  the answers a "hold" script kept back, {"collected": METHOD} for the records its collection rule made,
  {"stop": true}.
  {"event_days": {...}} hands the cloud's event store a device's events, then its 3516 pages and 3514 calendars
  are answered from them (fake_cloud/event_days.py).
  {"cloud_media": {...} or [...]} hands the cloud's media store slices, descriptors and files by time, then its
  3616 pages, 3614 calendars, 3618 and 361C are answered from them, or refused or withheld
  (fake_cloud/cloud_media.py).
  {"gateway": {...} or [...]} scripts the address service's console-gateway answers (fake_cloud/address_service.py).
Each answer carries {"ok", "stats"}: 4116 count, tokens, heartbeats, acknowledgements, lookups, authed ports,
scripted answers by METHOD.
"""

import argparse
import json
import os
import random
import socket
import string
import sys
import threading
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
for _path in (_HERE, os.path.join(_HERE, "fake_cloud")):
    if _path not in sys.path:
        sys.path.insert(0, _path)

from address_service import AddressService  # noqa: E402
from scripted import ScriptedAnswers, answer_method  # noqa: E402
from event_days import EventDays  # noqa: E402
from cloud_media import CloudMedia  # noqa: E402
from peerlib import (CipherRecord, JsonLineLog, TcpPeer, build_frame, encode_message, parse_message,  # noqa: E402
                     write_report)

ENC_AES = 49
AUTH_CODES = {"ok": 0, "1169": 1169, "2008": 2008, "other": 4001}


def random_text(length=16):
    alphabet = string.ascii_letters + string.digits
    return "".join(random.SystemRandom().choice(alphabet) for _ in range(length))


_issued = []  # every cipher text handed out, so a test can look for them in the SDK's log
_issued_lock = threading.Lock()


def new_record():
    record = CipherRecord(ENC_AES, random_text(), random_text())
    with _issued_lock:
        _issued.extend([record.enc_key.decode(), record.enc_load.decode()])
    return record


class _SharedLog(JsonLineLog):
    """The cloud's one log; the link servers that come and go must not close it."""

    def close(self):
        pass

    def really_close(self):
        JsonLineLog.close(self)


class LinkServer(TcpPeer):
    """One link server port. `cloud` holds the switches and the counters shared by both ports."""

    name = "link_server"

    def __init__(self, cloud, port, unauth_record):
        super().__init__("127.0.0.1", port, deadline_s=None)
        self.cloud = cloud
        self.log = cloud.log
        self.unauth = unauth_record
        self.state = {}  # conn -> {"authed": bool, "session": CipherRecord}
        self.lock = threading.Lock()

    def _conn_state(self, conn):
        with self.lock:
            return self.state.setdefault(conn, {"authed": False, "session": None})

    def record_for(self, conn, frame):
        st = self._conn_state(conn)
        if not st["authed"]:
            return self.unauth
        # A new sign-in, or any request sent on the unauthenticated path, comes under the lookup's cipher again.
        for record in (st["session"], self.unauth):
            try:
                parse_message(frame.plain_body(record))
                return record
            except ValueError:
                continue
        return st["session"]

    def on_disconnect(self, conn):
        with self.lock:
            self.state.pop(conn, None)

    def send(self, conn, cls, cmd, text, record):
        try:
            conn.send_raw(build_frame(cls, cmd, text, record))
        except OSError:
            pass

    def on_frame(self, conn, frame, message):
        st = self._conn_state(conn)
        key = (frame.cls, frame.cmd)
        if key == (0, 0):
            self.cloud.count("heartbeats", time.time())
            if self.cloud.switch("heartbeat"):
                self.send(conn, 0xFF, 0xFF, b'{"METHOD":"FFFF"}', st["session"] if st["authed"] else self.unauth)
            return
        if message is None:
            return
        if key == (0x41, 0x16):
            self.on_token(conn, st, message)
        elif message.method in ("4121", "4123", "4125"):
            self.cloud.count("acks", message.method)
            self.cloud.note_ack(message)
        elif self.cloud.note_ack(message):
            pass
        elif self.answer_event_days(conn, frame, message):
            pass
        elif self.answer_cloud_media(conn, frame, message):
            pass
        else:
            self.cloud.scripted.note(message)
            scripted = self.cloud.scripted.take(message.method)
            if isinstance(scripted, tuple) and scripted[0] == "hold":
                with self.cloud._lock:
                    self.cloud.held.append((self, conn, frame, message, scripted[1:]))
            elif scripted is not None and scripted != "silent":
                # The answer goes under the cipher the request came with.
                self.send(conn, frame.cls, (frame.cmd + 1) & 0xFF, self.cloud.scripted.answer_text(message, scripted),
                          self.record_for(conn, frame))

    def answer_event_days(self, conn, frame, message):
        """Day lists and calendars of the devices the cloud's event store holds (fake_cloud/event_days.py)."""
        answer = self.cloud.event_days.answer(message)
        if answer is None:
            return False
        self.cloud.scripted.note(message)
        code, body = answer
        self.send(conn, frame.cls, (frame.cmd + 1) & 0xFF,
                  self.cloud.scripted.answer_text(message, (answer_method(message.method), code, body)),
                  self.record_for(conn, frame))
        return True

    def answer_cloud_media(self, conn, frame, message):
        """Slice lists, calendars, descriptors and files by time from the cloud's media store
        (fake_cloud/cloud_media.py); a withheld request is recorded and left unanswered."""
        answer = self.cloud.cloud_media.answer(message)
        if answer is None:
            return False
        self.cloud.scripted.note(message)
        if answer != "silent":
            code, body = answer
            self.send(conn, frame.cls, (frame.cmd + 1) & 0xFF,
                      self.cloud.scripted.answer_text(message, (answer_method(message.method), code, body)),
                      self.record_for(conn, frame))
        return True

    def on_token(self, conn, st, message):
        body = message.body if isinstance(message.body, dict) else {}
        self.cloud.count("tokens", body.get("UserToken", ""))
        mode = self.cloud.switch("auth")
        if mode == "silence":
            return
        code = AUTH_CODES.get(mode, 4001)
        session = new_record()
        members = dict(session.json_members())
        members["TimeOut"] = self.cloud.switch("timeout")
        text = encode_message(0x41, 0x17, message.seqid, members, code)
        # Recorded before the answer goes out: a client that sees itself signed in may ask for the stats at once.
        if code == 0:
            with self.lock:
                st["authed"] = True
                st["session"] = session
            self.cloud.count("authed_ports", self.port)
        # The answer to a request sent before authentication comes under the lookup's cipher.
        self.send(conn, 0x41, 0x17, text, self.unauth)

    def authed_connections(self):
        with self.lock:
            return [(c, s) for c, s in self.state.items() if s["authed"]]


class FakeCloud:
    def __init__(self, certfile, keyfile, *, log_path=None, deadline_s=60.0, timeout_s=5):
        self.log = _SharedLog(log_path)
        self.deadline_s = deadline_s
        self._lock = threading.Lock()
        self._switches = {"auth": "ok", "timeout": timeout_s, "heartbeat": True}
        self.scripted = ScriptedAnswers()  # {"script": {...}} on the control port, see fake_cloud/scripted.py
        self.held = []  # requests a "hold" script keeps unanswered until {"release": METHOD}
        self._stats = {"tokens": [], "heartbeats": [], "acks": [], "authed_ports": [], "acknowledgements": []}
        self._pushed = set()  # (acknowledgement METHOD, SEQID) of the notices pushed with {"push": {...}}
        self.record = new_record()
        self.second_record = new_record()
        self.link = LinkServer(self, 0, self.record)
        self.link_port = self.link.port
        self.second = LinkServer(self, 0, self.second_record)
        answer = {"Domain": "", "IPv4": "127.0.0.1", "IPv6": "", "Port": self.link_port, "EncType": ENC_AES,
                  "EncKey": self.record.enc_key.decode(), "EncLoad": self.record.enc_load.decode()}
        self.address = AddressService(certfile, keyfile, answer=answer, control=False, deadline_s=None)
        self.scripted = ScriptedAnswers()
        self.event_days = EventDays()  # {"event_days": {...}} on the control port
        self.cloud_media = CloudMedia()  # {"cloud_media": {...}} on the control port
        self.address.log = self.log
        self._stopped = threading.Event()
        self._control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._control.bind(("127.0.0.1", 0))
        self._control.listen(4)
        self.control_port = self._control.getsockname()[1]

    # ---- switches and counters ----

    def switch(self, name):
        with self._lock:
            return self._switches[name]

    def count(self, name, value):
        with self._lock:
            self._stats[name].append(value)

    def stats(self):
        with self._lock:
            out = {name: list(values) for name, values in self._stats.items()}
        out["lookups"] = self.address.requests
        out["scripted"] = dict(self.scripted.answered)
        with _issued_lock:
            out["secrets"] = list(_issued)
        return out

    # ---- pushes ----

    def _current(self):
        for server in (self.link, self.second):
            conns = server.authed_connections()
            if conns:
                return server, conns[-1]
        return None, (None, None)

    def push(self, what):
        server, (conn, st) = self._current()
        if isinstance(what, dict):
            return self.push_any(server, conn, st, what)
        if what == "undecipherable":
            for srv in (self.link, self.second):
                for c in srv.connections:
                    srv.send(c, 0x11, 0x10, b"", None)
            return True
        if conn is None:
            return False
        seq = random.randint(1, 2 ** 31 - 1)
        if what == "redirect":
            self.second_record = new_record()
            self.second.unauth = self.second_record
            body = {"Domain": "", "IPv4": "127.0.0.1", "IPv6": "", "Port": self.second.port, "Region": "test-region",
                    "SvrID": "svr-test-2"}
            body.update(self.second_record.json_members())
            server.send(conn, 0x41, 0x20, encode_message(0x41, 0x20, seq, body), st["session"])
        elif what == "token_invalid":
            server.send(conn, 0x41, 0x22, encode_message(0x41, 0x22, seq, {}), st["session"])
        elif what == "system":
            body = {"NoticeType": 3, "Param": {"Subject": "maintenance", "Brief": "tonight"}}
            server.send(conn, 0x41, 0x24, encode_message(0x41, 0x24, seq, body), st["session"])
        elif what == "big":
            text = b'{"METHOD":"FFFF","Pad":"' + b"p" * 5000 + b'"}'
            frame = build_frame(0xFF, 0xFF, text, st["session"])
            try:
                conn.send_raw(frame[:3000])
                time.sleep(0.2)
                conn.send_raw(frame[3000:])
            except OSError:
                return False
        else:
            return False
        return True

    def push_any(self, server, conn, st, what):
        """Pushes {"class", "cmd" (numbers or "0x.." texts), "seqid" (default random), "body" (absent: no BODY),
        "strings" (default true: numbers of BODY sent as decimal texts), "code" (absent: no CODE; an answer sent
        again)} on the newest signed-in connection."""
        if conn is None:
            return False
        try:
            cls, cmd = int(str(what["class"]), 0), int(str(what["cmd"]), 0)
            seq = int(what.get("seqid", random.randint(1, 2 ** 31 - 1)))
        except (KeyError, ValueError, TypeError):
            return False
        code = what.get("code")
        text = encode_message(cls, cmd, seq, what.get("body"), None if code is None else str(code),
                              numbers_as_strings=bool(what.get("strings", True)))
        with self._lock:
            self._pushed.add(("%02X%02X" % (cls, (cmd + 1) & 0xFF), seq))
        server.send(conn, cls, cmd, text, st["session"])
        return True

    def note_ack(self, message):
        """Records an acknowledgement of a pushed notice (its METHOD is the notice's plus one, same SEQID) with its
        METHOD, SEQID and CODE as they came; False when the message answers no push."""
        seq = message.raw.get("SEQID")
        try:
            key = (str(message.method).upper(), int(str(seq)))
        except (TypeError, ValueError):
            return False
        with self._lock:
            if key not in self._pushed and key[0] not in ("4121", "4123", "4125"):
                return False
        self.count("acknowledgements", {"METHOD": message.raw.get("METHOD"), "SEQID": seq,
                                        "CODE": message.raw.get("CODE"), "time": time.time()})
        return True

    # ---- link server life ----

    def link_stop(self):
        self.link.stop()

    def link_start(self):
        if self.link.stopped:
            self.link = LinkServer(self, self.link_port, self.record)
            self.link.start()

    # ---- control ----

    def command(self, command):
        self.log.write({"event": "control", "peer": "fake_cloud", "command": command})
        reply = {"ok": True}
        with self._lock:
            for name in ("auth", "timeout", "heartbeat"):
                if name in command:
                    self._switches[name] = command[name]
        if "script" in command:
            try:
                entries = command["script"] if isinstance(command["script"], list) else [command["script"]]
                for entry in entries:
                    self.scripted.set(entry)
            except (ValueError, TypeError, AttributeError) as error:
                reply = {"ok": False, "error": str(error)}
        if "event_days" in command:
            try:
                self.event_days.set(command["event_days"])
            except (ValueError, TypeError) as error:
                reply = {"ok": False, "error": str(error)}
        if "cloud_media" in command:
            try:
                entries = command["cloud_media"]
                for entry in entries if isinstance(entries, list) else [entries]:
                    self.cloud_media.set(entry)
            except (ValueError, TypeError, KeyError) as error:
                reply = {"ok": False, "error": str(error)}
        if "release" in command:
            with self._lock:
                method = str(command["release"]).upper()
                released = [h for h in self.held if h[3].method == method]
                self.held = [h for h in self.held if h[3].method != method]
            for server, conn, frame, message, answer in released:
                server.send(conn, frame.cls, (frame.cmd + 1) & 0xFF, self.scripted.answer_text(message, answer),
                            server.record_for(conn, frame))
            reply["released"] = len(released)
        if "collected" in command:
            reply["collected"] = self.scripted.collected(command["collected"])
        if "push" in command:
            reply["ok"] = self.push(command["push"])
        if command.get("link") == "stop":
            self.link_stop()
        elif command.get("link") == "start":
            self.link_start()
        if "mode" in command:
            self.address.set_mode(command["mode"])
        if "set" in command:
            self.address.set_values(command["set"])
        if "gateway" in command:
            try:
                for entry in command["gateway"] if isinstance(command["gateway"], list) else [command["gateway"]]:
                    self.address.gateway_script(entry)
            except (ValueError, TypeError) as error:
                reply = {"ok": False, "error": str(error)}
        if command.get("stop"):
            threading.Thread(target=self.stop, daemon=True).start()
        reply["stats"] = self.stats()
        return reply

    def _control_loop(self):
        while not self._stopped.is_set():
            try:
                sock, _ = self._control.accept()
            except OSError:
                return
            threading.Thread(target=self._control_connection, args=(sock,), daemon=True).start()

    def _control_connection(self, sock):
        with sock, sock.makefile("rwb") as stream:
            for line in stream:
                try:
                    command = json.loads(line.decode("utf-8"))
                    reply = self.command(command if isinstance(command, dict) else {})
                except (ValueError, TypeError) as error:
                    command, reply = {}, {"ok": False, "error": str(error)}
                stream.write((json.dumps(reply) + "\n").encode("utf-8"))
                stream.flush()
                if command.get("stop"):
                    return

    # ---- life ----

    def start(self):
        self.address.start()
        self.link.start()
        self.second.start()
        threading.Thread(target=self._control_loop, daemon=True).start()
        if self.deadline_s:
            timer = threading.Timer(self.deadline_s, self.stop)
            timer.daemon = True
            timer.start()
        return self

    def stop(self):
        if self._stopped.is_set():
            return
        self._stopped.set()
        for peer in (self.link, self.second, self.address):
            peer.stop()
        try:
            self._control.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._control.close()
        self.log.really_close()

    def report(self, ready_file=None):
        write_report({"peer": "fake_cloud", "host": "localhost", "https_port": self.address.port,
                      "link_port": self.link_port, "second_port": self.second.port,
                      "control_port": self.control_port}, ready_file=ready_file)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cert", required=True, help="server certificate (PEM), valid for localhost")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--log", default=None, help="JSON-lines log of everything received")
    parser.add_argument("--deadline", type=float, default=60.0, help="seconds until the cloud stops by itself")
    parser.add_argument("--timeout", type=int, default=5, help="TimeOut of the token answer")
    parser.add_argument("--ready-file", default=None)
    args = parser.parse_args(argv)
    cloud = FakeCloud(args.cert, args.key, log_path=args.log, deadline_s=args.deadline, timeout_s=args.timeout)
    cloud.start()
    cloud.report(args.ready_file)
    try:
        while not cloud._stopped.wait(0.5):
            pass
    except KeyboardInterrupt:
        cloud.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
