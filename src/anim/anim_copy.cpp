/*
 * Duplicates an anim as one all-or-nothing step. What is acquired gathers in a local holder whose
 * destructor gives it back on an early return, and it moves into the field record just before
 * anim_insert. An in-memory anim has its planes duplicated and shares the reader and picture
 * sources by reference, while a disk-based one gets records without pixels and opens a reader of
 * its own.
 */
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_reader.h"
#include "gfx/kernels/blit.h"
#include "plugins/image_source.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"

namespace {

// What a copy holds until anim_insert takes it over.
struct qvAnimCopyParts {
  qvAnimFrame *frames = nullptr;
  int32_t count = 0;
  qvAnimReader *reader = nullptr;
  char *file_name = nullptr;
  // Not freed by the destructor: it is acquired last, so the one failure that can follow, in
  // anim_insert, frees it by hand.
  qvObjectData *data = nullptr;
  ~qvAnimCopyParts() {
    anim_free_frames(reader, frames, count);
    std::free(file_name);
    anim_reader_release(reader);
  }
};

// The bitmaps of a frame still kept as raw pixels (preloaded before the
// first display opened), made for the copy alone: the pixels stay with the
// original, whose reader gives them back.
int32_t made_frame(const qvAnimFrame &from, int32_t width, int32_t height, qvAnimFrame *to) {
  qvImage &image = to->image;
  image.width = width;
  image.height = height;
  // Planes go straight into the record, so after a failure here or below the holder's destructor
  // frees those already made. A mask is asked for only with a transparent colour.
  if (int32_t rc = bmp_from_argb(from.deferred, from.transparent, width, height, width, true, 0, nullptr, &image.rgb,
                                 from.transparent != -1 ? &image.mask : nullptr, nullptr))
    return rc;
  // The alpha channel came from the same top bytes.
  if (from.image.alpha != nullptr) {
    image.alpha = bmp_alpha_from_argb(from.deferred, width, height, width);
    if (image.alpha == nullptr) return ERR_ALLOCALPHA;
  }
  to->depth = image.depth = image.alpha != nullptr || image.mask != nullptr ? 32 : 24;
  return 0;
}

}  // namespace

int32_t anim_copy(qvVmState *L, const qvAnim *anim, qvObjectRef *ref, qvAnim **out) {
  if (out != nullptr) *out = nullptr;
  qvAnimCopyParts parts;
  parts.frames = anim_alloc_frames(anim->count);
  if (parts.frames == nullptr) return ERR_MEM;
  parts.count = anim->count;
  for (int32_t i = 0; i < anim->count; ++i) {
    parts.frames[i] = anim->frames[i];
    // The assignment also copied the original's pointers. Clearing them at once keeps a later
    // failure from freeing the original's planes, while transparent, depth and delay stay.
    anim_frame_clear(&parts.frames[i]);
  }
  if (anim->disk == 0) {
    for (int32_t i = 0; i < anim->count; ++i) {
      const qvAnimFrame &from = anim->frames[i];
      // Tested before the image, because a deferred frame may already hold an alpha plane there;
      // copying that alone would leave the copy without colours.
      if (from.deferred != nullptr) {
        if (int32_t rc = made_frame(from, anim->width, anim->height, &parts.frames[i])) return rc;
      } else if (!img_is_empty(from.image)) {
        if (int32_t rc = img_copy(from.image, &parts.frames[i].image)) return rc;
        parts.frames[i].image.owns_palette = parts.frames[i].image.palette != nullptr;
      }
      if (from.source != nullptr) {
        // One more reference for the copy, since freeing either anim's frame releases the source
        // once.
        plugin_image_retain(from.source);
        parts.frames[i].source = from.source;
      }
    }
    if (anim->reader != nullptr) {
      anim_reader_retain(anim->reader);
      parts.reader = anim->reader;
    }
  } else {
    // A disk-based copy reads the file through a handle of its own.
    if (int32_t rc = anim_reader_open(anim->file_name, plugin_loader_name(anim->loader),
                                      anim->adapter[0] != 0 ? anim->adapter : nullptr, anim->deinterlace != 0,
                                      anim->load_palette != 0, anim->load_transparency != 0, &parts.reader, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr))
      return rc;
    parts.file_name = strdup(anim->file_name);
    if (parts.file_name == nullptr) return ERR_MEM;
  }
  if (rt_copy_object_data(L, anim->header.data, &parts.data) != 0) return ERR_MEM;

  qvAnimFields fields{};
  fields.kind = anim->kind;
  fields.width = anim->width;
  fields.height = anim->height;
  fields.frames = parts.frames;
  fields.count = parts.count;
  fields.palette = anim->palette;
  fields.load_alpha = anim->load_alpha;
  fields.load_palette = anim->load_palette;
  fields.load_transparency = anim->load_transparency;
  fields.disk = anim->disk;
  fields.deinterlace = anim->deinterlace;
  fields.scaled = anim->scaled;
  fields.file_name = parts.file_name;
  fields.adapter = anim->adapter;
  fields.reader = parts.reader;
  fields.loader = anim->loader;
  qvObjectData *data = parts.data;
  // From here the frames, name and reader count as anim_insert's, even if it fails; left in the
  // holder they would be freed a second time on return.
  parts.frames = nullptr;
  parts.file_name = nullptr;
  parts.reader = nullptr;
  qvAnim *copy = nullptr;
  if (int32_t rc = anim_insert(L, ref, fields, &copy)) {
    rt_free_object_data(L, &data);
    return rc;
  }
  // The copy decodes at the reader's size and shows at the source's.
  copy->natural_width = anim->natural_width;
  copy->natural_height = anim->natural_height;
  copy->smooth = anim->smooth;
  copy->header.data = data;
  if (out != nullptr) *out = copy;
  return 0;
}
