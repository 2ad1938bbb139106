#!/usr/bin/python3
# The PIL peer of bench/gif.cpp's 1080p read: opens and loads the GIF given
# (its first frame, as palette pixels) the given number of times and prints
# the processor seconds of each load on a line of its own. bench_gif runs it
# once and reports the loads as the iterations of BM_GifRead1080pPil; run by
# hand as `/usr/bin/python3 bench/gif_pil.py picture.gif 20`.
import sys
import time

from PIL import Image


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    for _ in range(count):
        start = time.process_time()
        with Image.open(path) as im:
            im.load()
        print(time.process_time() - start)


if __name__ == "__main__":
    main()
