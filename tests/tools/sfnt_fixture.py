#!/usr/bin/env python3
"""Font files for the TrueType tests, made from real TrueType files.

Commands (every offset and integer big-endian, as the formats have them):

  collection OUT FONT...        a ".ttc" holding the fonts as members
  resource-fork OUT FONT...     a ".dfont": a 256-byte resource header, each
                                font as a length and its bytes, a resource map
  rename OUT FONT FAMILY STYLE  the font with a new 'name' table naming only
                                the family (id 1) and the style (id 2)
  version OUT FONT TAG          the font with its version tag replaced
  long-name OUT FONT LENGTH     the font whose family name is LENGTH bytes
  truncate OUT FONT LENGTH      the first LENGTH bytes of the font
  huge-collection OUT FONT      a ".ttc" header claiming 0x7FFFFFFF members
  huge-fork OUT FONT            a ".dfont" whose first length is 0xFFFFFFF0
  name-past-end OUT FONT        the font whose 'name' record points past its end
  bad-member OUT FONT           a ".ttc" whose member has a table past the end
  fuzz-seeds DIR FONT FONT      seeds of fuzz/font_files.cpp: a kind byte (0
                                TrueType, 1 collection, 2 resource-fork font,
                                3 contents file) before each file

Standard library only.
"""
import struct
import sys


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tables(font):
    """The font's tables as (tag, bytes), in directory order."""
    count = struct.unpack(">H", font[4:6])[0]
    out = []
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        out.append((tag, font[offset:offset + length]))
    return out


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def build(version, entries, start=0):
    """A font of the tables, its directory at `start` in the file it will
    be part of; returns directory and tables as one block."""
    directory = struct.pack(">4sHHHH", version, len(entries), 0, 0, 0)
    position = start + 12 + 16 * len(entries)
    body = b""
    records = b""
    for tag, data in entries:
        records += struct.pack(">4sIII", tag, 0, position + len(body), len(data))
        body += pad(data)
    return directory + records + body


def name_table(family, style):
    records = []
    strings = b""
    for platform, encoding, language, encode in ((1, 0, 0, lambda s: s.encode("latin-1")),
                                                 (3, 1, 0x0409, lambda s: s.encode("utf-16-be"))):
        for name_id, text in ((1, family), (2, style)):
            data = encode(text)
            records.append(struct.pack(">HHHHHH", platform, encoding, language, name_id, len(data), len(strings)))
            strings += data
    header = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    return header + b"".join(records) + strings


def replace_name(font, table):
    entries = [(tag, table if tag == b"name" else data) for tag, data in tables(font)]
    return build(font[0:4], entries)


def collection(out, fonts):
    members = [read(f) for f in fonts]
    header_size = 12 + 4 * len(members)
    blocks = []
    position = header_size
    offsets = []
    for font in members:
        block = build(font[0:4], tables(font), position)
        offsets.append(position)
        blocks.append(block)
        position += len(block)
    header = struct.pack(">4sII", b"ttcf", 0x00010000, len(members)) + b"".join(struct.pack(">I", o) for o in offsets)
    write(out, header + b"".join(blocks))


def resource_fork(out, fonts):
    data = b"".join(struct.pack(">I", len(read(f))) + read(f) for f in fonts)
    resource_map = struct.pack(">IIII", 256, 256 + len(data), len(data), 30) + b"\0" * 14
    header = struct.pack(">IIII", 256, 256 + len(data), len(data), len(resource_map))
    write(out, header + b"\0" * (256 - len(header)) + data + resource_map)


def main(argv):
    command, out = argv[1], argv[2]
    if command == "collection":
        collection(out, argv[3:])
    elif command == "resource-fork":
        resource_fork(out, argv[3:])
    elif command == "rename":
        write(out, replace_name(read(argv[3]), name_table(argv[4], argv[5])))
    elif command == "version":
        font = read(argv[3])
        write(out, argv[4].encode("latin-1") + font[4:])
    elif command == "long-name":
        write(out, replace_name(read(argv[3]), name_table("X" * int(argv[4]), "Roman")))
    elif command == "truncate":
        write(out, read(argv[3])[:int(argv[4])])
    elif command == "huge-collection":
        font = read(argv[3])
        write(out, struct.pack(">4sII", b"ttcf", 0x00010000, 0x7FFFFFFF) + struct.pack(">I", 16) + font)
    elif command == "huge-fork":
        font = read(argv[3])
        write(out, b"\0" * 256 + struct.pack(">I", 0xFFFFFFF0) + font)
    elif command == "name-past-end":
        font = bytearray(read(argv[3]))
        count = struct.unpack(">H", font[4:6])[0]
        for i in range(count):
            if font[12 + 16 * i:16 + 16 * i] == b"name":
                struct.pack_into(">I", font, 20 + 16 * i, len(font) + 1000)
        write(out, bytes(font))
    elif command == "bad-member":
        font = read(argv[3])
        entries = tables(font)
        block = bytearray(build(font[0:4], entries, 16))
        # The last table of the member lies beyond the end of the file.
        last = 12 + 16 * (len(entries) - 1)
        struct.pack_into(">I", block, last + 8, 16 + len(block) + 4096)
        write(out, struct.pack(">4sII", b"ttcf", 0x00010000, 1) + struct.pack(">I", 16) + bytes(block))
    elif command == "fuzz-seeds":
        import os
        import tempfile
        os.makedirs(out, exist_ok=True)
        with tempfile.TemporaryDirectory() as work:
            collection(os.path.join(work, "c"), argv[3:5])
            resource_fork(os.path.join(work, "r"), argv[3:5])
            contents = struct.pack(">HH", 0x0F00, 2)
            for height in (8, 11):
                contents += (b"t/%d" % height).ljust(256, b"\0") + struct.pack(">HBB", height, 0, 0)
            seeds = [b"\0" + read(argv[3]), b"\1" + read(os.path.join(work, "c")),
                     b"\2" + read(os.path.join(work, "r")), b"\3" + contents]
        for i, seed in enumerate(seeds):
            write(os.path.join(out, "seed%d" % i), seed)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
