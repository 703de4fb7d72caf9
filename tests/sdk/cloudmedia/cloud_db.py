#!/usr/bin/env python3
"""Reads the cloud index files byte by byte and prints them as JSON (one object), so tests judge the files
without the SDK's own reader: filelist.db (8-byte version, 24-byte last time, 104-byte records), fixlist.db
(version, records) and calender_N.db (16-byte days). A record: LE Duration, StartTime, EndTime, FileID (32 bytes
each, NUL padded), 4 reserved bytes that must be zero. Exit 2 on any padding or size fault."""
import json
import struct
import sys


def text(b):
    s = b.split(b"\0", 1)[0]
    if b[len(s):].strip(b"\0"):
        raise ValueError("bytes after the terminating NUL")
    return s.decode()


def records(data):
    if len(data) % 104:
        raise ValueError("partial record")
    out = []
    for i in range(0, len(data), 104):
        r = data[i:i + 104]
        dur, = struct.unpack_from("<I", r, 0)
        if r[100:104] != b"\0\0\0\0":
            raise ValueError("reserved bytes not zero")
        out.append({"Duration": dur, "StartTime": text(r[4:36]), "EndTime": text(r[36:68]),
                    "FileID": text(r[68:100])})
    return out


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    if kind == "filelist":
        res = {"version": data[:8].decode(), "last": text(data[8:32]), "records": records(data[32:])}
    elif kind == "fixlist":
        res = {"version": data[:8].decode(), "records": records(data[8:])}
    else:
        if len(data) % 16:
            raise ValueError("partial day")
        res = {"days": [text(data[i:i + 16]) for i in range(0, len(data), 16)]}
    print(json.dumps(res, separators=(",", ":")))


if __name__ == "__main__":
    try:
        main()
    except (ValueError, UnicodeDecodeError, IndexError) as e:
        print("bad file: %s" % e)
        sys.exit(2)
