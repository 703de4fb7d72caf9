#!/usr/bin/env python3
"""mdtool end to end: mux, demux, mp4info and play-local, judged by ffmpeg's framemd5 and decoders.

play-local uses the SDK's exports only (NQ_Init, NQ_CreatLocalFileStream, the frame getters, NQ_SeekLocalFileStream).
"""
import os
import subprocess
import sys
import tempfile
import unittest

MDTOOL = os.environ["MDTOOL"]


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, timeout=kw.get("timeout", 300)).stdout


def ffmpeg(*args):
    return run("ffmpeg", "-nostdin", "-v", "error", "-y", *args)


def hashes(path, *pre):
    out = run("ffmpeg", "-nostdin", "-v", "error", *pre, "-i", path, "-map", "0:v", "-f", "framemd5", "-")
    return [l.split(b",")[-1].strip() for l in out.splitlines() if not l.startswith(b"#")]


def fields(text):
    return dict(kv.split("=", 1) for kv in text.decode().split() if "=" in kv)


class MdtoolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=6", "-c:v", "libx264", "-profile:v",
               "baseline", "-bf", "0", "-g", "25", "-f", "h264", f"{d}/v.h264")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=6", "-c:a", "pcm_alaw", "-f",
               "alaw", f"{d}/a.alaw")
        run(MDTOOL, "mux", "-o", f"{d}/ours.mp4", "--video", f"{d}/v.h264", "--alaw", f"{d}/a.alaw")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_mux_and_demux_round_trip(self):
        d = self.d
        info = fields(run(MDTOOL, "mp4info", f"{d}/ours.mp4"))
        self.assertEqual(("0", "6000", "640", "480", "2"),
                         (info["result"], info["total_ms"], info["width"], info["height"], info["codec"]))
        self.assertEqual(("8", "11025"), (info["audio_codec"], info["audio_rate"]))
        run(MDTOOL, "demux", "--annexb", f"{d}/ours.mp4", f"{d}/dump.h264", f"{d}/dump.aac")
        self.assertEqual(hashes(f"{d}/ours.mp4"), hashes(f"{d}/dump.h264"))
        self.assertEqual(hashes(f"{d}/v.h264"), hashes(f"{d}/dump.h264"))
        pcm = lambda *a: run("ffmpeg", "-nostdin", "-v", "error", *a, "-f", "s16le", "-")
        self.assertEqual(pcm("-i", f"{d}/ours.mp4", "-map", "0:a"), pcm("-i", f"{d}/dump.aac"))

    def test_play_local_delivers_the_files_pictures_then_status_10(self):
        d = self.d
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v", "libx264", "-bf", "0",
               f"{d}/ff.mp4")
        for path in (f"{d}/ours.mp4", f"{d}/ff.mp4"):
            with self.subTest(path=path):
                out = fields(run(MDTOOL, "play-local", path, f"{d}/play.h264", f"{d}/play.aac", timeout=120))
                self.assertEqual("1", out["status10"])
                self.assertEqual("0", out["opened"])
                self.assertEqual("2", out["video_codec"])
                self.assertEqual(hashes(path), hashes(f"{d}/play.h264"))
        out = fields(run(MDTOOL, "play-local", f"{d}/ours.mp4", f"{d}/seek.h264", "--seek", "2500", timeout=120))
        self.assertEqual("1", out["seek_status"])
        got = hashes(f"{d}/seek.h264")
        self.assertEqual(hashes(f"{d}/v.h264")[75:], got)  # the key frame at 3.0 s and all after it

    def test_play_local_of_a_missing_file_gives_no_play_id(self):
        r = subprocess.run([MDTOOL, "play-local", os.path.join(self.d, "missing.mp4"), os.devnull],
                           capture_output=True, timeout=60)
        self.assertNotEqual(0, r.returncode)
        self.assertIn(b"playid=0", r.stdout)


if __name__ == "__main__":
    os.environ.setdefault("TZ", "UTC")
    unittest.main(verbosity=2)
