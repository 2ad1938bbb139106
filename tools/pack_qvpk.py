#!/usr/bin/env python3
"""Packs files into the system's "QVPK" container and writes them as C++
byte arrays, so that the program carries them packed.

    python3 tools/pack_qvpk.py OUT.cpp HEADER SYMBOL=FILE [SYMBOL=FILE ...]

QVPK: the magic "QVPK", the unpacked size as a big-endian 32-bit word, then
a zlib stream of the data. HEADER is included first; it declares each
SYMBOL (const unsigned char[]) and SYMBOL_size (const size_t).
"""

import struct
import sys
import zlib


def qvpk(data):
    return b"QVPK" + struct.pack(">I", len(data)) + zlib.compress(data, 9)


def array_text(symbol, blob):
    lines = ["const unsigned char {}[] = {{".format(symbol)]
    for i in range(0, len(blob), 16):
        lines.append("  " + " ".join("0x{:02X},".format(b) for b in blob[i:i + 16]))
    lines.append("};")
    lines.append("const size_t {0}_size = sizeof {0};".format(symbol))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    out_path, header = argv[1], argv[2]
    parts = ["// Generated at build time by tools/pack_qvpk.py. Do not edit.\n",
             '#include "{}"\n\n'.format(header)]
    for item in argv[3:]:
        symbol, path = item.split("=", 1)
        with open(path, "rb") as f:
            parts.append(array_text(symbol, qvpk(f.read())))
        parts.append("\n")
    with open(out_path, "w") as f:
        f.write("".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
