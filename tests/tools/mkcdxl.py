#!/usr/bin/env python3
"""Writes CDXL video files for the video tests (no Debian tool writes them).

A CDXL file is a run of chunks of one size, one frame each: a 32-byte
header (type, info byte with the colour encoding in its low 4 bits, chunk
size, previous chunk size, frame number, width, height, plane count,
palette and sound sizes, all big-endian), the palette as 16-bit 0x0RGB
words, the bit-planes one after the other (each plane `height` rows of
((width + 15) // 16) * 2 bytes, leftmost pixel in the top bit), signed
8-bit mono sound, and padding up to the chunk size.

Usage: mkcdxl.py OUTDIR            the test files
       mkcdxl.py OUTDIR bench      one 320x200 8-plane file of 300 chunks
       mkcdxl.py OUTDIR seeds      small files behind a seek-order prefix
                                   (fuzz seeds)
Standard library only; the contents come from fixed seeds.
"""

import os
import random
import struct
import sys


def row_bytes(width):
    return (width + 15) // 16 * 2


def planes_of(pens, width, height, planes):
    """The bit-planes of a height x width list of pens."""
    rb = row_bytes(width)
    out = bytearray(planes * rb * height)
    for p in range(planes):
        for y in range(height):
            base = (p * height + y) * rb
            for x in range(width):
                if pens[y][x] >> p & 1:
                    out[base + x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


def chunk(width, height, planes, palette, pens, sound=b"", padding=0, ham=False, kind=1, frame=0, size=None,
          palette_bytes=None, plane_field=None, width_field=None):
    """One chunk. Fields can be overridden to make broken headers."""
    pal = b"".join(struct.pack(">H", c) for c in palette)
    image = planes_of(pens, width, height, planes)
    body = pal + image + bytes(sound)
    total = 32 + len(body) + padding
    if size is None:
        size = total
    header = struct.pack(
        ">BBIIIHHBBHH8x", kind, 1 if ham else 0, size, size, frame,
        width if width_field is None else width_field, height, 0,
        planes if plane_field is None else plane_field,
        len(pal) if palette_bytes is None else palette_bytes, len(sound))
    return header + body + bytes(padding)


def random_frame(rng, width, height, pens):
    return [[rng.randrange(pens) for _ in range(width)] for _ in range(height)]


def random_palette(rng, entries):
    return [rng.randrange(0x1000) for _ in range(entries)]


def tone(n, count):
    return bytes((int(100 * ((i * 7 + n * 13) % 29 - 14) / 14) & 0xFF) for i in range(count))


def film(width, height, planes, entries, chunks, sound=0, padding=0, ham=False, seed=1):
    rng = random.Random(seed)
    out = b""
    for n in range(chunks):
        out += chunk(width, height, planes, random_palette(rng, entries),
                     random_frame(rng, width, height, 1 << planes), tone(n, sound), padding, ham, frame=n)
    return out


def small(length, sound=0, frames=3, **fields):
    """Chunks of a tiny 16x4 one-plane picture padded to `length` bytes."""
    rng = random.Random(length)
    parts = 32 + 4 + 2 * 4 + sound
    out = b""
    for n in range(frames):
        out += chunk(16, 4, 1, [0x000, 0xFFF], random_frame(rng, 16, 4, 2), tone(n, sound), length - parts,
                     frame=n, **fields)
    return out


def test_files():
    files = {
        # Palette frames (compared with ffmpeg), silent and sounding.
        "pal8.cdxl": film(36, 20, 8, 256, 4, padding=50, seed=2),
        "pal5_sound.cdxl": film(50, 30, 5, 32, 5, sound=300, padding=7, seed=3),
        "pal2.cdxl": film(17, 3, 2, 4, 2, seed=4),
        # HAM frames (compared with the picture codec's conversion).
        "ham6.cdxl": film(40, 12, 6, 16, 3, ham=True, seed=5),
        "ham8.cdxl": film(40, 12, 8, 64, 3, sound=100, ham=True, seed=6),
    }
    # Playback: chunks of 20,000 bytes play at 15.36 frames a second, the
    # sounding one with 500 samples a frame (7,680 Hz), 31 frames (2 s).
    files["play_2s.cdxl"] = film(32, 16, 4, 16, 31, sound=500, padding=20000 - 32 - 32 - 256 - 500, seed=8)
    # An odd number of samples a frame: the dump's sound needs padding.
    files["pal3_oddsound.cdxl"] = film(20, 10, 3, 8, 3, sound=101, seed=10)
    files["silent_2s.cdxl"] = film(32, 16, 4, 16, 31, padding=20000 - 32 - 32 - 256, seed=9)
    # Around the decoder's read-ahead of 1,310,720 bytes of pictures, in
    # chunks of 2,000 bytes (76.8 frames a second): 300 chunks (3.9 s) fit
    # in it, 1,000 (2 MB, 13 s) do not.
    files["silent_4s.cdxl"] = film(32, 16, 4, 16, 300, padding=2000 - 32 - 32 - 256, seed=11)
    files["silent_2mb.cdxl"] = film(32, 16, 4, 16, 1000, padding=2000 - 32 - 32 - 256, seed=12)
    # Chunk sizes around the frame-rate steps, with and without sound.
    for size in (10000, 13000, 13001, 20000, 40000, 40001, 50000):
        files["rate_%d.cdxl" % size] = small(size, sound=1000)
        files["rate_%d_silent.cdxl" % size] = small(size)
    # Refused at open.
    files["one_chunk.cdxl"] = small(1000, frames=1)
    two = small(1000, frames=2)
    files["second_differs.cdxl"] = two[:1002] + struct.pack(">I", 1004) + two[1006:]
    files["chunk_zero.cdxl"] = small(1000, size=0)
    files["palette_514.cdxl"] = small(1000, palette_bytes=514)
    files["planes_9.cdxl"] = small(1000, plane_field=9)
    files["planes_0.cdxl"] = small(1000, plane_field=0, width_field=4000)
    files["width_zero.cdxl"] = small(1000, width_field=0)
    files["type_2.cdxl"] = small(1000, kind=2)
    # The parts need 32 + 4 + 8 + 10 bytes: one byte short.
    files["too_small.cdxl"] = b"".join(
        chunk(16, 4, 1, [0, 0xFFF], [[n & 1] * 16] * 4, tone(n, 10), size=53)[:53] for n in range(3))
    # Ends of the stream: a trailing chunk cut inside its picture, a later chunk that breaks
    # the header checks, a later chunk of another size.
    files["partial.cdxl"] = small(1000) + small(1000, frames=1)[:40]
    good = small(1000, frames=4)
    files["later_palette.cdxl"] = good[:2000] + small(1000, frames=1, palette_bytes=600) + good[3000:]
    files["later_width.cdxl"] = good[:2000] + small(1000, frames=1, width_field=32) + good[3000:]
    return files


def bench_file():
    rng = random.Random(7)
    frames = [random_frame(rng, 320, 200, 256) for _ in range(4)]
    palette = random_palette(rng, 256)
    chunks = [chunk(320, 200, 8, palette, f, frame=n) for n, f in enumerate(frames)]
    assert len(chunks[0]) == 64544
    return {"bench.cdxl": b"".join(chunks[n % 4] for n in range(300))}


def seeds():
    files = test_files()
    order = bytes([3, 0, 200, 1, 0xFF])
    return {name: order + data for name, data in files.items() if len(data) < 20000}


def main():
    out = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    os.makedirs(out, exist_ok=True)
    files = bench_file() if mode == "bench" else seeds() if mode == "seeds" else test_files()
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
