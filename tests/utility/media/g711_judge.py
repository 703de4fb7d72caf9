#!/usr/bin/env python3
"""Reference G.711 coding for the conversion tests: Python's audioop (the public reference form) and, for the
A-law/mu-law transcoding tables, Debian's libspandsp through ctypes.

g711_judge.py MODE < input > output
  lin2alaw, lin2ulaw   16-bit little-endian samples in, one code byte per sample out
  alaw2lin, ulaw2lin   code bytes in, 16-bit little-endian samples out
  a2u, u2a             code bytes in, converted code bytes out
"""
import ctypes
import sys
import warnings

warnings.simplefilter('ignore', DeprecationWarning)
import audioop  # noqa: E402  (deprecated, still the reference in Python 3.11)


def spandsp(name):
    lib = ctypes.CDLL('libspandsp.so.2')
    fn = getattr(lib, name)
    fn.restype = ctypes.c_uint8
    fn.argtypes = [ctypes.c_uint8]
    return fn


def main():
    mode = sys.argv[1]
    data = sys.stdin.buffer.read()
    if mode in ('lin2alaw', 'lin2ulaw', 'alaw2lin', 'ulaw2lin'):
        out = getattr(audioop, mode)(data, 2)
    elif mode in ('a2u', 'u2a'):
        fn = spandsp('alaw_to_ulaw' if mode == 'a2u' else 'ulaw_to_alaw')
        out = bytes(fn(b) for b in data)
    else:
        raise SystemExit('unknown mode ' + mode)
    sys.stdout.buffer.write(out)


if __name__ == '__main__':
    main()
