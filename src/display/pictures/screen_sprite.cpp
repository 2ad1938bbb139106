/*
 * Keeps a hash index beside the pictures' linked lists of sprites on screen, so that a lookup by
 * reference need not walk a list. The lists own the entries and the index only borrows pointers to
 * them. A lookup that misses the index, or wants a position, walks the list instead.
 */
#include "display/pictures/screen_sprite.h"

#include <cstdlib>
#include <functional>
#include <unordered_map>

#include "display/pictures/bgpic.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// The picture is part of the key, so one reference can have an entry on each of two pictures.
struct qvEntryKey {
  const qvBGPic *pic;
  int32_t id;
  const void *handle;
  bool operator==(const qvEntryKey &o) const { return pic == o.pic && id == o.id && handle == o.handle; }
};

struct qvEntryKeyHash {
  size_t operator()(const qvEntryKey &k) const {
    size_t h = std::hash<const void *>()(k.pic);
    h = h * 31 + std::hash<int32_t>()(k.id);
    return h * 31 + std::hash<const void *>()(k.handle);
  }
};

// The sprite entries of every picture's list by picture and reference.
struct qvEntryIndex {
  std::unordered_map<qvEntryKey, qvScreenSprite *, qvEntryKeyHash> entries;
};
qvEntryIndex entry_index;

qvEntryKey key_of(const qvBGPic *pic, const qvScreenSprite &s) { return qvEntryKey{pic, s.ref.id, s.ref.handle}; }

int32_t not_on_screen(qvObjectRef ref, qvScreenSprite **out) {
  *out = nullptr;
  // A handle has no number to report, so only the id form records an error argument.
  if (ref.handle != nullptr) return ERR_SPRITEONSCREEN2;
  rt_set_error_arg(ref.id);
  return ERR_SPRITEONSCREEN;
}

}  // namespace

void sprite_free_screen_list(qvBGPic *pic) {
  if (pic == nullptr) return;
  for (qvScreenSprite *s = pic->sprites; s != nullptr;) {
    qvScreenSprite *next = s->next;
    // Must come before the free: the key is built from the entry, and the index would otherwise
    // keep a dangling pointer.
    sprite_index_remove(pic, s);
    std::free(s);
    s = next;
  }
  pic->sprites = nullptr;
}

void sprite_index_add(const qvBGPic *pic, qvScreenSprite *entry) {
  if (entry->sprite != nullptr) entry_index.entries[key_of(pic, *entry)] = entry;
}

void sprite_index_remove(const qvBGPic *pic, const qvScreenSprite *entry) {
  if (entry->sprite == nullptr) return;
  auto at = entry_index.entries.find(key_of(pic, *entry));
  // A later entry may have taken over the key; it stays, since only a slot that still points to
  // this entry is erased.
  if (at != entry_index.entries.end() && at->second == entry) entry_index.entries.erase(at);
}

void sprite_index_reset(void) { entry_index = qvEntryIndex{}; }

int32_t sprite_count_on_screen(const qvBGPic *pic) {
  int32_t n = 0;
  for (const qvScreenSprite *s = pic != nullptr ? pic->sprites : nullptr; s != nullptr; s = s->next)
    if (s->sprite != nullptr) ++n;
  return n;
}

int32_t sprite_find_screen_entry(const qvBGPic *pic, qvObjectRef ref, qvScreenSprite **out, int32_t *position) {
  if (pic == nullptr) return not_on_screen(ref, out);
  // The index knows no positions, so a caller that wants one gets the walk.
  if (position == nullptr) {
    auto at = entry_index.entries.find(qvEntryKey{pic, ref.id, ref.handle});
    if (at != entry_index.entries.end()) {
      *out = at->second;
      return 0;
    }
  }
  int32_t n = 0;
  for (qvScreenSprite *s = pic->sprites; s != nullptr; s = s->next, ++n) {
    // Video entries are passed over but still counted, so the position is the place in the whole
    // list.
    if (s->sprite == nullptr || s->ref.id != ref.id || s->ref.handle != ref.handle) continue;
    *out = s;
    if (position != nullptr) *position = n;
    return 0;
  }
  return not_on_screen(ref, out);
}
