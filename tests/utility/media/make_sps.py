#!/usr/bin/env python3
"""Rewrites the H.264 sequence parameter set of an x264 Annex B stream, for the parameter-set parser tests.

make_sps.py MODE IN OUT_STREAM OUT_SPS
  scaling   the same SPS with eight explicit flat scaling lists (pictures decode as before)
  epb       picture order type 1 with an offset whose Exp-Golomb code holds an emulation-prevention byte
  cycle:N   picture order type 1 with N reference-frame offsets (the stream is written unchanged)
OUT_SPS gets the new SPS NAL unit (header included, no start code); OUT_STREAM the stream with it spliced in.
"""
import sys


def unescape(nal):
    out, zeros = bytearray(), 0
    for b in nal:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


class Reader:
    def __init__(self, data):
        self.bits = ''.join(f'{b:08b}' for b in data)
        self.pos = 0

    def u(self, n):
        v = int(self.bits[self.pos:self.pos + n] or '0', 2)
        self.pos += n
        return v

    def ue(self):
        zeros = 0
        while self.bits[self.pos] == '0':
            zeros += 1
            self.pos += 1
        self.pos += 1
        return (1 << zeros) - 1 + (self.u(zeros) if zeros else 0)

    def rest_payload(self):
        tail = self.bits[self.pos:]
        return tail[:tail.rindex('1')]  # drop the stop bit and the alignment zeros


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits.append(format(v, f'0{n}b') if n else '')

    def ue(self, v):
        code = format(v + 1, 'b')
        self.bits.append('0' * (len(code) - 1) + code)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def raw(self, bits):
        self.bits.append(bits)

    def rbsp(self):
        s = ''.join(self.bits) + '1'
        s += '0' * (-len(s) % 8)
        return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))


def split_nals(stream):
    """(start, end) of each NAL unit's payload after its start code."""
    starts, i = [], 0
    while True:
        i = stream.find(b'\x00\x00\x01', i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    spans = []
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        while e > s and stream[e - 1] == 0:
            e -= 1
        spans.append((s, e))
    return spans


def rewrite(sps, mode):
    r = Reader(unescape(sps[1:]))
    w = Writer()
    profile = r.u(8)
    w.u(8, profile)
    w.u(8, r.u(8))
    w.u(8, r.u(8))
    w.ue(r.ue())
    if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144):
        chroma = r.ue()
        w.ue(chroma)
        if chroma == 3:
            w.u(1, r.u(1))
        w.ue(r.ue())
        w.ue(r.ue())
        w.u(1, r.u(1))
        matrix = r.u(1)
        if matrix:
            raise SystemExit('the source SPS already has scaling lists')
        if mode == 'scaling':
            w.u(1, 1)
            for i in range(8):
                w.u(1, 1)
                w.se(8)  # 8 -> 16, then flat
                for _ in range((16 if i < 6 else 64) - 1):
                    w.se(0)
        else:
            w.u(1, 0)
    elif mode == 'scaling':
        raise SystemExit('scaling lists need a High profile SPS')
    w.ue(r.ue())  # log2_max_frame_num_minus4
    poc = r.ue()
    if poc == 0:
        lsb = r.ue()
    if mode == 'epb':
        if poc != 2:
            raise SystemExit('epb mode needs picture order type 2 (x264 without B-frames)')
        # Type 1 counting like type 2 for reference pictures; the non-reference offset (unused: every picture is
        # a reference) has 30 leading zeros, so its code must carry an emulation-prevention byte.
        w.ue(1)
        w.u(1, 1)
        w.se(1 << 29)
        w.se(0)
        w.ue(1)
        w.se(2)
    elif mode.startswith('cycle:'):
        w.ue(1)
        w.u(1, 0)
        w.se(0)
        w.se(0)
        n = int(mode.split(':')[1])
        w.ue(n)
        for _ in range(n):
            w.se(0)
    else:
        w.ue(poc)
        if poc == 0:
            w.ue(lsb)
        elif poc == 1:
            raise SystemExit('picture order type 1 in the source is not copied')
    w.raw(r.rest_payload())
    return sps[:1] + escape(w.rbsp())


def main():
    mode, src, out_stream, out_sps = sys.argv[1:5]
    stream = open(src, 'rb').read()
    spans = split_nals(stream)
    sps_spans = [(s, e) for s, e in spans if stream[s] & 0x1F == 7]
    if not sps_spans:
        raise SystemExit('no SPS in ' + src)
    s, e = sps_spans[0]
    new = rewrite(stream[s:e], mode)
    if mode == 'epb' and b'\x00\x00\x03' not in new:
        raise SystemExit('no emulation-prevention byte came out')
    open(out_sps, 'wb').write(new)
    out = bytearray()
    last = 0
    for s, e in sps_spans:
        out += stream[last:s] + new
        last = e
    out += stream[last:]
    open(out_stream, 'wb').write(out if not mode.startswith('cycle:') else stream)


if __name__ == '__main__':
    main()
