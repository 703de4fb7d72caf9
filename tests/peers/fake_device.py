"""Fake device of the current protocol on the local network, written from the message formats alone.

It listens on TCP at its own loopback address and announces itself (METHOD 3112 {DID, TCPPort}, plain) to the SDK's
UDP port once a second until the SDK connects. On the connection it:
  - deciphers the SDK's local TCP request 3114 with AES-128-CBC whose key and IV are the DID's first 16 characters,
    checks its members (UserToken, OsType, SDKVersion, EncType, EncKey, EncLoad) and logs what it found (never the
    token itself);
  - answers 3115 CODE 0 {DID, GID, CTEI, OsType, DevType, SDKVersion, EncType, EncKey, EncLoad} under the user
    token's first 16 characters, or CODE 400 with --refuse, or nothing with --silent;
  - from then on deciphers with its own cipher; answers heartbeats with 0xFF 0xFF; appends custom data (class 0x51)
    to --custom-out and logs every frame.
Stops by itself at its deadline. --ready-file names a file written once it listens.

    python3 fake_device.py --host 127.0.0.2 --did DID --gid GID --token TOKEN --log dev.jsonl --custom-out data.bin
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib.ciphers import CipherRecord  # noqa: E402
from peerlib.frames import FrameReader, build_frame, build_message_frame  # noqa: E402
from peerlib.envelope import parse_message  # noqa: E402
from peerlib.peer import JsonLineLog, check_bind_host, write_report  # noqa: E402

DEVICE_KEY = "devkey1234567890"
DEVICE_IV = "deviv12345678901"


class Device:
    def __init__(self, a):
        self.a = a
        self.log = JsonLineLog(a.log)
        self.connected = threading.Event()
        self.own = CipherRecord(0x31, DEVICE_KEY, DEVICE_IV)
        self.did_key = CipherRecord(0x31, a.did[:16], a.did[:16])
        self.token_key = CipherRecord(0x31, a.token[:16], a.token[:16])

    def announce(self, port):
        when = getattr(self.a, "announce_when", None)
        while when and not os.path.exists(when) and time.time() < self.deadline:
            time.sleep(0.1)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((self.a.host, 0))
        frame = build_message_frame(0x31, 0x12, 1, {"DID": self.a.did, "TCPPort": port})
        while not self.connected.is_set():
            s.sendto(frame, (self.a.sdk_host, self.a.sdk_udp))
            self.log.write({"sent": "3112", "port": port})
            self.connected.wait(1.0)
        s.close()

    def read_message(self, frame, record):
        """The frame's envelope under the record, or None (logged as "bad_<METHOD>") when it does not decipher."""
        try:
            return frame.message(record)
        except ValueError as e:
            self.log.write({"bad_" + frame.method: str(e), "cipher": frame.cipher})
            return None

    def on_request(self, conn, frame):
        msg = self.read_message(frame, self.did_key)
        if msg is None:
            return
        body = msg.body or {}
        self.log.write({"recv": "3114", "cipher": frame.cipher,
                        "token_ok": body.get("UserToken") == self.a.token,
                        "members": sorted(body.keys()), "SDKVersion": body.get("SDKVersion"),
                        "OsType": body.get("OsType"), "EncType": body.get("EncType"),
                        "EncKeyLen": len(body.get("EncKey", ""))})
        if getattr(self.a, "reannounce", False) and body.get("UserToken") != self.a.token:
            # Not the signed-in user (a program that connected before its sign-in): the link is dropped and the
            # device announces itself again, so the program comes back once it has the user's token.
            self.log.write({"dropped": "3114", "reason": "token"})
            return "drop"
        if self.a.silent:
            return
        if self.a.refuse:
            conn.sendall(build_message_frame(0x31, 0x15, msg.seqid or 0, None, 400, record=self.token_key))
            return
        answer = {"DID": self.a.did, "GID": self.a.gid, "CTEI": "", "OsType": 3, "DevType": 7, "SDKVersion": 1}
        answer.update(self.own.json_members())
        conn.sendall(build_message_frame(0x31, 0x15, msg.seqid or 0, answer, 0, record=self.token_key))
        self.log.write({"sent": "3115"})

    def serve(self, conn):
        reader = FrameReader()
        conn.settimeout(0.2)
        deadline = time.time() + self.a.deadline
        while time.time() < deadline:
            try:
                data = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            for f in reader.feed(data):
                if f.cls == 0x31 and f.cmd == 0x14:
                    if self.on_request(conn, f) == "drop":
                        conn.close()
                        self.announce_again()
                        return
                elif f.cls == 0x00:
                    conn.sendall(build_frame(0xFF, 0xFF))
                    self.log.write({"recv": "heartbeat"})
                elif f.cls == 0x51:
                    body = f.plain_body(self.own)
                    if self.a.custom_out:
                        with open(self.a.custom_out, "ab") as out:
                            out.write(body)
                    self.log.write({"recv": "custom", "length": len(body), "cipher": f.cipher})
                else:
                    self.on_other(conn, f)
        conn.close()

    def on_other(self, conn, frame):
        """Frames the device itself has no answer for; a peer built on it answers its own here."""
        self.log.write({"recv": frame.method, "cipher": frame.cipher})

    def listen(self, port=0):
        lsn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        lsn.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lsn.bind((self.a.host, port))
        lsn.listen(4)
        lsn.settimeout(0.2)
        return lsn

    def announce_again(self):
        self.connected.clear()
        threading.Thread(target=self.announce, args=(self.port,), daemon=True).start()

    def run(self):
        self.deadline = time.time() + self.a.deadline
        lsn = self.listen()
        port = self.port = lsn.getsockname()[1]
        if getattr(self.a, "ready_file", None):
            # Listening: whoever started the device may now point the program at it.
            write_report({"did": self.a.did, "host": self.a.host, "port": port}, ready_file=self.a.ready_file)
        threading.Thread(target=self.announce, args=(port,), daemon=True).start()
        self.accept_all(lsn)

    def accept_all(self, lsn):
        deadline = time.time() + self.a.deadline
        while time.time() < deadline:
            try:
                conn, peer = lsn.accept()
            except socket.timeout:
                continue
            self.connected.set()
            self.log.write({"accepted": peer[0]})
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()
        lsn.close()


def add_device_arguments(ap):
    """The switches of the device's own handling, shared by the peers built on it."""
    ap.add_argument("--log")
    ap.add_argument("--custom-out")
    ap.add_argument("--refuse", action="store_true")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--deadline", type=float, default=30.0)
    ap.add_argument("--ready-file", help="written (DID, host, TCP port) once the device listens")
    ap.add_argument("--announce-when", metavar="FILE", help="the device announces itself only once FILE exists")
    ap.add_argument("--reannounce", action="store_true",
                    help="a link whose user token is not --token's is dropped and the device announces itself again")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.2")
    ap.add_argument("--sdk-host", default="127.0.0.1")
    ap.add_argument("--sdk-udp", type=int, default=17758)
    ap.add_argument("--did", required=True)
    ap.add_argument("--gid", required=True)
    ap.add_argument("--token", required=True)
    ap.add_argument("--netns", action="store_true",
                    help="the addresses may be off loopback: the test runs inside a network namespace it made itself "
                         "(taken only with ORV_IN_NETNS=1 set by that namespace's wrapper)")
    add_device_arguments(ap)
    a = ap.parse_args()
    own_netns = a.netns and os.environ.get("ORV_IN_NETNS") == "1"
    check_bind_host(a.host, own_netns)
    check_bind_host(a.sdk_host, own_netns)
    Device(a).run()


# ---- stream channels (class 0x21 requests, class 0x50 packets): device_streams.py ----
from device_streams import StreamServer, add_stream_arguments  # noqa: E402

_own_args = add_device_arguments
_own_other = Device.on_other


def add_device_arguments(ap):  # noqa: F811
    _own_args(ap)
    add_stream_arguments(ap)


def _on_other_with_streams(self, conn, frame):
    if frame.cls not in (0x21, 0x50):
        return _own_other(self, conn, frame)
    servers = self.__dict__.setdefault("stream_servers", {})
    server = servers.get(id(conn))
    if server is None:
        server = servers[id(conn)] = StreamServer(self, conn, self.own)
    return server.on_message(frame) if frame.cls == 0x21 else server.on_packet(frame)


Device.on_other = _on_other_with_streams



# ---- device commands (classes of device_commands.CLASSES under the device's cipher) ----
import json  # noqa: E402

from device_commands import CLASSES as COMMAND_CLASSES, DeviceCommands  # noqa: E402

_args_before_commands = add_device_arguments
_other_before_commands = Device.on_other
_request_before_commands = Device.on_request


def add_device_arguments(ap):  # noqa: F811
    """--commands FILE: a JSON list of {"method", knobs...} (see device_commands.py) setting how commands are answered.
    --unsolicited FILE: each JSON line appended to this file is sent once, as it stands, on every open connection
    (an answer nobody on this device asked for).
    The --commands file is read again when it is rewritten while the device runs.
    --items FILE: the device's own configuration items (a JSON object by item, e.g. "Device" and "Camera"), the
    answer to the SDK's configuration requests."""
    _args_before_commands(ap)
    ap.add_argument("--commands")
    ap.add_argument("--items")
    ap.add_argument("--unsolicited")


def _commands_file_changed(self):
    """True once after the --commands file was rewritten since it was last read (a test changes the answers while the
    device runs); the first call reads it."""
    path = getattr(self.a, "commands", None)
    if not path:
        return False
    try:
        stamp = os.stat(path).st_mtime_ns
    except OSError:
        return False
    changed = self.__dict__.get("device_commands_stamp") != stamp
    self.__dict__["device_commands_stamp"] = stamp
    return changed


def _commands(self):
    found = self.__dict__.get("device_commands")
    if _commands_file_changed(self) or found is None:
        items = None
        if getattr(self.a, "items", None):
            with open(self.a.items, encoding="utf-8") as handle:
                items = json.load(handle)
        found = self.__dict__["device_commands"] = DeviceCommands(items)
        if getattr(self.a, "commands", None):
            with open(self.a.commands, encoding="utf-8") as handle:
                for entry in json.load(handle):
                    knobs = dict(entry)
                    found.script(knobs.pop("method"), **knobs)
    return found


def _send_later(conn, delay, frame):
    def go():
        time.sleep(delay)
        try:
            conn.sendall(frame)
        except OSError:
            pass
    threading.Thread(target=go, daemon=True).start()


def _watch_unsolicited(self, conn):
    path = getattr(self.a, "unsolicited", None)
    if not path:
        return
    sent = 0
    deadline = time.time() + self.a.deadline
    while time.time() < deadline:
        lines = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as handle:
                lines = [line for line in handle.read().splitlines() if line.strip()]
        for line in lines[sent:]:
            message = json.loads(line)
            cls, cmd = int(message["METHOD"][:2], 16), int(message["METHOD"][2:], 16)
            try:
                conn.sendall(build_frame(cls, cmd, json.dumps(message, separators=(",", ":")).encode(), self.own))
            except OSError:
                return
            self.log.write({"sent_unsolicited": message["METHOD"], "SEQID": message.get("SEQID")})
        sent = max(sent, len(lines))
        time.sleep(0.1)


def _on_request_then_watch(self, conn, frame):
    if _request_before_commands(self, conn, frame) == "drop":
        return "drop"
    watched = self.__dict__.setdefault("unsolicited_watched", set())
    if id(conn) not in watched:
        watched.add(id(conn))
        threading.Thread(target=_watch_unsolicited, args=(self, conn), daemon=True).start()


def _on_other_with_commands(self, conn, frame):
    if frame.cls not in COMMAND_CLASSES:
        return _other_before_commands(self, conn, frame)
    msg = self.read_message(frame, self.own)
    if msg is None:
        return None
    request = msg.raw
    self.log.write({"recv": frame.method, "cipher": frame.cipher, "message": request})
    for delay, cls, cmd, text in _commands(self).answers(request):
        _send_later(conn, delay, build_frame(cls, cmd, text, self.own))
        self.log.write({"sent": "%02X%02X" % (cls, cmd)})
    return None


Device.on_other = _on_other_with_commands
Device.on_request = _on_request_then_watch


# ---- net info and the UDP hole test (class 0x20 on TCP, the device's UDP socket): device_udp.py ----
from device_udp import add_udp_arguments, on_netinfo  # noqa: E402

_args_before_udp = add_device_arguments
_other_before_udp = Device.on_other


def add_device_arguments(ap):  # noqa: F811
    _args_before_udp(ap)
    add_udp_arguments(ap)


def _on_other_with_udp(self, conn, frame):
    if not on_netinfo(self, conn, frame):
        return _other_before_udp(self, conn, frame)
    return None


Device.on_other = _on_other_with_udp

if __name__ == "__main__":
    main()
