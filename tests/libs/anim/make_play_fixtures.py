#!/usr/bin/python3
"""Writes the playback tests' files into the directory given, all by PIL:
a GIF whose frames wait 30 and 70 ms in turn, a GIF whose frames are
squares on a transparent ground that each frame clears again, a GIF of
frames speckled over a transparent ground, two palette GIFs of colour
tables of 256 and of 16 entries, a strip of frames without delays, a noisy
picture to play over, and twelve 320 x 240 frames, each large enough for
the pixel store to keep its buffer when it is freed."""
import os
import random
import sys

from PIL import Image

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
rng = random.Random(117)

W, H = 24, 16

# Four solid frames, 30 and 70 ms in turn.
colours = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (200, 200, 30)]
frames = [Image.new("RGB", (W, H), c) for c in colours]
frames[0].save(os.path.join(OUT, "play_delays.gif"), save_all=True, append_images=frames[1:],
               duration=[30, 70, 30, 70], loop=0, optimize=False)

# Three frames: an 8 x 8 square at a new place on pen 0, which is
# transparent; each frame's area is cleared to the ground after it.
palette = [0, 0, 0, 250, 40, 40, 40, 250, 40, 40, 40, 250] + [0] * (768 - 12)
masked = []
for k, (x, y) in enumerate([(0, 0), (8, 4), (16, 8)]):
    im = Image.new("P", (W, H), 0)
    im.putpalette(palette)
    im.paste(k + 1, (x, y, x + 8, y + 8))
    masked.append(im)
masked[0].save(os.path.join(OUT, "play_masked.gif"), save_all=True, append_images=masked[1:], duration=40,
               loop=0, transparency=0, disposal=2, optimize=False)

# Three frames speckled at random with pens 1 to 3 over pen 0, which is
# transparent: their masks change at every column, off the mask's bytes.
speckled = []
dots = random.Random(7)
for k in range(3):
    im = Image.new("P", (W, H), 0)
    im.putpalette(palette)
    im.putdata([dots.choice((0, 0, 1, 2, 3)) for _ in range(W * H)])
    speckled.append(im)
speckled[0].save(os.path.join(OUT, "play_speckled.gif"), save_all=True, append_images=speckled[1:], duration=40,
                 loop=0, transparency=0, disposal=2, optimize=False)

# Two frames of palette pixels, a square of a new pen on pen 0: with a
# colour table of 256 entries (8 bits), and of 16 (4 bits).
for name, pens, first in (("play_pens8.gif", 256, 200), ("play_pens4.gif", 16, 3)):
    table = [v for i in range(pens) for v in (i * 256 // pens, 255 - i * 256 // pens, (i * 7) & 255)]
    frames = []
    for k in range(2):
        im = Image.new("P", (W, H), 0)
        im.putpalette(table)
        im.paste(first + k, (4, 4, 12, 12))
        frames.append(im)
    frames[0].save(os.path.join(OUT, name), save_all=True, append_images=frames[1:], duration=40, loop=0,
                   optimize=False)

# Five 20 x 12 frames side by side, no delays.
strip = Image.new("RGB", (5 * 20, 12))
for k in range(5):
    strip.paste((40 * k + 20, 255 - 40 * k, (97 * k) & 255), (20 * k, 0, 20 * k + 20, 12))
strip.save(os.path.join(OUT, "play_strip.png"))

# A noisy ground as large as the tests' display.
ground = Image.new("RGB", (160, 120))
ground.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(160 * 120)])
ground.save(os.path.join(OUT, "play_ground.png"))

# Twelve 320 x 240 frames: a white square moving over a new shade each.
large = []
for k in range(12):
    im = Image.new("RGB", (320, 240), (20 * k, 200 - 15 * k, 90))
    im.paste((250, 250, 250), (10 * k, 20, 10 * k + 60, 80))
    large.append(im)
large[0].save(os.path.join(OUT, "play_large.gif"), save_all=True, append_images=large[1:], duration=40, loop=0,
              optimize=False)
