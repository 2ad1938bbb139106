// A sprite on a background picture's screen: the node of the picture's
// on-screen sprite list that drawing consults to keep sprites on top.
#pragma once

#include <cstdint>

struct qvScreenSprite {
  qvScreenSprite *next;
  void *sprite;  // the sprite shown
  int32_t x, y, width, height;
};
