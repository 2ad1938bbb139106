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

from PIL import Image

OUT = sys.argv[1]
# With "prefixed" every file gets a first byte that picks the request of
# the picture loader's fuzz target.
PREFIXED = len(sys.argv) > 2 and sys.argv[2] == "prefixed"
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

if PREFIXED:
    for index, name in enumerate(sorted(os.listdir(OUT))):
        with open(path(name), "rb") as f:
            data = f.read()
        if len(data) > 1 << 16:
            os.remove(path(name))
            continue
        with open(path(name), "wb") as f:
            f.write(bytes([index % 5]) + data)
