"""Live recordings end to end: `mdtool record-live` feeds ffmpeg-made H.264 (160x120, key frame every 25) and
A-law into the play caches of a live stream faster than real time and records it with NQ_RecordLiveStream; the
files are judged by ffprobe and ffmpeg alone.

- 660 s: rec.mp4 600 +- 0.1 s and rec_1.mp4 60 +- 0.1 s, both clean, the record callback once for each, in order;
- a 1 s hole in the stamps after 10 s of 20: the audio track 1 s longer than the same recording without it;
- two streams of one device recorded together for 610 s: n.mp4, n@1.mp4, then n_1.mp4 and n@1_1.mp4.

Environment: MDTOOL."""

import os
import subprocess
import sys
import tempfile

MDTOOL = os.environ["MDTOOL"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + list(args), check=True)


def duration(path, select=None):
    args = ["ffprobe", "-v", "error"]
    args += ["-select_streams", select, "-show_entries", "stream=duration"] if select else \
        ["-show_entries", "format=duration"]
    out = subprocess.run(args + ["-of", "csv=p=0", path], capture_output=True, text=True).stdout.strip()
    return float(out) if out else -1.0


def noise(path):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                          capture_output=True, text=True).stderr


def record(work, tag, video, alaw, seconds, *extra):
    folder = os.path.join(work, tag)
    os.makedirs(os.path.join(folder, "sdk"))
    out = subprocess.run([MDTOOL, "record-live", "--work", os.path.join(folder, "sdk"), "--video", video, "--alaw",
                          alaw, "--seconds", str(seconds)] + list(extra), capture_output=True, text=True, timeout=300)
    names = [l.split(" ", 2)[2] for l in out.stdout.splitlines() if l.startswith("record ")]
    return out.returncode, names, folder


def run(work):
    failures = []
    video, alaw = os.path.join(work, "v.h264"), os.path.join(work, "a.alaw")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "10", "-c:v", "libx264", "-profile:v",
           "baseline", "-bf", "0", "-g", "25", "-f", "h264", video)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "10", "-c:a", "pcm_alaw", "-f", "alaw",
           alaw)

    base = os.path.join(work, "rec")
    code, names, _ = record(work, "long", video, alaw, 660, "--out", base + ".mp4")
    if code != 0 or names != [base + ".mp4", base + "_1.mp4"]:
        failures.append("660 s: exit %d, record callbacks %r" % (code, names))
    for name, want in ((base + ".mp4", 600.0), (base + "_1.mp4", 60.0)):
        got = duration(name)
        if abs(got - want) > 0.1:
            failures.append("%s: %.3f s, not %.1f +- 0.1" % (os.path.basename(name), got, want))
        if os.path.exists(name) and noise(name):
            failures.append("%s does not decode cleanly" % os.path.basename(name))

    lengths = []
    for tag, extra in (("plain", []), ("jump", ["--jump-at", "10"])):
        name = os.path.join(work, tag + ".mp4")
        code, names, _ = record(work, tag, video, alaw, 20, "--out", name, *extra)
        if code != 0 or names != [name] or noise(name):
            failures.append("%s: exit %d, callbacks %r, noise %r" % (tag, code, names, noise(name)[:200]))
        lengths.append(duration(name, "a:0"))
    if abs(lengths[1] - lengths[0] - 1.0) > 0.1:
        failures.append("audio %.3f s with the hole against %.3f s without" % (lengths[1], lengths[0]))

    n = os.path.join(work, "n")
    code, names, _ = record(work, "two", video, alaw, 610, "--out", n + ".mp4", "--streams", "2")
    want = [n + ".mp4", n + "@1.mp4", n + "_1.mp4", n + "@1_1.mp4"]
    if code != 0 or names != want or not all(os.path.exists(p) for p in want):
        failures.append("two streams: exit %d, callbacks %r" % (code, names))
    left = [f for f in os.listdir(work) if f.endswith(".tmp")]
    if left:
        failures.append(".tmp files left: %r" % left)
    return failures


def main():
    with tempfile.TemporaryDirectory() as work:
        failures = run(work)
    for f in failures:
        print("FAIL", f)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
