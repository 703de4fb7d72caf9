#!/usr/bin/env python3
"""Draws the wait spinner resources/Gif/wait.gif: 32x32 px, 12 frames of 12 dots, one dot brighter per frame,
80 ms a frame, looping, transparent ground. Plain Python (GIF89a with an LZW stream that clears before its
codes grow), so it needs no imaging package.

usage: make-wait-gif.py [OUTPUT]
"""
import math
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = 32
FRAMES = 12
DELAY_CS = 8
# Index 0 is transparent; 1..15 are greys from dim to white.
PALETTE = [(0, 0, 0)] + [(90 + 11 * i, 90 + 11 * i, 90 + 11 * i) for i in range(15)]


def frame_pixels(frame):
    pixels = bytearray(SIZE * SIZE)
    for dot in range(12):
        angle = 2 * math.pi * dot / 12 - math.pi / 2
        cx, cy = 15.5 + 11 * math.cos(angle), 15.5 + 11 * math.sin(angle)
        age = (frame - dot) % 12
        level = max(1, 15 - age * 14 // 11)
        radius = 2.8 if age == 0 else 2.3
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    pixels[y * SIZE + x] = level
    return pixels


def lzw(pixels, min_code_size=4):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    # After a clear each literal adds a table entry; clearing every (2^width - end - 1) literals keeps every code
    # at the first width, which decoders accept as a plain stream.
    run = (1 << width) - end - 1
    codes = []
    for i, p in enumerate(pixels):
        if i % run == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def gif():
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0xF3, 0, 0)  # global table of 16 colours
    for r, g, b in PALETTE:
        data += bytes([r, g, b])
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for f in range(FRAMES):
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, DELAY_CS, 0, 0)  # restore to ground, index 0 clear
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        data += lzw(frame_pixels(f))
    data += b"\x3B"
    return bytes(data)


def main(argv):
    path = argv[1] if len(argv) > 1 else os.path.join(ROOT, "Gif", "wait.gif")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(gif())
    print(f"wrote {path}")


if __name__ == "__main__":
    main(sys.argv)
