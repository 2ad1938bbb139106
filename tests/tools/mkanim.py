#!/usr/bin/env python3
"""Writes an IFF "FORM" "ANIM" file from a description of its frames.

No Debian tool writes these files. The frames given are the oracle: the
first is stored as an ILBM picture, every later one as a delta of the
chosen operation against the work buffer the reader applies it to (double
buffering with interleave 0), so a reader that follows the format gives
back exactly the frames given.

usage: mkanim.py OUT < description.json
       mkanim.py --seeds DIR        (fuzz seeds, each behind the fuzz
                                     target's option byte and frame order)

The description (JSON):

  {
    "width": 32, "height": 8, "planes": 4,
    "compression": 1,                  # first BODY: 0 plain, 1 ByteRun1
    "masking": 0, "transparent": 0,    # masking 2: a transparent colour
    "camg": 0,                         # 0x80 half-brite, 0x800 HAM
    "palette": [0xRRGGBB, ...],        # the first CMAP (default: 2^planes greys)
    "dpan": 5,                         # a DPAN chunk with this frame count
    "first_reltime": 0,                # an ANHD in the first picture
    "frames": [[pen, ...], ...],       # width x height pens each, rows from the top
    "op": 5, "interleave": 0, "bits": 0,   # of every delta (bits 1: 32-bit items)
    "reltimes": [3, 3, ...],           # of the deltas (default 0)
    "palettes": {"3": [0xRRGGBB, ...]},  # a CMAP in the delta of that frame
    "first_field": 1,                  # field mode (ops 100/101, bits 0x40):
                                       # the rows frame 1 changes, 0 even,
                                       # 1 odd; later frames alternate
    "hostile": {"frame": 2, "kind": "offset_past_dlta"}
  }

Hostile kinds, made from the frame's real delta of the plane "plane"
(default 0), which must change: "offset_past_dlta" (its offset points past
the chunk), "run_off_column" (operation 5: column 0 skips to the last row
and copies three bytes), "ops_past_dlta" (operation 5: column 0 claims 255
ops and the chunk ends), "offset_past_plane" (operations 100/101: an entry
16 MB past the plane).

Standard output: JSON {"weave": [...], "doubled": [...]} in field mode, the
pens a reader gives for every frame without and with its deinterlace flag;
{} otherwise.
"""

import json
import os
import struct
import sys


def chunk(tag, data):
    out = tag + struct.pack(">I", len(data)) + data
    return out + b"\0" if len(data) % 2 else out


def row_bytes(width):
    return (width + 15) // 16 * 2


def to_planes(pens, width, height, planes):
    """Plane p's row r at (p x height + r) x row bytes."""
    rb = row_bytes(width)
    out = [bytearray(rb * height) for _ in range(planes)]
    for r in range(height):
        for x in range(width):
            pen = pens[r * width + x]
            for p in range(planes):
                if (pen >> p) & 1:
                    out[p][r * rb + (x >> 3)] |= 0x80 >> (x & 7)
    return out


def to_pens(planes, width, height):
    rb = row_bytes(width)
    pens = [0] * (width * height)
    for p, plane in enumerate(planes):
        for r in range(height):
            for x in range(width):
                if (plane[r * rb + (x >> 3)] >> (7 - (x & 7))) & 1:
                    pens[r * width + x] |= 1 << p
    return pens


def byterun1(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 2:
            out += bytes([(257 - run) & 0xFF, data[i]])
            i += run
            continue
        j = i
        while j < len(data) and j - i < 128 and not (j + 1 < len(data) and data[j + 1] == data[j]):
            j += 1
        j = max(j, i + 1)
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out)


def column_ops(now, was, item_count, equal, same_ok=True):
    """Ops of one column over items: ('skip', n), ('same', n, v), ('copy', [v...])."""
    ops, i = [], 0
    while i < item_count:
        if equal(i):
            n = 1
            while i + n < item_count and equal(i + n) and n < 127:
                n += 1
            if i + n == item_count and all(equal(k) for k in range(i, item_count)):
                break
            ops.append(("skip", n))
            i += n
            continue
        n = 1
        while i + n < item_count and now[i + n] == now[i] and not equal(i + n) and n < 127:
            n += 1
        if n >= 3 and same_ok:
            ops.append(("same", n, now[i]))
            i += n
            continue
        start = i
        while i < item_count and not equal(i) and i - start < 127:
            if i + 2 < item_count and now[i] == now[i + 1] == now[i + 2] and i > start:
                break
            i += 1
        ops.append(("copy", now[start:i]))
    return ops


def items_of(plane, rb, height, x, size, rows):
    return [bytes(plane[r * rb + x:r * rb + x + size]) for r in rows]


def op5(now, was, rb, height, exclusive):
    out = bytearray()
    for x in range(rb):
        n = [now[r * rb + x] ^ (was[r * rb + x] if exclusive else 0) for r in range(height)]
        w = [0 if exclusive else was[r * rb + x] for r in range(height)]
        ops = column_ops(n, w, height, lambda i: n[i] == w[i])
        out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                out.append(op[1])
            elif op[0] == "same":
                out += bytes([0, op[1], op[2]])
            else:
                out.append(0x80 | len(op[1]))
                out += bytes(op[1])
    return bytes(out)


def op7(now, was, rb, height, width, size):
    columns = width // 32 if size == 4 else rb // 2
    ops_out, data_out = bytearray(), bytearray()
    rows = range(height)
    for c in range(columns):
        n = items_of(now, rb, height, c * size, size, rows)
        w = items_of(was, rb, height, c * size, size, rows)
        ops = column_ops(n, w, height, lambda i: n[i] == w[i])
        ops_out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                ops_out.append(op[1])
            elif op[0] == "same":
                ops_out += bytes([0, op[1]])
                data_out += op[2]
            else:
                ops_out.append(0x80 | len(op[1]))
                data_out += b"".join(op[1])
    return bytes(ops_out), bytes(data_out)


def op8_column(now, was, rb, height, x, size):
    fmt = ">I" if size == 4 else ">H"
    copy_bit = 0x80000000 if size == 4 else 0x8000
    rows = range(height)
    n = items_of(now, rb, height, x, size, rows)
    w = items_of(was, rb, height, x, size, rows)
    ops = column_ops(n, w, height, lambda i: n[i] == w[i])
    out = bytearray(struct.pack(fmt, len(ops)))
    for op in ops:
        if op[0] == "skip":
            out += struct.pack(fmt, op[1])
        elif op[0] == "same":
            out += struct.pack(fmt, 0) + struct.pack(fmt, op[1]) + op[2]
        else:
            out += struct.pack(fmt, copy_bit | len(op[1])) + b"".join(op[1])
    return bytes(out)


def op8(now, was, rb, height, width, size):
    if size == 2:
        return b"".join(op8_column(now, was, rb, height, c * 2, 2) for c in range(rb // 2))
    out = b"".join(op8_column(now, was, rb, height, c * 4, 4) for c in range(width // 32))
    if width % 32:
        out += op8_column(now, was, rb, height, width // 32 * 4, 2)
    return out


def word_runs(now, was, rb, height, word, field_rows):
    """Operations 100 (word 4) and 101 (word 2): vertical runs per word column."""
    entries = []
    step = 2 if field_rows is not None else 1
    starts = [field_rows] if field_rows is not None else [0]
    for x in range(0, rb, word):
        for first in starts:
            rows = list(range(first, height, step))
            n = items_of(now, rb, height, x, word, rows)
            w = items_of(was, rb, height, x, word, rows)
            i = 0
            while i < len(rows):
                if n[i] == w[i]:
                    i += 1
                    continue
                k = 1
                while i + k < len(rows) and n[i + k] == n[i] and n[i + k] != w[i + k]:
                    k += 1
                offset = rows[i] * rb + x
                if k >= 2:
                    entries.append((k, offset, [n[i]]))
                    i += k
                    continue
                k = 1
                while i + k < len(rows) and n[i + k] != w[i + k]:
                    k += 1
                entries.append((-k, offset, n[i:i + k]))
                i += k
    fmt = ">i" if word == 4 else ">h"
    count = ">I" if word == 4 else ">H"
    out = bytearray(struct.pack(count, len(entries)))
    for n, offset, words in entries:
        out += struct.pack(fmt, n) + struct.pack(">I", offset) + b"".join(words)
    return bytes(out)


def dlta_chunk(plane_data, list_data=None):
    """Sixteen offsets, then each plane's data (None: unchanged)."""
    offsets = [0] * 16
    body = bytearray()
    for p, data in enumerate(plane_data):
        if data is not None:
            offsets[p] = 64 + len(body)
            body += data
    for p, data in enumerate(list_data or []):
        if data is not None:
            offsets[8 + p] = 64 + len(body)
            body += data
    return bytearray(struct.pack(">16I", *offsets)) + body


def cmap(palette):
    return chunk(b"CMAP", b"".join(struct.pack(">I", c)[1:] for c in palette))


def anhd(op, reltime, interleave, bits):
    return chunk(b"ANHD", struct.pack(">BBHHHHIIBBI16x", op, 0, 0, 0, 0, 0, 0, reltime, interleave, 0, bits))


def build(d):
    width, height, planes = d["width"], d["height"], d["planes"]
    rb = row_bytes(width)
    frames = d["frames"]
    op, interleave, bits = d.get("op", 5), d.get("interleave", 0), d.get("bits", 0)
    size = 4 if bits & 1 else 2
    palette = d.get("palette") or [(i * 255 // max(1, (1 << planes) - 1)) * 0x010101 for i in range(1 << planes)]
    field = op in (100, 101) and bits & 0x40
    first_field = d.get("first_field", 1)
    hostile = d.get("hostile") or {}

    # The first picture.
    f0 = to_planes(frames[0], width, height, planes)
    bmhd = struct.pack(">HHHHBBBBHBBHH", width, height, 0, 0, planes, d.get("masking", 0), d.get("compression", 1),
                       0, d.get("transparent", 0), 1, 1, width, height)
    body = bytearray()
    for r in range(height):
        for p in range(planes):
            line = bytes(f0[p][r * rb:(r + 1) * rb])
            body += byterun1(line) if d.get("compression", 1) == 1 else line
    first = chunk(b"BMHD", bmhd)
    if "first_reltime" in d:
        first += anhd(0, d["first_reltime"], 0, 0)
    first += cmap(palette)
    if d.get("camg") is not None:
        first += chunk(b"CAMG", struct.pack(">I", d["camg"]))
    if d.get("dpan") is not None:
        first += chunk(b"DPAN", struct.pack(">HHI", 4, d["dpan"], 0))
    first += chunk(b"BODY", bytes(body))
    forms = [chunk(b"FORM", b"ILBM" + first)]

    # The reader's work buffers, and in field mode what it shows.
    bufs = [[bytearray(p) for p in f0], [bytearray(p) for p in f0]]
    index = 0
    saved_weave = [bytearray(p) for p in f0]
    state = 0
    detected = 0
    field_log = []  # per delta: (target index, saved planes before it, the saved index)
    reltimes = d.get("reltimes", [])
    palettes = d.get("palettes", {})
    for n in range(1, len(frames)):
        target = bufs[index]
        if interleave == 0:
            index ^= 1
        new = to_planes(frames[n], width, height, planes)
        field_rows = None
        if field:
            field_rows = (first_field + n - 1) % 2
            # The other field's rows stay as the work buffer holds them.
            for p in range(planes):
                for r in range(1 - field_rows, height, 2):
                    new[p][r * rb:(r + 1) * rb] = target[p][r * rb:(r + 1) * rb]
        plane_data, list_data = [], []
        for p in range(planes):
            now, was = new[p], target[p]
            if now == was:
                plane_data.append(None)
                list_data.append(None)
                continue
            if op == 5:
                plane_data.append(op5(now, was, rb, height, interleave == 1))
            elif op == 7:
                ops, data = op7(now, was, rb, height, width, size)
                plane_data.append(ops)
                list_data.append(data)
                continue
            elif op == 8:
                plane_data.append(op8(now, was, rb, height, width, size))
            else:
                plane_data.append(word_runs(now, was, rb, height, 4 if op == 100 else 2, field_rows))
            list_data.append(None)
        dlta = dlta_chunk(plane_data, list_data if op == 7 else None)
        if hostile.get("frame") == n:
            dlta = corrupt(dlta, hostile["kind"], hostile.get("plane", 0), height, op)
        if field:
            changed = first_changed_row(new, target, rb, height)
            if state == 0:
                detected += 1
                if changed >= 0:
                    state = 2 if changed % 2 == 0 else 1
        for p in range(planes):
            target[p][:] = new[p]
        field_log.append(index)
        extra = cmap(palettes[str(n)]) if str(n) in palettes else b""
        reltime = reltimes[n - 1] if n - 1 < len(reltimes) else 0
        forms.append(chunk(b"FORM", b"ILBM" + anhd(op, reltime, interleave, bits) + extra + chunk(b"DLTA", bytes(dlta))))
    data = b"ANIM" + b"".join(forms)
    anim = b"FORM" + struct.pack(">I", len(data)) + data
    result = {}
    if field:
        result = field_frames(d, f0, rb, state, detected)
    return anim, result


def first_changed_row(a, b, rb, height):
    for r in range(height):
        for p in range(len(a)):
            if a[p][r * rb:(r + 1) * rb] != b[p][r * rb:(r + 1) * rb]:
                return r
    return -1


def field_frames(d, f0, rb, state, detected):
    """The frames as the reader shows them in field mode: its own field's rows,
    the others from the previous frame (weave) or the neighbouring row."""
    width, height, planes = d["width"], d["height"], d["planes"]
    interleave = d.get("interleave", 0)
    first_field = d.get("first_field", 1)
    parity = (detected % 2) ^ (1 if state == 1 else 0)
    out = {}
    for doubled in (False, True):
        bufs = [[bytearray(p) for p in f0], [bytearray(p) for p in f0]]
        index = 0
        saved = [bytearray(p) for p in f0]
        shown = []
        for n in range(len(d["frames"])):
            if n > 0:
                target = bufs[index]
                if interleave == 0:
                    index ^= 1
                if not doubled:
                    saved = [bytearray(p) for p in bufs[index]]
                rows = (first_field + n - 1) % 2
                new = to_planes(d["frames"][n], width, height, planes)
                for p in range(planes):
                    for r in range(rows, height, 2):
                        target[p][r * rb:(r + 1) * rb] = new[p][r * rb:(r + 1) * rb]
                planes_now = target
            else:
                planes_now = f0
            pens = to_pens(planes_now, width, height)
            other = to_pens(saved, width, height)
            even_stay = (n & 1) == parity
            for r in range(1 if even_stay else 0, height, 2):
                if not doubled:
                    src = other[r * width:(r + 1) * width]
                else:
                    frm = r - 1 if even_stay or r == height - 1 else r + 1
                    if frm < 0:
                        continue
                    src = pens[frm * width:(frm + 1) * width]
                pens[r * width:(r + 1) * width] = src
            shown.append(pens)
        out["doubled" if doubled else "weave"] = shown
    return out


def corrupt(dlta, kind, plane, height, op):
    dlta = bytearray(dlta)
    slot = 4 * plane
    offset = struct.unpack(">I", dlta[slot:slot + 4])[0]
    if offset == 0:
        raise SystemExit("the hostile frame must change plane %d" % plane)
    if kind == "offset_past_dlta":
        dlta[slot:slot + 4] = struct.pack(">I", len(dlta) + 100)
    elif kind == "run_off_column":
        # Column 0: one op skipping to the last row, one copying three bytes.
        dlta[offset:offset + 1] = bytes([2])
        dlta[offset + 1:offset + 1] = bytes([min(height - 1, 127), 0x83, 1, 2, 3])
    elif kind == "ops_past_dlta":
        del dlta[offset:]
        dlta += bytes([255, 0x81])
    elif kind == "offset_past_plane":
        word = 4 if op == 100 else 2
        count = ">I" if word == 4 else ">H"
        fmt = ">i" if word == 4 else ">h"
        dlta = dlta[:offset] + struct.pack(count, 1) + struct.pack(fmt, -2) + struct.pack(">I", 0xFFFFF0) + bytes(
            2 * word)
    return dlta


def seeds(directory):
    """A few anims of every operation, each behind an option byte and a
    frame order ended by 0xFF, as the fuzz target reads its input."""
    os.makedirs(directory, exist_ok=True)

    def frames(w, h, planes, count):
        return [[(x * 3 + y * 5 + n * 7 + (x * y) % 3) % (1 << planes) for y in range(h) for x in range(w)]
                for n in range(count)]

    specs = {
        "op5": {"width": 32, "height": 8, "planes": 3, "frames": frames(32, 8, 3, 4)},
        "op5_xor": {"width": 32, "height": 8, "planes": 2, "interleave": 1, "frames": frames(32, 8, 2, 4)},
        "op7_long": {"width": 32, "height": 6, "planes": 2, "op": 7, "bits": 1, "frames": frames(32, 6, 2, 3)},
        "op8_short": {"width": 48, "height": 6, "planes": 2, "op": 8, "frames": frames(48, 6, 2, 3), "dpan": 3},
        "op8_long": {"width": 48, "height": 6, "planes": 2, "op": 8, "bits": 1, "frames": frames(48, 6, 2, 3)},
        "op100_field": {"width": 32, "height": 8, "planes": 2, "op": 100, "bits": 0x40,
                        "frames": frames(32, 8, 2, 5)},
        "op101": {"width": 32, "height": 8, "planes": 2, "op": 101, "frames": frames(32, 8, 2, 5)},
        "ham6": {"width": 16, "height": 4, "planes": 6, "camg": 0x800, "masking": 2, "transparent": 3,
                 "frames": frames(16, 4, 6, 3)},
    }
    for option, (name, spec) in enumerate(sorted(specs.items())):
        anim, _ = build(spec)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(bytes([option, 2, 0, 1, 3, 0xFF]) + anim)


def main(argv):
    if len(argv) == 3 and argv[1] == "--seeds":
        seeds(argv[2])
        return 0
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    anim, result = build(json.load(sys.stdin))
    with open(argv[1], "wb") as f:
        f.write(anim)
    json.dump(result, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
