"""Live streams through the media API, end to end: nimbal-peer-probe --play opens each stream with
NQ_CreatLiveStreamEx (before the device is even reachable: the media task opens it once the local TCP slot is up) or
NQ_CreatMulMediaStream after NQ_SetMultiMediaAddrInf, pulls the frames with NQ_GetVideoFrame and NQ_GetAudioFrame,
decodes the video with Kesta_Ffmpeg_Video_DecodeFrame and writes each picture's MD5 (planes packed as framemd5 packs
them), and switches region data on (211C with Vod 9 at the device); NQ_StopStream ends it.

The source is ffmpeg-made (testsrc2 1280x720 at 25 fps, libx264 -bf 0 -g 25; AAC in ADTS). The MD5s must equal the
MD5 column of `ffmpeg -i source.h264 -f framemd5 -` frame for frame from the first, none missing or repeated; the
audio frames, concatenated, must be cmp-equal to the source; jq over the peers' logs must show a 211E with Code "0"
at the device and a 2226 at the media server. Then STREAMS (25) fake devices on 127.0.0.2 and up stream at once, each
judged the same way. The relay road (the SDK signed in at the fake cloud, whose relay answer names the fake relay,
which speaks as the device) is judged alike.

Environment: PROBE, FAKE_DEVICE, FAKE_MEDIA_SERVER; for the relay road FAKE_RELAY, FAKE_CLOUD, MAKE_CERTS, CERTS.
STREAMS sets the number of devices streaming at once (25; 0 leaves that run out)."""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "transport", "peer"))
sys.path.insert(0, os.path.join(HERE, "..", "transport", "stream"))
import e2e_peer_test as peer  # noqa: E402
import e2e_relay_test as relay_e2e  # noqa: E402
from e2e_stream_test import ffmpeg  # noqa: E402

PROBE = os.environ["PROBE"]
FAKE_DEVICE = os.environ["FAKE_DEVICE"]
FAKE_MEDIA = os.environ["FAKE_MEDIA_SERVER"]
SIG_KEY, SIG_IV = "sigkey0123456789", "sigiv01234567890"
# Device ids without "_": the media API reads "ID_N" as channel N of recorder ID.
DID, GID, MM_DID = "ORVLIVE000000001", "GLIVE", "ORVLIVEMM0000001"


def make_source(work):
    video, audio = os.path.join(work, "source.h264"), os.path.join(work, "source.aac")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "2", "-c:v", "libx264", "-bf", "0",
           "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264", video)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "2", "-c:a", "aac", "-f", "adts", audio)
    out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", video, "-f", "framemd5", "-"],
                         check=True, capture_output=True, text=True).stdout
    sums = [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]
    return video, audio, sums


def jq(filter_, path):
    return subprocess.run(["jq", "-r", "-s", filter_, path], check=True, capture_output=True, text=True).stdout.split()


def judge(name, out_dir, did, lines, sums, audio):
    failures = []
    ends = [l.split() for l in lines if l.startswith("play-end %s " % did)]
    if not ends:
        return ["%s: no end of the stream: %r" % (name, lines)], None
    _, _, play_id, pictures, _, stop = ends[0]
    if stop != "0":
        failures.append("%s: NQ_StopStream gave %s" % (name, stop))
    got = open(os.path.join(out_dir, did + ".md5")).read().split()
    if got != sums:
        first = next((i for i, (a, b) in enumerate(zip(got, sums)) if a != b), min(len(got), len(sums)))
        failures.append("%s: %d pictures against ffmpeg's %d, first difference at %d" %
                        (name, len(got), len(sums), first))
    if open(os.path.join(out_dir, did + ".audio"), "rb").read() != open(audio, "rb").read():
        failures.append("%s: the audio frames are not the source's ADTS frames" % name)
    if "playstatus %s 1 0" % play_id not in lines:
        failures.append("%s: no status 1 with code 0 for play id %s" % (name, play_id))
    return failures, play_id


def await_close(log_path, seconds=5.0):
    """The channel's close (211E) goes out on the SDK's own thread after NQ_StopStream returned, so the probe's
    play-end line can come first: the peer must stay up until it has read the close."""
    relay_e2e.wait_for(log_path, lambda r: r.get("recv") == "211E", timeout=seconds)


def run_slot(work, video, audio, sums):
    log_path = os.path.join(work, "device.jsonl")
    dev = None
    out_dir = os.path.join(work, "out-slot")
    os.makedirs(out_dir)
    with open(os.path.join(work, "sdk-slot.log"), "wb") as err:
        probe = subprocess.Popen([PROBE, "--work", work, "--token", peer.TOKEN, "--device",
                                  "%s:%s" % (GID, DID), "--play", out_dir, "--live-seconds", "40",
                                  "--seconds", "50"], stdout=subprocess.PIPE, stderr=err, text=True)
        # The stream is asked for before the device exists: it has to wait for its road.
        time.sleep(1.0)
        dev = subprocess.Popen([sys.executable, FAKE_DEVICE, "--host", "127.0.0.2", "--did", DID, "--gid",
                                GID, "--token", peer.TOKEN, "--log", log_path, "--deadline", "60",
                                "--stream-video", video, "--stream-audio", audio])
        lines = peer.probe_lines(probe, lambda line: line.startswith("play-end "), seconds=50)
    await_close(log_path)
    dev.terminate()
    dev.wait(timeout=10)
    failures, _ = judge("slot", out_dir, DID, lines, sums, audio)
    codes = jq('[.[] | select(.recv == "211E") | .body.Code] | .[]', log_path)
    if codes != ["0"]:
        failures.append("slot: 211E codes at the device: %r" % codes)
    # The region switch: 211C with Vod 9 and the flag, on the stream's channel.
    if "region %s 0" % DID not in lines:
        failures.append("slot: NQ_SetStreamReginModelOpenFlag did not give 0: %r" % [l for l in lines if "region" in l])
    rgn = jq('[.[] | select(.recv == "211C" and (.body.Vod | tostring) == "9") | .body.Param | tostring] | .[]',
             log_path)
    if rgn != ["1"]:
        failures.append("slot: 211C Vod 9 at the device: %r" % rgn)
    return failures


def run_media(work, video, audio, sums):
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
    os.makedirs(out_dir)
    with open(os.path.join(work, "sdk-media.log"), "wb") as err:
        probe = subprocess.Popen([PROBE, "--work", work, "--token", peer.TOKEN, "--device", "GMM:" + MM_DID,
                                  "--play", out_dir, "--play-media", "127.0.0.3:%s:%s:%s" % (port, SIG_KEY, SIG_IV),
                                  "--live-seconds", "30", "--seconds", "40"],
                                 stdout=subprocess.PIPE, stderr=err, text=True)
        lines = peer.probe_lines(probe, lambda line: line.startswith("play-end "), seconds=40)
    server.terminate()
    server.wait(timeout=10)
    failures, _ = judge("media server", out_dir, MM_DID, lines, sums, audio)
    if "2226" not in jq('.[] | select(.recv) | .recv', log_path):
        failures.append("media server: no 2226 after the stop")
    return failures


def run_relay(work, video, audio, sums):
    """Over the relay: the SDK signed in at the fake cloud, whose relay answer names the fake relay, which speaks as
    the device and streams once the live request arrives."""
    if not os.environ.get("FAKE_RELAY"):
        return []
    did = "ORVLIVERELAY0001"
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)
    tmp = os.path.join(work, "relay")
    os.makedirs(tmp)
    relay_log = os.path.join(tmp, "relay.jsonl")
    relay = subprocess.Popen([sys.executable, os.environ["FAKE_RELAY"], "--host", "127.0.0.3", "--did", did,
                              "--token", relay_e2e.TOKEN, "--conn-token", relay_e2e.CONN_TOKEN,
                              "--enc-key", relay_e2e.RELAY_KEY, "--enc-load", relay_e2e.RELAY_LOAD, "--log", relay_log,
                              "--deadline", "50", "--stream-video", video, "--stream-audio", audio])
    cloud = relay_e2e.Cloud(tmp)
    probe = None
    out_dir = os.path.join(tmp, "out")
    os.makedirs(out_dir)
    try:
        listening = relay_e2e.wait_for(relay_log, lambda r: "listening" in r)
        if listening is None:
            return ["relay: the fake relay did not come up"]
        media = {"Domain": "", "IPv4": "127.0.0.3", "IPv6": "", "Port": listening["listening"],
                 "ConnToken": relay_e2e.CONN_TOKEN, "EncType": 0x31, "EncKey": relay_e2e.RELAY_KEY,
                 "EncLoad": relay_e2e.RELAY_LOAD}
        cloud.command(script={"method": "2012", "code": 0, "count": 0,
                              "body": {"UserToken": relay_e2e.TOKEN, "DID": did, "MediaInfo": media}})
        folder = os.path.join(tmp, "probe")
        os.makedirs(folder)
        with open(os.path.join(tmp, "sdk.log"), "wb") as err:
            probe = subprocess.Popen(
                [PROBE, "--work", folder, "--sign", "localhost:%d" % cloud.info["https_port"],
                 "--ca", os.path.join(os.environ["CERTS"], "ca.pem"), "--token", relay_e2e.TOKEN,
                 "--device", "GRELAY:" + did, "--play", out_dir, "--live-seconds", "30", "--seconds", "45"],
                stdout=subprocess.PIPE, stderr=err, text=True)
            lines = peer.probe_lines(probe, lambda line: line.startswith("play-end "), seconds=45)
        await_close(relay_log)
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        cloud.close()
        relay.terminate()
        relay.wait(timeout=10)
    failures, _ = judge("relay", out_dir, did, lines, sums, audio)
    codes = jq('[.[] | select(.recv == "211E") | .body.Code] | .[]', relay_log)
    if codes != ["0"]:
        failures.append("relay: 211E codes at the relay: %r" % codes)
    return failures


def run_many(work, video, audio, sums, count):
    """count devices at once, on 127.0.0.2 and up, each with its own stream."""
    dids = ["ORVLIVEN%08d" % i for i in range(count)]
    out_dir = os.path.join(work, "out-many")
    os.makedirs(out_dir)
    args = [PROBE, "--work", work, "--token", peer.TOKEN, "--play", out_dir, "--live-seconds", "60", "--seconds", "80"]
    for did in dids:
        args += ["--device", "%s:%s" % (GID, did)]
    devs = []
    with open(os.path.join(work, "sdk-many.log"), "wb") as err:
        probe = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, text=True)
        for i, did in enumerate(dids):
            devs.append(subprocess.Popen([sys.executable, FAKE_DEVICE, "--host", "127.0.0.%d" % (2 + i), "--did", did,
                                          "--gid", GID, "--token", peer.TOKEN, "--log",
                                          os.path.join(work, "device-%s.jsonl" % did), "--deadline", "90",
                                          "--stream-video", video, "--stream-audio", audio]))
        ended = set()

        def done(line):
            if line.startswith("play-end "):
                ended.add(line.split()[1])
            return len(ended) == count
        lines = peer.probe_lines(probe, done, seconds=80)
    for did in dids:
        await_close(os.path.join(work, "device-%s.jsonl" % did))
    for d in devs:
        d.terminate()
    for d in devs:
        d.wait(timeout=10)
    failures = []
    for did in dids:
        f, _ = judge(did, out_dir, did, lines, sums, audio)
        failures += f
        codes = jq('[.[] | select(.recv == "211E") | .body.Code] | .[]', os.path.join(work, "device-%s.jsonl" % did))
        if codes != ["0"]:
            failures.append("%s: 211E codes at the device: %r" % (did, codes))
    return failures


def main():
    work = tempfile.mkdtemp(prefix="orv-e2e-live.")
    video, audio, sums = make_source(work)
    if len(sums) != 50:
        return peer.report(["ffmpeg made %d frames" % len(sums)])
    failures = run_slot(work, video, audio, sums)
    failures += run_media(work, video, audio, sums)
    failures += run_relay(work, video, audio, sums)
    count = int(os.environ.get("STREAMS", "25"))
    if count > 0:
        failures += ["%d streams: %s" % (count, f) for f in run_many(work, video, audio, sums, count)]
    return peer.report(failures)


if __name__ == "__main__":
    sys.exit(main())
