#!/usr/bin/env python3
"""Writes small anim files of many frames on a large picture: every frame
is shown at the size of the whole picture, whatever it stores.

usage: mkscreenanim.py gif OUT WIDTH HEIGHT FRAMES
       mkscreenanim.py iff OUT WIDTH HEIGHT FRAMES

gif: a GIF89a of a WIDTH x HEIGHT logical screen (colours 0 black and
1 red) and FRAMES images of 1 x 1 pixel, each a red pixel, frame k at
column k % WIDTH of row k // WIDTH, none of them disposed: frame k shows the
first k + 1 pixels of the screen, in rows, red and the rest black.

iff: an IFF "FORM" "ANIM" of one bit-plane (colours 0 black and 1 red): a
ByteRun1 first picture whose top left 16 x 8 pixels are red and the rest
black, then FRAMES - 1 operation-5 deltas that change no plane: every frame
shows that picture.

Both are written byte by byte here, from the formats' descriptions.
"""

import struct
import sys


def gif(width, height, frames):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80, 0, 0)  # a global table of 2 colours
    out += bytes([0, 0, 0, 255, 0, 0])
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    # Codes of 3 bits, least significant bit first: clear (4), pen 1, end (5).
    codes = 4 | 1 << 3 | 5 << 6
    image = bytes([2, 2, codes & 0xFF, codes >> 8, 0])
    for k in range(frames):
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", 2) + b"\x00\x00"  # disposal 1, 20 ms
        out += b"\x2c" + struct.pack("<HHHHB", k % width, k // width % height, 1, 1, 0)
        out += image
    out += b"\x3b"
    return bytes(out)


def chunk(tag, data):
    out = tag + struct.pack(">I", len(data)) + data
    return out + b"\0" if len(data) % 2 else out


def byterun1(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out += bytes([(257 - run) & 0xFF, row[i]])
        else:
            out += bytes([0, row[i]])
        i += run
    return bytes(out)


def anhd(operation, width, height):
    # operation, mask, width, height, x, y, absolute time, relative time,
    # interleave, pad, bits, 16 reserved bytes
    head = struct.pack(">BBHHhhIIBBI", operation, 0, width, height, 0, 0, 0, 1, 0, 0, 0)
    return chunk(b"ANHD", head + bytes(16))


def iff(width, height, frames):
    row_bytes = (width + 15) // 16 * 2
    block = bytes([0xFF, 0xFF]) + bytes(row_bytes - 2)
    plain = bytes(row_bytes)
    body = b"".join(byterun1(block if r < 8 else plain) for r in range(height))
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, 1, 0, 1, 0, 0, 1, 1, width, height)
    first = b"ILBM" + chunk(b"BMHD", bmhd) + chunk(b"CMAP", bytes([0, 0, 0, 255, 0, 0])) + chunk(b"BODY", body)
    forms = [chunk(b"FORM", first)]
    delta = chunk(b"FORM", b"ILBM" + anhd(5, width, height) + chunk(b"DLTA", bytes(64)))
    forms += [delta] * (frames - 1)
    return chunk(b"FORM", b"ANIM" + b"".join(forms))


def main():
    kind, out, width, height, frames = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
    data = gif(width, height, frames) if kind == "gif" else iff(width, height, frames)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
