#!/usr/bin/python3
"""Writes the anim tests' own files into the directory given: a GIF of one
frame written by PIL and an AVI of one frame written by ffmpeg (the GIF
anims and the other AVIs come from the media tests' scripts)."""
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
