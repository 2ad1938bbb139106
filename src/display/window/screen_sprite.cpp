/*
 * Frees or counts the nodes of a picture's sprite list, taking a null picture as an empty list;
 * the sprites themselves are not freed.
 */
#include "display/window/screen_sprite.h"

#include <cstdlib>

#include "display/pictures/bgpic.h"

void sprite_free_screen_list(qvBGPic *pic) {
  if (pic == nullptr) return;
  for (qvScreenSprite *s = pic->sprites; s != nullptr;) {
    // Read first, because the node's memory is gone after the free.
    qvScreenSprite *next = s->next;
    std::free(s);
    s = next;
  }
  pic->sprites = nullptr;
}

int32_t sprite_count_on_screen(const qvBGPic *pic) {
  int32_t n = 0;
  for (const qvScreenSprite *s = pic != nullptr ? pic->sprites : nullptr; s != nullptr; s = s->next)
    if (s->sprite != nullptr) ++n;
  return n;
}
