#!/usr/bin/env python3
"""Lists the boxes of an MP4 file, written from the ISO base media format alone (no MP4 library).

  mp4_boxes.py FILE                 top-level boxes, one "type size offset" line each
  mp4_boxes.py FILE PATH            hex of the body of the first box at PATH (e.g. moov/trak/mdia/minf/stbl/stsd)
  mp4_boxes.py FILE --stts N        the stts entries of track N (1-based) as "count delta" lines
  mp4_boxes.py FILE --entry N       the sample-entry type and the hex of its configuration box (avcC/hvcC/esds)
"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf"}


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > end:
            size = end - pos
        yield kind, pos, size
        pos += size


def find(data, path, start=0, end=None):
    end = len(data) if end is None else end
    head, _, rest = path.partition("/")
    for kind, pos, size in boxes(data, start, end):
        if kind == head.encode():
            if not rest:
                return pos, size
            return find(data, rest, pos + 8, pos + size)
    return None


def tracks(data):
    moov = find(data, "moov")
    return [(p, s) for k, p, s in boxes(data, moov[0] + 8, moov[0] + moov[1]) if k == b"trak"]


def main():
    data = open(sys.argv[1], "rb").read()
    if len(sys.argv) == 2:
        for kind, pos, size in boxes(data, 0, len(data)):
            print(kind.decode("latin-1"), size, pos)
        return
    if sys.argv[2] in ("--stts", "--entry"):
        pos, size = tracks(data)[int(sys.argv[3]) - 1]
        if sys.argv[2] == "--stts":
            p, s = find(data, "mdia/minf/stbl/stts", pos + 8, pos + size)
            (count,) = struct.unpack(">I", data[p + 12:p + 16])
            for i in range(count):
                print(*struct.unpack(">II", data[p + 16 + 8 * i:p + 24 + 8 * i]))
            return
        p, s = find(data, "mdia/minf/stbl/stsd", pos + 8, pos + size)
        epos = p + 16
        esize, etype = struct.unpack(">I4s", data[epos:epos + 8])
        skip = 86 if etype in (b"avc1", b"hvc1", b"hev1", b"mp4v") else 36
        print(etype.decode("latin-1"))
        for kind, bp, bs in boxes(data, epos + skip, epos + esize):
            print(kind.decode("latin-1"), data[bp + 8:bp + bs].hex())
        return
    found = find(data, sys.argv[2])
    if found is None:
        sys.exit("no box " + sys.argv[2])
    pos, size = found
    print(data[pos + 8:pos + size].hex())


if __name__ == "__main__":
    main()
