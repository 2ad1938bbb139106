// The picture cache's list and the copies it hands in and out.
#include "media/pictures/picture_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/store/bitmap.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"

namespace {

// Keeps named pictures in a singly linked list, appended at the tail and searched from the head,
// so the first of several entries with one name is found. Alpha channel, palette and cycle ranges
// are copied on the way in and again on the way out, so neither side can change or free the
// other's. The picture source is shared instead, with one reference held for each record.
struct Entry {
  Entry *next;
  char name[1024];
  qvCachedPicture picture;
};

struct CacheState {
  Entry *first = nullptr;
  Entry *last = nullptr;
};
CacheState cache;

// The copies an entry or a lookup owns, made all or none: the image's
// alpha channel and palette (owned), and the colour-cycle ranges.
struct Copies {
  qvImage image{};
  uint8_t *cycle = nullptr;
  // Called by hand, as there is no destructor: with_copies passes these pointers on to a record,
  // and freeing them at the end of the scope would leave it dangling.
  void release(void) {
    img_free(&image);
    std::free(cycle);
    *this = Copies{};
  }
};

// On failure the parts made so far stay in *out, so the caller must release them. A palette is
// copied as 256 entries whatever the depth, so the source array must have that many.
int32_t copy_parts(const qvCachedPicture &from, bool alpha, bool cycles, Copies *out) {
  if (alpha && from.image.alpha != nullptr) {
    out->image.alpha = bmp_copy_alpha(from.image.alpha, from.image.width, from.image.height);
    if (out->image.alpha == nullptr) return ERR_ALLOCALPHA;
  }
  if (cycles && from.cycle != nullptr && from.cycle_count > 0) {
    // Six bytes for each range: 3 ranges take 18 bytes.
    out->cycle = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(from.cycle_count) * 6));
    if (out->cycle == nullptr) return ERR_MEM;
    std::memcpy(out->cycle, from.cycle, static_cast<size_t>(from.cycle_count) * 6);
  }
  if (from.image.palette != nullptr) {
    out->image.palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (out->image.palette == nullptr) return ERR_MEM;
    out->image.owns_palette = true;
    std::memcpy(out->image.palette, from.image.palette, 256 * sizeof(uint32_t));
  }
  return 0;
}

// The picture with the copies in place of the caller's or the entry's
// parts: only the size, depth, alpha channel and palette of the image.
qvCachedPicture with_copies(const qvCachedPicture &from, const Copies &copies) {
  qvCachedPicture out = from;
  out.image = copies.image;
  out.image.width = from.image.width;
  out.image.height = from.image.height;
  out.image.depth = from.image.depth;
  out.cycle = copies.cycle;
  // Keeps the count from promising ranges the record does not hold, as after a lookup without
  // want_cycles.
  if (copies.cycle == nullptr) out.cycle_count = 0;
  return out;
}

}  // namespace

int32_t gfx_cache_add(const char *name, const qvCachedPicture &picture) {
  Copies copies;
  if (int32_t rc = copy_parts(picture, true, true, &copies)) {
    copies.release();
    return rc;
  }
  auto *entry = static_cast<Entry *>(std::calloc(1, sizeof(Entry)));
  if (entry == nullptr) {
    copies.release();
    return ERR_MEM;
  }
  std::snprintf(entry->name, sizeof entry->name, "%s", name);
  entry->picture = with_copies(picture, copies);
  // Taken after the last step that can fail, so no error path has a reference to give back.
  if (picture.source != nullptr) plugin_image_retain(picture.source);
  if (cache.last != nullptr)
    cache.last->next = entry;
  else
    cache.first = entry;
  cache.last = entry;
  return 0;
}

int32_t gfx_cache_lookup(const char *name, bool want_alpha, bool want_cycles, qvCachedPicture *out) {
  Entry *entry = cache.first;
  while (entry != nullptr && rt_stricmp(entry->name, name) != 0) entry = entry->next;
  // Only the first entry of that name counts: if it lacks a wanted alpha channel the lookup fails,
  // even if a later one has it.
  if (entry == nullptr || (want_alpha && entry->picture.image.alpha == nullptr)) return ERR_CACHEERROR;
  Copies copies;
  if (int32_t rc = copy_parts(entry->picture, want_alpha, want_cycles, &copies)) {
    copies.release();
    // A failed alpha copy is a memory failure for the one who asked.
    return rc == ERR_ALLOCALPHA ? ERR_MEM : rc;
  }
  *out = with_copies(entry->picture, copies);
  // This reference belongs to the caller, who must release it along with the copies.
  if (out->source != nullptr) plugin_image_retain(out->source);
  return 0;
}

void gfx_cache_free_all(void) {
  for (Entry *entry = cache.first; entry != nullptr;) {
    Entry *next = entry->next;
    plugin_image_release(entry->picture.source);
    img_free(&entry->picture.image);
    std::free(entry->picture.cycle);
    std::free(entry);
    entry = next;
  }
  // Without this reset the next add would link its entry to freed memory through last.
  cache = CacheState{};
}

int32_t gfx_cache_count(void) {
  int32_t n = 0;
  for (Entry *entry = cache.first; entry != nullptr; entry = entry->next) n++;
  return n;
}

qvBitmap *bmp_copy_alpha(qvBitmap *alpha, int32_t width, int32_t height) {
  qvBitmap *copy = bmp_alloc_alpha(width, height, 0, nullptr, 0);
  if (copy == nullptr) return nullptr;
  {
    // The inner block ends both plane objects before bmp_free_alpha frees the copy they were
    // opened on.
    qvScopedPlane from(alpha, false), to(copy, true);
    if (from.handle != 0 && to.handle != 0) {
      // The two bitmaps may pad their rows differently, so the shorter row is copied: 100 bytes
      // for rows of 100 and 128.
      const size_t row = static_cast<size_t>(from.row_bytes < to.row_bytes ? from.row_bytes : to.row_bytes);
      for (int32_t y = 0; y < height; y++)
        std::memcpy(to.data + static_cast<size_t>(y) * to.row_bytes,
                    from.data + static_cast<size_t>(y) * from.row_bytes, row);
      return copy;
    }
  }
  bmp_free_alpha(copy);
  return nullptr;
}
