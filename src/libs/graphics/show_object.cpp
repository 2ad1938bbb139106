// The draw tags of a command that shows an image object, read between the
// display routine's two halves: the tags are read against the size the
// first half finds, and their errors come after its errors.
#include "libs/graphics/show_object.h"

#include "display/layers/draw_tag_reader.h"
#include "gfx/image/draw_tags.h"

int32_t graphics_display_object(qvVmState *L, int32_t tags_arg, const qvDisplayObject &args) {
  qvDisplayObjectFound found;
  if (int32_t rc = gfx_find_display_object(args, &found)) return rc;
  if (args.options != nullptr || tags_arg <= 0) return gfx_show_display_object(args, found);
  qvDisplayOptions options{};
  qvDisplayStyle style{};
  // A picture's part reads its eighth argument as the layers flag too, so a
  // number there is no missing table.
  const int32_t flags = DRAWTAGS_DEFAULTS | (args.kind != DISPOBJ_BGPICPART ? DRAWTAGS_NEED_TABLE : 0);
  if (int32_t rc = disp_read_display_options(L, tags_arg, found.width, found.height, found.width, found.height, 0,
                                             &options, &style, flags))
    return rc;
  qvDisplayObject tagged = args;
  tagged.options = &options;
  if (tagged.style == nullptr) tagged.style = &style;
  return gfx_show_display_object(tagged, found);
}

int32_t graphics_display_brush(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t tags_arg) {
  qvDisplayObject args{};
  args.kind = DISPOBJ_BRUSH;
  args.ref = ref;
  args.x = x;
  args.y = y;
  return graphics_display_object(L, tags_arg, args);
}
