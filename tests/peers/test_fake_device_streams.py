import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import types
import unittest

from device_streams import StreamServer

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
            (1, "small.h264", ("main.h264", (1280, 720))),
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


class ReadyFileTest(unittest.TestCase):
    def test_the_ready_file_names_the_port_the_device_listens_on(self):
        folder = tempfile.mkdtemp()
        ready = os.path.join(folder, "ready.json")
        device = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_device.py"), "--host", "127.0.0.1",
                                   "--sdk-udp", "9", "--did", "READYDEV000000001", "--gid", "g", "--token",
                                   "TokenReady0123456789", "--deadline", "10", "--ready-file", ready],
                                  stdout=subprocess.DEVNULL)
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
