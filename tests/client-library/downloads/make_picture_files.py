"""Writes the picture files of the picture-download tests into a folder, with manifest.json: for each file the
pictures a reader must find, as [offset, length] inside the file. The JPEGs are made by ffmpeg.

    python3 make_picture_files.py OUT
"""

import json
import os
import struct
import subprocess
import sys


def jpeg(path, size, colour):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=%s:s=%s" % (colour, size),
                    "-frames:v", "1", "-f", "image2", "-c:v", "mjpeg", path], check=True)
    with open(path, "rb") as f:
        return f.read()


def group(words, count, records):
    """A group header (0, h, count) and records of (length word, other header words, picture bytes)."""
    out = bytes([0, words & 0xFF]) + struct.pack(">H", count)
    for length, extra, picture in records:
        out += struct.pack(">I", length) + extra + picture
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    one = jpeg(os.path.join(out, "one.jpg"), "64x48", "red")
    a = bytes(range(100))
    b = bytes((7 * i) & 0xFF for i in range(50))
    pad = b"\x11\x22\x33\x44"
    files = {
        "two.bin": (group(2, 2, [(100, pad, a), (50, pad, b)]), [[12, 100], [120, 50]]),
        "count0.bin": (group(2, 0, [(100, pad, a)]), []),
        "count3_two.bin": (group(2, 3, [(100, pad, a), (50, pad, b)]), [[12, 100], [120, 50]]),
        "past_end.bin": (group(2, 2, [(100, pad, a), (51, pad, b)]), [[12, 100]]),
        "h0.bin": (group(0, 1, [(100, b"", a)]), []),
        "hff.bin": (group(-1, 1, [(100, b"", a)]), []),
        "h127_short.bin": (group(127, 1, [(100, b"", a)]), []),
        "len_max.bin": (group(1, 1, [(0xFFFFFFFF, b"", a)]), []),
        "zero_length.bin": (group(1, 2, [(0, b"", b""), (50, b"", b)]), [[12, 50]]),
        "byte1.bin": (b"\x00", []),
        "byte2.bin": (b"\x00\x02", []),
        "byte3.bin": (b"\x00\x02\x00", []),
        "empty.bin": (b"", []),
    }
    manifest = {"one.jpg": [[0, len(one)]]}
    for name, (data, pictures) in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        manifest[name] = pictures
    # A face group of two real JPEGs, as the cloud stores a face picture.
    first = jpeg(os.path.join(out, "face1.jpg"), "32x32", "blue")
    second = jpeg(os.path.join(out, "face2.jpg"), "48x32", "green")
    face = group(2, 2, [(len(first), pad, first), (len(second), pad, second)])
    with open(os.path.join(out, "face.bin"), "wb") as f:
        f.write(face)
    manifest["face.bin"] = [[12, len(first)], [12 + len(first) + 8, len(second)]]
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
