#!/usr/bin/python3
"""Writes the AVI fixtures of the media tests into the directory given.

The files come from ffmpeg; a few are then changed here, through a small
RIFF tree that keeps every chunk in place where a change must not move
others (the index offsets stay valid) and is written out again where it
may.

With "seeds" as the second argument a few of the files stay, each behind
the frame order that the AVI reader's fuzz target reads first (up to
eight frame bytes, then 0xFF).
"""
import os
import struct
import subprocess
import sys

OUT = sys.argv[1]
SEEDS = len(sys.argv) > 2 and sys.argv[2] == "seeds"
os.makedirs(OUT, exist_ok=True)


def path(name):
    return os.path.join(OUT, name)


def ffmpeg(name, *args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin"] + list(args) + [path(name)], check=True)
    with open(path(name), "rb") as f:
        return bytearray(f.read())


def save(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def chunks(data, start, end):
    """(code, position, size) of the chunks in [start, end), lists entered."""
    out = []
    while start + 8 <= end:
        code, size = bytes(data[start:start + 4]), u32(data, start + 4)
        out.append((code, start, size))
        if code in (b"RIFF", b"LIST"):
            out += chunks(data, start + 12, min(start + 8 + size, end))
        start += 8 + size + (size & 1)
    return out


def find(data, code, list_type=None):
    for c, at, size in chunks(data, 0, len(data)):
        if c == code and (list_type is None or data[at + 8:at + 12] == list_type):
            return at, size
    raise KeyError(code)


def frames(data):
    """(position, size) of the video chunks of the movi list."""
    movi, size = find(data, b"LIST", b"movi")
    return [(at, n) for c, at, n in chunks(data, movi + 12, movi + 8 + size) if c[2:] in (b"dc", b"db")]


# ---------------------------------------------------------------- Motion-JPEG

VIDEO = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=25"]
SRC = VIDEO + ["-frames:v", "10", "-c:v", "mjpeg", "-q:v", "3"]


def with_sound(codec, rate):
    return VIDEO + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d" % rate, "-frames:v", "10", "-c:v",
                    "mjpeg", "-q:v", "3", "-t", "0.4", "-c:a", codec]
mjpeg = ffmpeg("mjpeg.avi", *SRC)
default = ffmpeg("mjpeg_default.avi", *(SRC + ["-huffman", "default"]))


def strip_dht(frame):
    """The frame without its DHT segments, and the first one removed."""
    out, removed, i = bytearray(frame[:2]), None, 2
    while i + 4 <= len(frame):
        marker, length = frame[i + 1], struct.unpack_from(">H", frame, i + 2)[0]
        if marker == 0xDA:
            break
        if marker == 0xC4:
            removed = removed or bytes(frame[i:i + 2 + length])
        else:
            out += frame[i:i + 2 + length]
        i += 2 + length
    return out + frame[i:], removed


def rebuild(data, change):
    """The file with every video chunk's data passed through `change`, the
    list sizes and a movi-relative idx1 made again."""
    riff = bytearray(data[:12])
    hdr_end, _ = find(data, b"LIST", b"movi")
    riff += data[12:hdr_end]
    movi = bytearray(b"movi")
    entries = bytearray()
    for at, size in frames(data):
        body = change(bytes(data[at + 8:at + 8 + size]))
        entries += b"00dc" + struct.pack("<III", 0x10, len(movi), len(body))
        movi += b"00dc" + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
    riff += b"LIST" + struct.pack("<I", len(movi)) + movi
    riff += b"idx1" + struct.pack("<I", len(entries)) + entries
    struct.pack_into("<I", riff, 4, len(riff) - 8)
    return riff


dhts = []


def strip(frame):
    out, removed = strip_dht(frame)
    dhts.append(removed)
    return out


save("mjpeg_nodht.avi", rebuild(default, strip))
# The segment ffmpeg wrote: the byte reference of the one the reader adds.
save("standard_dht.bin", dhts[0])

# The index's other form: offsets that are file positions.
absolute = bytearray(mjpeg)
movi_at, _ = find(absolute, b"LIST", b"movi")
idx1, idx1_size = find(absolute, b"idx1")
for e in range(idx1 + 8, idx1 + 8 + idx1_size, 16):
    struct.pack_into("<I", absolute, e + 8, movi_at + 8 + u32(absolute, e + 8))
save("mjpeg_absolute.avi", absolute)
# No index at all: the reader scans from the movi list.
noindex = bytearray(mjpeg[:idx1])
struct.pack_into("<I", noindex, 4, len(noindex) - 8)
save("mjpeg_noindex.avi", noindex)

# An 8x8 anim: the headers and tables of a frame pass width x height x 3.
ffmpeg("tiny.avi", "-f", "lavfi", "-i", "testsrc=size=8x8:rate=25", "-frames:v", "3", "-c:v", "mjpeg", "-q:v", "3")

# A sound track in a compressed form.
ffmpeg("adpcm.avi", *with_sound("adpcm_ima_wav", 22050))

# ---------------------------------------------------------------- DIB


def raw(name, width):
    """ffmpeg's BGR24 file, stored top-down (negative height), and its usual
    bottom-up twin: the rows of each chunk reversed, the height made
    positive. Nothing moves, so the index stays valid."""
    top_down = ffmpeg(name + "_topdown.avi", "-f", "lavfi", "-i", "testsrc=size=%dx16:rate=25" % width, "-frames:v",
                      "10", "-c:v", "rawvideo", "-pix_fmt", "bgr24")
    patched = bytearray(top_down)
    strf, _ = find(patched, b"strf")
    struct.pack_into("<i", patched, strf + 16, 16)
    for at, size in frames(patched):
        pitch = size // 16
        rows = [bytes(patched[at + 8 + y * pitch:at + 8 + (y + 1) * pitch]) for y in range(16)]
        patched[at + 8:at + 8 + size] = b"".join(reversed(rows))
    save(name + ".avi", patched)


raw("raw64", 64)
raw("raw30", 30)

# ---------------------------------------------------------------- refused files


def variant(name, change):
    data = bytearray(mjpeg)
    change(data)
    save(name, data)


def at(code, list_type=None):
    return find(mjpeg, code, list_type)[0]


AVIH = at(b"avih")
STRH = at(b"strh")
STRF = at(b"strf")
HDRL = at(b"LIST", b"hdrl")


def avih_60(data):
    # Four more bytes in the main header, the lists around it grown to match.
    data[AVIH + 8 + 56:AVIH + 8 + 56] = b"\0" * 4
    struct.pack_into("<I", data, AVIH + 4, 60)
    for list_at in (0, HDRL):
        struct.pack_into("<I", data, list_at + 4, u32(data, list_at + 4) + 4)


def many_strl(count):
    def change(data):
        strl, size = find(data, b"LIST", b"strl")
        block = bytes(data[strl:strl + 8 + size])
        data[strl:strl + 8 + size] = block * count
        for list_at in (0, HDRL):
            struct.pack_into("<I", data, list_at + 4, u32(data, list_at + 4) + (count - 1) * len(block))
        struct.pack_into("<I", data, AVIH + 8 + 24, min(count, 16))
    return change


def strf_first(data):
    strl, _ = find(data, b"LIST", b"strl")
    data[strl + 12:strl + 12] = bytes(data[STRF:STRF + 48])
    for list_at in (0, HDRL, strl):
        struct.pack_into("<I", data, list_at + 4, u32(data, list_at + 4) + 48)


def huge(data):
    for field in (AVIH + 8 + 32, AVIH + 8 + 36, STRF + 12, STRF + 16):
        struct.pack_into("<I", data, field, 65535)


variant("avih60.avi", avih_60)
variant("frames0.avi", lambda d: struct.pack_into("<I", d, AVIH + 8 + 16, 0))
variant("streams17.avi", lambda d: struct.pack_into("<I", d, AVIH + 8 + 24, 17))
variant("strh17.avi", many_strl(17))
variant("strh16.avi", many_strl(16))
variant("strf_first.avi", strf_first)
variant("h264.avi", lambda d: d.__setitem__(slice(STRH + 12, STRH + 16), b"H264"))
variant("cut_header.avi", lambda d: d.__delitem__(slice(2000, None)))
variant("chunk_past_end.avi", lambda d: struct.pack_into("<I", d, at(b"JUNK") + 4, 0x7FFFFFF0))
variant("huge.avi", huge)
variant("no_movi.avi", lambda d: d.__setitem__(slice(at(b"LIST", b"movi") + 8, at(b"LIST", b"movi") + 12), b"mova"))
# A header that claims 2^31 - 1 frames: the index tables follow the
# entries that "idx1" holds.
variant("frames_max.avi", lambda d: struct.pack_into("<I", d, AVIH + 8 + 16, 0x7FFFFFFF))
# A PCM sound track with more chunks than the header's 3 frames: the index
# entries beyond the tables are dropped.
pcm = ffmpeg("pcm.avi", *with_sound("pcm_s16le", 44100))
frames3 = bytearray(pcm)
struct.pack_into("<I", frames3, find(frames3, b"avih")[0] + 8 + 16, 3)
save("pcm_frames3.avi", frames3)

if SEEDS:
    keep = ("mjpeg.avi", "mjpeg_nodht.avi", "mjpeg_absolute.avi", "mjpeg_noindex.avi", "raw64.avi", "raw30.avi",
            "pcm_frames3.avi", "adpcm.avi")
    for name in os.listdir(OUT):
        if name not in keep:
            os.remove(path(name))
    for number, name in enumerate(keep):
        with open(path(name), "rb") as f:
            data = f.read()
        os.remove(path(name))
        # Frames 7, 2, 9 and 0: by the index, back, forward, and round again.
        with open(path("seed%d" % number), "wb") as f:
            f.write(bytes([7, 2, 9, 0, 0xFF]) + data)
