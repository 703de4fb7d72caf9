"""The fake relay as the SDK meets it: match request and answer under the relay's cipher, then the device's own
cipher for the hole test, heartbeats and custom data; refusals when a member of the match request is wrong."""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from peerlib import CipherRecord, FrameReader, build_frame, build_message_frame, read_json_lines  # noqa: E402

DID = "ORVL-000123-ABCDE"
TOKEN = "tok-0123456789abcdef-user"
CONN_TOKEN = "conn-token-42"
RELAY_KEY = "relaykey12345678"
RELAY_LOAD = "relayload1234567"


class Relay:
    """The fake relay in its own process on 127.0.0.3, with the port it logged."""

    def __init__(self, *extra):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "relay.jsonl")
        self.custom = os.path.join(self.dir.name, "custom.bin")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fake_relay.py"), "--host", "127.0.0.3", "--did", DID,
             "--token", TOKEN, "--conn-token", CONN_TOKEN, "--enc-key", RELAY_KEY, "--enc-load", RELAY_LOAD,
             "--log", self.log, "--custom-out", self.custom, "--deadline", "10", *extra])
        self.port = self.wait_for(lambda r: r.get("listening"))["listening"]

    def wait_for(self, match, timeout=5.0):
        end = time.time() + timeout
        while time.time() < end:
            for record in read_json_lines(self.log):
                if match(record):
                    return record
            time.sleep(0.02)
        raise AssertionError("no such log record in %s" % read_json_lines(self.log))

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.dir.cleanup()


class Sdk:
    """The SDK's side of one relay slot."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.3", port), timeout=3)
        self.reader = FrameReader()
        self.pending = []

    def send(self, cmd, head=None, body=None, record=None, cls=0x20):
        self.sock.sendall(build_message_frame(cls, cmd, 7, body, head=head, record=record))

    def next_frame(self):
        while not self.pending:
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError("the relay closed the slot")
            self.pending.extend(self.reader.feed(data))
        return self.pending.pop(0)

    def silent(self, seconds=0.5):
        self.sock.settimeout(seconds)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        return not data


RELAY_CIPHER = CipherRecord(0x31, RELAY_KEY, RELAY_LOAD)
MATCH = {"ConnToken": CONN_TOKEN, "UserToken": TOKEN, "DID": DID}


class FakeRelayTest(unittest.TestCase):
    def start(self, *extra):
        relay = Relay(*extra)
        self.addCleanup(relay.close)
        sdk = Sdk(relay.port)
        self.addCleanup(sdk.sock.close)
        return relay, sdk

    def test_match_then_speaks_as_the_device(self):
        relay, sdk = self.start()
        sdk.send(0x18, body=MATCH, record=RELAY_CIPHER)
        answer = sdk.next_frame()
        self.assertEqual((0x20, 0x19, 0x31), (answer.cls, answer.cmd, answer.cipher))
        with self.assertRaises(ValueError, msg="2019 is under the relay's cipher, not in clear"):
            answer.message(None)
        msg = answer.message(RELAY_CIPHER)
        self.assertEqual(0, msg.code)
        self.assertEqual(DID, msg.body["DID"])
        device = CipherRecord.from_json(msg.body)
        self.assertEqual(0x31, device.enc_type)
        self.assertNotEqual(RELAY_CIPHER.aes_key_iv(), device.aes_key_iv(), "the device's cipher is its own")

        # Hole test under the device's cipher: the answer comes FROM the device TO the sender of the request.
        sdk.send(0x22, head={"FROM": {"Entity": 2, "ID": TOKEN}, "TO": {"Entity": 1, "ID": DID}},
                 body={"OsType": 3}, record=device)
        tested = sdk.next_frame().message(device)
        self.assertEqual((0x23, 0), (tested.cmd, tested.code))
        self.assertEqual({"Entity": "1", "ID": DID}, tested.get("FROM"))
        self.assertEqual({"Entity": "2", "ID": TOKEN}, tested.get("TO"))

        sdk.sock.sendall(build_frame(0x00, 0x00))
        self.assertEqual((0xFF, 0xFF), (lambda f: (f.cls, f.cmd))(sdk.next_frame()))
        data = bytes(range(256)) * 4
        sdk.sock.sendall(build_frame(0x51, 0x00, data, device))
        relay.wait_for(lambda r: r.get("recv") == "custom")
        with open(relay.custom, "rb") as handle:
            self.assertEqual(data, handle.read()[:len(data)])

        match = relay.wait_for(lambda r: r.get("recv") == "2018")
        self.assertTrue(match["conn_token_ok"] and match["token_ok"] and match["did_ok"])
        self.assertTrue(relay.wait_for(lambda r: r.get("recv") == "2022")["from_token_ok"])
        with open(relay.log, encoding="utf-8") as handle:
            text = handle.read()
        for secret in (TOKEN, CONN_TOKEN, RELAY_KEY):
            self.assertNotIn(secret, text, "the relay's log holds no token or key")

    def test_refusals(self):
        cases = (
            ("wrong ConnToken", dict(MATCH, ConnToken="other"), RELAY_CIPHER, ()),
            ("wrong UserToken", dict(MATCH, UserToken="other"), RELAY_CIPHER, ()),
            ("other DID", dict(MATCH, DID="ORVL-999999-ZZZZZ"), RELAY_CIPHER, ()),
            ("refuse switch", MATCH, RELAY_CIPHER, ("--refuse",)),
        )
        for name, body, record, extra in cases:
            with self.subTest(name):
                _, sdk = self.start(*extra)
                sdk.send(0x18, body=body, record=record)
                self.assertEqual(400, sdk.next_frame().message(RELAY_CIPHER).code)

    def test_silent_and_wrong_cipher_get_no_answer(self):
        for name, record, extra in (("silent switch", RELAY_CIPHER, ("--silent",)),
                                    ("other key", CipherRecord(0x31, "x" * 16, "y" * 16), ())):
            with self.subTest(name):
                relay, sdk = self.start(*extra)
                sdk.send(0x18, body=MATCH, record=record)
                self.assertTrue(sdk.silent())


if __name__ == "__main__":
    unittest.main()
