"""nimbal's frames against the independent peer module: both ciphers, both directions.

nimbal's side runs through the nimbal-frame tool (its own frame code as a command); the other side is peerlib,
which never loads the project's code.
"""

import json
import os
import subprocess
import sys
import unittest

from peerlib.ciphers import ENC_AES, ENC_BLOWFISH, ENC_NONE, CipherRecord
from peerlib.frames import FrameReader, build_frame, pad_body

TOOL = os.environ.get("NIMBAL_FRAME", "")

# (cipher, key text, IV text): Blowfish keyed by the whole text, AES by the first 16 bytes zero-filled.
RECORDS = [
    (ENC_NONE, "", ""),
    (ENC_BLOWFISH, "bf-key-7", ""),
    (ENC_BLOWFISH, "twenty-chars-of-key", ""),
    (ENC_AES, "0123456789abcdef", "fedcba9876543210"),
    (ENC_AES, "short", "iv"),
]
BODY_LENGTHS = [0, 1, 5, 16, 17, 300, 5000]


def body_of(length):
    text = json.dumps({"METHOD": "3715", "SEQID": "77", "BODY": {"Pad": "x" * length}}, separators=(",", ":"))
    return text.encode()[:length] if length < len(text) else text.encode() + b" " * (length - len(text))


def nimbal(*args, data):
    return subprocess.run([TOOL, *args], input=data, capture_output=True, timeout=30, check=False)


@unittest.skipUnless(TOOL and os.access(TOOL, os.X_OK), "NIMBAL_FRAME does not name the nimbal-frame tool")
class FramesAgainstPeerlib(unittest.TestCase):
    def test_frames_nimbal_builds_are_read_by_the_peer_module(self):
        for cipher, key, load in RECORDS:
            for length in BODY_LENGTHS:
                with self.subTest(cipher=cipher, key=key, length=length):
                    body = body_of(length)
                    out = nimbal("build", "0x37", "0x15", str(cipher), key, load, data=body)
                    self.assertEqual(out.returncode, 0, out.stderr)
                    frames = FrameReader().feed(out.stdout)
                    self.assertEqual(len(frames), 1)
                    frame = frames[0]
                    self.assertEqual((frame.cls, frame.cmd), (0x37, 0x15))
                    self.assertEqual(frame.cipher, cipher if length else ENC_NONE)
                    record = CipherRecord(cipher, key.encode(), load.encode())
                    self.assertEqual(frame.plain_body(record), pad_body(body))
                    if cipher != ENC_NONE and length:
                        self.assertNotEqual(frame.body, pad_body(body))

    def test_frames_the_peer_module_builds_are_read_by_nimbal(self):
        for cipher, key, load in RECORDS:
            with self.subTest(cipher=cipher, key=key):
                record = CipherRecord(cipher, key.encode(), load.encode())
                bodies = [body_of(length) for length in BODY_LENGTHS]
                stream = b"".join(build_frame(0x41, 0x20 + i, body, record) for i, body in enumerate(bodies))
                out = nimbal("read", str(cipher), key, load, data=stream)
                self.assertEqual(out.returncode, 0, out.stderr)
                lines = [json.loads(line) for line in out.stdout.decode().splitlines()]
                self.assertEqual(len(lines), len(bodies))
                for i, (line, body) in enumerate(zip(lines, bodies)):
                    self.assertEqual((line["class"], line["cmd"]), (0x41, 0x20 + i))
                    self.assertEqual(line["enc"], cipher if body else ENC_NONE)
                    self.assertEqual(bytes.fromhex(line["body"]), pad_body(body))

    def test_nimbal_refuses_to_send_or_read_with_a_cipher_that_cannot_run(self):
        out = nimbal("build", "0x33", "0x10", str(ENC_BLOWFISH), "", "", data=b'{"METHOD":"3310"}')
        self.assertNotEqual(out.returncode, 0)
        self.assertEqual(out.stdout, b"")
        sealed = build_frame(0x33, 0x10, b'{"METHOD":"3310"}', CipherRecord(ENC_BLOWFISH, b"k" * 16, b""))
        out = nimbal("read", str(ENC_BLOWFISH), "", "", data=sealed)
        self.assertNotEqual(out.returncode, 0)
        self.assertEqual(out.stdout, b"")


if __name__ == "__main__":
    sys.exit(unittest.main())
