#!/usr/bin/env python3
"""The sprite scene of bench/programs/sprites_scene.qvs written with pygame.

    sprites_scene_pygame.py COUNT FRAMES DIRECTORY

A 640x480 window over DIRECTORY/scene-bg.png, COUNT sprites of the ball
DIRECTORY/scene-ball.png (32x32, alpha) in one Group, the same start
positions, velocities and bounces as the applet. The start draws the scene
once; each of FRAMES frames then pumps the events, updates the group, blits
the background, draws the group and flips the display, as a pygame program
does. It prints the sum of all positions at the end, which must equal the
applet's.
"""
import os
import sys

os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
import pygame  # noqa: E402

WIDTH, HEIGHT, SIZE = 640, 480, 32


class Ball(pygame.sprite.Sprite):
    def __init__(self, image, i):
        super().__init__()
        self.image = image
        self.x = i * 37 % (WIDTH - SIZE)
        self.y = i * 53 % (HEIGHT - SIZE)
        self.vx = i % 7 - 3 or 4
        self.vy = i % 5 - 2 or 3
        self.rect = image.get_rect(topleft=(self.x, self.y))

    def update(self):
        x = self.x + self.vx
        if x < 0 or x > WIDTH - SIZE:
            self.vx = -self.vx
            x = self.x + self.vx
        y = self.y + self.vy
        if y < 0 or y > HEIGHT - SIZE:
            self.vy = -self.vy
            y = self.y + self.vy
        self.x, self.y = x, y
        self.rect.topleft = (x, y)


def main():
    count, frames, directory = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    pygame.display.init()
    screen = pygame.display.set_mode((WIDTH, HEIGHT))
    pygame.display.set_caption("sprites_scene")
    background = pygame.image.load(os.path.join(directory, "scene-bg.png")).convert()
    ball = pygame.image.load(os.path.join(directory, "scene-ball.png")).convert_alpha()
    balls = pygame.sprite.Group(*(Ball(ball, i) for i in range(1, count + 1)))
    screen.blit(background, (0, 0))
    balls.draw(screen)
    pygame.display.flip()
    for _ in range(frames):
        pygame.event.pump()
        balls.update()
        screen.blit(background, (0, 0))
        balls.draw(screen)
        pygame.display.flip()
    print(sum(b.x + b.y for b in balls))
    pygame.quit()


if __name__ == "__main__":
    main()
