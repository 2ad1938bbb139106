#!/usr/bin/env python3
"""PlayAnim's peer in pygame: the frames of an anim shown one after another.

    anim_play_pygame.py FRAMES_FILE COUNT SHOWN

FRAMES_FILE holds COUNT frames of 640x480 as packed RGB bytes (ffmpeg's
decode of the anim the applet plays). A 640x480 window is opened and each
frame made a surface in the window's format (convert()) at the start; then
SHOWN frames are shown in turn, from the first and round again: the events
pumped, the frame blitted onto the window at (0, 0), the display flipped,
as a pygame program plays an anim. It prints the number of frames shown.
"""
import os
import sys

os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
import pygame  # noqa: E402

WIDTH, HEIGHT = 640, 480


def main():
    path, count, shown = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    pygame.display.init()
    screen = pygame.display.set_mode((WIDTH, HEIGHT))
    pygame.display.set_caption("anim_play")
    size = WIDTH * HEIGHT * 3
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != size * count:
        sys.exit("the frames file holds %d bytes, not %d" % (len(data), size * count))
    frames = [
        pygame.image.frombuffer(data[i * size:(i + 1) * size], (WIDTH, HEIGHT), "RGB").convert() for i in range(count)
    ]
    for n in range(shown):
        pygame.event.pump()
        screen.blit(frames[n % count], (0, 0))
        pygame.display.flip()
    print(shown)
    pygame.quit()


if __name__ == "__main__":
    main()
