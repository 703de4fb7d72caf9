#!/usr/bin/env python3
"""mdtool ps-des end to end on files of the PS generator: the export's length, size and codec judged by ffprobe, and
the private reader's streams judged by ffmpeg's framemd5 and byte for byte against the sources."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

MDTOOL = os.environ["MDTOOL"]
PS_GEN = os.environ["PS_GEN"]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, timeout=300).stdout


def ffmpeg(*args):
    return run("ffmpeg", "-nostdin", "-v", "error", "-y", *args)


def hashes(path, *pre):
    out = run("ffmpeg", "-nostdin", "-v", "error", *pre, "-i", path, "-map", "0:v", "-f", "framemd5", "-")
    return [l.split(b",")[-1].strip() for l in out.splitlines() if not l.startswith(b"#")]


def fields(text):
    out = {}
    for kv in text.decode().split():
        if "=" in kv:
            k, v = kv.split("=", 1)
            out.setdefault(k, v)
    return out


class MdtoolPsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        src = "testsrc2=size=640x480:rate=25:duration=5"
        ffmpeg("-f", "lavfi", "-i", src, "-c:v", "libx264", "-profile:v", "baseline", "-bf", "0", "-g", "25", "-f",
               "h264", f"{d}/v.h264")
        ffmpeg("-f", "lavfi", "-i", src, "-c:v", "libx265", "-x265-params", "log-level=error:bframes=0:keyint=25",
               "-f", "hevc", f"{d}/v.h265")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=5", "-c:a", "pcm_alaw", "-f",
               "alaw", f"{d}/a.alaw")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=5", "-c:a", "aac", "-f", "adts",
               f"{d}/a.aac")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def gen(self, name, *args):
        out, rec = f"{self.d}/{name}", f"{self.d}/{name}.json"
        run(sys.executable, PS_GEN, *args, "-o", out, "--record", rec)
        with open(rec) as f:
            return out, json.load(f)

    def test_private_ps_streams_are_the_sources(self):
        d = self.d
        for codec, es, audio, acodec, aenc in (("h264", "v.h264", "a.alaw", "alaw", "2"),
                                               ("h265", "v.h265", "a.aac", "aac", "8")):
            with self.subTest(codec=codec):
                ps, rec = self.gen(f"p_{codec}.ps", "private", "--video", f"{d}/{es}", "--codec", codec, "--audio",
                                   f"{d}/{audio}", "--acodec", acodec, "--width", "640", "--height", "480",
                                   "--base", "90000")
                info = fields(run(MDTOOL, "ps-des", ps, "--video-out", f"{d}/out.{codec}", "--audio-out",
                                  f"{d}/out.{acodec}"))
                self.assertEqual(("1", "0", "640", "480", "25", aenc),
                                 (info["reader"], info["des"], info["vwidth"], info["vheight"], info["fps"],
                                  info["aenc"]))
                self.assertEqual((str(rec["index"][0][1]), str(rec["index"][-1][1])), (info["first"], info["last"]))
                self.assertEqual(hashes(f"{d}/{es}"), hashes(f"{d}/out.{codec}"))
                with open(f"{d}/{audio}", "rb") as a, open(f"{d}/out.{acodec}", "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_standard_ps_description_agrees_with_ffprobe(self):
        d = self.d
        for codec, es, enc in (("h264", "v.h264", "2"), ("h265", "v.h265", "4")):
            with self.subTest(codec=codec):
                ps, _ = self.gen(f"s_{codec}.ps", "standard", "--video", f"{d}/{es}", "--codec", codec)
                probe = run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height:format=duration", "-of", "default=nw=1", ps)
                p = fields(probe)
                info = fields(run(MDTOOL, "ps-des", ps))
                self.assertEqual(("0", p["width"], p["height"], enc),
                                 (info["result"], info["width"], info["height"], info["enctype"]))
                self.assertLessEqual(abs(int(info["total_s"]) - float(p["duration"])), 1.0)

    def test_missing_file_gives_nothing(self):
        info = fields(run(MDTOOL, "ps-des", f"{self.d}/missing.ps"))
        self.assertEqual(("0", "0", "0", "0"), (info["result"], info["total_s"], info["width"], info["reader"]))


if __name__ == "__main__":
    unittest.main()
