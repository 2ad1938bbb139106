#!/usr/bin/env python3
"""Writes Amiga bitmap fonts for the text tests: a ".font" contents file and
one font file per size, from a glyph table, and prints what drawing and
measuring a test string must give.

Usage: mkamigafont.py FONTS.json OUTDIR

The description (all keys optional unless said):
  contents: name of the contents file (required), e.g. "t.font"
  id: contents file id, 0x0F00 (default) or 0x0F02
  entries: [{"name": file name inside the contents file, "ysize": n}]
  count: the entry count written (default: the number of entries)
  contents_truncate: cut the contents file to this many bytes
  container: write everything into one container file of this name instead
      (the contents file first); "chunks" then maps each file to its
      {"offset", "size"} inside the container
  fonts: {file name: font}; a font has
      ysize, baseline, xsize, lochar, hichar, flags (0x20 proportional),
      glyphs: {"A": rows}, rows of '.' and '#' (colour fonts: pen digits),
      fallback: rows of the glyph for characters outside lochar..hichar,
      space: {"A": advance}, kern: {"A": offset} (per-glyph tables),
      colour: {"depth", "planepick", "colors": [0x0RGB, ...]},
      patch: [[offset, size, value]] big-endian writes after building,
      truncate: cut the file to this many bytes
  text: the test string whose drawing and measures are printed
Printed, one item a line: "width N", "min_x N", "max_x N", "origin N",
then "row ..." for each row of the string drawn in one bit with its pen
starting at x = origin, and "chunk NAME OFFSET SIZE" for each file in a
container. An entry name "{chunk:FILE}" becomes the ":::chunk" entry of
that file in the container.
"""

import json
import os
import struct
import sys

HEADER = 154  # the one-bit header ends at 142; colour fonts need 186
BASE = 32


def glyph_order(font):
    lo, hi = font["lochar"], font["hichar"]
    glyphs = font.get("glyphs", {})
    empty = ["." * font.get("xsize", 8)] * font["ysize"]
    order = [glyphs.get(chr(c), empty) for c in range(lo, hi + 1)]
    order.append(font.get("fallback", empty))
    return order


def per_glyph(font, key, default):
    lo, hi = font["lochar"], font["hichar"]
    table = font.get(key)
    if table is None:
        return None
    values = [table.get(chr(c), default) for c in range(lo, hi + 1)]
    values.append(table.get("fallback", default))
    return values


def build_font(font):
    order = glyph_order(font)
    ysize = font["ysize"]
    offsets, x = [], 0
    for rows in order:
        offsets.append((x, len(rows[0])))
        x += len(rows[0])
    modulo = max(2, (x + 15) // 16 * 2)
    colour = font.get("colour")
    depth = colour["depth"] if colour else 1
    planes = [bytearray(modulo * ysize) for _ in range(depth)]
    for (gx, width), rows in zip(offsets, order):
        for y, row in enumerate(rows):
            for i, ch in enumerate(row):
                pen = 0 if ch == "." else (1 if ch == "#" else int(ch))
                for m in range(depth):
                    if pen >> m & 1:
                        planes[m][y * modulo + (gx + i) // 8] |= 0x80 >> ((gx + i) % 8)
    data = bytearray(200)
    def put(blob):
        at = len(data)
        data.extend(blob)
        while len(data) % 4:
            data.append(0)
        return at - BASE

    loc = b"".join(struct.pack(">HH", gx, w) for gx, w in offsets)
    loc_ptr = put(loc)
    space = per_glyph(font, "space", font.get("xsize", 8))
    kern = per_glyph(font, "kern", 0)
    space_ptr = put(struct.pack(">%dh" % len(space), *space)) if space else 0
    kern_ptr = put(struct.pack(">%dh" % len(kern), *kern)) if kern else 0
    struct.pack_into(">I", data, 0, 0x3F3)
    struct.pack_into(">H", data, 50, 0x0F80)
    style = 0x40 if colour else 0
    struct.pack_into(">HBBhhhhBB", data, 110, ysize, style, font.get("flags", 0), font.get("xsize", 8),
                     font["baseline"], 1, 0, font["lochar"], font["hichar"])
    struct.pack_into(">H", data, 128, modulo)
    struct.pack_into(">III", data, 130, loc_ptr, space_ptr, kern_ptr)
    if colour:
        pick = colour.get("planepick", (1 << depth) - 1)
        stored = [m for m in range(8) if pick >> m & 1 and m < depth]
        colors = colour.get("colors", [])
        table_ptr = put(struct.pack(">%dH" % len(colors), *colors))
        record_ptr = put(struct.pack(">HHI", 0, len(colors), table_ptr))
        struct.pack_into(">B", data, 144, colour.get("file_depth", depth))
        struct.pack_into(">B", data, 148, pick)
        struct.pack_into(">I", data, 150, record_ptr)
        for j, m in enumerate(stored):
            struct.pack_into(">I", data, 154 + 4 * j, put(planes[m]))
    else:
        struct.pack_into(">I", data, 124, put(planes[0]))
    for offset, size, value in font.get("patch", []):
        data[offset:offset + size] = value.to_bytes(size, "big", signed=value < 0)
    if "truncate" in font:
        del data[font["truncate"]:]
    return bytes(data)


def build_contents(spec):
    entries = spec.get("entries", [])
    out = bytearray(struct.pack(">Hh", spec.get("id", 0x0F00), spec.get("count", len(entries))))
    for e in entries:
        name = e["name"].encode("latin-1")
        raw = name[:256] if e.get("unterminated") else (name + b"\0" * 256)[:256]
        raw = raw + b"A" * (256 - len(raw))
        out += raw + struct.pack(">HBB", e["ysize"], 0, 0)
    if "contents_truncate" in spec:
        del out[spec["contents_truncate"]:]
    return bytes(out)


def expectation(font, text):
    order = glyph_order(font)
    offsets = []
    for rows in order:
        offsets.append(len(rows[0]))
    space = per_glyph(font, "space", font.get("xsize", 8))
    kern = per_glyph(font, "kern", 0)
    origin = 16
    pen, lo, hi, draws = 0, 0, 0, []
    for ch in text:
        c = ord(ch)
        index = c - font["lochar"] if font["lochar"] <= c <= font["hichar"] else len(order) - 1
        if kern:
            pen += kern[index]
        draws.append((pen, order[index]))
        lo, hi = min(lo, pen), max(hi, pen + offsets[index])
        pen += space[index] if space else font.get("xsize", 8)
        lo, hi = min(lo, pen), max(hi, pen)
    width = origin * 2 + max(hi, pen)
    rows = [["."] * width for _ in range(font["ysize"])]
    for x, glyph in draws:
        for y, row in enumerate(glyph):
            for i, ch in enumerate(row):
                if ch != "." and 0 <= origin + x + i < width:
                    rows[y][origin + x + i] = "#"
    return {"rows": ["".join(r) for r in rows], "origin": origin, "width": pen, "min_x": lo, "max_x": hi - 1}


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    out = sys.argv[2]
    fonts = [(name, build_font(font)) for name, font in spec.get("fonts", {}).items()]
    lines = []
    if "container" in spec:
        at = 4 + 4 + 260 * len(spec.get("entries", []))
        chunks = {}
        for name, data in fonts:
            chunks[name] = (at, len(data))
            at += len(data)
        for e in spec.get("entries", []):
            if e["name"].startswith("{chunk:"):
                target = e["name"][7:-1]
                offset, size = chunks[target]
                e["name"] = ":::chunk%d:%d*%s" % (offset, size, target)
        files = [(spec["contents"], build_contents(spec))] + fonts
        blob = bytearray(b"CONT")
        for name, data in files:
            lines.append("chunk %s %d %d" % (name, len(blob), len(data)))
            blob += data
        with open(os.path.join(out, spec["container"]), "wb") as f:
            f.write(blob)
    else:
        files = [(spec["contents"], build_contents(spec))] + fonts
        for name, data in files:
            path = os.path.join(out, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if "text" in spec:
        e = expectation(next(iter(spec["fonts"].values())), spec["text"])
        lines += ["%s %d" % (k, e[k]) for k in ("width", "min_x", "max_x", "origin")]
        lines += ["row " + r for r in e["rows"]]
    print("\n".join(lines))


if __name__ == "__main__":
    main()
