#!/usr/bin/env python3
"""Writes a 4-channel "M.K." Protracker module from a compact description.

The description is JSON, read from standard input (or the file named by
--in); the module goes to the path given as the one argument:

  {
    "name": "song name",                 # up to 20 bytes
    "positions": [0, 1, 0],              # the position list (up to 128)
    "song_length": 3,                    # default: len(positions); 0..255
    "patterns": 2,                       # at least this many patterns
    "samples": [                         # samples 1, 2, ... in order
      {"data": [96, -96], "repeat": 16,  # signed bytes, the list repeated
       "length": 16,                     # declared length in words (default: the data's)
       "volume": 64, "finetune": 0,      # finetune as stored, 0..15
       "loop_start": 0, "loop_length": 1,  # in words; length 1 = no loop
       "name": "square"}
    ],
    "cells": [[pattern, row, channel, period, sample, effect, parameter]],
    "truncate": 3132                     # cut the file to this many bytes
  }

Layout: song name (20), 31 sample headers of 30 bytes (name 22, length,
finetune, volume, repeat start, repeat length; 16-bit values big-endian,
lengths in words), song length, one ignored byte, 128 positions, "M.K.",
then 64 rows x 4 channels x 4-byte cells per pattern, then the sample data.
"""

import json
import struct
import sys


def sample_bytes(sample):
    data = bytes(v & 0xFF for v in sample.get("data", [])) * int(sample.get("repeat", 1))
    return data


def build(desc):
    out = bytearray(desc.get("name", "").encode("latin-1")[:20].ljust(20, b"\0"))
    samples = desc.get("samples", [])
    if len(samples) > 31:
        raise SystemExit("mkmod: at most 31 samples")
    datas = []
    for i in range(31):
        s = samples[i] if i < len(samples) else {}
        data = sample_bytes(s)
        if "length" not in s and len(data) % 2:
            data += b"\0"
        words = int(s.get("length", (len(data) + 1) // 2))
        datas.append(data)
        out += s.get("name", "").encode("latin-1")[:22].ljust(22, b"\0")
        out += struct.pack(">HBBHH", words & 0xFFFF, int(s.get("finetune", 0)) & 0x0F, int(s.get("volume", 64)) & 0xFF,
                           int(s.get("loop_start", 0)) & 0xFFFF, int(s.get("loop_length", 1)) & 0xFFFF)
    positions = list(desc.get("positions", [0]))[:128]
    out.append(int(desc.get("song_length", len(positions))) & 0xFF)
    out.append(127)
    out += bytes(p & 0xFF for p in positions).ljust(128, b"\0")
    out += b"M.K."
    count = max(max(positions, default=0) + 1, int(desc.get("patterns", 0)))
    patterns = bytearray(count * 1024)
    for pattern, row, channel, period, sample, effect, parameter in desc.get("cells", []):
        at = pattern * 1024 + row * 16 + channel * 4
        patterns[at] = (sample & 0xF0) | ((period >> 8) & 0x0F)
        patterns[at + 1] = period & 0xFF
        patterns[at + 2] = ((sample & 0x0F) << 4) | (effect & 0x0F)
        patterns[at + 3] = parameter & 0xFF
    out += patterns
    for data in datas:
        out += data
    if "truncate" in desc:
        del out[int(desc["truncate"]):]
    return bytes(out)


def main(argv):
    args = argv[1:]
    source = sys.stdin
    if len(args) == 3 and args[0] == "--in":
        source = open(args[1], encoding="utf-8")
        args = args[2:]
    if len(args) != 1:
        raise SystemExit("usage: mkmod.py [--in DESCRIPTION] OUTPUT.mod")
    module = build(json.load(source))
    with open(args[0], "wb") as f:
        f.write(module)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
