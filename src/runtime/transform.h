// The 2x2 matrix of doubles that scales and rotates images, text and layers:
// x' = sx*x + ry*y, y' = rx*x + sy*y; identity {1, 0, 0, 1}. The option
// readers fill it from a script table and the graphics core applies it.
#pragma once

struct qvTransform {
  double sx, rx, ry, sy;
};
