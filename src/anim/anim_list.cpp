/*
 * Holds the list of anim records and settles which of them a reference reaches. Lookups run
 * through one admission test that weighs detachment, locking and layer copies, and the image
 * lookup applies the same test to a record it already has. An anim that layers still show when its
 * id is freed stays in the list as detached, out of reach of ordinary lookups, until a collection
 * pass finds no layer using it. Disk-based anims also carry a small store of decoded frames, which
 * has to go before the reader it was decoded through.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "anim/anim.h"
#include "anim/anim_reader.h"
#include "anim/anim_save.h"
#include "display/layers/layer.h"
#include "display/window/display_object.h"
#include "gfx/image/object_image.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// The list frees its records through this; code that calls it directly unlinks the record first,
// since the memory is gone afterwards.
int32_t free_record(qvVmState *L, qvAnim *anim) {
  anim_free_contents(L, anim);
  delete anim;
  return 0;
}

struct qvAnimState {
  qvObjectListOf<qvAnim, free_record> list;
};
qvAnimState state;

qvObjectRef ref_of(const qvAnim &anim) { return qvObjectRef{anim.header.id, anim.header.handle}; }

// What a lookup does with an anim its reference names: 0 to take it,
// kPassOver for a detached anim the flags do not reach, or the error.
constexpr int32_t kPassOver = -1;
// The order matters: a detached anim is passed over before its lock is looked at, so it cannot
// block a lookup meant for another record. Plain reads stop before the lock test, and
// OBJGET_NO_COPY still honours the lock but skips the layer copy. The copy's address is dropped
// because the caller goes on with the record it found.
int32_t admit(qvVmState *L, qvAnim &anim, int32_t flags) {
  if ((flags & OBJGET_DETACHED) == 0 && anim.detached != 0) return kPassOver;
  if ((flags & OBJGET_MODIFY) == 0) return 0;
  if (anim.header.lock_count != 0) return ERR_LOCKEDOBJ;
  if ((flags & OBJGET_NO_COPY) != 0) return 0;
  void *copy = nullptr;
  return bgpic_layers_copy_on_write_object(L, ANIM_TYPE, ref_of(anim), anim_copy_for_layers, &anim, &copy);
}

// The frame a disk-based anim lends the layers: decoded once per frame
// number and kept with the anim, up to this many frames.
constexpr size_t kShownFramesKept = 16;
// With 16 frames kept, asking for frames 0 to 16 in turn drops frame 0 when 16 is asked for;
// asking for 0 again then decodes it anew and drops frame 1. A repeated request does not move an
// entry back, so age counts from decoding, not from last use. Adding or removing at the ends of a
// deque leaves the other entries in place, so a lent pointer holds until its own entry goes.
int32_t shown_frame(qvAnim *anim, int32_t index, qvAnimFrame **out) {
  if (anim->shown == nullptr) anim->shown = new (std::nothrow) std::deque<qvAnimShownFrame>();
  if (anim->shown == nullptr) return ERR_MEM;
  for (qvAnimShownFrame &entry : *anim->shown)
    if (entry.index == index) {
      *out = &entry.frame;
      return 0;
    }
  // A layer that walks through a long anim would keep every frame it
  // showed: the oldest goes first. What a lookup lent is drawn before the
  // next lookup, so no frame in use is freed.
  if (anim->shown->size() >= kShownFramesKept) {
    anim_free_frame(anim->reader, &anim->shown->front().frame);
    anim->shown->pop_front();
  }
  qvAnimShownFrame entry{index, {}};
  anim_init_frames(&entry.frame, 1);
  if (int32_t rc = anim_get_frame(nullptr, anim, index, true, false, &entry.frame.image, &entry.frame.depth,
                                  &entry.frame.transparent, &entry.frame.source))
    return rc;
  anim->shown->push_back(entry);
  *out = &anim->shown->back().frame;
  return 0;
}

}  // namespace

// Needs anim->reader still open, as the frames are freed through it. The null pointer lets
// shown_frame start a new store later.
void anim_drop_shown_frames(qvAnim *anim) {
  if (anim->shown == nullptr) return;
  for (qvAnimShownFrame &entry : *anim->shown) anim_free_frame(anim->reader, &entry.frame);
  delete anim->shown;
  anim->shown = nullptr;
}

qvAnim **anim_list_head(void) { return state.list.head(); }
qvAnim *anim_first(void) { return state.list.first(); }

int32_t anim_get(qvVmState *L, qvObjectRef ref, qvAnim **out, int32_t flags) {
  *out = nullptr;
  int32_t rc = 0;
  // Only kPassOver keeps the search going; a lock or copy error ends it with the record found.
  // After a search without result rc may still hold kPassOver, so it is read only when a record
  // was found.
  qvAnim *found = state.list.find_if(ref, [&](qvAnim &anim) {
    rc = admit(L, anim, flags);
    return rc != kPassOver;
  });
  if (found != nullptr) {
    if (rc != 0) return rc;
    *out = found;
    return 0;
  }
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDANIM;
}

// Takes over the frames, file name and reader in fields even when it fails, so the caller must not
// free them after ERR_MEM.
int32_t anim_insert(qvVmState *L, qvObjectRef *ref, const qvAnimFields &fields, qvAnim **out) {
  if (out != nullptr) *out = nullptr;
  auto *anim = new (std::nothrow) qvAnim{};
  if (anim == nullptr) {
    anim_free_frames(fields.reader, fields.frames, fields.count);
    std::free(fields.file_name);
    anim_reader_release(fields.reader);
    return ERR_MEM;
  }
  (void)L;
  // The header settles the id and handle, and the caller's reference is rewritten from it to name
  // the new record.
  rt_list_init(&anim->header, ANIM_TYPE, ref->id, ref->handle != nullptr);
  *ref = qvObjectRef{anim->header.id, anim->header.handle};
  anim->frames = fields.frames;
  anim->kind = fields.kind;
  anim->width = anim->natural_width = fields.width;
  anim->height = anim->natural_height = fields.height;
  anim->count = fields.count;
  anim->disk = fields.disk;
  anim->load_alpha = fields.load_alpha;
  anim->load_palette = fields.load_palette;
  anim->load_transparency = fields.load_transparency;
  anim->palette = fields.palette;
  anim->reader = fields.reader;
  anim->file_name = fields.file_name;
  anim->deinterlace = fields.deinterlace;
  anim->loader = fields.loader;
  anim->scaled = fields.scaled;
  if (fields.adapter != nullptr) std::strncpy(anim->adapter, fields.adapter, ANIM_ADAPTER_SIZE - 1);
  anim_init_frames(&anim->cache, 1);
  state.list.append(anim);
  if (out != nullptr) *out = anim;
  return 0;
}

// With report false a missing anim counts as freed, which lets a loader clear an id that may be
// unused; a locked anim is an error either way. The lookup asks for no layer copy because the
// record itself is handed to the layers if they need it.
int32_t anim_free_by_id(qvVmState *L, qvObjectRef ref, bool report) {
  if (gfx_object_is_selected(ANIM_TYPE, ref, -1)) return ERR_MODIFYAANIM;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, OBJGET_MODIFY | OBJGET_NO_COPY))
    return report || rc == ERR_LOCKEDOBJ ? rc : 0;
  if (bgpic_layers_retarget_object(ANIM_TYPE, ref, anim)) {
    // The layers hold the record now: it leaves the script's sight, and its
    // id is free for the next creator at once.
    state.list.rename(anim, qvObjectRef{0, anim});
    anim->detached = 1;
    return 0;
  }
  return state.list.free(L, anim);
}

int32_t anim_unlink_and_free(qvVmState *L, qvObjectRef ref) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, 0)) return rc;
  state.list.unlink(anim);
  rt_free_object_data(L, &anim->header.data);
  free_record(L, anim);
  return 0;
}

// The frames go before the reader they are freed through. The record itself stays allocated, with
// its pointers cleared and a count of 0, so no frame number passes the range check.
void anim_free_contents(qvVmState *L, qvAnim *anim) {
  anim_drop_shown_frames(anim);
  anim_free_frames(anim->reader, anim->frames, anim->count);
  anim->frames = nullptr;
  anim->count = 0;
  std::free(anim->file_name);
  anim->file_name = nullptr;
  std::free(anim->cache.image.palette);
  anim->cache.image.palette = nullptr;
  anim_reader_release(anim->reader);
  anim->reader = nullptr;
  rt_free_object_data(L, &anim->header.data);
}

void anim_collect_detached(qvVmState *L) {
  for (qvAnim *anim = state.list.first(); anim != nullptr;) {
    // Read before the record may be freed, as the link lies inside it.
    qvAnim *next = qvObjectChain<qvAnim>::next(anim);
    if (anim->detached != 0 && !bgpic_layers_find_object(ANIM_TYPE, ref_of(*anim), nullptr, nullptr, nullptr)) {
      state.list.unlink(anim);
      free_record(L, anim);
    }
    anim = next;
  }
}

void anim_shutdown(qvVmState *L) {
  state.list.free_all(L);
  anim_stream_shutdown(L);
}

int32_t anim_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out) {
  auto *anim = reinterpret_cast<qvAnim *>(object);
  const int32_t rc = admit(nullptr, *anim, flags);
  // The record at hand is detached and the flags do not reach it, so its reference is looked up
  // again; anim may point to a different record from here on.
  if (rc == kPassOver) {
    if (int32_t found = anim_get(nullptr, ref_of(*anim), &anim, flags)) return found;
  } else if (rc != 0) {
    return rc;
  }
  if (frame < 0 || frame >= anim->count) return ERR_ANIMFRAME;
  // A disk-based anim has no frame images to change: what it lends are
  // frames decoded for showing.
  if (anim->disk != 0 && (flags & OBJGET_MODIFY) != 0) return ERR_ANIMDISK;
  qvAnimFrame *lent = &anim->frames[frame];
  // For a disk-based anim the pointer is replaced by the kept decoded frame, valid until that
  // entry is dropped.
  if (anim->disk != 0) {
    if (int32_t decoded = shown_frame(anim, frame, &lent)) return decoded;
  }
  out->object = anim;
  out->image = lent->image;
  // The copied image shares its palette pointer with the lent frame, which remains the owner;
  // freeing it through both would free it twice.
  out->image.owns_palette = false;
  out->image.depth = lent->depth;
  if (img_is_palette(lent->image)) img_set_pen(&out->image, lent->transparent);
  out->own = &lent->image;
  out->source = lent->source;
  out->vector = anim->kind == ANIMTYPE_VECTOR ? 1 : 0;
  return 0;
}

int32_t anim_copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t, void **out) {
  qvAnim *copy = nullptr;
  if (int32_t rc = anim_copy(L, static_cast<const qvAnim *>(object), &ref, &copy)) return rc;
  // Detached, the copy stays hidden from ordinary lookups and is freed by anim_collect_detached
  // once no layer refers to it.
  copy->detached = 1;
  *out = copy;
  return 0;
}
