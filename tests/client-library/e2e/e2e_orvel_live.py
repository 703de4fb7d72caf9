"""End to end: liborvel.so's player over the real libnimbal.so (orvel-probe's play step) on the live road. The
probe signs in to the fake cloud, whose account holds device D1; tests/peers/fake_device.py on 127.0.0.2 serves
ffmpeg-made 1280x720 H.264 at 25 fps with G.711 A-law sound over a local TCP slot, played for 10 s. The statuses are 1, 4, 2 and 5 at
the stop, the stream is announced once as 0, the pictures' MD5s equal ffmpeg's framemd5 of the served file frame for
frame, the sound is the served tone, the device sees its stream closed and the threads end with the play.

Environment: PROBE, FAKE_CLOUD, FAKE_DEVICE, ACCOUNT_SCRIPT, MAKE_CERTS, CERTS, WORK, ORV_SDK_MISSING (as
e2e_orvel_probe.py).
"""

import json
import math
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_orvel_probe as probe  # noqa: E402
from e2e_orvel_probe import PW, TOKEN, UID  # noqa: E402

sys.path.insert(0, os.path.dirname(os.environ["ACCOUNT_SCRIPT"]))
import account_script  # noqa: E402

# 16 characters or more: a device's first key is its id's first 16.
DID = "ORVLIVEPLAYER001"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def sox_stat(pcm_path):
    """sox's RMS amplitude and rough frequency of signed 16-bit 8000-Hz mono samples."""
    out = subprocess.run(["sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", pcm_path, "-n",
                          "stat"], capture_output=True, text=True).stderr
    rms = float(re.search(r"RMS\s+amplitude:\s+([0-9.]+)", out).group(1))
    frequency = int(re.search(r"Rough\s+frequency:\s+(-?\d+)", out).group(1))
    return rms, frequency


class OrvelLiveEndToEnd(probe.OrvelProbeEndToEnd):
    # The sign-in and list tests run in their own script.
    test_sign_in_lists_the_account_devices_and_signs_out = None
    test_mobile_accounts_take_the_area_code_rule = None
    test_the_start_line_reaches_the_log_monitor_only = None
    test_a_time_album_day_is_deleted_on_the_platform = None

    def setUp(self):
        super().setUp()
        self.video = os.path.join(self.base, "served.h264")
        self.audio = os.path.join(self.base, "served.al")
        # Served for longer than it is played, so the stream still runs at the stop.
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-t", "16", "-pix_fmt", "yuv420p", "-c:v", "libx264",
               "-bf", "0", "-g", "25", "-f", "h264", self.video)
        ffmpeg("-f", "lavfi", "-i", "sine=f=1000:r=8000", "-t", "16", "-f", "alaw", self.audio)
        out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", self.video, "-f", "framemd5", "-"],
                             check=True, capture_output=True, text=True).stdout
        self.sums = [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]
        account = {"user": {"id": UID, "account": "a@b.c"}, "owners": [{"id": UID, "nickname": "Owner"}],
                   "groups": [{"id": "g1", "owner": UID, "members": [UID], "devices": [DID]}],
                   "devices": {DID: {"Device": {"DevName": "Live", "DevType": 0}, "Camera": {"StreamCount": 1}}}}
        for entry in account_script.entries(account, TOKEN):
            self.assertTrue(self.cloud.command(script=entry)["ok"], entry["method"])
        self.device_log = os.path.join(self.base, "device.log")
        self.device = None

    def start_device(self):
        """The device comes up once the probe has the account's group: a device linked before then is linked as one
        of no account, which is never asked to stream."""
        self.device = subprocess.Popen(
            [sys.executable, os.environ["FAKE_DEVICE"], "--host", "127.0.0.2", "--did", DID, "--gid", "g1", "--token",
             TOKEN, "--log", self.device_log, "--deadline", "80", "--stream-video", self.video, "--video-enc", "2",
             "--stream-audio", self.audio, "--audio-enc", "2", "--audio-block", "320", "--frame-gap", "0.04",
             "--stream-delay", "0.2"])

    def tearDown(self):
        if self.device:
            self.device.terminate()
            self.device.wait(10)
        super().tearDown()

    def device_records(self):
        with open(self.device_log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def play(self):
        """Runs the probe: signs in, starts the device, plays D1 for 10 s from its first picture; its JSON lines and
        the two output files."""
        pictures = os.path.join(self.base, "play")
        os.makedirs(pictures)
        common = ["ca=" + os.path.join(os.environ["CERTS"], "ca.pem"), "init=%s,%s" % (self.w, self.c),
                  "auth=co,app", "lang=2", "net=2", "sign=localhost:%d" % self.cloud.info["https_port"]]
        steps = ["monitors", "start", "status=10000,2", "login=a@b.c," + PW, "wait=10000,1",
                 "play=%s,10000,%s" % (DID, pictures), "sleep=1000", "stop"]
        err = open(os.path.join(self.base, "probe.err"), "w")
        run = subprocess.Popen([os.environ["PROBE"], *common, *steps], stdout=subprocess.PIPE, stderr=err, text=True)
        lines = []
        for text in run.stdout:
            if not text.startswith("{"):
                continue
            line = json.loads(text)
            lines.append(line)
            if line.get("step") == "wait" and self.device is None:
                self.start_device()
        self.assertEqual(0, run.wait(60))
        err.close()
        with open(os.path.join(self.base, "probe.out"), "w", encoding="utf-8") as out:
            out.write("\n".join(json.dumps(l) for l in lines))
        return lines, os.path.join(pictures, DID + ".md5"), os.path.join(pictures, DID + ".pcm")

    def test_live_play_delivers_the_served_pictures_and_sound(self):
        lines, md5_file, pcm_file = self.play()
        states = [l["status"] for l in lines if l.get("delivery") == "play-state"]
        self.assertEqual([1, 4, 2, 5], states, lines)
        self.assertEqual([0], [l["type"] for l in lines if l.get("delivery") == "stream-change"])
        end = [l for l in lines if l.get("step") == "play-end"][0]
        self.assertTrue(end["started"], end)
        with open(md5_file) as f:
            got = [line.split()[1] for line in f if line.startswith("0 ")]
        self.assertTrue(235 <= len(got) <= 265, len(got))
        first = next((i for i, (a, b) in enumerate(zip(got, self.sums)) if a != b), None)
        self.assertIsNone(first, "pictures differ from the served file's frame %s on" % first)
        self.assertEqual(self.sums[:len(got)], got)
        # The sound: the served tone's frequency by sox's figure for the source itself.
        source_pcm = os.path.join(self.base, "served.pcm")
        ffmpeg("-f", "alaw", "-ar", "8000", "-ac", "1", "-i", self.audio, "-f", "s16le", source_pcm)
        _, expected = sox_stat(source_pcm)
        self.assertGreater(os.path.getsize(pcm_file), 8000 * 2 * 8)
        rms, frequency = sox_stat(pcm_file)
        self.assertLessEqual(abs(frequency - expected), 20, (frequency, expected))
        self.assertGreater(rms, 0.001)
        # The stop: the device saw its stream closed, the library's threads are gone.
        probe_deadline = time.monotonic() + 5
        while time.monotonic() < probe_deadline and not any(r.get("recv") == "211E" for r in self.device_records()):
            time.sleep(0.1)
        self.assertTrue(any(r.get("recv") == "211E" for r in self.device_records()))
        # None of the play's threads is left (a short-lived thread of the SDK's may also have ended meanwhile).
        self.assertLessEqual(end["threadsAfter"], end["threadsBefore"], end)

    @unittest.expectedFailure
    def test_noise_suppression_keeps_a_tone_within_3_db(self):
        # The library's noise suppression takes a steady tone for noise and lowers it by some 20 dB within a second.
        _, _, pcm_file = self.play()
        source_pcm = os.path.join(self.base, "served.pcm")
        ffmpeg("-f", "alaw", "-ar", "8000", "-ac", "1", "-i", self.audio, "-f", "s16le", source_pcm)
        reference, _ = sox_stat(source_pcm)
        rms, _ = sox_stat(pcm_file)
        self.assertLessEqual(abs(20 * math.log10(max(rms, 1e-9) / reference)), 3, (rms, reference))


if __name__ == "__main__":
    missing = os.environ.get("ORV_SDK_MISSING", "").replace(";", " ").split()
    if missing and os.environ.get("ORV_E2E_EVEN_IF_MISSING") != "1":
        print("skipped: libnimbal does not export " + " ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)
