#!/usr/bin/env python3
"""The reference picture a video view should show for one planar 4:2:0 picture, as a PPM file.

    yuv_ref.py RAW WIDTH HEIGHT FRAME OUT.ppm

RAW is ffmpeg's rawvideo output (-pix_fmt yuv420p, planes packed at width bytes a row); FRAME counts from 0. The
colours are the views' own: Y at full range, U and V less 0.5, R = Y + 1.13983 V, G = Y - 0.39465 U - 0.58060 V,
B = Y + 2.03211 U, with the chroma planes sampled bilinearly at texel centres (clamped at the edges), as the texture
sampler does.
"""

import sys


def chroma_taps(size, half):
    """For each of `size` output positions, the two chroma indices and the weight of the second."""
    taps = []
    for x in range(size):
        c = (x + 0.5) / size * half - 0.5
        i0 = int(c // 1)
        w = c - i0
        a, b = min(max(i0, 0), half - 1), min(max(i0 + 1, 0), half - 1)
        taps.append((a, b, w))
    return taps


def reference(y, u, v, width, height):
    cw, ch = (width + 1) // 2, (height + 1) // 2
    xs, ys = chroma_taps(width, cw), chroma_taps(height, ch)
    out = bytearray(width * height * 3)
    clamp = lambda f: 0 if f <= 0 else 255 if f >= 1 else int(f * 255 + 0.5)  # noqa: E731
    o = 0
    for row in range(height):
        ra, rb, rw = ys[row]
        ua, ub, va, vb = u[ra * cw:(ra + 1) * cw], u[rb * cw:(rb + 1) * cw], v[ra * cw:(ra + 1) * cw], \
            v[rb * cw:(rb + 1) * cw]
        # The chroma rows blended vertically once per row, then horizontally per pixel.
        urow = [(ua[i] * (1 - rw) + ub[i] * rw) / 255.0 - 0.5 for i in range(cw)]
        vrow = [(va[i] * (1 - rw) + vb[i] * rw) / 255.0 - 0.5 for i in range(cw)]
        base = row * width
        for col in range(width):
            a, b, w = xs[col]
            U = urow[a] * (1 - w) + urow[b] * w
            V = vrow[a] * (1 - w) + vrow[b] * w
            Y = y[base + col] / 255.0
            out[o] = clamp(Y + 1.13983 * V)
            out[o + 1] = clamp(Y - 0.39465 * U - 0.58060 * V)
            out[o + 2] = clamp(Y + 2.03211 * U)
            o += 3
    return bytes(out)


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    raw, width, height, frame, out = argv[1], int(argv[2]), int(argv[3]), int(argv[4]), argv[5]
    cw, ch = (width + 1) // 2, (height + 1) // 2
    size = width * height + 2 * cw * ch
    with open(raw, "rb") as f:
        f.seek(frame * size)
        data = f.read(size)
    if len(data) != size:
        sys.stderr.write("yuv_ref: %s has no frame %d of %dx%d\n" % (raw, frame, width, height))
        return 1
    y = data[:width * height]
    u = data[width * height:width * height + cw * ch]
    v = data[width * height + cw * ch:]
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(reference(y, u, v, width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
