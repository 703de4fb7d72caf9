"""Reads a time-lapse folder ("timerlps.dat", "timerlps.des") as its layout says, independent of the SDK's code.

timerlps.dat: a 512-byte text header (zero-filled), then little-endian records {stamp u32, length u32, data}.
timerlps.des: {0x01010101 u32, last stamp u32}, then entries {stamp u32, offset u32} of the records' 8-byte heads.

Prints "magic M", "last L", "records N", "entries N", "consistent 0|1" (every entry names a record head with its
stamp, in order, one per record) and "header TEXT" (up to the first ";")."""

import struct
import sys


def main(folder):
    dat = open(folder + "/timerlps.dat", "rb").read()
    des = open(folder + "/timerlps.des", "rb").read()
    records, off = [], 512
    while off + 8 <= len(dat):
        stamp, length = struct.unpack_from("<II", dat, off)
        if off + 8 + length > len(dat):
            break
        records.append((stamp, off))
        off += 8 + length
    magic, last = struct.unpack_from("<II", des, 0)
    entries = [struct.unpack_from("<II", des, o) for o in range(8, len(des) - 7, 8)]
    consistent = off == len(dat) and entries == records
    print("magic %d" % magic)
    print("last %d" % last)
    print("records %d" % len(records))
    print("entries %d" % len(entries))
    print("consistent %d" % (1 if consistent else 0))
    print("header %s" % dat[:512].split(b";")[0].decode("ascii", "replace"))


if __name__ == "__main__":
    main(sys.argv[1])
