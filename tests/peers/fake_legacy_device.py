#!/usr/bin/env python3
"""A device of the old protocol on loopback: it connects to the SDK's legacy listener (TCP), sends its test request
with its DID and group secret, answers the SDK's checks, and logs every legacy message it receives as a JSON line
({"type", "sub", "stream", "len", "ret" for test answers, "hex" of the first 64 bytes}). With --answer-commands it
answers every old binary command (channel type 5) with status 0.

Written from the message formats alone."""

import argparse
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


def run(a):
    deadline = time.time() + a.deadline
    conn = connect(a.sdk_host, a.sdk_port, deadline)
    if conn is None:
        log_line(a.log, {"error": "no listener"})
        return 2
    conn.setblocking(False)
    conn.sendall(legacy.test_request(a.secret, a.did, slot_type=1))
    log_line(a.log, {"sent": "test_request"})
    reader = legacy.LegacyReader()
    while time.time() < deadline:
        r, _, _ = select.select([conn], [], [], 0.2)
        if not r:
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
    return run(ap.parse_args())


if __name__ == "__main__":
    sys.exit(main())
