#!/usr/bin/python3
"""Writes the anim tests' own files into the directory given: a GIF of one
frame written by PIL, an AVI of one frame written by ffmpeg, and anims of
many frames on a large picture written by tests/tools/mkscreenanim.py (the
GIF anims and the other AVIs come from the media tests' scripts)."""
import os
import subprocess
import sys

from PIL import Image

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)

im = Image.new("P", (12, 7))
im.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) & 255)])
im.putdata([(x * 5 + y * 3) & 15 for y in range(7) for x in range(12)])
im.save(os.path.join(OUT, "one_frame.gif"))

subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=25",
                "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "3", os.path.join(OUT, "one_frame.avi")], check=True)

# Each frame takes the whole picture once decoded: 60,000 frames of
# 2000 x 2000 (960 GB as RGB pixels) in 1.4 MB of GIF and 7.9 MB of IFF
# ANIM, and 100 frames of 64 x 64 (1,638,400 bytes).
SCREEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "mkscreenanim.py")
for kind, name, size, frames in (("gif", "screen_huge.gif", 2000, 60000), ("iff", "screen_huge.anim", 2000, 60000),
                                 ("gif", "screen_small.gif", 64, 100)):
    subprocess.run([sys.executable, SCREEN, kind, os.path.join(OUT, name), str(size), str(size), str(frames)],
                   check=True)
