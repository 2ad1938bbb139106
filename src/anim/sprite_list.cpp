/*
 * Keeps the sprite records in one list and governs their life: making, finding, copying, changing
 * and freeing. Lookups run through sprite_get, where admit applies the lock, the detached mark and
 * the layers' copy on write before a caller gets the record. New records, copies included, come
 * from sprite_insert, which takes over the frames it is given. When a sprite is freed by
 * reference, release first clears its screen entries, then frees the record or keeps it detached
 * for the layers that show it. A link sprite holds plain pointers to its members and reads their
 * frames through them.
 */
#include <algorithm>
#include <cstdlib>
#include <new>

#include "anim/anim_reader.h"
#include "anim/sprite.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "gfx/image/object_image.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// Deletes a link's member vector but leaves the member records alone, so sprite_shutdown can free
// links and members in either order. The frames go before the reader because anim_free_frames is
// still given it.
void free_contents(qvVmState *L, qvSprite *sprite) {
  delete sprite->members;
  sprite->members = nullptr;
  anim_free_frames(sprite->reader, sprite->frames, sprite->count);
  sprite->frames = nullptr;
  sprite->count = 0;
  anim_reader_release(sprite->reader);
  sprite->reader = nullptr;
  rt_free_object_data(L, &sprite->header.data);
}

int32_t free_record(qvVmState *L, qvSprite *sprite) {
  free_contents(L, sprite);
  delete sprite;
  return 0;
}

struct qvSpriteState {
  qvObjectListOf<qvSprite, free_record> list;
};
qvSpriteState state;

qvObjectRef ref_of(const qvSprite &sprite) { return qvObjectRef{sprite.header.id, sprite.header.handle}; }

int32_t copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t, void **out);

// What a lookup does with a sprite its reference names: 0 to take it,
// kPassOver for a detached sprite the flags do not reach, or the error.
constexpr int32_t kPassOver = -1;
// The lock is tested first, so a refused change makes no copy. Otherwise the layers get their
// copy, through copy_for_layers, while the sprite still has its old content; if that fails, the
// error stops the change.
int32_t admit_change(qvVmState *L, qvSprite &sprite, int32_t flags) {
  if (sprite.header.lock_count != 0) return ERR_LOCKEDOBJ;
  if ((flags & SPRITEGET_NO_COPY) != 0) return 0;
  void *copy = nullptr;
  return bgpic_layers_copy_on_write_object(L, SPRITE_TYPE, ref_of(sprite), copy_for_layers, &sprite, &copy);
}
// Inline: every lookup to show a sprite asks it, and reads take it at once.
inline int32_t admit(qvVmState *L, qvSprite &sprite, int32_t flags) {
  // Tested before the lock, so that a locked detached record is passed over and does not end the
  // lookup with ERR_LOCKEDOBJ.
  if ((flags & SPRITEGET_DETACHED) == 0 && sprite.detached != 0) return kPassOver;
  if ((flags & SPRITEGET_MODIFY) == 0) return 0;
  return admit_change(L, sprite, flags);
}

// A new record after the others, its header filled by the list.
qvSprite *append(qvObjectRef *ref) {
  // The braces zero the record, so free_contents can run on one that is only partly filled in.
  auto *sprite = new (std::nothrow) qvSprite{};
  if (sprite == nullptr) return nullptr;
  rt_list_init(&sprite->header, SPRITE_TYPE, ref->id, ref->handle != nullptr);
  *ref = ref_of(*sprite);
  state.list.append(sprite);
  return sprite;
}

// A copy of the sprite under `ref`: a link sprite's shares its members;
// other frames are copied whole. Nothing is left behind on failure.
int32_t copy_record(qvVmState *L, const qvSprite &from, qvObjectRef *ref, qvSprite **out) {
  qvAnimFrame *frames = nullptr;
  if (from.members == nullptr) {
    frames = anim_alloc_frames(from.count);
    if (frames == nullptr) return ERR_MEM;
    for (int32_t i = 0; i < from.count; ++i) {
      frames[i] = from.frames[i];
      anim_frame_clear(&frames[i]);
      if (int32_t rc = img_copy(from.frames[i].image, &frames[i].image)) {
        // Only the frames before i hold a copied image: a failure at index 2 frees 0 and 1.
        anim_free_frames(nullptr, frames, i);
        return rc;
      }
    }
  }
  // sprite_insert owns the frames from here on, even when it fails, so they are not freed again.
  if (int32_t rc = sprite_insert(L, ref, from.width, from.height, nullptr, frames, from.count, from.members, out))
    return rc;
  if (from.members != nullptr) (*out)->count = from.count;
  if (int32_t rc = rt_copy_object_data(L, from.header.data, &(*out)->header.data)) {
    state.list.free(L, *out);
    *out = nullptr;
    return rc;
  }
  return 0;
}

int32_t copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t, void **out) {
  qvSprite *copy = nullptr;
  if (int32_t rc = copy_record(L, *static_cast<const qvSprite *>(object), &ref, &copy)) return rc;
  // Hides the copy from lookups without SPRITEGET_DETACHED; the script's reference goes on finding
  // the original.
  copy->detached = 1;
  *out = copy;
  return 0;
}

bool has_member(const qvSprite &link, const qvSprite *member) {
  return link.members != nullptr &&
         std::find(link.members->begin(), link.members->end(), member) != link.members->end();
}

// Takes the sprite out of the script's sight: its entries leave every
// picture's list, and it is freed, or kept for the layers that show it.
int32_t release(qvVmState *L, qvSprite *sprite) {
  sprite_remove_entries_everywhere(L, sprite);
  // The layers are asked under the old reference, before the rename. A record they still show then
  // gets id 0 and its own address as handle, which leaves the old id free for a new sprite.
  if (bgpic_layers_retarget_object(SPRITE_TYPE, ref_of(*sprite), sprite)) {
    state.list.rename(sprite, qvObjectRef{0, sprite});
    sprite->detached = 1;
    return 0;
  }
  return state.list.free(L, sprite);
}

}  // namespace

qvSprite **sprite_list_head(void) { return state.list.head(); }
qvSprite *sprite_first(void) { return state.list.first(); }

int32_t sprite_get(qvVmState *L, qvObjectRef ref, qvSprite **out, int32_t flags) {
  *out = nullptr;
  int32_t rc = 0;
  // admit can append the layers' copy to this list in the middle of the search. The search ends on
  // the same sprite straight afterwards, because any result but kPassOver counts as found.
  qvSprite *found = state.list.find_if(ref, [&](qvSprite &sprite) {
    rc = admit(L, sprite, flags);
    return rc != kPassOver;
  });
  if (found != nullptr) {
    if (rc != 0) return rc;
    *out = found;
    return 0;
  }
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDSPRITE;
}

int32_t sprite_insert(qvVmState *, qvObjectRef *ref, int32_t width, int32_t height, qvAnimReader *reader,
                      qvAnimFrame *frames, int32_t count, const std::vector<qvSprite *> *members, qvSprite **out) {
  if (out != nullptr) *out = nullptr;
  std::vector<qvSprite *> *list = nullptr;
  if (members != nullptr) list = new (std::nothrow) std::vector<qvSprite *>();
  // A failed vector allocation skips the append, so both failures share one exit that gives up the
  // frames and the reader.
  qvSprite *sprite = members == nullptr || list != nullptr ? append(ref) : nullptr;
  if (sprite == nullptr) {
    delete list;
    anim_free_frames(reader, frames, count);
    anim_reader_release(reader);
    return ERR_MEM;
  }
  sprite->width = width;
  sprite->height = height;
  sprite->reader = reader;
  sprite->frames = frames;
  sprite->count = count;
  if (members != nullptr) {
    try {
      *list = *members;
    } catch (const std::bad_alloc &) {
      // The vector is not yet attached to the record and needs its own delete; the frames and the
      // reader already are, and go with the record.
      delete list;
      state.list.free(nullptr, sprite);
      return ERR_MEM;
    }
    sprite->members = list;
    sprite->count = 0;
    for (const qvSprite *m : *list) sprite->count += m->count;
  }
  if (out != nullptr) *out = sprite;
  return 0;
}

qvAnimFrame *sprite_frame(qvSprite *sprite, int32_t index) {
  if (index < 0) return nullptr;
  if (sprite->members == nullptr) return index < sprite->count ? &sprite->frames[index] : nullptr;
  // With members of 3 and 5 frames, index 4 becomes 1 in the second member, and index 8 runs off
  // the end and gives NULL.
  for (qvSprite *m : *sprite->members) {
    if (index < m->count) return sprite_frame(m, index);
    index -= m->count;
  }
  return nullptr;
}

bool sprite_is_member(const qvSprite *sprite) {
  for (const qvSprite &s : state.list)
    if (has_member(s, sprite)) return true;
  return false;
}

int32_t sprite_free_by_id(qvVmState *L, qvObjectRef ref) {
  qvSprite *sprite = nullptr;
  // No copy is needed for the layers, since release can leave them the record itself; a locked
  // sprite is still refused.
  if (int32_t rc = sprite_get(L, ref, &sprite, SPRITEGET_MODIFY | SPRITEGET_NO_COPY)) return rc;
  // The locks of all links are checked before anything is released, so a refusal here changes
  // nothing.
  if (sprite->members == nullptr) {
    // The link sprites that show this one go first: none may be locked.
    for (const qvSprite &s : state.list)
      if (has_member(s, sprite) && s.header.lock_count != 0) return ERR_LOCKEDOBJ;
    for (qvSprite *s = state.list.first(); s != nullptr;) {
      qvSprite *next = qvObjectChain<qvSprite>::next(s);
      if (has_member(*s, sprite)) {
        // `next` may be the link's copy kept for layers: walk on from the
        // list's head after each release.
        release(L, s);
        next = state.list.first();
      }
      s = next;
    }
  }
  return release(L, sprite);
}

int32_t sprite_free_if_there(qvVmState *L, qvObjectRef ref) {
  qvSprite *old = nullptr;
  if (sprite_get(L, ref, &old, 0) != 0) return 0;
  return sprite_free_by_id(L, ref);
}

void sprite_shutdown(qvVmState *L) {
  // The screen entries point to the records, so they go first.
  sprite_remove_entries_everywhere(L, nullptr);
  state.list.free_all(L);
}

int32_t sprite_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out) {
  auto *sprite = reinterpret_cast<qvSprite *>(object);
  const int32_t rc = admit(nullptr, *sprite, flags & (SPRITEGET_MODIFY | SPRITEGET_DETACHED | SPRITEGET_NO_COPY));
  if (rc == kPassOver) {
    // The reference is taken by value before sprite_get clears `sprite`. Only SPRITEGET_DETACHED
    // is passed, so this lookup neither tests the lock nor makes a copy.
    if (int32_t found = sprite_get(nullptr, ref_of(*sprite), &sprite, SPRITEGET_DETACHED)) return found;
  } else if (rc != 0) {
    return rc;
  }
  qvAnimFrame *f = sprite_frame(sprite, frame > 0 ? frame - 1 : 0);
  if (f == nullptr) return ERR_ANIMFRAME;
  out->object = sprite;
  // The image struct is copied so that the depth and palette ownership set below stay out of the
  // frame; out->own leads to the frame's own image.
  out->image = f->image;
  out->image.owns_palette = false;
  out->image.depth = f->depth;
  if (img_is_palette(f->image)) img_set_pen(&out->image, f->transparent);
  out->own = &f->image;
  out->source = f->source;
  return 0;
}

int32_t sprite_materialize_frames(void) {
  for (qvSprite &sprite : state.list) {
    if (sprite.members != nullptr) continue;
    for (int32_t i = 0; i < sprite.count; ++i)
      if (int32_t rc = anim_make_deferred_frame(sprite.reader, &sprite.frames[i], sprite.width, sprite.height))
        return rc;
    // The sources are released only once every frame of the sprite is made: a failure above leaves
    // them and the reader in place for the frames still deferred.
    for (int32_t i = 0; i < sprite.count; ++i) {
      qvImageSource *source = sprite.frames[i].source;
      sprite.frames[i].source = nullptr;
      if (source != nullptr) plugin_image_release(source);
    }
    anim_reader_release(sprite.reader);
    sprite.reader = nullptr;
  }
  return 0;
}

int32_t sprite_copy(qvVmState *L, qvObjectRef source, qvObjectRef *ref) {
  qvSprite *from = nullptr;
  if (int32_t rc = sprite_get(L, source, &from, 0)) return rc;
  // Checked before the target id is freed, which here would free the source itself.
  if (ref->handle == nullptr && source.handle == nullptr && ref->id == source.id) return ERR_WRONGUSAGE;
  if (ref->handle == nullptr) {
    if (int32_t rc = sprite_free_if_there(L, *ref)) return rc;
  }
  qvSprite *copy = nullptr;
  return copy_record(L, *from, ref, &copy);
}

int32_t sprite_get_for_transform(qvVmState *L, qvObjectRef ref, qvSprite **out) {
  qvScreenSprite *entry = nullptr;
  int32_t position = 0;
  // Success means an entry shows the sprite, so here it is the refusal. Coming first, this test
  // reports ERR_MODIFYSPRITE even for a locked sprite, and before any copy for the layers.
  if (sprite_find_on_screen(ref, &entry, &position) == 0) return ERR_MODIFYSPRITE;
  if (int32_t rc = sprite_get(L, ref, out, SPRITEGET_MODIFY)) return rc;
  // A link has no frames of its own, and a member's frames also show through its links.
  if ((*out)->members != nullptr || sprite_is_member(*out)) return ERR_MODIFYSPRITE2;
  return 0;
}

int32_t sprite_flip(qvVmState *L, qvObjectRef ref, int32_t direction) {
  qvSprite *sprite = nullptr;
  if (int32_t rc = sprite_get_for_transform(L, ref, &sprite)) return rc;
  for (int32_t i = 0; i < sprite->count; ++i)
    if (int32_t rc = img_flip(&sprite->frames[i].image, direction != 0)) return rc;
  return 0;
}

int32_t sprite_scale(qvVmState *L, qvObjectRef ref, int32_t width, int32_t height, bool smooth) {
  qvSprite *sprite = nullptr;
  if (int32_t rc = sprite_get_for_transform(L, ref, &sprite)) return rc;
  // Comes after the checks, so a sprite that may not be changed is refused even at its present
  // size.
  if (width == sprite->width && height == sprite->height) return 0;
  // Every frame is scaled before any is replaced, so that a failure leaves
  // the sprite as it was.
  std::vector<qvImage> scaled(static_cast<size_t>(sprite->count));
  for (int32_t i = 0; i < sprite->count; ++i) {
    const qvImage &from = sprite->frames[i].image;
    if (int32_t rc = img_scale(from, 0, 0, from.width, from.height, width, height, smooth, nullptr, &scaled[i])) {
      for (int32_t k = 0; k < i; ++k) img_free(&scaled[k]);
      return rc;
    }
  }
  for (int32_t i = 0; i < sprite->count; ++i) {
    // The struct assignment hands the new pixels to the frame, so `scaled` must not be freed
    // afterwards.
    img_free(&sprite->frames[i].image);
    sprite->frames[i].image = scaled[i];
  }
  sprite->width = width;
  sprite->height = height;
  return 0;
}
