import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import types
import unittest

import fake_device
from device_streams import StreamServer
from peerlib.ciphers import CipherRecord
from peerlib.frames import FrameReader, build_message_frame

HERE = os.path.dirname(os.path.abspath(__file__))


def server(**switches):
    a = types.SimpleNamespace(stream_video="main.h264", stream_video_99=None, stream_loop=False, deadline=10.0)
    a.__dict__.update(switches)
    return StreamServer(types.SimpleNamespace(a=a), None, None)


class StreamSourceTest(unittest.TestCase):
    def test_the_small_stream_plays_its_own_file_only_when_given(self):
        cases = [
            # (StreamID, --stream-video-99, expected file and size)
            (0, "small.h264", ("main.h264", (1280, 720))),
            (99, "small.h264", ("small.h264", (640, 360))),
            (99, None, ("main.h264", (1280, 720))),
            (1, "small.h264", ("small.h264", (640, 360))),
            (2, "small.h264", ("main.h264", (1280, 720))),
        ]
        for stream_id, small, expected in cases:
            with self.subTest(stream_id=stream_id, small=small):
                self.assertEqual(expected, server(stream_video_99=small).source(stream_id))

    def test_a_looping_stream_repeats_its_units_until_the_deadline(self):
        units = [(b"k", True), (b"p", False)]
        self.assertEqual(units, list(server().looped(units)))
        repeated = list(server(stream_loop=True, deadline=0.2).looped(units))
        self.assertGreater(len(repeated), 4)
        self.assertEqual(units * (len(repeated) // 2), repeated)
        self.assertEqual([], list(server(stream_loop=True).looped([])))


class Link:
    def __init__(self):
        self.sent = []

    def sendall(self, data):
        self.sent.append(data)


class ReannounceTest(unittest.TestCase):
    DID = "REANNOUNCE000001"
    TOKEN = "TokenReannounce0123456789"

    def request(self, device, token):
        body = {"EncType": 49, "EncKey": "k" * 16, "EncLoad": 1, "OsType": 0, "SDKVersion": 1}
        if token is not None:
            body["UserToken"] = token
        frame = build_message_frame(0x31, 0x14, 3, body, record=CipherRecord(0x31, self.DID, self.DID))
        link = Link()
        return device.on_request(link, FrameReader().feed(frame)[0]), link.sent

    def test_a_link_without_the_users_token_is_dropped_only_when_asked(self):
        cases = [
            # (--reannounce, token sent, dropped)
            (True, None, True),
            (True, "TokenOfSomeoneElse0000000", True),
            (True, self.TOKEN, False),
            (False, None, False),
        ]
        for reannounce, token, dropped in cases:
            with self.subTest(reannounce=reannounce, token=token):
                a = types.SimpleNamespace(log=None, did=self.DID, gid="g", token=self.TOKEN, silent=False,
                                          refuse=False, reannounce=reannounce, unsolicited=None, deadline=1.0)
                result, sent = self.request(fake_device.Device(a), token)
                self.assertEqual(dropped, result == "drop")
                self.assertEqual(0 if dropped else 1, len(sent), "a dropped link gets no answer")


def start_device(*more, sdk_udp=9):
    return subprocess.Popen([sys.executable, os.path.join(HERE, "fake_device.py"), "--host", "127.0.0.1",
                             "--sdk-udp", str(sdk_udp), "--did", "READYDEV000000001", "--gid", "g", "--token",
                             "TokenReady0123456789", "--deadline", "10", *more], stdout=subprocess.DEVNULL)


class ReadyFileTest(unittest.TestCase):
    def test_the_device_announces_itself_only_once_the_file_exists(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        when = os.path.join(folder, "signed-in")
        sdk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sdk.bind(("127.0.0.1", 0))
        sdk.settimeout(1.5)
        device = start_device("--announce-when", when, sdk_udp=sdk.getsockname()[1])
        try:
            with self.assertRaises(socket.timeout):
                sdk.recv(2048)
            open(when, "w").close()
            sdk.settimeout(5)
            self.assertIn(b"READYDEV000000001", sdk.recv(2048))
        finally:
            device.terminate()
            device.wait(10)
            sdk.close()

    def test_the_ready_file_names_the_port_the_device_listens_on(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        ready = os.path.join(folder, "ready.json")
        device = start_device("--ready-file", ready)
        try:
            end = time.monotonic() + 10
            while not os.path.exists(ready) and time.monotonic() < end:
                time.sleep(0.05)
            with open(ready) as f:
                report = json.load(f)
            self.assertEqual(("READYDEV000000001", "127.0.0.1"), (report["did"], report["host"]))
            with socket.create_connection(("127.0.0.1", report["port"]), timeout=5):
                pass
        finally:
            device.terminate()
            device.wait(10)


if __name__ == "__main__":
    unittest.main()
