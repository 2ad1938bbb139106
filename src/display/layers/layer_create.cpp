// Inserting object layers at a stack position, copying layers, names.
#include "display/layers/layer_create.h"

#include <cstdlib>
#include <cstring>

#include "display/layer_services.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_index.h"
#include "display/layers/layer_position.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

// Whether InsertLayer makes the kind's layer from the object it names as
// the object registry finds it: a whole object (a brush, a text object, an
// anim's frame 1), not a part of one.
bool inserted_whole(const qvLayerKindFacts *kind) {
  // The null test has to come first: layer_insert_object dereferences the facts only once this has
  // returned true.
  return kind != nullptr && kind->object != 0 && (kind->traits & LAYER_TRAIT_PART_OFFSET) == 0;
}

// A brush's, text object's or anim's layer at the position (an anim's
// showing its frame 1): the object as the object registry finds it.
int32_t insert_image_object(qvVmState *L, const qvLayerInsertRequest &req, const qvLayerKindFacts &facts,
                            qvLayer **out) {
  qvShownImage image{};
  const bool anim = (facts.traits & LAYER_TRAIT_FRAME) != 0;
  const auto kind = static_cast<int32_t>(facts.object);
  // The last argument counts frames from 0, so 0 asks for an anim's frame 1, while kinds without
  // frames pass -1.
  if (int32_t rc = gfx_lookup_image(kind, req.ref, 0, anim ? 0 : -1, &image))
    return anim && rc == ERR_WRONGUSAGE ? ERR_FINDANIM : rc;  // no anim library: no anim
  qvDisplayStyle style{};
  // The defaults are filled in first, because a call after the next two lines could overwrite the
  // position and the hidden state.
  gfx_default_display_style(&style);
  style.insertpos = req.position;
  style.hidden = req.hidden ? 1 : 0;
  qvLayerInsert insert{};
  insert.kind = static_cast<int32_t>(req.type);
  insert.ref = req.ref;
  // The position is resolved from the image's size alone, and the image's own offset is added
  // afterwards, so it takes no part in the resolving.
  insert.x = gfx_resolve_x(req.x, image.image.width, 0, 0.0) + image.offset_x;
  insert.y = gfx_resolve_y(req.y, image.image.height, 0, 0.0) + image.offset_y;
  insert.width = image.image.width;
  insert.height = image.image.height;
  // The style, the image and the result pointer all live in this function's frame, so the request
  // must not be kept beyond the bgpic_add_layer call.
  insert.style = &style;
  insert.image = &image;
  void *made = nullptr;
  insert.out_layer = &made;
  if (int32_t rc = bgpic_add_layer(L, disp_globals().output, insert)) return rc;
  *out = static_cast<qvLayer *>(made);
  return 0;
}

// Every field of the source but the links, the name and the button; own
// copies of the placements, the palette and the user data.
int32_t copy_layer(qvVmState *L, const qvLayerInsertRequest &req, qvLayer **out) {
  qvBGPic *pic = disp_globals().output;
  qvLayer *src = layer_get_nth(pic, req.ref.id);
  if (src == nullptr) return ERR_LAYERRANGE;
  // Refused before anything is allocated, so this exit has nothing to release.
  if (layer_async_drawn(src)) return ERR_WRONGUSAGE;
  auto *copy = static_cast<qvLayer *>(std::calloc(1, sizeof(qvLayer)));
  if (copy == nullptr) return ERR_MEM;
  *copy = *src;
  // The structure copy above also copied the source's pointers. The ones the copy must own or
  // leave out are cleared before any step can fail, because the cleanup below frees whatever is
  // not null and would otherwise free the source's content.
  copy->node = qvListNode{};
  copy->name = nullptr;
  copy->button = nullptr;
  copy->userdata = nullptr;
  copy->palette = nullptr;
  copy->base = copy->sized = copy->shown = nullptr;
  bool ok = (copy->base = layer_copy_content(src->type, src->base, false, true)) != nullptr;
  if (ok) {
    // The copy repeats the source's sharing: where sized is the same content as base, one new
    // content serves both. The cleanup here and layer_end_drawing compare these pointers, so two
    // separate copies would look like a transformed layer.
    copy->sized = src->sized == src->base ? copy->base : layer_copy_content(src->type, src->sized, false, true);
    ok = copy->sized != nullptr;
  }
  if (ok) {
    copy->shown = src->shown == src->sized ? copy->sized : layer_copy_content(src->type, src->shown, false, true);
    ok = copy->shown != nullptr;
  }
  if (ok && src->palette != nullptr) {
    copy->palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    ok = copy->palette != nullptr;
    if (ok) std::memcpy(copy->palette, src->palette, 256 * sizeof(uint32_t));
  }
  if (ok) ok = rt_copy_object_data(L, src->userdata, &copy->userdata) == 0;
  if (!ok) {
    // Content is released from shown back to base, each only if it differs from the one before it.
    // With all three shared, the first two tests fail and the content is freed once, as base.
    if (copy->shown != nullptr && copy->shown != copy->sized) layer_free_content(copy->shown);
    if (copy->sized != nullptr && copy->sized != copy->base) layer_free_content(copy->sized);
    if (copy->base != nullptr) layer_free_content(copy->base);
    std::free(copy->palette);
    rt_free_object_data(L, &copy->userdata);
    std::free(copy);
    return ERR_MEM;
  }
  // Without an explicit choice the copy keeps the hidden state it took from the source.
  if (req.hidden_given) copy->hidden = req.hidden ? 1 : 0;
  qvList *stack = layer_stack(pic);
  // Counted before the insertion. In a stack of 3, position 2 links the copy behind layer 1 and
  // the old layer 2 becomes 3; position 4 is past the count and goes to the tail. Position 1 needs
  // its own branch, as there is no layer 0 to link behind.
  const int32_t n = layer_count(pic);
  if (req.position == 1) {
    rt_list_add_head(stack, &copy->node);
  } else if (req.position >= 2 && req.position <= n) {
    rt_list_insert(stack, &copy->node, &layer_get_nth(pic, req.position - 1)->node);
  } else {
    rt_list_add_tail(stack, &copy->node);
  }
  // The count is stored beside the list, so it has to be raised by hand with each node linked in.
  ++pic->layer_count;
  layer_index_invalidate();
  *out = copy;
  return 0;
}

}  // namespace

int32_t layer_insert_checked(qvVmState *L, const qvLayerInsertRequest &req, qvLayer **out) {
  if (int32_t rc = layer_check_target()) return rc;
  // Negative positions are stopped only here. layer_insert_object corrects 0 and positions past
  // the top but does not test the sign, so direct callers must pass 0 or more.
  if (req.position < 0) return ERR_INVINSERT;
  return layer_insert_object(L, req, out);
}

int32_t layer_insert_object(qvVmState *L, const qvLayerInsertRequest &in, qvLayer **out) {
  qvLayerInsertRequest req = in;
  const int32_t n = layer_count(disp_globals().output);
  // Turned into a real position because the check after the insertion looks the layer up by it.
  // With 3 layers, both 0 and 9 become 4.
  if (req.position == 0 || req.position > n) req.position = n + 1;
  qvLayer *layer = nullptr;
  int32_t rc = 0;
  const qvLayerKindFacts *kind = layer_kind_facts(req.type);
  // Tested before the kind facts, since the reference then names a stack position and not an
  // object.
  if (req.type == LAYER_COPY) {
    rc = copy_layer(L, req, &layer);
  } else if (inserted_whole(kind)) {
    rc = insert_image_object(L, req, *kind, &layer);
  } else if (kind != nullptr && (kind->traits & LAYER_TRAIT_PLAYED) != 0) {
    rc = layer_services().insert_video_frame(L, req.ref, req.x, req.y, req.position, req.hidden, &layer);
  } else {
    rc = ERR_WRONGUSAGE;
  }
  if (rc != 0) return rc;
  // Confirms that the new layer stands at the position asked for before it is redrawn.
  if (layer_get_nth(disp_globals().output, req.position) != layer) return ERR_LAYERRANGE;
  if (!req.no_redraw && layer->hidden == 0)
    if (int32_t err = layer_refresh(L, layer, false)) return err;
  if (out != nullptr) *out = layer;
  return 0;
}

int32_t layer_check_name_unique(const char *name) {
  for (const qvLayer &l : layer_walk(disp_globals().output)) {
    // Names and groups share one set of names, compared without regard to case: a group "Menu"
    // blocks a layer name "menu". An empty group counts as none.
    if (l.name != nullptr && rt_stricmp(l.name, name) == 0) return ERR_NAMEUSED;
    if (l.group[0] != '\0' && rt_stricmp(l.group, name) == 0) return ERR_NAMEUSED;
  }
  return 0;
}

// The slot is written last, so it keeps its value on every error. A string it already held is not
// freed here and stays the caller's concern; the new one comes from strdup and is released with
// free.
int32_t layer_assign_name(char **slot, const char *name) {
  if (std::strlen(name) > static_cast<size_t>(LAYER_NAME_MAX)) return ERR_NAMETOOLONG;
  if (int32_t rc = layer_check_name_unique(name)) return rc;
  char *copy = strdup(name);
  if (copy == nullptr) return ERR_MEM;
  *slot = copy;
  return 0;
}

int32_t layer_select_for_drawing(qvVmState *L, int32_t position, int32_t kind, int32_t index, int32_t mode,
                                 int32_t option) {
  qvDisplay *display = disp_globals().current;
  qvLayer *layer = layer_get_nth(disp_globals().output, position);
  if (display == nullptr || layer == nullptr) return ERR_LAYERRANGE;
  const qvObjectRef ref{position, nullptr};
  bool already = false;
  // When the target is already selected, rc is 0 and the function returns success without opening
  // the layer a second time.
  if (int32_t rc = bgpic_select_begin(display, kind, LAYER_OBJECT_TYPE, ref, index, &already); rc != 0 || already)
    return rc;
  qvLayerDrawImage d{};
  if (int32_t rc = layer_open_for_drawing(L, layer, index, &d)) return rc;
  const qvSelectedImage image{LAYER_OBJECT_TYPE, ref, index, layer, d.image, 0};
  return bgpic_select_image(display, image, kind, mode, option);
}

namespace {

// Compares addresses only and never reads through the layer pointer, so it can be asked about a
// layer that has already been freed.
bool in_stack(const qvBGPic *pic, const qvLayer *layer) {
  for (const qvLayer &l : layer_walk(pic))
    if (&l == layer) return true;
  return false;
}

}  // namespace

bool layer_alive(const qvLayer *layer) {
  for (qvBGPic &pic : rt_objects(bgpic_first()))
    if (in_stack(&pic, layer)) return true;
  for (qvDisplay &d : disp_globals().list)
    if (in_stack(d.bgpic, layer)) return true;
  return false;
}

int32_t layer_end_drawing(qvVmState *L, qvLayer *layer) {
  // This must precede every access to the layer. If it has left all stacks there is nothing to
  // redraw, which counts as success.
  if (!layer_alive(layer)) return 0;
  layer_drop_effect_caches(layer, 1 | 2 | 4);
  // Differing pointers mean the layer holds transformed content. That is rebuilt before the
  // refresh, which would otherwise show the state before the drawing.
  if (layer->sized != layer->base || layer->shown != layer->sized)
    if (int32_t rc = layer_transform(L, layer, LAYER_XF_IMAGES)) return rc;
  return layer->hidden == 0 ? layer_refresh(L, layer, false) : 0;
}

const char *layer_type_name(uint32_t type) {
  const qvLayerKindFacts *kind = layer_kind_facts(type);
  return kind != nullptr ? kind->name : "UNKNOWN";
}

int32_t bgpic_add_layer(qvVmState *L, qvBGPic *, const qvLayerInsert &insert) {
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  if (placement == nullptr) return ERR_MEM;
  placement->partx = insert.src_x;
  placement->party = insert.src_y;
  // layer_new gets a local copy, so the caller's style is not handed on; without a style it gets
  // null instead of this zeroed one.
  qvDisplayStyle style{};
  if (insert.style != nullptr) style = *insert.style;
  // Only an image with palette pixels passes on its depth; for others it is 0.
  const int32_t depth =
      insert.image != nullptr && insert.image->image.pixels != nullptr ? insert.image->image.depth : 0;
  qvLayer *layer = nullptr;
  const int32_t flags = (insert.flags & 0x2) != 0 ? LAYER_NEW_SCALED : 0;
  if (int32_t rc = layer_new(L, static_cast<uint32_t>(insert.kind), &insert.ref, insert.x, insert.y, insert.width,
                             insert.height, insert.options, insert.style != nullptr ? &style : nullptr, qvImage{},
                             placement, -1, flags, depth, -1, &layer))
    return rc;
  if (insert.out_layer != nullptr) *insert.out_layer = layer;
  return 0;
}
