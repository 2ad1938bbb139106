#!/usr/bin/env python3
"""Makes the sound fixtures of the audio tests in the directory given.

sox writes what it can (WAVE, 8SVX, AIFF from one raw PCM); this script
writes what sox does not: IFF 16SV, malformed and truncated files, module
signatures and the test plugin's TSND files. Every file is derived from
fixed formulas, so the tests can recompute what a reader must deliver
(the files <name>.expect hold those bytes where sox cannot decode them).
"""
import os
import struct
import subprocess
import sys
import wave


def pcm8(frames, channels, seed):
    return bytes(((i * 7 + c * 61 + seed) * 13) & 0xFF for i in range(frames) for c in range(channels))


def pcm16(frames, channels, seed):
    return b"".join(struct.pack("<h", ((i * 977 + c * 4099 + seed) * 31) % 65536 - 32768)
                    for i in range(frames) for c in range(channels))


def sox(*args):
    subprocess.run(["sox", *args], check=True)


def iff(kind, rate, blocks, chan=None, extra=b"", body_size=None):
    """An IFF sample: VHDR, optional chunks, CHAN, BODY of the blocks."""
    vhdr = struct.pack(">IIIHBBI", 0, 0, 0, rate, 1, 0, 0x10000)
    chunks = b"VHDR" + struct.pack(">I", 20) + vhdr + extra
    if chan is not None:
        chunks += b"CHAN" + struct.pack(">II", 4, chan)
    body = b"".join(blocks)
    size = len(body) if body_size is None else body_size
    chunks += b"BODY" + struct.pack(">I", size) + body
    return b"FORM" + struct.pack(">I", len(chunks) + 4) + kind + chunks


def riff(chunks):
    data = b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(data) + 4) + b"WAVE" + data


def fmt(channels, rate, bits, tag=1):
    align = channels * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", 16, tag, channels, rate, rate * align, align, bits)


def deinterleave(data, width):
    frames = [data[i:i + 2 * width] for i in range(0, len(data), 2 * width)]
    return b"".join(f[:width] for f in frames), b"".join(f[width:] for f in frames)


def swap16(data):
    return b"".join(data[i + 1:i + 2] + data[i:i + 1] for i in range(0, len(data), 2))


def tsnd(rate, bits, channels, flags, subsongs, length, pcm):
    return b"TSND" + struct.pack("<6I", rate, bits, channels, flags, subsongs, length) + pcm


def main(out):
    os.makedirs(out, exist_ok=True)
    os.makedirs(os.path.join(out, "prefix"), exist_ok=True)

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        return os.path.join(out, name)

    # sox-made files from raw PCM.
    raw_u8 = put("u8_mono.raw", pcm8(4000, 1, 3))
    sox("-t", "raw", "-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1", raw_u8, os.path.join(out, "u8_mono.wav"))
    raw_s16 = put("s16_stereo.raw", pcm16(88200, 2, 5))
    sox("-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", raw_s16,
        os.path.join(out, "s16_stereo.wav"))
    raw_s8m = put("s8_mono.raw", pcm8(3001, 1, 11))
    sox("-t", "raw", "-r", "8000", "-e", "signed", "-b", "8", "-c", "1", raw_s8m, os.path.join(out, "mono.8svx"))
    raw_s8s = put("s8_stereo.raw", pcm8(5003, 2, 17))
    sox("-t", "raw", "-r", "16000", "-e", "signed", "-b", "8", "-c", "2", raw_s8s, os.path.join(out, "stereo.8svx"))
    sox("-t", "raw", "-r", "8000", "-e", "signed", "-b", "8", "-c", "1", raw_s8m, os.path.join(out, "sample.aiff"))
    sox("-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", raw_s16, "-b", "24",
        os.path.join(out, "s24.wav"))
    sox("-t", "raw", "-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1", raw_u8, "-c", "4", "-b", "16",
        os.path.join(out, "ch4_extensible.wav"))

    # IFF 16SV: big-endian values; stereo as two blocks.
    mono16 = swap16(pcm16(2500, 1, 23))
    put("mono.16sv", iff(b"16SV", 22050, [mono16]))
    put("mono.16sv.expect", mono16)
    stereo16 = swap16(pcm16(1500, 2, 29))
    left, right = deinterleave(stereo16, 2)
    put("stereo.16sv", iff(b"16SV", 22050, [left, right], chan=6))
    put("stereo.16sv.expect", stereo16)

    # 8SVX with an odd chunk (and its pad byte) before BODY, and with rate 0.
    signed = pcm8(600, 1, 31)
    put("odd_chunk.8svx", iff(b"8SVX", 8000, [signed], extra=b"NAME" + struct.pack(">I", 3) + b"abc\0"))
    put("odd_chunk.8svx.expect", bytes((b + 128) & 0xFF for b in signed))
    put("rate0.8svx", iff(b"8SVX", 0, [signed]))

    # WAVE files sox does not write.
    data = pcm8(500, 1, 37)
    put("list3.wav", riff([fmt(1, 8000, 8), b"LIST" + struct.pack("<I", 3) + b"xyz\0",
                           b"data" + struct.pack("<I", len(data)) + data]))
    put("list3.wav.expect", data)
    with wave.open(os.path.join(out, "ch4_pcm.wav"), "wb") as w:
        w.setnchannels(4)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(pcm16(300, 4, 41))
    put("ch4_pcm.wav.expect", pcm16(300, 4, 41))
    data = pcm8(1000, 1, 43)
    put("streamed.wav", riff([fmt(1, 8000, 8), b"data" + struct.pack("<I", 0xFFFFFFFF) + data]))
    put("streamed.wav.expect", data)

    # Module signatures.
    put("module_1084.mod", bytes(1080) + b"M.K.")
    put("module_1083.mod", bytes(1079) + b"M.K.")

    # Small files whose every prefix is tried.
    small = {
        "small.wav": riff([fmt(2, 8000, 16), b"data" + struct.pack("<I", 64) + pcm16(16, 2, 47)]),
        "small.8svx": iff(b"8SVX", 8000, list(deinterleave(pcm8(40, 2, 53), 1)), chan=6),
        "small.16sv": iff(b"16SV", 8000, [swap16(pcm16(30, 1, 59))]),
    }
    for name, data in small.items():
        put(name, data)
        for n in range(len(data)):
            put(os.path.join("prefix", "%s.%d" % (name, n)), data[:n])

    # The test plugin's format: seekable 16-bit big-endian stereo, endless,
    # 3 channels, 24-bit.
    pcm = swap16(pcm16(1000, 2, 61))
    put("stereo16.tsnd", tsnd(44100, 16, 2, 1 | 2 | 4, 3, 1000, pcm))
    put("endless.tsnd", tsnd(22050, 16, 1, 2 | 8, 1, 0, swap16(pcm16(1000, 1, 67))))
    put("three.tsnd", tsnd(8000, 8, 3, 0, 1, 100, bytes(300)))
    put("bits24.tsnd", tsnd(8000, 24, 1, 2, 1, 100, bytes(300)))
    put("mono8.tsnd", tsnd(8000, 8, 1, 0, 1, 400, pcm8(400, 1, 71)))
    # 2.5 s of little-endian 16-bit stereo: halves of 8,000 frames, each
    # read by one StreamSamples call.
    put("slow.tsnd", tsnd(8000, 16, 2, 2 | 4, 1, 20000, pcm16(20000, 2, 73)))


if __name__ == "__main__":
    main(sys.argv[1])
