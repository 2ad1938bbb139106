#include "display/pictures/screen_sprite.h"

#include <cstdlib>

#include "display/pictures/bgpic.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

void sprite_free_screen_list(qvBGPic *pic) {
  if (pic == nullptr) return;
  for (qvScreenSprite *s = pic->sprites; s != nullptr;) {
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

int32_t sprite_find_screen_entry(const qvBGPic *pic, qvObjectRef ref, qvScreenSprite **out, int32_t *position) {
  int32_t n = 0;
  for (qvScreenSprite *s = pic != nullptr ? pic->sprites : nullptr; s != nullptr; s = s->next, ++n) {
    if (s->sprite == nullptr || s->ref.id != ref.id || s->ref.handle != ref.handle) continue;
    *out = s;
    if (position != nullptr) *position = n;
    return 0;
  }
  *out = nullptr;
  if (ref.handle != nullptr) return ERR_SPRITEONSCREEN2;
  rt_set_error_arg(ref.id);
  return ERR_SPRITEONSCREEN;
}
