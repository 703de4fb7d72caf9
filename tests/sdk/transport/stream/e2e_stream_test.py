"""A live stream from the fake device over a local TCP slot into the SDK's play caches, and sound files back to it.

ffmpeg makes the source (testsrc2 1280x720 at 25 fps, libx264 without B-frames, a key frame every 25, Annex B; AAC
in ADTS). nimbal-peer-probe opens the live stream once the device is usable, reads the real play caches into files
and stops the stream when the source has gone quiet. The video frames, concatenated, must be cmp-equal to the
source with the same framemd5 and every frame 1280x720 in ffprobe; the audio cmp-equal; the device's log must show
acknowledgements ending with the last id it sent and a 211E with Code "0"; the sound files must arrive with the
source's md5sum."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer"))
import e2e_peer_test as peer  # noqa: E402

PROBE = os.environ["PROBE"]
FAKE_DEVICE = os.environ["FAKE_DEVICE"]
FAKE_MEDIA = os.environ["FAKE_MEDIA_SERVER"]
SIG_KEY, SIG_IV = "sigkey0123456789", "sigiv01234567890"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + list(args), check=True)


def md5(path):
    return hashlib.md5(open(path, "rb").read()).hexdigest()


def run(work, sound_size):
    video, audio = os.path.join(work, "src.h264"), os.path.join(work, "src.aac")
    if not os.path.exists(video):
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "2", "-c:v", "libx264", "-bf", "0",
               "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264", video)
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "2", "-c:a", "aac", "-f", "adts",
               audio)
    sound = os.path.join(work, "sound-%d.wav" % sound_size)
    with open(sound, "wb") as f:
        f.write(os.urandom(sound_size))
    sound_out = os.path.join(work, "sound-out-%d.wav" % sound_size)
    log_path = os.path.join(work, "device-%d.jsonl" % sound_size)
    dev = subprocess.Popen([sys.executable, FAKE_DEVICE, "--host", "127.0.0.2", "--did", peer.DID, "--gid", peer.GID,
                            "--token", peer.TOKEN, "--log", log_path, "--deadline", "60", "--stream-video", video,
                            "--stream-audio", audio, "--sound-out", sound_out])
    out_dir = os.path.join(work, "out-%d" % sound_size)
    os.makedirs(out_dir, exist_ok=True)
    err_path = os.path.join(work, "sdk-%d.log" % sound_size)
    with open(err_path, "wb") as err:
        probe = subprocess.Popen([PROBE, "--work", work, "--token", peer.TOKEN, "--device",
                                  "%s:%s" % (peer.GID, peer.DID), "--live", out_dir, "--live-seconds", "30",
                                  "--sound", sound, "--seconds", "50"],
                                 stdout=subprocess.PIPE, stderr=err, text=True)
        lines = peer.probe_lines(probe, lambda line: line.startswith("live-end "), seconds=50)
    # The device's last words (acknowledgements, the close, the sound file) are in its log before it goes.
    dev.terminate()
    dev.wait(timeout=10)
    failures = []
    ends = [l.split() for l in lines if l.startswith("live-end ")]
    if not ends:
        return ["no end of the live stream: %r" % lines]
    _, _, sid, frames, _, _, _, stop = ends[0]
    if stop != "0":
        failures.append("Tras_StopPlay gave %s" % stop)
    got_video = os.path.join(out_dir, peer.DID + ".h264")
    got_audio = os.path.join(out_dir, peer.DID + ".audio")
    if open(got_video, "rb").read() != open(video, "rb").read():
        failures.append("the video frames (%s) are not the source" % frames)
    else:
        sums = [subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", p, "-f", "framemd5", "-"],
                               check=True, capture_output=True, text=True).stdout for p in (video, got_video)]
        if sums[0] != sums[1]:
            failures.append("framemd5 differs")
        probed = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                            "frame=width,height", "-of", "json", got_video],
                                           check=True, capture_output=True, text=True).stdout)
        sizes = [(f.get("width"), f.get("height")) for f in probed.get("frames", [])]
        if len(sizes) != 50 or set(sizes) != {(1280, 720)}:
            failures.append("ffprobe frames: %d, %r" % (len(sizes), sorted(set(sizes))))
    if open(got_audio, "rb").read() != open(audio, "rb").read():
        failures.append("the audio is not the source")
    records = [json.loads(l) for l in open(log_path)]
    streamed = [r for r in records if r.get("streamed") == int(sid)]
    acks = [r for r in records if r.get("ack") == int(sid)]
    if not streamed or not acks or acks[-1]["last"] != streamed[0]["last"]:
        failures.append("acknowledgements end at %r, the device sent up to %r" %
                        (acks[-1] if acks else None, streamed[0] if streamed else None))
    closes = [r for r in records if r.get("recv") == "211E" and r["body"].get("ChannelID") == sid]
    if not closes or closes[-1]["body"].get("Code") != "0":
        failures.append("no 211E with Code \"0\": %r" % closes)
    if not os.path.exists(sound_out) or md5(sound_out) != md5(sound):
        failures.append("the %d-byte sound file did not arrive whole" % sound_size)
    pushes = [l.split() for l in lines if l.startswith("sound ")]
    if not pushes or pushes[0][3] != "0":
        failures.append("NQ_PushSoundFile: %r" % pushes)
    elif ["sound-done", pushes[0][2], "0"] not in [l.split() for l in lines]:
        failures.append("no common answer (%s, 0) for the sound file: %r" % (pushes[0][2], lines))
    for secret in (peer.TOKEN, "devkey1234567890", "deviv12345678901"):  # the fake device's EncKey and EncLoad
        if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
            failures.append("the SDK's log shows a secret (%d characters)" % len(secret))
    return failures


def run_media(work):
    """The same source through the fake media server: login under the signalling cipher with the user's token,
    start, media packets with their first 32 bytes under the media cipher, stop."""
    video, audio = os.path.join(work, "src.h264"), os.path.join(work, "src.aac")
    port_file, log_path = os.path.join(work, "media-port"), os.path.join(work, "media.jsonl")
    server = subprocess.Popen([sys.executable, FAKE_MEDIA, "--host", "127.0.0.3", "--port-file", port_file,
                               "--key", SIG_KEY, "--iv", SIG_IV, "--video", video, "--audio", audio,
                               "--log", log_path, "--deadline", "40"])
    for _ in range(100):
        if os.path.exists(port_file):
            break
        time.sleep(0.1)
    port = open(port_file).read().strip()
    out_dir = os.path.join(work, "out-media")
    os.makedirs(out_dir, exist_ok=True)
    err_path = os.path.join(work, "sdk-media.log")
    with open(err_path, "wb") as err:
        probe = subprocess.Popen([PROBE, "--work", work, "--token", peer.TOKEN, "--device", "G_MM:DEV_MM_1",
                                  "--live", out_dir, "--live-seconds", "30",
                                  "--media", "127.0.0.3:%s:%s:%s" % (port, SIG_KEY, SIG_IV), "--seconds", "40"],
                                 stdout=subprocess.PIPE, stderr=err, text=True)
        lines = peer.probe_lines(probe, lambda line: line.startswith("media-live-end "), seconds=40)
    server.terminate()
    server.wait(timeout=10)
    failures = []
    if not any(l.startswith("media-live-end ") for l in lines):
        return ["no end of the media-server stream: %r" % lines]
    if open(os.path.join(out_dir, "media-DEV_MM_1.h264"), "rb").read() != open(video, "rb").read():
        failures.append("the media server's video frames are not the source")
    if open(os.path.join(out_dir, "media-DEV_MM_1.audio"), "rb").read() != open(audio, "rb").read():
        failures.append("the media server's audio is not the source")
    records = [json.loads(l) for l in open(log_path)]
    methods = [r.get("recv") for r in records if "recv" in r]
    logins = [r for r in records if r.get("recv") == "2218"]
    if methods[:2] != ["2218", "2224"] or "2226" not in methods or not logins or not logins[0]["token"]:
        failures.append("media server saw %r" % methods)
    if subprocess.run(["grep", "-qF", peer.TOKEN, err_path]).returncode != 1:
        failures.append("the SDK's log shows the user token")
    for secret in (SIG_KEY, "mediakey12345678"):
        if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
            failures.append("the SDK's log shows a cipher key")
    return failures


def main():
    work = tempfile.mkdtemp(prefix="orv-e2e-stream.")
    failures = []
    for size in [int(s) for s in os.environ.get("SOUND_SIZES", "2800,1048576").split(",")]:
        failures += ["sound %d: %s" % (size, f) for f in run(work, size)]
    failures += ["media server: %s" % f for f in run_media(work)]
    return peer.report(failures)


if __name__ == "__main__":
    sys.exit(main())
