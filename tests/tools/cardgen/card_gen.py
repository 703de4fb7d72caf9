#!/usr/bin/env python3
"""Writes a camera memory card as the record store reads it, with the damaged variants tests need.

Layout under --out (the card root):
  <ch>/date.txt                 "0001000100010001" + 16-byte entries {'$', 1, 0, 0, day padded to 12}
  <ch>/<day>/filedes.txt        "0001000100010001" + 24- or 32-byte entries (little-endian)
  <ch>/<day>/<n>.data           description packets 0x60/0x66, video 0x32 and audio 0x40 packets, index block 0x48,
                                trailer 0x54 (big-endian)
  <ch>/<day>/<n>.ps             with --ps n: the same frames in the devices' private MPEG-PS (ps_gen.py)
The frames come from ffmpeg (H.264 or H.265 with -bf 0, A-law or ADTS AAC). What was written is recorded in
--ref (default <out>.ref): manifest.txt and, per file, <n>.video / <n>.audio with the frames' bytes concatenated.

manifest.txt lines:
  file <n> <first stamp> <last stamp> <start> <end> <video packets> <audio packets> <has trailer> <on disk>
  index <n> <stamp> <offset>
  frame <n> <v|a> <stamp> <type> <length> <offset in n.video/n.audio> <readable: 1, or 0 when a sequence gap
        drops it>
"""
import argparse
import calendar
import os
import struct
import subprocess
import sys

HEAD = b"0001000100010001"
MAX_BODY = 1496
VIDEO, AUDIO, VDES, ADES, INDEX, TRAILER = 0x32, 0x40, 0x60, 0x66, 0x48, 0x54
FIRST, LAST = 0x08, 0x04
FPS = 25


def encode_sources(src, seconds, codec, audio, noise=False, size="320x240", bitrate=None, gop=FPS):
    """Elementary streams made once per (codec, audio, length, noise) in the folder src. Noise makes frames of about
    33 KB, so a few seconds fill a play cache."""
    os.makedirs(src, exist_ok=True)
    v = os.path.join(src, "v1_%s_%d%s_%s_%s%s.%s" % (codec, seconds, "_noise" if noise else "", size, bitrate or "q",
                                                      "" if gop == FPS else "_g%d" % gop, codec))
    a = os.path.join(src, "a_%s_%d.%s" % (audio, seconds, "alaw" if audio == "alaw" else "aac"))
    common = ["ffmpeg", "-v", "error", "-y"]
    # Tests running side by side may make the same source at once: each writes its own part file, and the rename
    # puts a whole file in place whichever finishes first.
    part = ".%d.part" % os.getpid()
    if not os.path.exists(v):
        enc = (["-c:v", "libx264", "-bf", "0", "-g", str(gop), "-x264-params", "sliced-threads=0:keyint=%d:min-keyint=%d:scenecut=0" % (gop, gop)]
               if codec == "h264" else
               ["-c:v", "libx265", "-x265-params", "bframes=0:keyint=%d:min-keyint=%d:scenecut=0:log-level=error%s"
                % (gop, gop, ":qp=20" if noise else "")])
        if noise and codec == "h264":
            enc += ["-qp", "20"]
        if bitrate:
            enc += ["-b:v", bitrate, "-maxrate", bitrate, "-bufsize", bitrate, "-preset", "ultrafast"]
        picture = "testsrc2=size=%s:rate=%d" % (size, FPS) if size != "320x240" else "testsrc=size=320x240:rate=%d" % FPS
        picture += ",noise=alls=40:allf=t" if noise else ""
        subprocess.check_call(common + ["-f", "lavfi", "-i", picture, "-t",
                                        str(seconds), "-pix_fmt", "yuv420p"] + enc + ["-f", "h264" if codec == "h264" else "hevc", v + part])
        os.replace(v + part, v)
    if not os.path.exists(a):
        enc = (["-c:a", "pcm_alaw", "-f", "alaw"] if audio == "alaw" else ["-c:a", "aac", "-b:a", "32k", "-f", "adts"])
        subprocess.check_call(common + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t",
                                        str(seconds), "-ac", "1"] + enc + [a + part])
        os.replace(a + part, a)
    return open(v, "rb").read(), open(a, "rb").read()


def nal_units(data):
    """(start offset including start code, payload offset) of each Annex-B NAL unit."""
    out, i, n = [], 0, len(data)
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        start = j - 1 if j > 0 and data[j - 1] == 0 else j
        out.append((start, j + 3))
        i = j + 3
    return out


def access_units(data, codec):
    """[(bytes, key)] in decoding order: parameter sets and SEI go with the picture that follows them."""
    units = nal_units(data)
    frames, cur, key, cur_has_vcl = [], b"", False, False
    for k, (start, pay) in enumerate(units):
        end = units[k + 1][0] if k + 1 < len(units) else len(data)
        nal = data[start:end]
        if codec == "h264":
            t = data[pay] & 0x1F
            vcl, irap = t in (1, 5), t == 5
            first = vcl and (data[pay + 1] & 0x80) != 0
        else:
            t = (data[pay] >> 1) & 0x3F
            vcl, irap = t < 32, 16 <= t <= 23
            first = vcl and (data[pay + 2] & 0x80) != 0
        if (first or not vcl) and cur and cur_has_vcl:
            frames.append((cur, key))
            cur, key = b"", False
        if cur == b"":
            cur_has_vcl = False
        cur += nal
        cur_has_vcl = cur_has_vcl or vcl
        key = key or irap
    if cur:
        frames.append((cur, key))
    return frames


def audio_frames(data, audio):
    if audio == "alaw":
        return [data[i:i + 320] for i in range(0, len(data) - 319, 320)], 40.0
    out, i = [], 0
    while i + 7 <= len(data) and data[i] == 0xFF:
        ln = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        if ln < 7:
            break
        out.append(data[i:i + ln])
        i += ln
    return out, 1024 * 1000.0 / 8000


def packets(kind, data, stamp, ftype, seq):
    """The packets of one frame; seq is the next sequence number (a list, updated)."""
    out, pos, first = [], 0, True
    while first or pos < len(data):
        room = MAX_BODY - (12 if first else 4)
        part = data[pos:pos + room]
        pos += len(part)
        flags = (ftype << 4) | (FIRST if first else 0) | (LAST if pos >= len(data) else 0)
        body = struct.pack(">BBH", flags, 0, seq[0] & 0xFFFF)
        if first:
            body += struct.pack(">II", len(data), stamp & 0xFFFFFFFF)
        body += part
        out.append(struct.pack(">BBH", 0x24, kind, len(body)) + body)
        seq[0] += 1
        first = False
    return out


def des_packets(codec, audio, enctype, size):
    w, h = (int(x) for x in size.split("x"))
    v = ("enctype=%u;width=%u;height=%u;lenstype=1;smart=0;r=100;cx1=10;cy1=20;cx2=30;cy2=40;angle=1.500000;"
         "fx=0.5;fy=0.25;a=1.0;b=2.0;scale=3.0" % (enctype, w, h)).encode()
    a = ("type=%u;sample=8000;channel=1;depth=16" % (2 if audio == "alaw" else 8)).encode()
    return [struct.pack(">BBH", 0x24, VDES, len(v)) + v, struct.pack(">BBH", 0x24, ADES, len(a)) + a]


def write_file(path, vframes, aframes, opts, gap_frame):
    """Writes one .data file; returns (index, packet counts, frame records, trailer written)."""
    out = bytearray()
    for p in des_packets(opts.codec, opts.audio, opts.enctype, opts.size):
        out += p
    index, frames, vseq, aseq = [], [], [0 if opts.seq_start is None else opts.seq_start], [0]
    nv = na = 0
    events = [(s, 0, i) for i, (s, _, _) in enumerate(vframes)] + [(s, 1, i) for i, (s, _) in enumerate(aframes)]
    events.sort()
    dropping = False
    for stamp, is_audio, i in events:
        if is_audio:
            data = aframes[i][1]
            for p in packets(AUDIO, data, stamp, 0, aseq):
                out += p
                na += 1
            frames.append(("a", stamp, 0, data, 1))
            continue
        _, data, key = vframes[i]
        ftype = 1 if key else 2
        if key:
            dropping = False
            if len(index) < 2000:
                index.append((stamp, len(out)))
        pk = packets(VIDEO, data, stamp, ftype, vseq)
        if i == gap_frame:
            # One packet goes missing: this frame and the ones after it, up to the next key frame, can't be read.
            pk = pk[:1] + pk[2:] if len(pk) > 1 else pk[1:]
            dropping = True
        for p in pk:
            out += p
            nv += 1
        frames.append(("v", stamp, ftype, data, 0 if dropping else 1))
    trailer = not opts.no_trailer
    if trailer:
        at = len(out)
        body = b"".join(struct.pack(">II", s, o) for s, o in index)
        out += struct.pack(">BBH", 0x24, INDEX, len(body)) + body
        out += struct.pack(">BBHIII", 0x24, TRAILER, 12, at, nv, na)
    else:
        out += b"\x24\x32\x05"  # a packet header cut short, as a file not closed ends
    with open(path, "wb") as f:
        f.write(out)
    return index, nv, na, frames, trailer


def write_ps(path, vframes, aframes, opts):
    """Writes one .ps file of the same frames through ps_gen's private layout; returns what write_file returns."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import ps_gen
    w, h = (int(x) for x in opts.size.split("x"))
    base = vframes[0][0]
    a = argparse.Namespace(codec=opts.codec, acodec=opts.audio, fps=FPS, base=base, width=w, height=h, index="full",
                           enctype=opts.enctype, rate=8000)
    data, rec = ps_gen.write_private(a, [(d, key) for _, d, key in vframes], [(d, s - base) for s, d in aframes])
    with open(path, "wb") as f:
        f.write(data)
    frames = [("a", s, 0, d, 1) for s, d in aframes] + [("v", s, 1 if key else 2, d, 1) for s, d, key in vframes]
    frames.sort(key=lambda x: (x[1], 0 if x[0] == "v" else 1))
    return [(t, p) for p, t in rec["index"]], len(vframes), len(aframes), frames, True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--ref")
    ap.add_argument("--src", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "cardgen-src"))
    ap.add_argument("--codec", choices=["h264", "h265"], default="h264")
    ap.add_argument("--audio", choices=["alaw", "aac"], default="alaw")
    ap.add_argument("--enctype", type=int)
    ap.add_argument("--channel", type=int, default=0)
    ap.add_argument("--day", default="2026-12-01")
    ap.add_argument("--start", default="10:00:00", help="local time of the first file's start (TZ of the caller)")
    ap.add_argument("--files", type=int, default=2)
    ap.add_argument("--seconds", type=int, default=10, help="length of each file")
    ap.add_argument("--first-stamp", type=int, default=1000)
    ap.add_argument("--noise", action="store_true", help="noisy pictures: large frames")
    ap.add_argument("--size", default="320x240", help="picture size (other than 320x240: ffmpeg's testsrc2)")
    ap.add_argument("--bitrate", help="video bit rate, e.g. 4M (x264/x265 ultrafast)")
    ap.add_argument("--gap-ms", type=int, default=40, help="first stamp of a file after the last of the one before")
    ap.add_argument("--entry-size", type=int, choices=[24, 32], default=24)
    ap.add_argument("--no-trailer", action="store_true", help="the last file was not closed: no index, no trailer, "
                    "no last stamp or end time in its entry")
    ap.add_argument("--seq-gap", type=int, help="frame number (in the first file) losing its second packet")
    ap.add_argument("--seq-start", type=int, help="first video sequence number (wraps at 65536)")
    ap.add_argument("--missing", type=int, action="append", default=[], help="file number listed but not on disk")
    ap.add_argument("--unlisted", type=int, action="append", default=[], help="file number with state 0")
    ap.add_argument("--key-stamps", help="instead of the source: key frames only, at these stamps (ms)")
    ap.add_argument("--gop", type=int, default=FPS, help="frames from one key frame to the next")
    ap.add_argument("--ps", type=int, action="append", default=[], help="file number written as .ps")
    ap.add_argument("--date-days", help="days of date.txt (default: the day); 'bad' entries may be added here")
    args = ap.parse_args()
    if args.enctype is None:
        args.enctype = 2 if args.codec == "h264" else 4
    ref = args.ref or args.out.rstrip("/") + ".ref"
    day_dir = os.path.join(args.out, str(args.channel), args.day)
    os.makedirs(day_dir, exist_ok=True)
    os.makedirs(ref, exist_ok=True)

    vdata, adata = encode_sources(args.src, max(1, args.files * args.seconds), args.codec, args.audio,
                                  args.noise, args.size, args.bitrate, args.gop)
    aus = access_units(vdata, args.codec)
    afr, adur = audio_frames(adata, args.audio)
    y, mo, d = (int(x) for x in args.day.split("-"))
    hh, mm, ss = (int(x) for x in args.start.split(":"))
    import time
    base = int(time.mktime((y, mo, d, hh, mm, ss, 0, 0, -1)))

    manifest, entries = [], []
    stamp0 = args.first_stamp
    per = args.seconds * FPS
    for k in range(args.files):
        no = k + 1
        if args.key_stamps:
            keys = [f for f in aus if f[1]]
            vfr = [(int(s), keys[i % len(keys)][0], True) for i, s in enumerate(args.key_stamps.split(","))]
            afk = []
        else:
            vfr = [(stamp0 + i * 1000 // FPS, aus[k * per + i][0], aus[k * per + i][1])
                   for i in range(per) if k * per + i < len(aus)]
            n_a = int(args.seconds * 1000 / adur)
            afk = [(stamp0 + int(i * adur), afr[k * n_a + i]) for i in range(n_a) if k * n_a + i < len(afr)]
        last_file = k == args.files - 1
        opts = argparse.Namespace(**vars(args))
        opts.no_trailer = args.no_trailer and last_file
        path = os.path.join(day_dir, "%d.%s" % (no, "ps" if no in args.ps else "data"))
        if no in args.ps:
            index, nv, na, frames, trailer = write_ps(path, vfr, afk, opts)
        else:
            index, nv, na, frames, trailer = write_file(path, vfr, afk, opts, args.seq_gap if k == 0 else None)
        first = index[0][0] if index else vfr[0][0]
        last = index[-1][0] if index else vfr[-1][0]
        start = base + (vfr[0][0] - args.first_stamp) // 1000
        end = start + args.seconds
        if opts.no_trailer:
            last, end = 0, 0
        on_disk = no not in args.missing
        if not on_disk:
            os.remove(path)
        entries.append((1 if no not in args.unlisted else 0, no, first, last, start, end))
        manifest.append("file %d %d %d %d %d %d %d %d %d" % (no, first, last, start, end, nv, na, int(trailer),
                                                             int(on_disk)))
        manifest += ["index %d %d %d" % (no, s, o) for s, o in index]
        with open(os.path.join(ref, "%d.video" % no), "wb") as fv, open(os.path.join(ref, "%d.audio" % no), "wb") as fa:
            for kind, s, ft, data, ok in frames:
                f = fv if kind == "v" else fa
                manifest.append("frame %d %s %d %d %d %d %d" % (no, kind, s, ft, len(data), f.tell(), ok))
                f.write(data)
        stamp0 = vfr[-1][0] + args.gap_ms

    with open(os.path.join(day_dir, "filedes.txt"), "wb") as f:
        f.write(HEAD)
        for state, no, first, last, start, end in entries:
            if args.entry_size == 24:
                f.write(struct.pack("<BBHIIIII", 0x24, state, 0, no, first, last, start, end))
            else:
                # The 32-byte form keeps the end time at 24; 20 and 28 are not read (filled so a reader of the
                # wrong offset shows it).
                f.write(struct.pack("<BBHIIIIIII", 0x24, state, 0, no, first, last, start, 0x7777, end, 0x5555))
    days = args.date_days.split(",") if args.date_days else [args.day]
    with open(os.path.join(args.out, str(args.channel), "date.txt"), "wb") as f:
        f.write(HEAD)
        for dd in days:
            f.write(struct.pack("<BBH", 0x24, 1, 0) + dd.encode()[:12].ljust(12, b"\0"))
    with open(os.path.join(ref, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
