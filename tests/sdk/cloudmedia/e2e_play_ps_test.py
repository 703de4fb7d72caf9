#!/usr/bin/env python3
"""mdtool play-ps end to end: a local PS file of ps_gen.py played through the SDK's exports only (NQ_Init,
NQ_PlayDownCloudPs, the frame getters, NQ_SeekCloudStreamPs), judged byte for byte against the source streams and
by ffmpeg's framemd5; and converted to MP4 (mdtool ps-mp4, NQ_OutPutCloudStreamPs), judged by ffprobe and framemd5.

Environment: MDTOOL, PS_GEN.
"""
import json
import os
import subprocess
import tempfile
import unittest

MDTOOL = os.environ["MDTOOL"]
PS_GEN = os.environ["PS_GEN"]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, timeout=300).stdout


def fields(text):
    return dict(kv.split("=", 1) for kv in text.decode().split() if "=" in kv)


def hashes(path):
    out = run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "framemd5", "-")
    return [l.split(b",")[-1].strip() for l in out.splitlines() if not l.startswith(b"#")]


class PlayPsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
            "-c:v", "libx264", "-profile:v", "baseline", "-bf", "0", "-g", "25", "-f", "h264", f"{d}/v.h264")
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:"
            "duration=4", "-c:a", "pcm_alaw", "-f", "alaw", f"{d}/a.alaw")
        run("python3", PS_GEN, "private", "--video", f"{d}/v.h264", "--codec", "h264", "--audio", f"{d}/a.alaw",
            "--acodec", "alaw", "--width", "320", "--height", "240", "--base", "5000", "-o", f"{d}/f.ps",
            "--record", f"{d}/f.json")
        with open(f"{d}/f.json", encoding="utf-8") as f:
            cls.record = json.load(f)
        with open(f"{d}/v.h264", "rb") as f:
            cls.video = f.read()

    def test_plays_every_frame_then_ends(self):
        d = self.d
        out = fields(run(MDTOOL, "play-ps", f"{d}/f.ps", f"{d}/out.h264", f"{d}/out.alaw"))
        self.assertEqual(("0", "100", "100", "1"), (out["opened"], out["video"], out["audio"], out["status10"]))
        self.assertEqual(("2", "320", "240"), (out["video_codec"], out["width"], out["height"]))
        self.assertEqual(("2", "8000"), (out["audio_codec"], out["audio_rate"]))
        with open(f"{d}/out.h264", "rb") as f:
            self.assertEqual(self.video, f.read())
        with open(f"{d}/out.alaw", "rb") as f, open(f"{d}/a.alaw", "rb") as g:
            self.assertEqual(g.read(), f.read())

    def test_seek_goes_on_from_the_key_frame_at_that_time(self):
        d = self.d
        out = fields(run(MDTOOL, "play-ps", f"{d}/f.ps", f"{d}/seek.h264", "--seek", "2000"))
        self.assertEqual(("1", "1"), (out["seek_status"], out["status10"]))
        # the key frame 2 s after the first one, and the source from there on
        skip = sum(f["len"] for f in self.record["frames"] if f["kind"] == "video" and f["ts"] < 7000)
        with open(f"{d}/seek.h264", "rb") as f:
            got = f.read()
        self.assertEqual(self.video[skip:], got)
        self.assertEqual(hashes(f"{d}/v.h264")[50:], hashes(f"{d}/seek.h264"))

    def test_converts_to_one_mp4_with_every_frame_and_reports_like_a_download(self):
        d = self.d
        lines = [l for l in run(MDTOOL, "ps-mp4", f"{d}/f.ps", f"{d}/conv.mp4").decode().splitlines()
                 if l.startswith(("progress ", "file "))]
        self.assertEqual(["conv.mp4"], [n for n in os.listdir(d) if n.startswith("conv")], "no .tmp left")
        probe = json.loads(run("ffprobe", "-v", "error", "-count_frames", "-show_entries",
                               "stream=codec_type,codec_name,width,height,nb_read_frames:format=duration", "-of",
                               "json", f"{d}/conv.mp4"))
        streams = {s["codec_type"]: s for s in probe["streams"]}
        self.assertEqual(("h264", 320, 240, "100"), tuple(streams["video"].get(k) for k in
                                                          ("codec_name", "width", "height", "nb_read_frames")))
        self.assertIn("audio", streams)
        self.assertAlmostEqual(4.0, float(probe["format"]["duration"]), delta=0.2)
        out = run("ffmpeg", "-nostdin", "-v", "error", "-i", f"{d}/conv.mp4", "-map", "0:v", "-f", "framemd5", "-")
        got = [l.split(b",")[-1].strip() for l in out.splitlines() if not l.startswith(b"#")]
        self.assertEqual(hashes(f"{d}/v.h264"), got)
        progress = [tuple(int(x) for x in l.split()[2:]) for l in lines if l.startswith("progress ")]
        files = [i for i, l in enumerate(lines) if l.startswith("file ")]
        self.assertEqual(1, len(files), lines)
        self.assertTrue(lines[files[0]].endswith(f" {d}/conv.mp4 0"), lines)
        self.assertEqual(progress[-1][0], progress[-1][1], lines)
        self.assertEqual(progress, sorted(progress, key=lambda p: p[0]), lines)
        self.assertEqual(f"progress {lines[files[0]].split()[1]} {progress[-1][0]} {progress[-1][1]}", lines[-1])
        # A file without PS frames gets no task, and no file appears.
        with open(f"{d}/not.ps", "wb") as f:
            f.write(b"\x00" * 4096)
        refused = subprocess.run([MDTOOL, "ps-mp4", f"{d}/not.ps", f"{d}/not.mp4"], capture_output=True, timeout=60)
        self.assertEqual((1, False), (refused.returncode, os.path.exists(f"{d}/not.mp4")))


if __name__ == "__main__":
    unittest.main()
