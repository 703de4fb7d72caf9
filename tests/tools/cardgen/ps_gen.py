#!/usr/bin/env python3
"""Writes MPEG-PS test files from elementary streams (ffmpeg-made H.264 or H.265 without B-frames, A-law or ADTS
AAC), written from the file layouts alone, never with the SDK's code:

  private   the devices' memory-card layout: a 4-byte file header, a descriptor packet (00 00 01 BE) with the
            "VIDEO:" and "AUDIO:" texts, a 20-byte frame header (00 00 01 BA, 10 pack bytes, frame type << 4, a byte,
            the frame length) in front of every frame, PES E0/C0 whose 13 header bytes carry a PTS and, at bytes 8
            to 11, the frame's time stamp (ms), frames above 60000 bytes split over several PES (every PES but the
            last of a frame then carries more than 60000 bytes), and the trailing index of 2584 bytes:
            00 00 01 BE, length, 1, then 320 entries {frame header position, time stamp} (zeros after the last),
            and 16 bytes of no meaning.
  standard  a plain program stream: a pack header before every frame, a system header and a stream map (stream
            type 0x1B or 0x24 for stream E0) before every key frame, PES E0 with a PTS; optionally a descriptor
            "VIDEO:W=..;H=..;EncType=..;" at the start and a cloud index packet ("idex") after a given time.

Every run writes a JSON record of what it wrote (frames with their positions, time stamps, lengths and PES sizes,
the index entries, the descriptions), the judge of the tests.

  ps_gen.py private  --video ES --codec h264|h265 [--audio FILE --acodec alaw|aac] [--fps N] [--base MS]
                     [--index full|none|past] [--enctype N] -o OUT --record JSON
  ps_gen.py standard --video ES --codec h264|h265 [--fps N] [--base MS] [--des-enctype N] [--idex-at MS]
                     [--no-map] -o OUT --record JSON
"""

import argparse
import json
import struct
import sys

INDEX_SIZE = 2584
INDEX_ENTRIES = 320
LARGE_PES = 60000
PES_PIECE = 65000
ACODEC = {"alaw": 2, "aac": 8}
ENCTYPE = {"h264": 2, "h265": 4}


def nal_starts(es):
    """(start of the start code, first byte of the NAL) for every NAL unit of an Annex-B stream."""
    out = []
    i = es.find(b"\x00\x00\x01")
    while i >= 0:
        start = i - 1 if i > 0 and es[i - 1] == 0 else i
        out.append((start, i + 3))
        i = es.find(b"\x00\x00\x01", i + 3)
    return out


def access_units(es, codec):
    """[(bytes, key)] whose concatenation is the stream: a unit begins at the first slice of a picture, or at the
    parameter sets, SEI or delimiter in front of it."""
    units = []
    begin, have_vcl, key = 0, False, False
    for start, head in nal_starts(es):
        if head + 2 >= len(es):
            break
        if codec == "h265":
            t = (es[head] >> 1) & 0x3F
            vcl, first, irap = t < 32, (es[head + 2] & 0x80) != 0, 16 <= t <= 23
        else:
            t = es[head] & 0x1F
            vcl, first, irap = 1 <= t <= 5, (es[head + 1] & 0x80) != 0, t == 5
        if (vcl and first and have_vcl) or (not vcl and have_vcl):
            if start > begin:
                units.append((es[begin:start], key))
            begin, have_vcl, key = start, False, False
        if vcl:
            have_vcl = True
            key = key or irap
    units.append((es[begin:], key))
    return [u for u in units if u[0]]


def audio_frames(data, acodec, rate):
    """[(bytes, time in ms from the start)]: A-law in 320-byte frames (40 ms at 8000 Hz), AAC by its ADTS headers."""
    out = []
    if acodec == "alaw":
        for k in range(0, len(data) - len(data) % 320, 320):
            out.append((data[k:k + 320], k * 1000 // rate))
        return out
    pos, n = 0, 0
    while pos + 7 <= len(data):
        if data[pos] != 0xFF or (data[pos + 1] & 0xF0) != 0xF0:
            raise SystemExit("ps_gen: not an ADTS stream at %d" % pos)
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        out.append((data[pos:pos + length], n * 1024 * 1000 // rate))
        pos += length
        n += 1
    return out


def adts_rate(data):
    rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]
    return rates[(data[2] >> 2) & 0xF]


def pts_bytes(pts, marker=0x2):
    pts &= (1 << 33) - 1
    return bytes([(marker << 4) | (((pts >> 30) & 7) << 1) | 1,
                  (pts >> 22) & 0xFF, (((pts >> 15) & 0x7F) << 1) | 1,
                  (pts >> 7) & 0xFF, ((pts & 0x7F) << 1) | 1])


def pack_header(scr, stuffing):
    """An MPEG-2 pack header (14 bytes), its stuffing count in the low three bits of byte 13."""
    scr &= (1 << 33) - 1
    b = bytes([0x44 | (((scr >> 30) & 7) << 3) | ((scr >> 28) & 3),
               (scr >> 20) & 0xFF,
               (((scr >> 15) & 0x1F) << 3) | 4 | ((scr >> 13) & 3),
               (scr >> 5) & 0xFF,
               ((scr & 0x1F) << 3) | 4, 1])
    mux = 0x1869F  # mux rate, any
    return b"\x00\x00\x01\xBA" + b + bytes([(mux >> 14) & 0xFF, (mux >> 6) & 0xFF, ((mux & 0x3F) << 2) | 3,
                                           0xF8 | stuffing])


def private_pes(stream_id, payload, stamp):
    # 13 header bytes: flags, PTS flag, header length 10, the PTS, the stamp (bytes 8 to 11), one stuffing byte
    head = bytes([0x80, 0x80, 10]) + pts_bytes(stamp * 90) + struct.pack(">I", stamp & 0xFFFFFFFF) + b"\xFF"
    return b"\x00\x00\x01" + bytes([stream_id]) + struct.pack(">H", len(head) + len(payload)) + head + payload


def split_frame(frame):
    """PES payloads of a frame: every piece but the last is longer than 60000 bytes."""
    pieces = []
    while len(frame) > LARGE_PES:
        n = min(PES_PIECE, len(frame) - 1)
        if n <= LARGE_PES:
            break
        pieces.append(frame[:n])
        frame = frame[n:]
    pieces.append(frame)
    return pieces


def video_text(w, h, enctype, fps):
    return ("VIDEO:R=%u;W=%u;H=%u;EncType=%u;SmartFlag=%u;Quality=%u;BitRate=%u;FrameRate=%u;FrameInterval=%u;"
            "RateType=%u;Radius=%u;Angle=%s;Cc1x=%u;Cc1y=%u;Cc2x=%u;Cc2y=%u;fx=%s;fy=%s;a=%s;b=%s;scale=%s;"
            % (7, w, h, enctype, 1, 3, 2048, fps, fps * 2, 1, 400, "12.5", 11, 12, 13, 14, "1.25", "1.5", "0.25",
               "-0.5", "2"))


def interleave(video, audio, fps, base):
    """[(kind, bytes, stamp, key)] in time order, video at 1000/fps ms steps."""
    items = [("video", f, base + k * 1000 // fps, key) for k, (f, key) in enumerate(video)]
    items += [("audio", f, base + t, True) for f, t in audio]
    items.sort(key=lambda x: (x[2], 0 if x[0] == "video" else 1))
    return items


def write_private(a, video, audio):
    out = bytearray(b"IMKH")
    vdes = {"W": a.width, "H": a.height, "EncType": a.enctype if a.enctype is not None else ENCTYPE[a.codec],
            "FrameRate": a.fps}
    text = video_text(a.width, a.height, vdes["EncType"], a.fps)
    flags = 4
    ades = None
    if audio is not None:
        ades = {"EncodeType": ACODEC[a.acodec], "SampleRate": a.rate, "Channels": 1, "depth": 16}
        text += "AUDIO:EncodeType=%u;SampleRate=%u;Channels=%u;depth=%u;" % (
            ades["EncodeType"], ades["SampleRate"], ades["Channels"], ades["depth"])
        flags |= 2
    body = text.encode()
    out += b"\x00\x00\x01\xBE" + struct.pack(">H", len(body) + 2) + bytes([0, flags]) + body
    frames, index = [], []
    for kind, data, stamp, key in interleave(video, audio or [], a.fps, a.base):
        pos = len(out)
        ftype = 1 if key else 0
        out += pack_header(stamp * 90, 6)[:14] + bytes([ftype << 4, 0]) + struct.pack(">I", len(data))
        pieces = split_frame(data) if kind == "video" else [data]
        for p in pieces:
            out += private_pes(0xE0 if kind == "video" else 0xC0, p, stamp)
        frames.append({"kind": kind, "pos": pos, "ts": stamp, "len": len(data), "key": key and kind == "video",
                       "pes": [len(p) for p in pieces]})
        if kind == "video" and key and len(index) < INDEX_ENTRIES:
            index.append([pos, stamp])
    block = None
    if a.index != "none":
        entries = index if a.index == "full" else [[len(out) + INDEX_SIZE + 100, t] for _, t in index]
        block = bytearray(b"\x00\x00\x01\xBE" + struct.pack(">HH", INDEX_SIZE - 6, 1))
        for p, t in entries:
            block += struct.pack(">II", p, t)
        block += b"\x00" * (INDEX_SIZE - len(block))
        out += block
    return out, {"layout": "private", "frames": frames, "index": index if a.index == "full" else [],
                 "video_des": vdes, "audio_des": ades, "des_flags": flags, "size": len(out)}


def system_header():
    body = bytes([0x80, 0x01, 0x01, 0x04 | 0x01, 0xE1, 0x7F, 0xE0, 0xE0, 0x80])
    return b"\x00\x00\x01\xBB" + struct.pack(">H", len(body)) + body


def stream_map(stream_type):
    body = bytes([0x80, 0x01]) + struct.pack(">HH", 0, 4) + bytes([stream_type, 0xE0]) + struct.pack(">H", 0)
    body += b"\x00\x00\x00\x00"  # CRC, not checked by the readers
    return b"\x00\x00\x01\xBC" + struct.pack(">H", len(body)) + body


def write_standard(a, video):
    out = bytearray()
    if a.des_enctype is not None:
        text = ("VIDEO:W=%u;H=%u;EncType=%u;" % (a.width, a.height, a.des_enctype)).encode()
        out += b"\x00\x00\x01\xBE" + struct.pack(">H", len(text) + 2) + b"\x00\x04" + text
    frames, idex_pos = [], None
    for k, (data, key) in enumerate(video):
        stamp = a.base + k * 1000 // a.fps
        if a.idex_at is not None and idex_pos is None and stamp - a.base >= a.idex_at:
            idex_pos = len(out)
            body = b"\x00\x00idex" + struct.pack(">II", 1, 0) * 4
            out += b"\x00\x00\x01\xBE" + struct.pack(">H", len(body)) + body
        pos = len(out)
        out += pack_header(stamp * 90, 0)
        if key:
            out += system_header()
            if not a.no_map:
                out += stream_map(0x24 if a.codec == "h265" else 0x1B)
        pes_pos = len(out)
        sizes = []
        for off in range(0, len(data), PES_PIECE):
            piece = data[off:off + PES_PIECE]
            head = bytes([0x84 if off == 0 else 0x80, 0x80 if off == 0 else 0x00, 5 if off == 0 else 0])
            if off == 0:
                head += pts_bytes(stamp * 90)
            out += b"\x00\x00\x01\xE0" + struct.pack(">H", len(head) + len(piece)) + head + piece
            sizes.append(len(piece))
        frames.append({"kind": "video", "pos": pos, "pes_pos": pes_pos, "ts": stamp, "len": len(data), "key": key,
                       "pes": sizes})
    out += b"\x00\x00\x01\xB9"
    return out, {"layout": "standard", "frames": frames, "idex_pos": idex_pos, "size": len(out)}


def private_ps(video_es, codec="h264", audio=None, acodec="alaw", fps=25, base=0, width=0, height=0,
               index="full", enctype=None):
    """(file bytes, record) of a private PS, for other generators (the card layout's .ps pieces): video_es and
    audio are the bytes of the elementary streams."""
    a = argparse.Namespace(codec=codec, acodec=acodec, fps=fps, base=base, width=width, height=height, index=index,
                           enctype=enctype, rate=8000)
    frames = None
    if audio is not None:
        a.rate = 8000 if acodec == "alaw" else adts_rate(audio)
        frames = audio_frames(audio, acodec, a.rate)
    return write_private(a, access_units(video_es, codec), frames)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("layout", choices=["private", "standard"])
    ap.add_argument("--video", required=True)
    ap.add_argument("--codec", choices=["h264", "h265"], default="h264")
    ap.add_argument("--audio")
    ap.add_argument("--acodec", choices=["alaw", "aac"], default="alaw")
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--width", type=int, default=0)
    ap.add_argument("--height", type=int, default=0)
    ap.add_argument("--base", type=int, default=0, help="time stamp of the first frame, ms")
    ap.add_argument("--index", choices=["full", "none", "past"], default="full")
    ap.add_argument("--enctype", type=int)
    ap.add_argument("--des-enctype", type=int)
    ap.add_argument("--idex-at", type=int, help="ms from the start")
    ap.add_argument("--no-map", action="store_true", help="standard: no stream map")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--record", required=True)
    a = ap.parse_args(argv)
    with open(a.video, "rb") as f:
        video = access_units(f.read(), a.codec)
    audio = None
    if a.audio:
        with open(a.audio, "rb") as f:
            data = f.read()
        a.rate = 8000 if a.acodec == "alaw" else adts_rate(data)
        audio = audio_frames(data, a.acodec, a.rate)
    if a.layout == "private":
        out, record = write_private(a, video, audio)
    else:
        out, record = write_standard(a, video)
    with open(a.output, "wb") as f:
        f.write(out)
    with open(a.record, "w") as f:
        json.dump(record, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
