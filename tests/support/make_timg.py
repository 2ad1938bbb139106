#!/usr/bin/env python3
"""Writes TIMG picture files for the tests of picture loading (the format
the test loader plugin reads): "TIMG", width, height, kind as little-endian
32-bit words, then the data of the kind.

  make_timg.py OUT argb W H PATTERN   PATTERN: grid, alpha, or solid:AARRGGBB
  make_timg.py OUT palette W H DEPTH PEN
  make_timg.py OUT vector W H FRAME INSIDE
  make_timg.py OUT nonsense W H

grid:    0xFF000000 | (x & 255) << 16 | (y & 255) << 8 | ((x * 7 + y * 3) & 255)
alpha:   grid with alpha (x * 255) // max(W - 1, 1)
palette: pen (x + 2 * y) % 2**DEPTH, palette entry i = 0xFF000000 | i * 0x010203
"""
import struct
import sys


def grid(x, y):
    return 0xFF000000 | (x & 255) << 16 | (y & 255) << 8 | ((x * 7 + y * 3) & 255)


def main(argv):
    out, kind, w, h = argv[1], argv[2], int(argv[3]), int(argv[4])
    kinds = {"argb": 0, "palette": 1, "vector": 2, "nonsense": 3}
    data = bytearray(b"TIMG" + struct.pack("<III", w, h, kinds[kind]))
    if kind == "argb":
        pattern = argv[5]
        words = []
        for y in range(h):
            for x in range(w):
                if pattern == "grid":
                    words.append(grid(x, y))
                elif pattern == "alpha":
                    a = (x * 255) // max(w - 1, 1)
                    words.append((grid(x, y) & 0xFFFFFF) | a << 24)
                else:
                    words.append(int(pattern.split(":")[1], 16))
        data += struct.pack("<%dI" % len(words), *words)
    elif kind == "palette":
        depth, pen = int(argv[5]), int(argv[6])
        data += struct.pack("<ii", depth, pen)
        data += struct.pack("<256I", *[(0xFF000000 | (i * 0x010203)) & 0xFFFFFFFF for i in range(256)])
        data += bytes((x + 2 * y) % (1 << depth) for y in range(h) for x in range(w))
    elif kind == "vector":
        data += struct.pack("<II", int(argv[5], 16), int(argv[6], 16))
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv)
