#!/usr/bin/env python3
"""Makes the cloud test objects from their formats alone.

  make_slices.py slice OUT_DIR SECONDS [SP_MS [PATTERN]]
      An ffmpeg-made H.264 stream (25 fps, -bf 0 -g 125: a key frame every 5 s, 320x240; the lavfi PATTERN, testsrc
      when not given) with 8 kHz A-law audio,
      packed as a slice object of private packets ('$', type, big-endian length L <= 1500, flags, camera; stream
      information (type 6) first). Writes OUT_DIR/object (the slice object), OUT_DIR/des.json (the Description with
      ms, sp, ep, at, ch, dp, smp, CamDes and the key-frame index [{p, t}]) and OUT_DIR/source.h264.
  make_slices.py bulk OUT_DIR MEGABYTES
      About MEGABYTES MB of 40 KB video frames of random bytes in the same packets, with their Description
      (OUT_DIR/object, OUT_DIR/des.json), for benchmarks.
  make_slices.py ps OUT_FILE SIZE SECONDS [broken]
      A PS-like file of SIZE bytes whose last 4104 bytes are a cloud index ("idex") with one entry per second
      (position, 90 kHz time stamp), big-endian; "broken" spoils the index's magic.
"""
import json
import os
import struct
import subprocess
import sys

MAX_L = 1500
FPS = 25


def nal_units(data):
    """(nal type, bytes with their start code) of an Annex-B stream."""
    i, starts = 0, []
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        s = j - 1 if j > 0 and data[j - 1] == 0 else j
        starts.append((s, j + 3))
        i = j + 3
    out = []
    for k, (s, body) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else len(data)
        out.append((data[body] & 0x1F, data[s:end]))
    return out


def access_units(data):
    units, cur, key = [], b"", False
    for t, nal in nal_units(data):
        cur += nal
        key = key or t == 5
        if t in (1, 5):
            units.append((cur, key))
            cur, key = b"", False
    return units


def packets(ptype, cam, frame, ts, frame_type):
    out, off, first = [], 0, True
    while first or off < len(frame):
        room = MAX_L + 4 - (16 if first else 8)
        piece = frame[off:off + room]
        off += len(piece)
        flags = (8 if first else 0) | (4 if off >= len(frame) else 0) | (frame_type << 4)
        head = struct.pack(">cBHBB2x", b"$", ptype, len(piece) + (12 if first else 4), flags, cam)
        if first:
            head += struct.pack(">II", len(frame), ts)
        out.append(head + piece)
        first = False
    return out


def make_slice(out_dir, seconds, sp, pattern="testsrc"):
    os.makedirs(out_dir, exist_ok=True)
    h264 = os.path.join(out_dir, "source.h264")
    alaw = os.path.join(out_dir, "source.alaw")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "%s=size=320x240:rate=%d" % (pattern, FPS),
                    "-t", str(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline",
                    "-bf", "0", "-g", "125", "-keyint_min", "125", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
                    "-f", "h264", h264], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
                    "-t", str(seconds), "-c:a", "pcm_alaw", "-f", "alaw", alaw], check=True)
    video = access_units(open(h264, "rb").read())
    audio = open(alaw, "rb").read()
    info = json.dumps({"VideoParam": {"CamId": 0, "EncType": 2, "FrameRate": FPS, "Width": 320, "Height": 240,
                                      "Interval": 125},
                       "AudioParam": {"EncType": 1, "SampleRate": 8000, "Channel": 1, "Depth": 16}}).encode()
    obj = struct.pack(">cBHBB2x", b"$", 6, len(info) + 4, 0, 0) + info
    index = []
    events = [(i * 1000 // FPS + sp, 0, i) for i in range(len(video))]
    events += [(k * 40 + sp, 1, k) for k in range(len(audio) // 320)]
    events.sort()
    for ts, kind, i in events:
        if kind == 0:
            frame, key = video[i]
            if key:
                index.append({"p": len(obj), "t": ts})
            for p in packets(1, 0, frame, ts, 1 if key else 0):
                obj += p
        else:
            for p in packets(2, 0, audio[i * 320:(i + 1) * 320], ts, 0):
                obj += p
    open(os.path.join(out_dir, "object"), "wb").write(obj)
    des = {"ss": 0, "ms": len(obj), "sp": sp, "ep": sp + seconds * 1000, "at": 1, "ch": 1, "dp": 16, "smp": 8000,
           "CamDes": [{"camid": 0, "vt": 2, "w": 320, "h": 240, "f": FPS, "i": 125}], "index": index}
    json.dump(des, open(os.path.join(out_dir, "des.json"), "w"))
    print(json.dumps({"ms": len(obj), "frames": len(video), "keys": len(index)}))


def make_bulk(out_dir, megabytes):
    """A slice object of about MEGABYTES MB of video frames (random bytes, 40 KB each, 25 fps, a key frame every
    5 s) in the private packet format, and its Description: for measuring how fast a session reads, not what it
    shows."""
    os.makedirs(out_dir, exist_ok=True)
    info = json.dumps({"VideoParam": {"CamId": 0, "EncType": 2, "FrameRate": FPS, "Width": 1920, "Height": 1080,
                                      "Interval": 125}}).encode()
    parts = [struct.pack(">cBHBB2x", b"$", 6, len(info) + 4, 0, 0) + info]
    size, index, i = len(parts[0]), [], 0
    payload = os.urandom(40000)
    while size < megabytes * 1000 * 1000:
        key = i % 125 == 0
        ts = i * 1000 // FPS
        if key:
            index.append({"p": size, "t": ts})
        for p in packets(1, 0, payload, ts, 1 if key else 0):
            parts.append(p)
            size += len(p)
        i += 1
    open(os.path.join(out_dir, "object"), "wb").write(b"".join(parts))
    seconds = (i + FPS - 1) // FPS
    des = {"ss": 0, "ms": size, "sp": 0, "ep": seconds * 1000, "at": 0, "ch": 0, "dp": 0, "smp": 0,
           "CamDes": [{"camid": 0, "vt": 2, "w": 1920, "h": 1080, "f": FPS, "i": 125}], "index": index}
    json.dump(des, open(os.path.join(out_dir, "des.json"), "w"))
    print(json.dumps({"ms": size, "frames": i, "keys": len(index), "seconds": seconds}))


def make_ps(path, size, seconds, broken):
    n = min(seconds, 511)
    block = struct.pack(">4sHH4sI", b"\x00\x00\x01\xbe", 0x1002, 1, b"idex" if not broken else b"xedi", n)
    body = size - 4104
    for k in range(n):
        block += struct.pack(">II", body * k // n, k * 1000 * 90)
    block += b"\0" * (4104 - len(block))
    data = bytearray(os.urandom(body)) + block
    open(path, "wb").write(data)


if __name__ == "__main__":
    if sys.argv[1] == "slice":
        make_slice(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 0, *sys.argv[5:6])
    elif sys.argv[1] == "bulk":
        make_bulk(sys.argv[2], int(sys.argv[3]))
    else:
        make_ps(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), len(sys.argv) > 5)
