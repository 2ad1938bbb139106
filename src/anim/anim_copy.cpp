#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_reader.h"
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
  qvObjectData *data = nullptr;
  ~qvAnimCopyParts() {
    anim_free_frames(reader, frames, count);
    std::free(file_name);
    anim_reader_release(reader);
  }
};

}  // namespace

int32_t anim_copy(qvVmState *L, const qvAnim *anim, qvObjectRef *ref, qvAnim **out) {
  if (out != nullptr) *out = nullptr;
  qvAnimCopyParts parts;
  parts.frames = anim_alloc_frames(anim->count);
  if (parts.frames == nullptr) return ERR_MEM;
  parts.count = anim->count;
  for (int32_t i = 0; i < anim->count; ++i) {
    parts.frames[i] = anim->frames[i];
    anim_frame_clear(&parts.frames[i]);
  }
  if (anim->disk == 0) {
    for (int32_t i = 0; i < anim->count; ++i) {
      const qvAnimFrame &from = anim->frames[i];
      if (!img_is_empty(from.image)) {
        if (int32_t rc = img_copy(from.image, &parts.frames[i].image)) return rc;
        parts.frames[i].image.owns_palette = parts.frames[i].image.palette != nullptr;
      }
      if (from.source != nullptr) {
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
