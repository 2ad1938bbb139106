#!/usr/bin/env python3
"""Writes a corpus of byte strings with python3's strict UTF-8 verdicts, for
the test that holds the runtime's UTF-8 validator against that decoder.

    python3 tools/gen_utf8_corpus.py OUT [COUNT]

Each record: the length (32-bit little-endian), the bytes, one byte 1 when
the bytes are valid UTF-8 and 0 when not, and the number of characters
before the first invalid sequence (32-bit little-endian; all of them when
valid). The corpus is deterministic: edge cases first, then random strings
from a fixed seed until COUNT (default 100000) records are written.
"""

import random
import struct
import sys

CONT_SAMPLES = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5, 0xFF]


def verdict(data):
    try:
        return 1, len(data.decode("utf-8"))
    except UnicodeDecodeError as e:
        return 0, len(data[:e.start].decode("utf-8"))


def raw_encode(value, length):
    """Encodes any value in `length` bytes with the generic pattern, without
    regard to validity (overlong forms, surrogates, values above U+10FFFF)."""
    if length == 1:
        return bytes([value & 0x7F])
    lead_bits = 7 - length
    out = []
    for _ in range(length - 1):
        out.append(0x80 | (value & 0x3F))
        value >>= 6
    lead = ((0xFF << (8 - length)) & 0xFF) | (value & ((1 << lead_bits) - 1))
    return bytes([lead] + out[::-1])


def edge_cases():
    cases = [b""]
    cases += [bytes([b]) for b in range(256)]
    for lead in range(0xC0, 0x100):
        for second in CONT_SAMPLES:
            for tail_len in range(0, 5):
                cases.append(bytes([lead, second]) + b"\x80" * tail_len)
                cases.append(bytes([lead, second]) + b"\xBF" * tail_len + b"A")
    boundaries = [0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                  0xDFFF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000,
                  0x10FFFF, 0x110000, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x7FFFFFFF]
    for v in boundaries:
        for length in range(1, 7):
            if v < (1 << (5 * length + 1)) or length == 1:
                enc = raw_encode(v, length)
                cases += [enc, b"x" + enc, enc + b"y", enc[:-1], enc[:-1] + b"z"]
    return cases


def random_string(rng):
    parts = []
    for _ in range(rng.randrange(0, 12)):
        kind = rng.random()
        if kind < 0.25:
            parts.append(bytes([rng.randrange(0x20, 0x7F)]))
        elif kind < 0.55:
            cp = rng.choice([rng.randrange(0x80, 0x800), rng.randrange(0x800, 0x10000),
                             rng.randrange(0x10000, 0x110000)])
            if 0xD800 <= cp <= 0xDFFF:
                cp = 0xFFFD
            enc = chr(cp).encode("utf-8")
            if rng.random() < 0.15:
                enc = enc[:rng.randrange(0, len(enc))]  # truncated
            parts.append(enc)
        elif kind < 0.7:
            parts.append(raw_encode(rng.randrange(0, 0x80000000), rng.randrange(2, 7)))
        elif kind < 0.85:
            parts.append(bytes([rng.randrange(0x80, 0x100)]))
        else:
            parts.append(bytes(rng.randrange(0, 256) for _ in range(rng.randrange(1, 4))))
    return b"".join(parts)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    count = int(argv[2]) if len(argv) > 2 else 100000
    rng = random.Random(20240615)
    cases = edge_cases()[:count]
    while len(cases) < count:
        cases.append(random_string(rng))
    with open(argv[1], "wb") as f:
        for data in cases:
            valid, chars = verdict(data)
            f.write(struct.pack("<I", len(data)) + data + struct.pack("<BI", valid, chars))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
