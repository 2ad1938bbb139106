#!/usr/bin/env python3
"""Prints the standard palettes made by rule, one line each:
NAME DEPTH RRGGBB RRGGBB ... (2**DEPTH colours)."""


def ega():
    out = []
    for i in range(64):
        r = (0xAA if i & 4 else 0) + (0x55 if i & 32 else 0)
        g = (0xAA if i & 2 else 0) + (0x55 if i & 16 else 0)
        b = (0xAA if i & 1 else 0) + (0x55 if i & 8 else 0)
        out.append(r << 16 | g << 8 | b)
    return out


def macintosh():
    out = [0]
    for i in range(1, 215):
        digits = (i // 36, i // 6 % 6, i % 6)
        r, g, b = (0xFF - 0x33 * d for d in digits)
        out.append(r << 16 | g << 8 | b)
    levels = [0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11]
    out += [v << 16 for v in levels] + [v << 8 for v in levels] + levels + [v * 0x010101 for v in levels]
    return out + [0xFFFFFF]


def gray(depth):
    n = 2 ** depth
    return [(i * 255 // (n - 1)) * 0x010101 for i in range(n)]


rows = [("EGA", 6, ega()), ("MACINTOSH", 8, macintosh())]
names = {1: "MONOCHROME", 2: "GRAY4", 3: "GRAY8", 4: "GRAY16", 5: "GRAY32", 6: "GRAY64", 7: "GRAY128", 8: "GRAY256"}
rows += [(names[d], d, gray(d)) for d in range(1, 9)]
for name, depth, colours in rows:
    assert len(colours) == 2 ** depth
    print(name, depth, " ".join("%06X" % c for c in colours))
