#!/usr/bin/python3
"""Writes the picture fixtures of the media tests into the directory given.

Pictures come from netpbm, libjpeg-turbo's cjpeg and PIL; only a few
damaged or unusual files are put together byte by byte here. Runs under
Debian's /usr/bin/python3, the interpreter python3-pil installs into.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

from PIL import Image

OUT = sys.argv[1]
# With "prefixed" every file gets a first byte that picks the request of
# the picture loader's fuzz target.
PREFIXED = len(sys.argv) > 2 and sys.argv[2] == "prefixed"
# With "gif" only the GIF files stay, each behind a flags byte, a frame
# order and 0xFF: the seeds of the GIF reader's fuzz target.
GIF_SEEDS = len(sys.argv) > 2 and sys.argv[2] == "gif"
os.makedirs(OUT, exist_ok=True)
rng = random.Random(53)


def path(name):
    return os.path.join(OUT, name)


def run(args, data=None, out=None):
    got = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    if out is not None:
        with open(path(out), "wb") as f:
            f.write(got)
    return got


def pnm(kind, width, height, maxval, samples):
    """A plain-binary netpbm picture (P5 grey, P6 colour) of sample values."""
    wide = maxval > 255
    body = b"".join(struct.pack(">H", s) if wide else bytes([s]) for s in samples)
    return b"%s\n%d %d\n%d\n" % (kind, width, height, maxval) + body


def pam(width, height, depth, maxval, tupltype, samples):
    wide = maxval > 255
    body = b"".join(struct.pack(">H", s) if wide else bytes([s]) for s in samples)
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
        width, height, depth, maxval, tupltype)
    return head.encode() + body


W, H = 13, 7  # odd sides so that packed rows end in partial bytes


def noise(count, maxval):
    return [rng.randint(0, maxval) for _ in range(count)]


# Grey (colour type 0), forced so that pnmtopng keeps the grey type.
for bits in (1, 2, 4, 8, 16):
    data = pnm(b"P5", W, H, (1 << bits) - 1, noise(W * H, (1 << bits) - 1))
    run(["pnmtopng", "-force"], data, "grey%d.png" % bits)
    run(["pnmtopng", "-force", "-interlace"], data, "grey%d_i.png" % bits)
# RGB (colour type 2).
for bits in (8, 16):
    data = pnm(b"P6", W, H, (1 << bits) - 1, noise(W * H * 3, (1 << bits) - 1))
    run(["pnmtopng", "-force"], data, "rgb%d.png" % bits)
    run(["pnmtopng", "-force", "-interlace"], data, "rgb%d_i.png" % bits)
# Grey with alpha (4) and RGBA (6).
for bits in (8, 16):
    top = (1 << bits) - 1
    data = pam(W, H, 2, top, "GRAYSCALE_ALPHA", noise(W * H * 2, top))
    run(["pamtopng"], data, "greyalpha%d.png" % bits)
    run(["pamtopng", "-interlace"], data, "greyalpha%d_i.png" % bits)
    data = pam(W, H, 4, top, "RGB_ALPHA", noise(W * H * 4, top))
    run(["pamtopng"], data, "rgba%d.png" % bits)
    run(["pamtopng", "-interlace"], data, "rgba%d_i.png" % bits)
# Palette pictures (3) from PIL, with and without tRNS; PIL writes no
# interlaced PNG, so their twins are made by pnmtopng from the same colours
# (it keeps a palette for pictures of few colours).
for bits in (1, 2, 4, 8):
    colours = 1 << bits
    img = Image.new("P", (W, H))
    img.putpalette([rng.randint(0, 255) for _ in range(colours * 3)])
    img.putdata([rng.randrange(colours) for _ in range(W * H)])
    img.save(path("pal%d.png" % bits), bits=bits)
    alpha = bytes([255, 0] + [rng.randint(1, 255) for _ in range(colours - 2)])[:colours]
    img.save(path("pal%d_trns.png" % bits), bits=bits, transparency=alpha)
    opaque = bytes([rng.randint(1, 255) for _ in range(colours)])
    img.save(path("pal%d_trns_nozero.png" % bits), bits=bits, transparency=opaque)
    rgb = img.convert("RGB")
    data = pnm(b"P6", W, H, 255, list(rgb.tobytes()))
    run(["pnmtopng", "-interlace"], data, "pal%d_i.png" % bits)

# A palette PNG without tRNS whose chunks end without IEND, and a PNG cut in
# half inside its IDAT.
with open(path("pal8.png"), "rb") as f:
    whole = f.read()
with open(path("pal8_noiend.png"), "wb") as f:
    f.write(whole[:whole.rindex(b"IEND") - 4])
with open(path("rgb8.png"), "rb") as f:
    whole = f.read()
idat = whole.index(b"IDAT")
length = struct.unpack(">I", whole[idat - 4:idat])[0]
with open(path("rgb8_cut.png"), "wb") as f:
    f.write(whole[:idat + 4 + length // 2])


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# rgb8.png with a large chunk behind its IHDR. zTXt text inflating to 1,000
# MB in about 1 MB: one deflate block of 1 MB of spaces, repeated after full
# flushes (each restarts the dictionary, so every copy is the same bytes),
# then the stream's end and its checksum. iCCP profiles of random bytes,
# one under and one over libpng's default chunk limit of 8,000,000 bytes.
mb = b" " * (1 << 20)
deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
block = deflate.compress(mb) + deflate.flush(zlib.Z_FULL_FLUSH)
assert block == deflate.compress(mb) + deflate.flush(zlib.Z_FULL_FLUSH)
adler = 1
for _ in range(1000):
    adler = zlib.adler32(mb, adler)
profile_rng = random.Random(7)  # apart from rng, whose sequence the other pictures keep
text = b"\x78\xda" + block * 1000 + deflate.flush() + struct.pack(">I", adler)
for name, chunk in (("text_bomb.png", png_chunk(b"zTXt", b"Comment\0\0" + text)),
                    ("icc_3mb.png", png_chunk(b"iCCP", b"icc\0\0" + zlib.compress(profile_rng.randbytes(3 << 20)))),
                    ("icc_9mb.png", png_chunk(b"iCCP", b"icc\0\0" + zlib.compress(profile_rng.randbytes(9 << 20))))):
    with open(path(name), "wb") as f:
        f.write(whole[:33] + chunk + whole[33:])

# A picture with detail for the JPEG tests, and a flat one.
data = pnm(b"P6", 64, 48, 255, noise(64 * 48 * 3, 255))
with open(path("noise.ppm"), "wb") as f:
    f.write(data)
smooth = pnm(b"P6", 40, 24, 255, [(x * 6 + c * 40) % 256 for y in range(24) for x in range(40) for c in range(3)])
with open(path("smooth.ppm"), "wb") as f:
    f.write(smooth)
run(["cjpeg"], smooth, "baseline.jpg")
run(["cjpeg", "-progressive"], smooth, "progressive.jpg")
run(["cjpeg", "-grayscale"], smooth, "grey.jpg")
run(["pnmtopng", "-force"], data, "noise.png")

# EXIF orientations 1-8 and 9, written by PIL on a picture of unequal sides.
src = Image.frombytes("RGB", (40, 24), smooth[smooth.index(b"255\n") + 4:])
for orientation in range(1, 10):
    exif = Image.Exif()
    exif[0x112] = orientation
    src.save(path("exif%d.jpg" % orientation), quality=95, exif=exif.tobytes())

# CMYK: flat blocks of known values at quality 100 (PIL writes Adobe APP14
# and stores the values inverted), the same with the APP14 cut out, and
# with orientation 6.
CMYK_BLOCKS = [(0, 0, 0, 0), (0, 0, 0, 255), (200, 30, 90, 60), (20, 180, 40, 10)]
cmyk = Image.new("CMYK", (16 * len(CMYK_BLOCKS), 16))
for i, value in enumerate(CMYK_BLOCKS):
    cmyk.paste(value, (16 * i, 0, 16 * i + 16, 16))
cmyk.save(path("cmyk.jpg"), quality=100)
with open(path("cmyk.jpg"), "rb") as f:
    whole = f.read()
at = whole.index(b"\xff\xee")
size = struct.unpack(">H", whole[at + 2:at + 4])[0]
with open(path("cmyk_noadobe.jpg"), "wb") as f:
    f.write(whole[:at] + whole[at + 2 + size:])
exif = Image.Exif()
exif[0x112] = 6
cmyk.save(path("cmyk_exif6.jpg"), quality=100, exif=exif.tobytes())

# Probe fixtures of the other formats.
colour = pnm(b"P6", 21, 11, 255, [rng.choice((0, 128, 255)) for _ in range(21 * 11 * 3)])
run(["ppmtogif"], colour, "pic.gif")
run(["ppmtobmp"], colour, "pic.bmp")
run(["ppmtoilbm"], colour, "pic.ilbm")
run(["pamtotiff", "-truecolor"], colour, "pic.tif")
Image.new("RGBA", (17, 9), (1, 2, 3, 4)).save(path("rgba.tif"))
# A "PBM " form: FORM, size, type, BMHD of 20 bytes.
bmhd = struct.pack(">HHhhBBBBHBBhh", 19, 5, 0, 0, 8, 0, 0, 0, 0, 1, 1, 19, 5)
body = b"PBM " + b"BMHD" + struct.pack(">I", len(bmhd)) + bmhd
with open(path("pic.pbm"), "wb") as f:
    f.write(b"FORM" + struct.pack(">I", len(body)) + body)
# A GIF whose first graphic control extension starts past byte 999: a
# global table of 256 colours (13 + 768) and a comment block before it.
head = b"GIF89a" + struct.pack("<HH", 4, 3) + bytes([0xF7, 0, 0]) + bytes(768)
comment = b"\x21\xfe" + b"\xff" + bytes(255) + b"\x00"
gce = b"\x21\xf9\x04\x01\x00\x00\x00\x00"
with open(path("late_gce.gif"), "wb") as f:
    f.write(head + comment + gce + b"\x3b")
with open(path("early_gce.gif"), "wb") as f:
    f.write(head + gce + b"\x3b")

# BMP and ILBM pictures: netpbm and ImageMagick files at widths that cross
# the row fill and the 16-pixel plane rows, and byte-built ones for what no
# tool writes.
def colours_of(n, width, height):
    table = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    return pnm(b"P6", width, height, 255, [v for _ in range(width * height) for v in rng.choice(table)])


for width in range(1, 10):
    for bpp, n in ((1, 2), (4, 16), (8, 200), (24, 4096)):
        run(["ppmtobmp", "-bpp", str(bpp)], colours_of(n, width, 5), "bmp%d_w%d.bmp" % (bpp, width))
for width in list(range(1, 18)):
    for planes, n in ((1, 2), (3, 8), (5, 32), (8, 256)):
        pic = colours_of(n, width, 4)
        run(["ppmtoilbm", "-fixplanes", str(planes), "-nocompress"], pic, "ilbm%d_w%d.ilbm" % (planes, width))
        run(["ppmtoilbm", "-fixplanes", str(planes), "-compress"], pic, "ilbm%d_w%d_c.ilbm" % (planes, width))
big = colours_of(4096, 11, 5)
run(["ppmtoilbm", "-24force"], big, "ilbm24.ilbm")
run(["ppmtoilbm", "-ham6"], big, "ham6.ilbm")
run(["ppmtoilbm", "-ham8"], big, "ham8.ilbm")
run(["ppmtoilbm", "-cmaponly"], colours_of(5, 3, 3), "cmaponly.ilbm")


def bmp_file(width, height, bpp, rows, compression=0, table=b"", header=40):
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bpp, compression, len(rows), 0, 0,
                       len(table) // 4, 0) + bytes(header - 40)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<III", offset + len(rows), 0, offset) + info + table + rows


def bmp_save(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


grey = b"".join(bytes([i * 16, i * 16, i * 16, 0]) for i in range(16)) + bytes(240 * 4)
bmp_save("bmp16.bmp", bmp_file(3, 1, 16, struct.pack("<HHHH", 0xF800, 0x07E0, 0x001F, 0)))
bmp_save("bmp32.bmp", bmp_file(2, 2, 32, bytes([1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99])))
# RLE8, 4 x 4: a row of 4 pens 1, then an end-of-bitmap code halfway up.
bmp_save("rle_eob.bmp", bmp_file(4, 4, 8, bytes([4, 1, 0, 0, 4, 2, 0, 1, 4, 3]), 1, grey))
# A delta of 2 right and 1 up over pens 5, then an absolute run of 6 bytes
# past the row end, then a delta past the top row.
bmp_save("rle_delta.bmp", bmp_file(4, 3, 8, bytes([1, 5, 0, 2, 2, 1, 1, 6, 0, 0, 0, 6, 7, 7, 7, 7, 7, 7, 0, 2, 0, 9,
                                                   2, 8]), 1, grey))
bmp_save("topdown.bmp", bmp_file(2, -2, 24, bytes(16)))
bmp_save("width0.bmp", bmp_file(0, 2, 24, bytes(16)))
bmp_save("rle4.bmp", bmp_file(4, 2, 4, bytes(8), 2, grey[:64]))
bmp_save("hdr108.bmp", bmp_file(2, 1, 8, bytes([3, 9, 0, 0]), 0, grey, 108))
bmp_save("bm.bmp", b"BM")


def rle8(pens, width, height):
    """RLE8 rows from the bottom up: encoded runs of equal pens, absolute
    runs of 3 and more others, an end-of-line code after each row."""
    out = b""
    for y in reversed(range(height)):
        row = pens[y * width:(y + 1) * width]
        x = 0
        while x < width:
            n = 1
            while x + n < width and n < 255 and row[x + n] == row[x]:
                n += 1
            if n >= 2 or width - x < 3:
                out += bytes([n, row[x]])
                x += n
                continue
            m = 3
            while x + m < width and m < 255 and row[x + m] != row[x + m - 1]:
                m += 1
            out += bytes([0, m]) + bytes(row[x:x + m]) + (b"\0" if m & 1 else b"")
            x += m
        out += b"\0\0"
    return out + b"\0\1"


table = b"".join(bytes([rng.randrange(256), rng.randrange(256), rng.randrange(256), 0]) for _ in range(40))
for width in range(1, 10):
    pens = [rng.choice((0, 1, 2, rng.randrange(40))) for _ in range(width * 6)]
    bmp_save("rle8_w%d.bmp" % width, bmp_file(width, 6, 8, rle8(pens, width, 6), 1, table))
# A palette BMP with a 124-byte header: its colour table follows the header.
bmp_save("pal124.bmp", bmp_file(3, 2, 4, bytes([0x12, 0x30, 0, 0, 0xF1, 0x50, 0, 0]), 0, table[:64], 124))
bmp_save("bmp2.bmp", b"BM" + struct.pack("<IIII", 26 + 6 + 4, 0, 32, 12) + struct.pack("<HHHH", 1, 1, 1, 24)
         + bytes([1, 2, 3]) + bytes(4))


def iff(kind, chunks):
    body = kind + b"".join(tag + struct.pack(">I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
                           for tag, data in chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def bmhd(width, height, planes, masking=0, compression=0, transparent=0):
    return b"BMHD", struct.pack(">HHhhBBBBHBBHH", width, height, 0, 0, planes, masking, compression, 0, transparent,
                                1, 1, width, height)


def ilbm_save(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def cmap(colours):
    return b"CMAP", b"".join(bytes([c >> 16, (c >> 8) & 255, c & 255]) for c in colours)


ramp = [i * 0x040404 for i in range(64)]
# 6 planes of one row: pens 0..63 over 64 pixels, every plane row 8 bytes.
planes6 = b"".join(bytes(sum(((x >> p) & 1) << (7 - (x & 7)) for x in range(b * 8, b * 8 + 8)) for b in range(8))
                   for p in range(6))
ilbm_save("ehb.ilbm", iff(b"ILBM", [bmhd(64, 1, 6), cmap(ramp[:32]), (b"CAMG", struct.pack(">I", 0x80)),
                                    (b"BODY", planes6)]))
ilbm_save("ehb_ref.ilbm", iff(b"ILBM", [bmhd(64, 1, 6), cmap(ramp[:32] + [(c >> 1) & 0x7F7F7F for c in ramp[:32]]),
                                        (b"BODY", planes6)]))
# HAM6: pens 0x00, 0x1F, 0x2F, 0x3F over a black entry 0.
ham_row = bytes([0x00, 0x1F, 0x2F, 0x3F])
ham_planes = b"".join(bytes([sum(((ham_row[x] >> p) & 1) << (7 - x) for x in range(4)), 0]) for p in range(6))
ilbm_save("ham6_row.ilbm", iff(b"ILBM", [bmhd(4, 1, 6), cmap([0] * 16), (b"CAMG", struct.pack(">I", 0x800)),
                                         (b"BODY", ham_planes)]))
ilbm_save("pbm3.ilbm", iff(b"PBM ", [bmhd(3, 2, 8), cmap(ramp), (b"BODY", bytes([1, 2, 3, 99, 4, 5, 6, 99]))]))
ilbm_save("pbm3_c.ilbm", iff(b"PBM ", [bmhd(3, 2, 8, 0, 1), cmap(ramp),
                                        (b"BODY", bytes([0x80, 3, 1, 2, 3, 99, 0xFD, 7]))]))
# 1 plane, 3 x 1, pixels 1 0 1; a mask-plane twin.
ilbm_save("one.ilbm", iff(b"ILBM", [bmhd(3, 1, 1), cmap([0x102030, 0x405060]), (b"BODY", bytes([0xA0, 0]))]))
ilbm_save("one_mask.ilbm", iff(b"ILBM", [bmhd(3, 1, 1, 1), cmap([0x102030, 0x405060]),
                                          (b"BODY", bytes([0xA0, 0, 0xFF, 0xFF]))]))
ilbm_save("key.ilbm", iff(b"ILBM", [bmhd(3, 1, 2, 2, 0, 1), cmap([0xA8A8A8, 0x111111, 0x222222, 0x333333]),
                                     (b"BODY", bytes([0xA0, 0, 0x60, 0]))]))
ilbm_save("key300.ilbm", iff(b"ILBM", [bmhd(3, 1, 2, 2, 0, 300), cmap([0xA8A8A8, 0x111111, 0x222222, 0x333333]),
                                        (b"BODY", bytes([0xA0, 0, 0x60, 0]))]))
ilbm_save("nobody.ilbm", iff(b"ILBM", [bmhd(3, 1, 1), cmap([0, 0xFFFFFF])]))
ilbm_save("crng2.ilbm", iff(b"ILBM", [bmhd(3, 1, 1), cmap([0, 0xFFFFFF]),
                                       (b"CRNG", struct.pack(">HHHBB", 0, 0x1000, 1, 2, 9)),
                                       (b"CRNG", struct.pack(">HHHBB", 0, 0x0800, 0, 4, 7)),
                                       (b"BODY", bytes([0xA0, 0]))]))
ilbm_save("crng129.ilbm", iff(b"ILBM", [bmhd(3, 1, 1)] + [(b"CRNG", struct.pack(">HHHBB", 0, 1, 1, 0, 1))] * 129
                              + [(b"BODY", bytes([0xA0, 0]))]))
ilbm_save("short_bmhd.ilbm", iff(b"ILBM", [(b"BMHD", bytes(19)), (b"BODY", bytes(2))]))
ilbm_save("zero_width.ilbm", iff(b"ILBM", [bmhd(0, 1, 1), (b"BODY", bytes(2))]))
ilbm_save("huge.ilbm", iff(b"ILBM", [bmhd(65535, 65535, 32), (b"BODY", bytes(2))]))

# GIF anims for the reader, put together by gifsicle from single frames that
# PIL writes; next to each, PIL's own composition of its frames as RGBA.
def gif_frame(name, width, height, pixels, palette):
    im = Image.new("P", (width, height))
    im.putpalette([c for rgb in palette for c in rgb] + [0] * (768 - 3 * len(palette)))
    im.putdata(pixels)
    im.save(path(name), optimize=False)
    return path(name)


def composed(name):
    with Image.open(path(name)) as im, open(path(name + ".rgba"), "wb") as out:
        for index in range(im.n_frames):
            im.seek(index)
            out.write(im.convert("RGBA").tobytes())


def gif_anim(name, frames, extra=(), fill=None):
    """frames: (width, height, x, y, disposal, transparent or None, palette);
    fill(width, height, colours, transparent) gives a frame's pixels, random
    ones without it."""
    args = ["gifsicle", "--loopcount=0"] + list(extra)
    for index, (width, height, x, y, disposal, transparent, palette) in enumerate(frames):
        if fill is not None:
            pixels = fill(width, height, len(palette), transparent)
        else:
            pixels = [rng.randrange(len(palette)) for _ in range(width * height)]
        args += ["--no-interlace", "--disposal", disposal, "-p", "%d,%d" % (x, y), "-d", "3"]
        args += ["-t", str(transparent)] if transparent is not None else ["--no-transparent"]
        args.append(gif_frame("frame_%s_%d.gif" % (name, index), width, height, pixels, palette))
    run(args, out=name)
    for index in range(len(frames)):
        os.remove(path("frame_%s_%d.gif" % (name, index)))
    composed(name)


GW, GH = 40, 30
shared = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(16)]
rects = [(GW, GH, 0, 0), (10, 8, 3, 4), (12, 5, 20, 2), (GW, GH, 0, 0), (7, 9, 30, 20), (15, 15, 5, 10),
         (GW, GH, 0, 0), (9, 3, 0, 27), (20, 10, 10, 10), (5, 5, 35, 25)]
disposals = ["none", "background", "previous", "none", "previous", "background", "none", "background", "previous",
             "none"]
transparents = [None, 7, None, 7, None, 7, None, None, 7, 7]
gif_anim("anim_global.gif",
         [r + (d, t, shared) for r, d, t in zip(rects, disposals, transparents)])
run(["gifsicle", "-U", path("anim_global.gif")], out="anim_global_u.gif")
composed("anim_global_u.gif")
run(["gifsicle", "-i", path("anim_global.gif")], out="anim_interlaced.gif")
# Palettes of 200 colours each do not fit one table: local colour tables.
# Pillow 9.4 composes disposal methods 2 and 3 unlike gifsicle -U (it
# pastes a disposed area opaquely and restores stale states), so the anims
# checked against its own composition keep every frame.
gif_anim("anim_local.gif",
         [r + ("none", t, [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(200)])
          for r, t in zip(rects, transparents)])
# Delta frames with colour tables of their own, as ImageMagick writes them:
# a 6-colour global table, then rectangles of new colours in 1- and 2-bit
# local tables around a rectangle in a colour of the global one.
points = []
for x, colour in enumerate(["#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF"]):
    points += ["-fill", colour, "-draw", "point %d,0" % x]
run(["convert", "-size", "16x12", "xc:#808080"] + points +
    ["(", "+clone", "-fill", "#123457", "-draw", "rectangle 6,4,9,7", ")",
     "(", "+clone", "-fill", "#FF0000", "-draw", "rectangle 11,8,13,10", ")",
     "(", "+clone", "-fill", "#ABCDEF", "-draw", "rectangle 1,6,3,9", "-fill", "#00FF00", "-draw", "point 0,11", ")",
     "-layers", "OptimizeFrame", path("local_delta.gif")])
# Frame 0 smaller than the screen, at an offset.
gif_anim("small_first.gif", [(10, 6, 4, 3, "none", None, shared), (GW, GH, 0, 0, "none", None, shared)])
# Frame 0 transparent at index 7 (pixels of 7 included).
gif_anim("trans7.gif", [(GW, GH, 0, 0, "none", 7, shared)])


def lzw_literal(pixels, m):
    """GIF LZW data that sends every pixel as a literal, with a clear code
    before the table would make the codes grow."""
    clear, out, bits, count = 1 << m, bytearray(), 0, 0
    codes = []
    for index, p in enumerate(pixels):
        if index % (clear - 2) == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(clear + 1)
    for code in codes:
        bits |= code << count
        count += m + 1
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return out


def sub_blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def raw_gif(name, width, height, images, head=b"GIF89a"):
    """images: bytes of the blocks after a global table of 4 colours."""
    table = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    with open(path(name), "wb") as f:
        f.write(head + struct.pack("<HHBBB", width, height, 0x81, 2, 0) + table + images + b"\x3b")


def raw_image(x, y, width, height, data, m=2):
    return b"\x2c" + struct.pack("<HHHHB", x, y, width, height, 0) + bytes([m]) + sub_blocks(bytes(data))


def bits_of(codes, size):
    value = sum(code << (size * i) for i, code in enumerate(codes))
    return value.to_bytes((size * len(codes) + 7) // 8, "little")


raw_gif("past_screen.gif", 8, 6, raw_image(4, 2, 104, 4, lzw_literal([1] * 104 * 4, 2)))
raw_gif("above_free.gif", 4, 1, raw_image(0, 0, 4, 1, bits_of([4, 1, 7, 5], 3)))
raw_gif("first_at_end.gif", 4, 1, raw_image(0, 0, 4, 1, bits_of([4, 6, 1, 5], 3)))
raw_gif("giant.gif", 65535, 65535, raw_image(0, 0, 1, 1, lzw_literal([1], 2)))
raw_gif("short_gce.gif", 4, 1, b"\x21\xf9\x02\x09\x03\x00" + raw_image(0, 0, 4, 1, lzw_literal([3, 1, 2, 3], 2)))
raw_gif("gif89x.gif", 4, 1, raw_image(0, 0, 4, 1, lzw_literal([3, 1, 2, 3], 2)), head=b"GIF89x")
raw_gif("many.gif", 1, 1, raw_image(0, 0, 1, 1, lzw_literal([1], 2)) * 5000)
# A screen 0 pixels wide: frames disposed to the background (transparent
# index 1) and to the previous state have no canvas to fill or save.
raw_gif("empty_screen.gif", 0, 3, b"\x21\xf9\x04\x09\x00\x00\x01\x00" + raw_image(0, 0, 2, 1, lzw_literal([1, 2], 2)) +
        b"\x21\xf9\x04\x0c\x00\x00\x00\x00" + raw_image(0, 0, 2, 1, lzw_literal([2, 3], 2)))
# Frames at and past the screen's edges after a full-screen one: larger
# than the screen and transparent at index 1, right of it, reaching below
# it (then disposed to the background), of no pixels (restored to the
# state before it), and a small one over that.
def gce(packed, index=0):
    return b"\x21\xf9\x04" + bytes([packed, 0, 0, index, 0])


raw_gif("edges.gif", 8, 6,
        raw_image(0, 0, 8, 6, lzw_literal([(x + 2 * y) % 4 for y in range(6) for x in range(8)], 2)) +
        gce(0x05, 1) + raw_image(2, 1, 104, 4, lzw_literal([i % 3 for i in range(104 * 4)], 2)) +
        raw_image(10, 0, 3, 2, lzw_literal([2] * 6, 2)) +
        gce(0x08) + raw_image(1, 4, 4, 5, lzw_literal([3] * 20, 2)) +
        gce(0x0c) + raw_image(3, 2, 0, 2, lzw_literal([], 2)) +
        raw_image(2, 2, 3, 3, lzw_literal([1] * 9, 2)))
with open(path("anim_global.gif"), "rb") as f:
    whole = f.read()
with open(path("cut.gif"), "wb") as f:
    f.write(whole[:len(whole) * 2 // 3])

# Noise in 256 colours: codes of 12 bits, a full table and clear codes
# within a frame; the second frame smaller than the screen, transparent
# and restored to the state before it.
noise = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
gif_anim("noise.gif", [(160, 120, 0, 0, "none", None, noise), (100, 60, 30, 20, "previous", 5, noise),
                       (50, 40, 0, 0, "background", None, noise)])



# Frames of 256 colours whose codes run to tens of kilobytes each (past
# what a reader reads ahead at once), with the table filled and cleared
# many times; the later frames transparent in runs of several pixels and
# in single ones, smaller than the screen at odd offsets. Disposal 1 only,
# so that PIL's composition is the reference. An interlaced twin beside it.
def runs_fill(width, height, colours, transparent):
    if transparent is None:
        return [rng.randrange(colours) for _ in range(width * height)]
    return [transparent if (x // 9 + y) % 3 != 0 or rng.randrange(7) == 0 else rng.randrange(colours)
            for y in range(height) for x in range(width)]


gif_anim("long_codes.gif", [(240, 160, 0, 0, "none", None, noise), (237, 150, 3, 5, "none", 9, noise),
                            (240, 160, 0, 0, "none", 200, noise), (101, 77, 60, 41, "none", 9, noise)],
         fill=runs_fill)
run(["gifsicle", "-i", path("long_codes.gif")], out="long_codes_i.gif")

if PREFIXED:
    for index, name in enumerate(sorted(os.listdir(OUT))):
        with open(path(name), "rb") as f:
            data = f.read()
        if len(data) > 1 << 16:
            os.remove(path(name))
            continue
        with open(path(name), "wb") as f:
            f.write(bytes([index % 5]) + data)

if GIF_SEEDS:
    for index, name in enumerate(sorted(os.listdir(OUT))):
        with open(path(name), "rb") as f:
            data = f.read()
        os.remove(path(name))
        if not name.endswith(".gif") or len(data) > 1 << 16:
            continue
        with open(path(name), "wb") as f:
            f.write(bytes([index % 128, 1, 8, 3, 10, 1, 0xFF]) + data)
