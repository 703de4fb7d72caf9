"""A memory-card download by time, end to end over loopback: `mdtool download` starts the SDK on the local network
with the fake device as a device of the user's group, asks the device's slice list from 00:00 (the fake answers 347C
with one slice from 10:01:00) through NQ_GetPeerRecordSliceList, then NQ_DownRecordStreamByTime 10:00:00-10:05:00.

The download must ask for a record stream (2112) with DownFlag 1 at 10:01:00, and give out/20240501_100100.mp4 with
no .tmp left, 240 +- 1 s long by ffprobe and decoding cleanly (`ffmpeg -v error ... -f null -` says nothing);
progress must rise second by second to 240000/240000, and the file result (play id, path, 0) must come before that
last report. The fake device's record stream is its ffmpeg-made H.264 looped for 250 s of stamps.

Environment: MDTOOL, FAKE_DEVICE."""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "transport", "peer"))
import e2e_peer_test as peer  # noqa: E402

MDTOOL = os.environ["MDTOOL"]
FAKE_DEVICE = os.environ["FAKE_DEVICE"]
DID, GID = "ORVDOWN000000001", "GDOWN"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + list(args), check=True)


def probe(path, *entries):
    return subprocess.run(["ffprobe", "-v", "error"] + list(entries) + ["-of", "csv=p=0", path],
                          capture_output=True, text=True).stdout.strip()


def run(work):
    failures = []
    video = os.path.join(work, "source.h264")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "libx264", "-bf", "0", "-g", "25",
           "-pix_fmt", "yuv420p", "-f", "h264", video)
    commands = os.path.join(work, "commands.json")
    with open(commands, "w", encoding="utf-8") as handle:
        json.dump([{"method": "347C", "body": {"Files": [{"SrcTime": "2024-05-01 10:01:00", "Duration": 600}]}}],
                  handle)
    out = os.path.join(work, "out")
    os.makedirs(out)
    log_path = os.path.join(work, "device.jsonl")
    dev = subprocess.Popen([sys.executable, FAKE_DEVICE, "--host", "127.0.0.2", "--did", DID, "--gid", GID,
                            "--token", peer.TOKEN, "--log", log_path, "--deadline", "150", "--stream-video", video,
                            "--video-enc", "2", "--record-seconds", "250", "--frame-gap", "0.003",
                            "--stream-delay", "0.2", "--commands", commands])
    try:
        with open(os.path.join(work, "sdk.log"), "wb") as err:
            result = subprocess.run([MDTOOL, "download", "--work", work, "--token", peer.TOKEN, "--device",
                                     "%s:%s" % (GID, DID), "--list-from", "2024-05-01 00:00:00", "--from",
                                     "2024-05-01 10:00:00", "--to", "2024-05-01 10:05:00", "--out", out,
                                     "--seconds", "120"], stdout=subprocess.PIPE, stderr=err, text=True,
                                    timeout=150)
    finally:
        time.sleep(0.5)
        dev.terminate()
        dev.wait(timeout=10)
    lines = result.stdout.splitlines()
    if result.returncode != 0:
        failures.append("mdtool download ended with %d: %r" % (result.returncode, lines[-5:]))

    records = [json.loads(l) for l in open(log_path, encoding="utf-8") if l.strip()]
    asks = [r["body"] for r in records if r.get("recv") == "2112"]
    if not asks or str(asks[0].get("DownFlag")) != "1" or asks[0].get("PlayTime") != "2024-05-01 10:01:00":
        failures.append("record requests at the device: %r" % asks)

    path = os.path.join(out, "20240501_100100.mp4")
    names = sorted(os.listdir(out))
    if names != ["20240501_100100.mp4"]:
        failures.append("files in the folder: %r" % names)
    if os.path.exists(path):
        duration = float(probe(path, "-show_entries", "format=duration") or -1)
        if abs(duration - 240.0) > 1.0:
            failures.append("length %.3f s, not 240 +- 1" % duration)
        noise = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                               capture_output=True, text=True).stderr
        if noise:
            failures.append("the file does not decode cleanly: %s" % noise[:300])

    progress = [tuple(int(x) for x in l.split()[1:]) for l in lines if l.startswith("progress ")]
    if not progress or progress[-1] != (240000, 240000):
        failures.append("last progress %r" % (progress[-1:],))
    dones = [d for d, _ in progress[:-1]]
    if dones != sorted(dones) or len(dones) < 239 or any(t != 240000 for _, t in progress):
        failures.append("progress does not rise second by second to 240000: %d reports" % len(dones))
    files = [i for i, l in enumerate(lines) if l.startswith("file ")]
    last = max((i for i, l in enumerate(lines) if l.startswith("progress ")), default=-1)
    if len(files) != 1 or not lines[files[0]].endswith(" %s 0" % path) or files[0] > last:
        failures.append("file results %r (last progress at line %d)" % ([lines[i] for i in files], last))
    return failures


def main():
    with tempfile.TemporaryDirectory() as work:
        return peer.report(run(work))


if __name__ == "__main__":
    sys.exit(main())
