"""Talk towards the fake device over a local TCP slot: nimbal-peer-probe opens NQ_PushAudioStream once the device
is usable, writes a file of random bytes into the capture in 700-byte frames (each frame a first piece that goes in
an enciphered copy and pieces sent in place from the cache) and stops with NQ_StopPushAudioStream. The device's talk
sink must hold exactly the file, its log must show the 2118 request (audio only, AudioParam) and a 211E with Code
"0" for the same channel, and the SDK's log no secret."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer"))
import e2e_peer_test as peer  # noqa: E402

PROBE = os.environ["PROBE"]
FAKE_DEVICE = os.environ["FAKE_DEVICE"]
# The media API reads "_N" at the end of a device id as a recorder channel: this device's id has none.
DID, GID = "ORVTALK000000001", "GTALK"


def run(work):
    source = os.path.join(work, "talk.raw")
    with open(source, "wb") as f:
        f.write(os.urandom(700 * 60 + 123))  # three seconds of frames and a short last one
    talk_out = os.path.join(work, "talk-out.raw")
    log_path = os.path.join(work, "device.jsonl")
    dev = subprocess.Popen([sys.executable, FAKE_DEVICE, "--host", "127.0.0.2", "--did", DID, "--gid", GID,
                            "--token", peer.TOKEN, "--log", log_path, "--deadline", "60", "--talk-out", talk_out])
    err_path = os.path.join(work, "sdk.log")
    with open(err_path, "wb") as err:
        probe = subprocess.Popen([PROBE, "--work", work, "--token", peer.TOKEN, "--device",
                                  "%s:%s" % (GID, DID), "--talk", source, "--seconds", "50"],
                                 stdout=subprocess.PIPE, stderr=err, text=True)
        lines = peer.probe_lines(probe, lambda line: line.startswith("talk-end "), seconds=50)
    dev.terminate()
    dev.wait(timeout=10)
    ends = [l.split() for l in lines if l.startswith("talk-end ")]
    if not ends:
        return ["no end of the talk: %r" % lines]
    _, _, play_id, frames, stop = ends[0]
    failures = []
    if stop != "0":
        failures.append("NQ_StopPushAudioStream gave %s (frames %s)" % (stop, frames))
    got = open(talk_out, "rb").read() if os.path.exists(talk_out) else b""
    want = open(source, "rb").read()
    if got != want:
        failures.append("the talk sink holds %d bytes, not the %d of the source" % (len(got), len(want)))
    records = [json.loads(l) for l in open(log_path)]
    requests = [r for r in records if r.get("recv") == "2118"]
    if len(requests) != 1:
        return failures + ["2118 requests: %r" % requests]
    body = requests[0]["body"]
    chan = body.get("ChannelID")
    if body.get("StreamID") != "-1" or body.get("AudioFlag") != "1" or "VideoParam" in body or \
            "AudioParam" not in body:
        failures.append("the talk request: %r" % body)
    closes = [r for r in records if r.get("recv") == "211E" and r["body"].get("ChannelID") == chan]
    if not closes or closes[-1]["body"].get("Code") != "0":
        failures.append("no 211E with Code \"0\" for channel %s: %r" % (chan, closes))
    for secret in (peer.TOKEN, "devkey1234567890", "deviv12345678901"):
        if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
            failures.append("the SDK's log shows a secret (%d characters)" % len(secret))
    return failures


def main():
    return peer.report(run(tempfile.mkdtemp(prefix="orv-e2e-talk.")))


if __name__ == "__main__":
    sys.exit(main())
