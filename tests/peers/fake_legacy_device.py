#!/usr/bin/env python3
"""A device of the old protocol on loopback: it connects to the SDK's legacy listener (TCP), sends its test request
with its DID and group secret, answers the SDK's checks, and logs every legacy message it receives as a JSON line
({"type", "sub", "stream", "len", "ret" for test answers, "hex" of the first 64 bytes}). With --answer-commands it
answers every old binary command (channel type 5) with status 0.

With --update-ip the device also plays its firmware update side: it connects from that address, answers an update
request (type 4, command 0x07) with 0x08 (status byte 0, or 1 with --update-reject, and a 64-byte key), listens on
that address's port 6980 for the update process, answers the start request 0x10 with 0x11, writes the image packets
(0x12) to --update-image and reports status 5 (0x13) once the announced size has arrived. It logs {"update": ...}
records: "request" (mode, size, sign), "start" (length, whether the key matches), "packet" sizes above 1500 bytes,
"image" (bytes, md5).

Written from the message formats alone."""

import argparse
import hashlib
import json
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib import legacy  # noqa: E402


def log_line(path, record):
    if path:
        with open(path, "a") as f:
            f.write(json.dumps(record) + "\n")


def describe(msg):
    t, s, total, stream = legacy.parse_legacy_head(msg)
    rec = {"type": t, "sub": s, "stream": stream, "len": total, "hex": msg[:64].hex()}
    if t == legacy.CH_CTRL and s == legacy.SUB_TEST_RSP and len(msg) >= 12:
        rec["ret"] = msg[11]
        rec["byte9"] = msg[9]
        rec["did"] = legacy.get_field(msg, 108, 20)
    if t == legacy.CH_CTRL and s == legacy.SUB_CHECK and len(msg) >= 12:
        rec["counter"] = msg[9]
    return rec


def connect(host, port, deadline):
    while time.time() < deadline:
        try:
            return socket.create_connection((host, port), timeout=2)
        except OSError:
            time.sleep(0.2)
    return None


class UpdateSide:
    """The device's update process: the 0x07 answer on the legacy slot and the direct socket on port 6980."""
    KEY = bytes(range(1, 65))

    def __init__(self, a):
        self.a = a
        self.listener = None
        self.direct = None
        self.buf = b""
        self.size = 0
        self.image = b""

    def on_legacy(self, conn, msg):
        if msg[3] != 0x07 or len(msg) < 388:
            return
        self.size = struct.unpack(">I", msg[380:384])[0]
        mode = struct.unpack(">I", msg[384:388])[0]
        log_line(self.a.log, {"update": "request", "len": len(msg), "mode": mode, "size": self.size,
                              "sign": legacy.get_field(msg, 316, 64)})
        if self.listener is None:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.listener.bind((self.a.update_ip, 6980))
            self.listener.listen(1)
        status = 1 if self.a.update_reject else 0
        conn.sendall(legacy.build_legacy(4, 0x08, bytes([status]) + self.KEY))

    def socks(self):
        return [s for s in (self.listener, self.direct) if s is not None]

    def on_readable(self, sock):
        if sock is self.listener:
            self.direct, _ = self.listener.accept()
            return
        data = sock.recv(65536)
        if not data:
            self.direct.close()
            self.direct = None
            return
        self.buf += data
        while len(self.buf) >= 8:
            total = struct.unpack(">H", self.buf[4:6])[0]
            if total < 8 or len(self.buf) < total:
                break
            msg, self.buf = self.buf[:total], self.buf[total:]
            if msg[3] == 0x10:
                log_line(self.a.log, {"update": "start", "len": total, "key_ok": msg[28:92] == self.KEY})
                self.direct.sendall(legacy.build_legacy(4, 0x11, b"\x00"))
            elif msg[3] == 0x12:
                if total > 1500:
                    log_line(self.a.log, {"update": "packet", "len": total})
                self.image += msg[8:]
                if len(self.image) >= self.size:
                    with open(self.a.update_image, "wb") as f:
                        f.write(self.image)
                    log_line(self.a.log, {"update": "image", "bytes": len(self.image),
                                          "md5": hashlib.md5(self.image).hexdigest()})
                    self.direct.sendall(legacy.build_legacy(4, 0x13, bytes([5, 100])))


def connect_from(host, port, source, deadline):
    while time.time() < deadline:
        try:
            return socket.create_connection((host, port), timeout=2, source_address=(source, 0))
        except OSError:
            time.sleep(0.2)
    return None


def run(a):
    deadline = time.time() + a.deadline
    update = UpdateSide(a) if a.update_ip else None
    conn = connect_from(a.sdk_host, a.sdk_port, a.update_ip, deadline) if update else connect(a.sdk_host, a.sdk_port,
                                                                                              deadline)
    if conn is None:
        log_line(a.log, {"error": "no listener"})
        return 2
    conn.setblocking(False)
    conn.sendall(legacy.test_request(a.secret, a.did, slot_type=1))
    log_line(a.log, {"sent": "test_request"})
    reader = legacy.LegacyReader()
    while time.time() < deadline:
        r, _, _ = select.select([conn] + (update.socks() if update else []), [], [], 0.2)
        if not r:
            continue
        if update:
            for sock in r:
                if sock is not conn:
                    update.on_readable(sock)
            if conn not in r:
                continue
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            log_line(a.log, {"closed": True})
            return 0
        for msg in reader.feed(data):
            rec = describe(msg)
            log_line(a.log, rec)
            t, s = rec["type"], rec["sub"]
            if t == legacy.CH_CTRL and s == legacy.SUB_CHECK and msg[9] < msg[8]:
                conn.sendall(legacy.check(msg[8], msg[9] + 1))
            if t == 4 and update:
                update.on_legacy(conn, msg)
            if t == 5 and a.answer_commands:
                cmd, blen = struct.unpack(">II", msg[8:16])
                body = json.loads(msg[16:16 + blen])
                reply = json.dumps({"id": body.get("id", "0"), "status": "0"}, separators=(",", ":")).encode()
                conn.sendall(legacy.build_legacy(5, 0, struct.pack(">II", cmd + 1, len(reply)) + reply))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sdk-host", default="127.0.0.1")
    ap.add_argument("--sdk-port", type=int, default=9001)
    ap.add_argument("--did", required=True)
    ap.add_argument("--secret", required=True)
    ap.add_argument("--log")
    ap.add_argument("--answer-commands", action="store_true")
    ap.add_argument("--deadline", type=float, default=20.0)
    ap.add_argument("--update-ip")
    ap.add_argument("--update-image")
    ap.add_argument("--update-reject", action="store_true")
    return run(ap.parse_args())


if __name__ == "__main__":
    sys.exit(main())
