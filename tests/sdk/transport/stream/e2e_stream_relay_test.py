"""A live stream over the relay road: the SDK signed in at the fake cloud, whose scripted relay answer names the
fake relay, which speaks as the device and streams the ffmpeg-made source once the live request arrives. The video
frames read from the play caches must be cmp-equal to the source, the audio too, and the relay's log must show a
211E with Code "0" after the probe stopped the stream.

Environment: PROBE, FAKE_RELAY, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK."""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peer"))
import e2e_relay_test as relay_e2e  # noqa: E402
from e2e_stream_test import ffmpeg  # noqa: E402


def main():
    work = os.environ["WORK"]
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)
    tmp = os.path.join(work, "run")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    video, audio = os.path.join(tmp, "src.h264"), os.path.join(tmp, "src.aac")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "2", "-c:v", "libx264", "-bf", "0",
           "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264", video)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "2", "-c:a", "aac", "-f", "adts", audio)
    relay_log = os.path.join(tmp, "relay.jsonl")
    relay = subprocess.Popen([relay_e2e.PYTHON, os.environ["FAKE_RELAY"], "--host", "127.0.0.3",
                              "--did", relay_e2e.DID, "--token", relay_e2e.TOKEN, "--conn-token", relay_e2e.CONN_TOKEN,
                              "--enc-key", relay_e2e.RELAY_KEY, "--enc-load", relay_e2e.RELAY_LOAD, "--log", relay_log,
                              "--deadline", "50", "--stream-video", video, "--stream-audio", audio])
    cloud = relay_e2e.Cloud(tmp)
    probe = None
    failures = []
    out_dir = os.path.join(tmp, "out")
    os.makedirs(out_dir)
    try:
        listening = relay_e2e.wait_for(relay_log, lambda r: "listening" in r)
        if listening is None:
            raise RuntimeError("the fake relay did not come up")
        media = {"Domain": "", "IPv4": "127.0.0.3", "IPv6": "", "Port": listening["listening"],
                 "ConnToken": relay_e2e.CONN_TOKEN, "EncType": 0x31, "EncKey": relay_e2e.RELAY_KEY,
                 "EncLoad": relay_e2e.RELAY_LOAD}
        cloud.command(script={"method": "2012", "code": 0, "count": 0,
                              "body": {"UserToken": relay_e2e.TOKEN, "DID": relay_e2e.DID, "MediaInfo": media}})
        err_path = os.path.join(tmp, "sdk.log")
        folder = os.path.join(tmp, "probe")
        os.makedirs(folder)
        with open(err_path, "wb") as err:
            probe = subprocess.Popen(
                [os.environ["PROBE"], "--work", folder, "--sign", "localhost:%d" % cloud.info["https_port"],
                 "--ca", os.path.join(os.environ["CERTS"], "ca.pem"), "--token", relay_e2e.TOKEN,
                 "--device", "%s:%s" % (relay_e2e.GID, relay_e2e.DID), "--live", out_dir, "--live-seconds", "30",
                 "--seconds", "45"],
                stdout=subprocess.PIPE, stderr=err, text=True)
            lines = relay_e2e.probe_lines(probe, lambda line: line.startswith("live-end "), 45)
        ends = [l.split() for l in lines if l.startswith("live-end ")]
        if not ends:
            failures.append("no end of the live stream: %r" % lines)
        else:
            sid = ends[0][2]
            if open(os.path.join(out_dir, relay_e2e.DID + ".h264"), "rb").read() != open(video, "rb").read():
                failures.append("the video frames (%s) are not the source" % ends[0][3])
            if open(os.path.join(out_dir, relay_e2e.DID + ".audio"), "rb").read() != open(audio, "rb").read():
                failures.append("the audio is not the source")
            records = [json.loads(l) for l in open(relay_log)]
            closes = [r for r in records if r.get("recv") == "211E" and r["body"].get("ChannelID") == sid]
            if not closes or closes[-1]["body"].get("Code") != "0":
                failures.append("no 211E with Code \"0\"")
        for secret in (relay_e2e.TOKEN, relay_e2e.CONN_TOKEN, relay_e2e.RELAY_KEY):
            if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
                failures.append("the SDK's log shows a secret (%d characters)" % len(secret))
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        cloud.close()
        relay.terminate()
        relay.wait(timeout=10)
    return relay_e2e.report(failures)


if __name__ == "__main__":
    sys.exit(main())
