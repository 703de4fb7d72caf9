"""Memory-card conversion end to end: `mdtool tf-convert` over a card the card generator writes (file 1 a record
data file, file 2 the devices' MPEG-PS, file 3 listed but not on disk), judged by ffprobe and ffmpeg against the
generator's own frames.

- by day: 20261201_100000.mp4 and 20261201_100010.mp4, each clean with the source's picture hashes, the file
  results 0, the missing file skipped, the end reported as (3, 3);
- by time 10:00:05 to 10:00:15: only the file starting inside the range.

Environment: MDTOOL, CARD_GEN, CARDGEN_SRC."""

import os
import subprocess
import sys
import tempfile

MDTOOL = os.environ["MDTOOL"]


def hashes(*args):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error"] + list(args) + ["-map", "0:v", "-f", "framemd5", "-"],
                         capture_output=True, text=True).stdout
    return [l.rsplit(",", 1)[1].strip() for l in out.splitlines() if l and not l.startswith("#")]


def noise(path):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                          capture_output=True, text=True).stderr


def convert(work, tag, *args):
    out_dir = os.path.join(work, tag)
    os.makedirs(os.path.join(out_dir, "sdk"))
    run = subprocess.run([MDTOOL, "tf-convert", "--work", os.path.join(out_dir, "sdk"), "--out", out_dir] +
                         list(args), capture_output=True, text=True, timeout=240)
    lines = run.stdout.splitlines()
    files = [l.split(" ")[2:] for l in lines if l.startswith("file ")]
    progress = [l for l in lines if l.startswith("progress ")]
    return run.returncode, files, progress, out_dir


def run(work):
    failures = []
    card, ref = os.path.join(work, "card"), os.path.join(work, "card.ref")
    subprocess.run([sys.executable, os.environ["CARD_GEN"], "--out", card, "--ref", ref, "--src",
                    os.environ["CARDGEN_SRC"], "--files", "3", "--ps", "2", "--missing", "3"], check=True)
    cases = [("day", ["--day", "2026-12-01"], [1, 2], "progress 1 3 3"),
             ("time", ["--from", "2026-12-01 10:00:05", "--to", "2026-12-01 10:00:15"], [2], "progress 1 1 1")]
    for tag, args, want, end in cases:
        code, files, progress, out_dir = convert(work, tag, "--card", card, "--cam", "0", *args)
        names = [os.path.join(out_dir, "20261201_1000%02d.mp4" % ((n - 1) * 10)) for n in want]
        if code != 0 or files != [[p, "0"] for p in names]:
            failures.append("%s: exit %d, file results %r" % (tag, code, files))
            continue
        if not progress or progress[-1] != end:
            failures.append("%s: progress %r does not end with %r" % (tag, progress, end))
        for n, path in zip(want, names):
            if noise(path):
                failures.append("%s: %s not clean" % (tag, path))
            src = hashes("-f", "h264", "-i", os.path.join(ref, "%d.video" % n))
            if len(src) != 250 or hashes("-i", path) != src:
                failures.append("%s: %s has not the frames of file %d" % (tag, path, n))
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
