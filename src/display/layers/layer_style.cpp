/*
 * Changes the look of existing layers from tables of options and writes a layer's current look
 * back into such a table. layer_apply_style_pairs resolves each reference to a layer or to the
 * members of a group and runs layer_set_style on them. That works in two phases: read_style checks
 * the keys and gathers values and change bits in a qvStyleRead, then apply_style alters the live
 * layer as the bits demand. The readers share two file-level pointers, keys and reading, which are
 * set for the length of one layer_set_style call. Damaged areas are queued before and after the
 * change and flushed at the end of the command.
 */
#include "display/layers/layer_style.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "display/layer_services.h"
#include "display/layers/draw_tag_reader.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_filters.h"
#include "display/layers/layer_position.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"
#include "vm/vm_number.h"
#include "vm/vm_services.h"

namespace {

constexpr int32_t kTargetMask = 28;
constexpr int32_t kTargetAlpha = 30;
constexpr int32_t kPaletteModePen = 0;

// Change classes of one call.
enum : uint32_t {
  // The content is made anew, either rendered from a record or looked up from its object.
  // apply_style then redoes the geometry as well, since the size may differ.
  CH_REBUILD = 0x1,
  CH_GEOMETRY = 0x2,
  CH_POSITION = 0x4,
  CH_APPEARANCE = 0x8,
  CH_FILTERS = 0x10,
  CH_SHADOW = 0x20,
  CH_BORDER = 0x40,
  CH_CLIP = 0x80,
  CH_PEN = 0x100,
  // Another frame of the same anim. A rebuild already takes the frame from the scratch placement,
  // so this bit has its own step only when CH_REBUILD is absent.
  CH_FRAME = 0x200,
};

// The string keys of the table being read, gathered in one pass so that
// the many keys a call does not give cost no lookup each.
struct qvStyleKeys {
  // Bare pointers to the VM's strings, not copies, so they depend on the table keeping its keys
  // while the call reads it.
  std::vector<const char *> names;
  bool has(const char *field) const {
    for (const char *n : names)
      if (std::strcmp(n, field) == 0) return true;
    return false;
  }
};
const qvStyleKeys *keys = nullptr;

// Without a gathered set the answer is yes, which sends the reader to the table itself, so the
// readers also work outside layer_set_style.
bool given(const char *field) { return keys == nullptr || keys->has(field); }
bool any_given(std::initializer_list<const char *> fields) {
  for (const char *f : fields)
    if (given(f)) return true;
  return false;
}

// Pushing the first nil shifts the stack, so idx has to be an absolute index. Each round pops the
// value and leaves the key, from which vm_next continues. Keys that are not strings are passed
// over.
void gather_keys(qvVmState *L, int idx, qvStyleKeys *out) {
  vm_push_nil(L);
  while (vm_next(L, idx) != 0) {
    if (vm_type_of(L, -2) == VM_TSTRING) out->names.push_back(vm_to_string(L, -2));
    vm_pop(L, 1);
  }
}

// What the reading phase gathers: scratch copies of the layer's record,
// its options and the head of its content, and the requested move.
struct qvStyleRead {
  // These are plain struct copies: images and other pointers in them still belong to the live
  // layer. The content record below is the one thing this struct owns.
  qvLayer layer;
  qvLayerExtra base;
  // The kind's record as its keys changed it (kinds that keep one).
  qvLayerContent *content = nullptr;
  qvStyleRead() = default;
  // A copy would free the same content record twice.
  qvStyleRead(const qvStyleRead &) = delete;
  qvStyleRead &operator=(const qvStyleRead &) = delete;
  ~qvStyleRead() {
    // Frees a record that the apply phase did not take, which covers the error returns of both
    // phases. Code that hands the record on must set content to null first.
    if (content != nullptr) content->ops->free(content);
  }
  uint32_t changes = 0;
  // LAYER_USE_POSITION resolves to the current coordinate. An anchor key can therefore mark its
  // axis as given, and the anchor point still stays where it is.
  int32_t req_x = LAYER_USE_POSITION, req_y = LAYER_USE_POSITION;
  bool x_given = false, y_given = false;
  bool x_relative = false, y_relative = false;
  bool ignoreanchor = false;
  bool object_given = false;
  // A colour applied to the pixels as they are, and a pen swapped in them.
  bool recolor = false;
  uint32_t recolor_colour = 0;
  bool replace_pen = false;
  int32_t old_pen = 0;
};
// The call being read, for the kinds' key readers.
qvStyleRead *reading = nullptr;

bool has(uint32_t type, uint32_t trait) { return layer_kind_has(type, trait); }

// Answers VM_TNIL for a key that is not in the table and leaves the VM stack as it found it.
int field_type(qvVmState *L, int idx, const char *field) {
  if (!given(field)) return VM_TNIL;
  vm_push_string(L, field);
  vm_get_table(L, idx);
  const int type = vm_type_of(L, -1);
  vm_pop(L, 1);
  return type;
}

bool has_field(qvVmState *L, int idx, const char *field) { return field_type(L, idx, field) != VM_TNIL; }

// The shared readers behind the gate of the gathered keys: whether the
// field was given. A flag stores 1 or 0.
bool keyed_flag(qvVmState *L, int idx, const char *field, int32_t *out) {
  // When the key is absent *out keeps its value, so callers can pass a field that already holds
  // the layer's present setting.
  if (!given(field)) return false;
  int present = 0;
  const bool on = rt_get_option_flag(L, idx, field, false, &present);
  if (present != 0) *out = on ? 1 : 0;
  return present != 0;
}

bool keyed_int(qvVmState *L, int idx, const char *field, int32_t *out) {
  return given(field) && rt_get_option_int_saturated(L, idx, field, out) != 0;
}

// The required keys of a conversion to `to` from `from`.
int32_t check_conversion(qvVmState *L, int idx, uint32_t from, uint32_t to) {
  // A key is required only when the old kind has no value to carry over. A circle turned into an
  // arc keeps its radius for both axes but must be given startangle and endangle; a brush turned
  // into an ellipse needs radiusa and radiusb.
  auto need = [&](const char *key) { return has_field(L, idx, key) ? 0 : ERR_MISSINGPARAMTR; };
  if (has(to, LAYER_TRAIT_PLAYED)) return ERR_WRONGUSAGE;
  if (has(to, LAYER_TRAIT_OBJECT)) return need("id");
  switch (to) {
    case LAYER_TEXTOUT:
    case LAYER_PRINT:
      return from == LAYER_TEXTOUT || from == LAYER_PRINT ? 0 : need("text");
    case LAYER_CIRCLE:
      return from == LAYER_ELLIPSE || from == LAYER_ARC ? 0 : need("radius");
    case LAYER_ELLIPSE:
    case LAYER_ARC: {
      if (from != LAYER_CIRCLE && from != LAYER_ARC && from != LAYER_ELLIPSE)
        if (int32_t rc = need("radiusa") ? need("radiusa") : need("radiusb")) return rc;
      if (to == LAYER_ARC && from != LAYER_ARC)
        if (int32_t rc = need("startangle") ? need("startangle") : need("endangle")) return rc;
      return 0;
    }
    case LAYER_POLYGON:
      return from == LAYER_POLYGON ? 0 : need("vertices");
    default:
      return 0;
  }
}

// The kind keys of the kinds that show an object's image: another object,
// a part.
void read_image_keys(qvVmState *L, int idx, qvStyleRead &s, int32_t *collect) {
  qvLayer &l = s.layer;
  // A played layer keeps its object, so an id key has no effect on it.
  if (!has(l.type, LAYER_TRAIT_PLAYED)) {
    qvObjectRef ref{};
    if (given("id") && rt_get_option_object(L, idx, "id", &ref) != 0) {
      l.object = l.source = ref;
      s.object_given = true;
      s.changes |= CH_REBUILD;
      *collect |= l.type == LAYER_BGPICPART ? LAYER_COLLECT_BGPICS : LAYER_COLLECT_BRUSHES;
      *collect |= LAYER_COLLECT_TEXTS;
    }
  }
  if (!has(l.type, LAYER_TRAIT_PART_FIELDS)) return;
  // The reader stands before the || in the lines that follow, so that it runs even when an earlier
  // part key was found.
  bool part = keyed_int(L, idx, "partx", &s.base.partx);
  part = keyed_int(L, idx, "party", &s.base.party) || part;
  part = keyed_int(L, idx, "partwidth", &s.base.width) || part;
  part = keyed_int(L, idx, "partheight", &s.base.height) || part;
  if (part) {
    s.changes |= CH_REBUILD;
    // One part key is enough to make a whole-brush layer a part. The part values not given come
    // from the placement it has.
    if (l.type == LAYER_BRUSH) l.type = LAYER_BRUSHPART;
  }
}

// The kind keys of anim layers: another anim (its frame 1 unless a frame
// is given too), and the frame shown, 1-based: 0 the next (after the last
// the first), -1 the last.
int32_t read_anim_keys(qvVmState *L, int idx, qvStyleRead &s, int32_t *collect) {
  qvLayer &l = s.layer;
  int32_t count = -1;
  qvObjectRef ref{};
  if (given("id") && rt_get_option_object(L, idx, "id", &ref) != 0) {
    if (int32_t rc = layer_services().anim_frame_count(L, ref, &count)) return rc;
    l.object = l.source = ref;
    s.object_given = true;
    // Back to the first frame, counted from 0 here. A frame key of 0 in the same table then asks
    // for the one after it.
    s.base.partx = 0;
    s.changes |= CH_REBUILD;
    *collect |= LAYER_COLLECT_ANIMS;
  }
  int32_t frame = 0;
  if (!keyed_int(L, idx, "frame", &frame)) return 0;
  // A new id has already fetched the count, and the old anim is asked only when a frame was
  // requested.
  if (count < 0)
    if (int32_t rc = layer_services().anim_frame_count(L, l.object, &count)) return rc;
  // partx counts from 0 and frame from 1, hence the + 2: in an anim of 5, partx 2 shows frame 3
  // and leads to 4, while partx 4 shows the last and leads to 1.
  if (frame == 0) frame = s.base.partx + 1 >= count ? 1 : s.base.partx + 2;
  if (frame == -1) frame = count;
  // This also catches an anim without frames, where every request ends up out of range.
  if (frame < 1 || frame > count) return ERR_ANIMFRAME;
  s.base.partx = frame - 1;
  s.changes |= CH_FRAME;
  return 0;
}

// width/height: a number or a percentage. `scale` and `size` are the
// option's pair for that axis, `content` the content's size on it.
int32_t read_size(qvVmState *L, int idx, const char *field, int32_t content, double *scale, int32_t *size,
                  bool *was_given) {
  double v = 0;
  int fraction = 0, had = 0;
  if (!given(field)) return 0;
  rt_get_option_number_percent(L, idx, field, 0, 1, &v, &fraction, &had);
  if (had == 0) return 0;
  *was_given = true;
  // A percentage is kept as a scale with size 0. A plain number is kept as a size, and the scale
  // is derived from it: 200 for content of 100 gives 2.0. A size of 0 or empty content gives 1.0.
  if (fraction != 0) {
    // Written as a negation so that NaN is refused too.
    if (!(v > 0)) return ERR_BADDIMENSIONS;
    *scale = v;
    *size = 0;
    return 0;
  }
  if (v < 0) return ERR_BADDIMENSIONS;
  *size = vm_double_to_int32(v);
  *scale = *size == 0 || content <= 0 ? 1.0 : static_cast<double>(*size) / content;
  return 0;
}

int32_t read_geometry(qvVmState *L, int idx, qvStyleRead &s) {
  qvDisplayOptions &o = s.layer.options;
  qvTransform t{};
  int has_transform = 0;
  if (given("transform")) rt_get_option_transform(L, idx, "transform", &t, &has_transform);
  // A given matrix replaces everything else: the return below skips the scale, size and rotate
  // keys of the same table, and the stored values become neutral.
  if (has_transform != 0) {
    if (t.sx == 0 || t.sy == 0) return ERR_WRONGUSAGE;
    o.transform = o.matrix = t;
    o.has_matrix = 1;
    o.scalex = o.scaley = 1.0;
    o.width = o.height = 0;
    o.rotate = 0;
    o.scaled_rotated = 0;
    s.changes |= CH_GEOMETRY;
    return 0;
  }
  bool changed = false;
  double v = 0;
  // A scale equal to the present one is no change. A different one clears the stored width,
  // because an explicit size and a scale for the same axis exclude each other.
  if (given("scalex") && rt_get_option_number(L, idx, "scalex", &v) != 0 && v != o.scalex) {
    if (v == 0) return ERR_BADDIMENSIONS;
    o.scalex = v;
    o.width = 0;
    changed = true;
  }
  if (given("scaley") && rt_get_option_number(L, idx, "scaley", &v) != 0 && v != o.scaley) {
    if (v == 0) return ERR_BADDIMENSIONS;
    o.scaley = v;
    o.height = 0;
    changed = true;
  }
  bool w_given = false, h_given = false;
  // Read after the scale keys, so a width or height wins over scalex or scaley in the same table.
  // The base size used here already includes partwidth and partheight, since read_style reads the
  // kind's keys first.
  if (int32_t rc = read_size(L, idx, "width", s.base.width, &o.scalex, &o.width, &w_given)) return rc;
  if (int32_t rc = read_size(L, idx, "height", s.base.height, &o.scaley, &o.height, &h_given)) return rc;
  if (w_given && (o.width == KEEPASPRAT || o.height == KEEPASPRAT)) {
    // Both scales are derived again from the resolved pair: 200 by 100 for content of 100 by 50
    // gives 2.0 on both axes. Empty content gets 1.0 instead of a division by zero.
    int w = o.width, h = o.height;
    if (int32_t rc = gfx_apply_keep_aspect(s.base.width, s.base.height, &w, &h)) return rc;
    o.width = w;
    o.height = h;
    o.scalex = s.base.width > 0 ? static_cast<double>(w) / s.base.width : 1.0;
    o.scaley = s.base.height > 0 ? static_cast<double>(h) / s.base.height : 1.0;
  }
  changed = changed || w_given || h_given;
  if (given("rotate") && rt_get_option_number(L, idx, "rotate", &v) != 0) {
    // Whole turns are removed and the sign stays: 450 becomes 90, 720 becomes 0 and -90 is kept.
    // Turning by 360 from 0 is therefore no change.
    const double r = std::fmod(v, 360.0);
    if (r != o.rotate) {
      o.rotate = r;
      changed = true;
    }
  }
  if (changed) {
    // Without this mark apply_style would keep the old matrix and not make one from the new scale,
    // size and angle.
    o.has_matrix = 0;
    s.changes |= CH_GEOMETRY;
  }
  return 0;
}

// The requested position on one axis: a relative move, the relative band
// of absolute values, or an absolute value.
void read_position(qvVmState *L, int idx, const char *translate, const char *absolute, int32_t *req, bool *given,
                   bool *relative) {
  // The translate key is tried first and hides the absolute key of the same axis.
  int32_t v = 0;
  if (keyed_int(L, idx, translate, &v)) {
    *req = v;
    *given = *relative = true;
  } else if (keyed_int(L, idx, absolute, &v)) {
    *req = v;
    *given = true;
  }
}

int32_t read_filters(qvVmState *L, int idx, qvStyleRead &s) {
  // The order matters: the filters table is read first, the tint keys then adjust its tint slot,
  // and clearfilters wipes all slots last, so it wins over the other filter keys of the same
  // table.
  qvLayer &l = s.layer;
  int read = 0;
  int32_t error = 0;
  if (given("filters")) layer_parse_filters(L, idx, l.filters, &read, &error);
  if (error != 0) return error;
  qvLayerFilter &tint = l.filters[LAYER_FILTER_TINT];
  double level = 0;
  if (given("tint") && rt_get_option_number_percent(L, idx, "tint", 255, 0, &level) != 0) {
    const int32_t v = vm_double_to_int32(level);
    // A level of 0 or below turns the tint off and is stored as 0; 300 is stored as 255. tintcolor
    // alone changes the colour without turning the tint on.
    tint.enabled = v > 0 ? 1 : 0;
    tint.iargs[1] = v < 0 ? 0 : v > 255 ? 255 : v;
  }
  uint32_t colour = 0;
  if (given("tintcolor") && rt_get_option_uint(L, idx, "tintcolor", &colour) != 0)
    tint.iargs[0] = static_cast<int32_t>(colour);
  int32_t clear = 0;
  if (keyed_flag(L, idx, "clearfilters", &clear) && clear != 0) std::memset(l.filters, 0, sizeof l.filters);
  // Both flags sum up the slots and have to be worked out after the last change to them.
  l.color_filter = layer_has_color_filter(l.filters) ? 1 : 0;
  l.geometry_filter = layer_has_geometry_filter(&l) ? 1 : 0;
  return 0;
}

// A palette the layer draws with: its own, or its content's.
bool has_palette(qvVmState *L, qvLayer *layer) {
  if (layer->type == LAYER_NOOBJECT) return false;
  // The layer's own palette is tested first, because asking for the content's images costs a
  // lookup.
  if (layer->palette != nullptr) return true;
  qvLayerImageSet img{};
  return layer_get_images(L, layer, layer->base, -1, 0, &img) == 0 && img.image.palette != nullptr;
}

bool target_uses_pens(const qvLayer &layer) {
  const qvBGPic *pic = disp_globals().output;
  return pic != nullptr && pic->palette != nullptr && layer.palettemode == kPaletteModePen;
}

int32_t read_palette_keys(qvVmState *L, int idx, qvLayer *live, qvStyleRead &s) {
  // A palette is demanded only when one of these keys is present, and it is looked for in the live
  // layer, not in the scratch copy that may already be of another kind.
  if (!has_field(L, idx, "palettemode") && !has_field(L, idx, "drawpen") && !has_field(L, idx, "dithermode")) return 0;
  if (!has_palette(L, live)) return ERR_NEEDPALETTEIMAGE;
  qvLayer &l = s.layer;
  if (keyed_int(L, idx, "palettemode", &l.palettemode) && (l.palettemode < 0 || l.palettemode > 1))
    return ERR_WRONGUSAGE;
  // Pixels are rewritten only for a real change of pen in a layer that keeps its kind, has a
  // record and draws in pen mode. The old pen is remembered because the scratch copy now holds the
  // new one.
  if (keyed_int(L, idx, "drawpen", &l.drawpen) && l.drawpen != live->drawpen && has(l.type, LAYER_TRAIT_RECORD) &&
      l.type == live->type && l.palettemode == kPaletteModePen) {
    s.replace_pen = true;
    s.old_pen = live->drawpen;
  }
  if (keyed_int(L, idx, "dithermode", &l.dithermode) && (l.dithermode < 0 || l.dithermode > 1)) return ERR_WRONGUSAGE;
  s.changes |= CH_PEN | CH_APPEARANCE;
  return 0;
}

// The kind keys of kinds that keep a record, read by their library into a
// copy of the record.
int32_t read_record_keys(qvVmState *L, int idx, const qvLayer *layer, qvStyleRead &s) {
  const qvLayerContent *record = layer->base->content;
  qvLayerStyleKeysFn read = layer_style_keys(layer->type);
  // A converted layer is left out here, as read_converted_record has already read the new kind's
  // keys.
  if (read == nullptr || record == nullptr || s.layer.type != layer->type) return 0;
  // The keys go into a copy, so an error halfway leaves the live record as it was. If nothing
  // takes the copy, it is freed with the qvStyleRead.
  if ((s.content = record->ops->copy(record)) == nullptr) return ERR_MEM;
  bool rebuild = false;
  if (int32_t rc = read(L, idx, &s.layer, s.content, &rebuild)) return rc;
  if (rebuild) s.changes |= CH_REBUILD;
  return 0;
}

// A layer converted to a kind that keeps a record: the record its library
// makes of the layer, with the new kind's keys read into it.
int32_t read_converted_record(qvVmState *L, int idx, const qvLayer *layer, qvStyleRead &s) {
  qvLayerConvertFn convert = layer_converter(s.layer.type);
  // Without a converter no record is made, and apply_style falls through to rebuild_content, which
  // accepts only kinds that show an image.
  if (convert == nullptr) return 0;
  if (int32_t rc = convert(L, layer, s.layer.type, &s.content)) return rc;
  // The answer is not needed, because the caller has already set CH_REBUILD for the conversion.
  bool rebuild = false;
  if (qvLayerStyleKeysFn read = layer_style_keys(s.layer.type))
    if (int32_t rc = read(L, idx, &s.layer, s.content, &rebuild)) return rc;
  return 0;
}

bool pen_in_range(int32_t pen) {
  const qvBGPic *pic = disp_globals().output;
  // A depth outside 1 to 8, or no output picture, counts as 8. Depth 4 allows pens 0 to 15, depth
  // 8 allows 0 to 255.
  const int32_t depth = pic != nullptr && pic->depth > 0 && pic->depth <= 8 ? pic->depth : 8;
  return pen >= 0 && pen < (1 << depth);
}

// The reading phase: nothing of the live layer changes except the keys
// applied at once (clip region, nocliptransform, z).
int32_t read_style(qvVmState *L, qvLayer *layer, int idx, bool grouped, qvStyleRead &s, int32_t *collect) {
  s.layer = *layer;
  s.base = *layer->base;
  qvLayer &l = s.layer;
  // Members of a group can be of different kinds, so type, id and the other keys of a kind are
  // read only for a layer named by itself.
  if (!grouped) {
    int32_t type = 0;
    if (keyed_int(L, idx, "type", &type) && static_cast<uint32_t>(type) != layer->type) {
      if (int32_t rc = check_conversion(L, idx, layer->type, static_cast<uint32_t>(type))) return rc;
      // An anim's layer keeps its frame in partx, which the new kind would otherwise take for the
      // corner of a part.
      if (!has(layer->type, LAYER_TRAIT_PART_FIELDS)) s.base.partx = s.base.party = 0;
      // Set before the key readers below, which choose what to read by the scratch type.
      l.type = static_cast<uint32_t>(type);
      s.changes |= CH_REBUILD;
      if (int32_t rc = read_converted_record(L, idx, layer, s)) return rc;
      // The object the layer showed, when the script freed it, goes once no
      // layer shows it.
      if (const qvLayerKindFacts *old = layer_kind_facts(layer->type)) *collect |= old->collect;
    }
    if (has(l.type, LAYER_TRAIT_FRAME)) {
      if (int32_t rc = read_anim_keys(L, idx, s, collect)) return rc;
    } else if (has(l.type, LAYER_TRAIT_SHOWS_IMAGE)) {
      read_image_keys(L, idx, s, collect);
    }
    if (int32_t rc = read_record_keys(L, idx, layer, s)) return rc;
    const qvLayerStyleKeyOps *kind_keys = layer_record_key_ops(l.type);
    if (kind_keys != nullptr && l.type == layer->type && layer->base->content != nullptr) {
      // This second kind of reader fills s.content itself, and a record there is what asks for the
      // rebuild. It gets the live record, so it is used only while the kind stays the same.
      if (int32_t rc = kind_keys->read(L, idx, layer, layer->base->content, &s.content)) return rc;
      if (s.content != nullptr) s.changes |= CH_REBUILD;
    }
  }
  if (int32_t rc = read_geometry(L, idx, s)) return rc;
  int32_t flag = 0;
  if (keyed_flag(L, idx, "ignoreanchor", &flag)) s.ignoreanchor = flag != 0;
  if (!s.ignoreanchor) {
    double a = 0;
    for (const char *key : {"anchorx", "anchory"}) {
      if (!given(key) || rt_get_option_number(L, idx, key, &a) == 0) continue;
      // The negated form refuses NaN as well as values outside 0 to 1.
      if (!(a >= 0 && a <= 1)) return ERR_WRONGUSAGE;
      // The seventh character is the axis letter, the one place where the two keys differ.
      const bool x = key[6] == 'x';
      (x ? l.anchorx : l.anchory) = a;
      (x ? l.options.anchorx : l.options.anchory) = a;
      (x ? s.x_given : s.y_given) = true;
      s.changes |= CH_POSITION;
    }
  }
  bool x_given = false, y_given = false;
  // New end points of a line place the layer themselves.
  const bool line_ends = !grouped && l.type == LAYER_LINE && any_given({"x1", "y1", "x2", "y2"});
  if (!line_ends) {
    read_position(L, idx, "translatex", "x", &s.req_x, &x_given, &s.x_relative);
    read_position(L, idx, "translatey", "y", &s.req_y, &y_given, &s.y_relative);
  }
  if (x_given || y_given) s.changes |= CH_POSITION;
  s.x_given = s.x_given || x_given;
  s.y_given = s.y_given || y_given;
  keyed_flag(L, idx, "smoothscale", &l.options.smoothscale);

  double t = 0;
  if (given("transparency") && rt_get_option_number_percent(L, idx, "transparency", 255, 0, &t) != 0) {
    int32_t v = vm_double_to_int32(t);
    // Values beyond the range are limited, not refused: 300 becomes 255. If the result equals the
    // present value no change bit is set.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    if (v != layer->transparency) {
      l.transparency = v;
      s.changes |= CH_APPEARANCE;
    }
  }
  if (int32_t rc = read_filters(L, idx, s)) return rc;
  // The comparison with the live slots decides, so a table that repeats the current filters keeps
  // the cached images.
  if (std::memcmp(l.filters, layer->filters, sizeof l.filters) != 0) s.changes |= CH_FILTERS | CH_APPEARANCE;

  int32_t visible = 0;
  if (keyed_flag(L, idx, "visible", &visible)) {
    l.hidden = visible != 0 ? 0 : 1;
    s.changes |= CH_APPEARANCE;
  }
  // Read after visible, so hidden decides when a table holds both.
  if (keyed_flag(L, idx, "hidden", &l.hidden)) s.changes |= CH_APPEARANCE;
  int read = 0;
  if (any_given({"shadow", "shadowcolor", "shadowpen", "shadowdir", "shadowsize", "shadowradius", "shadowsigma"}))
    if (int32_t rc = disp_read_shadow_options(L, idx, &l.shadow, &read)) return rc;
  // Either sign is enough. A shadow key that repeats the present values still counts, and the
  // cached shadow is made again.
  if (read != 0 || std::memcmp(&l.shadow, &layer->shadow, sizeof l.shadow) != 0) s.changes |= CH_SHADOW;
  // Cleared because the border reader may not run at all; the shadow's answer would then mark the
  // border as changed.
  read = 0;
  if (any_given({"border", "bordercolor", "borderpen", "bordersize", "edgecolor", "edgesize", "outlinethickness"}))
    if (int32_t rc = disp_read_border_options(L, idx, true, &l.border, &read)) return rc;
  if (read != 0 || std::memcmp(&l.border, &layer->border, sizeof l.border) != 0) s.changes |= CH_BORDER;
  if (int32_t rc = read_palette_keys(L, idx, layer, s)) return rc;

  // Applied at once.
  if (has_field(L, idx, "clipregion")) {
    qvObjectRef ref{};
    rt_get_option_object(L, idx, "clipregion", &ref);
    qvClipRegion *region = nullptr;
    // An id of -1 without a handle means no region: the lookup is skipped and the null below
    // removes the present one.
    if (!(ref.id == -1 && ref.handle == nullptr))
      if (int32_t rc = layer_services().find_clip_region(ref, &region)) return rc;
    // Written to the live placement and the scratch one alike, since rebuild_content takes the
    // region from the scratch copy.
    layer->base->clipregion = region;
    s.base.clipregion = region;
    s.changes |= CH_CLIP;
  }
  if (keyed_flag(L, idx, "nocliptransform", &layer->nocliptransform)) {
    l.nocliptransform = layer->nocliptransform;
    s.changes |= CH_CLIP;
  }
  int32_t z = 0;
  if (given("z") && rt_get_option_layer(L, idx, "z", &z) != 0 && layer_move_in_stack(layer, z) != 0)
    s.changes |= CH_APPEARANCE;

  // The pen is checked only when it differs from the live one and the target draws with pens, so
  // changing another option does not fail on a pen the layer already had.
  if ((s.changes & (CH_SHADOW | CH_FILTERS)) != 0 && l.shadow.shadow != 0 && target_uses_pens(l) &&
      l.shadow.shadowpen != layer->shadow.shadowpen && !pen_in_range(l.shadow.shadowpen))
    return ERR_PENRANGE;
  if ((s.changes & (CH_BORDER | CH_FILTERS)) != 0 && l.border.border != 0 && target_uses_pens(l) &&
      l.border.borderpen != layer->border.borderpen && !pen_in_range(l.border.borderpen))
    return ERR_PENRANGE;
  return 0;
}

// Frees cached effect images of every distinct placement: 1 shadow,
// 2 border, 4 filtered copy.
void drop_caches(qvLayer *layer, int32_t which) {
  // Placements often share one record. Naming each record once keeps the loop from visiting it
  // again.
  qvLayerExtra *records[3] = {layer->base, layer->sized != layer->base ? layer->sized : nullptr,
                              layer->shown != layer->base && layer->shown != layer->sized ? layer->shown : nullptr};
  for (qvLayerExtra *p : records) {
    if (p == nullptr) continue;
    if ((which & 1) != 0) img_free(&p->shadow);
    if ((which & 2) != 0) {
      img_free(&p->border);
      // Size and offset describe the image just freed and must not outlive it.
      p->border_width = p->border_height = p->border_dx = p->border_dy = 0;
    }
    if ((which & 4) != 0) img_free(&p->flt);
  }
}

// layer_apply_style_pairs and apply_style each call this and have to get the same list. The former
// also compares the result with the library's list to learn whether flushing is its own task.
qvBoxList *dirty_list() {
  qvDisplay *d = disp_globals().current;
  if (d != nullptr && d->target_type == BGPIC_TYPE && disp_globals().output == d->bgpic) return &d->dirty;
  return layer_library_boxes();
}

// Moves the anchor point of every placement to (x, y).
void move_to(qvLayer *layer, int32_t x, int32_t y) {
  layer_place_at(layer, layer->base, x, y);
  if (layer->sized != layer->base) layer_place_at(layer, layer->sized, x, y);
  if (layer->shown != layer->sized) layer_sync_shown_position(layer);
}

// One axis of the requested position resolved against the current one.
int32_t resolve_axis(int32_t current, int32_t req, bool relative, int32_t size, double anchor, bool add_anchor,
                     bool is_x) {
  // Tried in order: a relative move, the band around LAYER_USE_POSITION (100010 gives current +
  // 10), a special position, and last a plain coordinate.
  if (relative) return current + req;
  if (req >= 95001 && req <= 104999) return current + (req - LAYER_USE_POSITION);
  // Resolving with anchor 0 returns a plain coordinate unchanged. A different result shows that
  // req was a special position, which is then resolved again with the real anchor.
  const int32_t plain = is_x ? gfx_resolve_x(req, size, 0, 0.0) : gfx_resolve_y(req, size, 0, 0.0);
  if (plain != req) return is_x ? gfx_resolve_x(req, size, 0, anchor) : gfx_resolve_y(req, size, 0, anchor);
  // With add_anchor the request names the corner and is turned into the anchor point: 100 with
  // size 40 and anchor 0.5 gives 120.
  return add_anchor ? req + static_cast<int32_t>(size * anchor) : req;
}

// The content record made anew for the (new) object or part: the image
// kinds keep their placement head and take the object's size.
int32_t rebuild_content(qvVmState *, qvLayer *layer, qvStyleRead &s) {
  // Sizes are looked up and the part is checked before the live layer is touched, so the error
  // returns leave it as it was. Only after the new placement record exists are the old ones
  // replaced.
  qvLayer &l = s.layer;
  if (!has(l.type, LAYER_TRAIT_SHOWS_IMAGE)) return ERR_WRONGUSAGE;  // their renderers install themselves
  int32_t full_w = 0, full_h = 0;
  if (l.type == LAYER_ANIM) {
    qvShownImage image{};
    if (int32_t rc = gfx_lookup_image(DISPOBJ_ANIM, l.object, OBJGET_DETACHED, s.base.partx, &image)) return rc;
    full_w = image.image.width;
    full_h = image.image.height;
  } else if (l.type == LAYER_BGPICPART) {
    qvBGPic *pic = nullptr;
    if (int32_t rc = bgpic_get(l.object, BGPIC_GET_DETACHED, &pic)) return rc;
    if (pic->sized == nullptr) return ERR_WRONGUSAGE;
    full_w = pic->sized->width;
    full_h = pic->sized->height;
  } else if (l.type == LAYER_TEXTOBJECT) {
    qvShownImage image{};
    if (int32_t rc = gfx_lookup_image(DISPOBJ_TEXTOBJECT, l.object, OBJGET_DETACHED, -1, &image)) return rc;
    full_w = image.image.width;
    full_h = image.image.height;
  } else if (layer->base->content == nullptr && !img_is_empty(layer->base->image)) {
    // A layer that holds its own image and no record is measured by that image, without a lookup
    // of its object.
    const qvBitmap *colours = img_colour_plane(layer->base->image);
    full_w = colours->width;
    full_h = colours->height;
  } else {
    // A brush, or the object of a kind that is not the system's own.
    const int32_t type = layer_kind_facts(l.type) != nullptr ? DISPOBJ_BRUSH : static_cast<int32_t>(l.type);
    qvShownImage image{};
    if (int32_t rc = gfx_lookup_image(type, l.object, OBJGET_DETACHED, -1, &image)) return rc;
    full_w = image.image.width;
    full_h = image.image.height;
  }
  qvLayerExtra &b = s.base;
  if (has(l.type, LAYER_TRAIT_FRAME)) {
    // An anim's layer keeps its frame where a part keeps its corner.
    b.party = 0;
    b.width = full_w;
    b.height = full_h;
  } else if (!has(l.type, LAYER_TRAIT_PART_OFFSET)) {
    b.partx = b.party = 0;
    b.width = full_w;
    b.height = full_h;
  } else {
    // The corner must lie inside the object, while a part reaching past its edge is cut: partx 80
    // and width 50 on an object 100 wide leave a width of 20.
    if (b.partx < 0 || b.party < 0) return ERR_NEGCOORDS;
    if (b.partx >= full_w || b.party >= full_h) return ERR_COORDSRANGE;
    if (b.width <= 0 || b.height <= 0) return ERR_BADDIMENSIONS;
    if (b.width > full_w - b.partx) b.width = full_w - b.partx;
    if (b.height > full_h - b.party) b.height = full_h - b.party;
  }
  qvLayerExtra *made = layer_copy_content(l.type, layer->base, false, false);
  if (made == nullptr) return ERR_MEM;
  qvLayerExtra *old = layer->base;
  if (made->content != nullptr) {
    // A rendered kind's record and images go with the old kind; a text
    // object's layer shows the object's image.
    made->content->ops->free(made->content);
    made->content = nullptr;
  } else if (l.type != LAYER_TEXTOBJECT) {
    // The content images a layer holds itself stay with it.
    img_move(&made->image, &old->image);
  }
  made->partx = b.partx;
  made->party = b.party;
  made->width = made->draw_width = b.width;
  made->height = made->draw_height = b.height;
  made->clipregion = b.clipregion;
  // x and y are the anchor point, so the corner lies before it by the anchored share of the size:
  // x 200, width 50 and anchor 0.5 give 175.
  made->anchor_left = made->left = made->x - static_cast<int32_t>(b.width * l.anchorx);
  made->anchor_top = made->top = made->y - static_cast<int32_t>(b.height * l.anchory);
  qvLayerExtra *sized = layer->sized, *shown = layer->shown;
  // The new record takes all three roles, which drops any earlier transformed placement;
  // apply_style transforms again afterwards. The tests below free a shared record once.
  layer->base = layer->sized = layer->shown = made;
  if (shown != sized && shown != old) layer_free_content(shown);
  if (sized != old) layer_free_content(sized);
  layer_free_content(old);
  layer->type = l.type;
  layer->object = l.object;
  layer->source = l.source;
  return 0;
}

// A new colour for the RGB pixels that an alpha channel covers (text in
// one colour over its coverage); the coverage stays as it is.
void recolor_covered(qvBitmap *rgb, qvBitmap *alpha, uint32_t colour) {
  if (rgb == nullptr || alpha == nullptr) return;
  qvScopedPlane cover(alpha, false);
  qvScopedLock pixels(rgb, 0);
  // If either plane cannot be locked the old colour simply stays.
  if (!cover || !pixels) return;
  const qvBitmapLock &lock = pixels.lock;
  qvCoverageJob job{};
  job.coverage = cover.data;
  job.coverage_pitch = cover.row_bytes;
  job.dst = lock.pixels;
  job.dst_pitch = lock.pitch;
  // The two planes may differ in size, so only the part they share is coloured.
  job.width = std::min(rgb->width, alpha->width);
  job.height = std::min(rgb->height, alpha->height);
  job.format = lock.format;
  job.colour = gfx_argb_to_pixel(colour, lock.format, false);
  job.mode = COVERAGE_HARD;
  if (lock.bytes_per_pixel == 4)
    gfx_coverage_color32(job);
  else if (lock.bytes_per_pixel == 2)
    gfx_coverage_color16(job);
}

// The distinct placements of the layer.
int distinct_placements(qvLayer *layer, qvLayerExtra *out[3]) {
  // The base record is always out[0], which apply_in_place relies on. The result is 1 for a layer
  // without separate placements and at most 3.
  int n = 0;
  out[n++] = layer->base;
  if (layer->sized != layer->base) out[n++] = layer->sized;
  if (layer->shown != layer->base && layer->shown != layer->sized) out[n++] = layer->shown;
  return n;
}

// A colour or pen changed in the pixels themselves: the record takes the
// new colour too, so that the content renders alike the next time.
int32_t apply_in_place(qvLayer *layer, qvStyleRead &s) {
  qvLayerExtra *records[3];
  const int n = distinct_placements(layer, records);
  if (s.recolor) {
    if (s.content != nullptr) {
      // The other placements get copies first, and the base then takes the record itself. Each
      // placement thus owns its own, and s.content is set to null so it is not freed a second
      // time.
      for (int i = 1; i < n; ++i) {
        if (records[i]->content == nullptr) continue;
        qvLayerContent *copy = s.content->ops->copy(s.content);
        if (copy == nullptr) return ERR_MEM;
        records[i]->content->ops->free(records[i]->content);
        records[i]->content = copy;
      }
      if (records[0]->content != nullptr) records[0]->content->ops->free(records[0]->content);
      records[0]->content = s.content;
      s.content = nullptr;
    }
    layer_recolor(layer, s.recolor_colour);
  }
  if (s.replace_pen) {
    for (int i = 0; i < n; ++i) layer_replace_pen(records[i], s.old_pen, s.layer.drawpen, layer->transparentpen);
    // layer_replace_pen has exchanged the two pens in this case, so the transparent pen follows
    // its pixels. With transparent pen 0 and pen 5 changed to 0, the former background is now
    // drawn in 5.
    if (layer->transparentpen == s.layer.drawpen) layer->transparentpen = s.old_pen;
  }
  drop_caches(layer, 4);
  return 0;
}

// What a layer converted to a rendered kind leaves behind of its old one:
// the object it showed, its part, its palette.
void take_converted(qvLayer *layer, qvStyleRead &s) {
  qvLayerExtra *b = layer->base;
  // A palette that is not owned is only let go of; freeing it would take it from its owner.
  if (b->image.owns_palette) std::free(b->image.palette);
  b->image.palette = nullptr;
  b->image.owns_palette = false;
  b->partx = b->party = 0;
  layer->object = layer->source = qvObjectRef{};
  layer->transparentpen = -1;
  // The scratch copy is cleared too, as apply_style still copies style from it afterwards.
  s.layer.object = s.layer.source = layer->object;
}

bool has_own_transform(const qvLayer *layer) {
  return !gfx_matrix_is_identity(layer->options.matrix) || layer_display_scales(layer);
}

// The apply phase.
int32_t apply_style(qvVmState *L, qvLayer *layer, qvStyleRead &s) {
  const uint32_t c = s.changes;
  qvBoxList *list = dirty_list();
  if (c == 0) return 0;
  const bool moves = (c & CH_POSITION) != 0;
  bool geometry = (c & CH_GEOMETRY) != 0;
  // A moved or newly clipped transformed layer clips with a region made
  // about its new anchor.
  if ((moves || (c & CH_CLIP) != 0) && layer->base->clipregion != nullptr &&
      (layer->sized != layer->base || layer->shown != layer->base))
    geometry = true;
  // The old area is queued while the placement still describes it; after the change it could no
  // longer be found.
  if (int32_t rc = layer_add_dirty_bounds(L, list, layer, layer->shown)) return rc;
  if ((c & (CH_SHADOW | CH_FILTERS)) != 0) drop_caches(layer, 1);
  if ((c & (CH_BORDER | CH_FILTERS)) != 0) drop_caches(layer, 1 | 2);
  if ((c & CH_FILTERS) != 0) drop_caches(layer, 4);
  // Snapshot of the corner for ignoreanchor.
  const int32_t corner_left = layer->sized->left, corner_top = layer->sized->top;
  const bool converted = s.layer.type != layer->type;
  // The rebuild function belongs to the present kind, so a converted layer goes to one of the next
  // branches.
  const qvLayerStyleKeyOps *own_rebuild = converted ? nullptr : layer_record_key_ops(layer->type);
  if ((c & CH_REBUILD) != 0 && s.content != nullptr && own_rebuild != nullptr) {
    // The kind puts its new record in place; effects made from the old
    // content go with it.
    qvLayerContent *content = s.content;
    // Ownership passes to the rebuild function. The pointer is cleared before the call, so the
    // record is not freed here as well, even if the call fails.
    s.content = nullptr;
    drop_caches(layer, 1 | 2 | 4);
    if (int32_t rc = own_rebuild->rebuild(L, layer, content)) return rc;
    geometry = true;
  } else if ((c & CH_REBUILD) != 0 && s.content != nullptr) {
    // The record changed (or the layer takes a new kind's): the content is
    // rendered anew from it.
    qvLayerContent *old = layer->base->content;
    // The old record and type are kept until the rendering succeeds. On failure both go back into
    // the layer, and the new record returns to s, whose destructor frees it.
    const uint32_t old_type = layer->type;
    drop_caches(layer, 1 | 2 | 4);
    layer->base->content = s.content;
    layer->type = s.layer.type;
    s.content = nullptr;
    if (int32_t rc = layer_render_base(L, layer)) {
      s.content = layer->base->content;
      layer->base->content = old;
      layer->type = old_type;
      return rc;
    }
    if (old != nullptr) old->ops->free(old);
    if (converted) take_converted(layer, s);
    geometry = true;
  } else if ((c & CH_REBUILD) != 0) {
    if (int32_t rc = rebuild_content(L, layer, s)) return rc;

    geometry = true;
  }
  if ((c & CH_FRAME) != 0 && (c & CH_REBUILD) == 0) {
    // The frame is asked of the anim whenever the layer is drawn; made
    // images of the old frame go.
    qvLayerExtra *records[3];
    const int n = distinct_placements(layer, records);
    for (int i = 0; i < n; ++i) records[i]->partx = s.base.partx;
    drop_caches(layer, 1 | 2 | 4);
    // A transformed placement was made from the old frame's pixels and has to be made again; an
    // untransformed one needs nothing more.
    if (layer->sized != layer->base || layer->shown != layer->base) geometry = true;
  }
  if ((c & CH_REBUILD) == 0) {
    // Pens are swapped only when nothing moves or turns.
    s.replace_pen = s.replace_pen && (c & (CH_GEOMETRY | CH_POSITION | CH_CLIP)) == 0;
    // A rebuild would overwrite these pixels, hence the test for CH_REBUILD around it.
    if (s.recolor || s.replace_pen)
      if (int32_t rc = apply_in_place(layer, s)) return rc;
  }
  layer_copy_style(layer, &s.layer);
  layer->anchorx = s.layer.anchorx;
  // A job drawing into the layer filters what it draws itself.
  if ((c & CH_FILTERS) != 0 && layer_async_drawn(layer)) layer_notify_async(1, layer);
  layer->anchory = s.layer.anchory;
  // The options are taken over before the matrix and the transform below, which work from
  // layer->options.
  if (geometry || moves || (c & CH_CLIP) != 0) layer->options = s.layer.options;
  // A matrix given directly is used as it stands. Otherwise it is made from size, scale and angle
  // over the base size, which a rebuild above may just have changed.
  if ((c & CH_GEOMETRY) != 0 && layer->options.has_matrix == 0)
    gfx_make_transform(&layer->options.matrix, layer->options.width, layer->options.height, layer->base->width,
                       layer->options.scalex, layer->options.scaley, layer->options.rotate, layer->base->height);
  // With ignoreanchor and new geometry the move has to wait, because the corner to hold is known
  // only after the transform.
  if (moves && !(s.ignoreanchor && geometry)) {
    const qvLayerExtra *b = layer->base;
    const int32_t x =
        s.x_given ? resolve_axis(b->x, s.req_x, s.x_relative, b->width, layer->anchorx, s.ignoreanchor, true) : b->x;
    const int32_t y =
        s.y_given ? resolve_axis(b->y, s.req_y, s.y_relative, b->height, layer->anchory, s.ignoreanchor, false) : b->y;
    move_to(layer, x, y);
  }
  if (geometry) {
    // Runs for an identity matrix too when separate placements are left from an earlier transform,
    // since they no longer match the options.
    if (has_own_transform(layer) || layer->sized != layer->base || layer->shown != layer->base)
      if (int32_t rc = layer_transform(L, layer, LAYER_XF_IMAGES)) return rc;
    if (s.ignoreanchor) {
      // The top-left corner stays, or goes where the position names it.
      qvLayerExtra *p = layer->sized;
      // The wanted corner is the given position, the old corner plus a translation, or the old
      // corner. With the old corner at 50, translatex 10 and a transformed left of 42, the target
      // is 60 and the anchor point shifts by 18.
      const int32_t left = s.x_given && !s.x_relative ? s.req_x : corner_left + (s.x_relative ? s.req_x : 0);
      const int32_t top = s.y_given && !s.y_relative ? s.req_y : corner_top + (s.y_relative ? s.req_y : 0);
      const int32_t dx = left - p->left, dy = top - p->top;
      if (dx != 0 || dy != 0) move_to(layer, layer->base->x + dx, layer->base->y + dy);
    }
  }
  // Queues the new area. Together with the one queued at the start, this covers both the place the
  // layer left and the one it takes.
  return layer_add_dirty_bounds(L, list, layer, layer->shown);
}

// n counts from 0 in the order of layer_walk, and group names are compared without regard to case.
// A layer with an empty group name belongs to no group.
qvLayer *group_member(qvBGPic *pic, const char *name, int32_t n) {
  for (qvLayer &l : layer_walk(pic)) {
    if (l.group[0] == '\0' || rt_stricmp(l.group, name) != 0) continue;
    if (n-- == 0) return &l;
  }
  return nullptr;
}

void set_bool(qvVmState *L, const char *key, int32_t value) { rt_set_field_boolean(L, key, value != 0 ? 1 : 0); }

void push_filters(qvVmState *L, const qvLayer *layer) {
  vm_push_string(L, "filters");
  vm_new_table(L);
  int n = 0;
  for (int slot = 0; slot < GFX_FILTER_SLOTS; ++slot) {
    const qvLayerFilter &f = layer->filters[slot];
    if (f.enabled == 0) continue;
    const qvLayerFilterInfo &info = layer_filter_info(slot);
    vm_new_table(L);
    rt_set_field_string(L, "name", info.name);
    rt_set_field_int(L, "priority", f.priority);
    vm_push_string(L, "args");
    vm_new_table(L);
    // Integer and float arguments lie in separate arrays, so each has its own counter while i
    // numbers them together: integer, float, integer reads iargs[0], fargs[0], iargs[1] into
    // indexes 0, 1, 2.
    int ints = 0, floats = 0, i = 0;
    for (const char *k = info.kinds; *k != '\0'; ++k, ++i) {
      if (*k == LAYER_ARG_FLOAT) {
        vm_push_number(L, f.fargs[floats++]);
      } else {
        vm_push_number(L, f.iargs[ints++]);
      }
      vm_raw_set_index(L, -2, i);
    }
    vm_set_table(L, -3);
    // Disabled slots take no index, so the list has no gaps and starts at 0.
    vm_raw_set_index(L, -2, n++);
  }
  vm_set_table(L, -3);
}

}  // namespace

// The special drawing targets are tested before layers_on, so that a script drawing into a brush,
// mask or alpha channel gets the error for that and not the general one.
int32_t layer_check_target(void) {
  const qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_NOLAYERS;
  if (d->target_type == TARGET_BITMAP) return ERR_SELECTBRUSH;
  if (d->target_type == kTargetMask) return ERR_SELECTMASK;
  if (d->target_type == kTargetAlpha) return ERR_SELECTALPHACHANNEL;
  if (d->layers_on == 0) return ERR_NOLAYERS;
  return 0;
}

int32_t layer_set_style(qvVmState *L, qvLayer *layer, int idx, bool grouped, int32_t *collect) {
  vm_check_table(L, idx);
  qvStyleRead s;
  // Kept apart from *collect, so a table that fails to read asks for no collection.
  int32_t gathered = 0;
  qvStyleKeys present;
  // The names are gathered before keys points at the set, as an incomplete set would hide keys
  // that are present.
  gather_keys(L, idx, &present);
  // Readers raise: the set is forgotten on every way out.
  struct qvKeysScope {
    explicit qvKeysScope(const qvStyleKeys *k) { keys = k; }
    ~qvKeysScope() { keys = nullptr; }
  } scope(&present);
  struct qvReadingScope {
    explicit qvReadingScope(qvStyleRead *r) { reading = r; }
    ~qvReadingScope() { reading = nullptr; }
  } reading_scope(&s);
  if (int32_t rc = read_style(L, layer, idx, grouped, s, &gathered)) return rc;
  *collect |= gathered;
  return apply_style(L, layer, s);
}

bool layer_is_recolourable(uint32_t type, const qvLayerExtra *p) {
  if (!has(type, LAYER_TRAIT_RECORD) || p == nullptr) return false;
  // Text is RGB in its one colour under its coverage (or pens, which a
  // colour does not reach): the colour goes into the RGB where the
  // coverage is. Transformed images are resampled, not of one colour.
  if (has(type, LAYER_TRAIT_TEXT))
    return p->image.rgb != nullptr && p->image.alpha != nullptr && p->image.mask == nullptr &&
           p->image.pixels == nullptr && img_is_empty(p->xf);
  // Other kinds can be recoloured when their colour lies outside the pixels: with pens it is a
  // palette entry, and with coverage alone it is a single value kept by the layer.
  return p->image.pixels != nullptr || (p->image.alpha != nullptr && p->image.rgb == nullptr);
}

// Meant for a kind's key reader while layer_set_style is running; at other times reading is null
// and the answer is false. True means the colour is noted and the reader need not ask for a
// rebuild.
bool layer_style_recolor_in_place(const qvLayer *scratch, uint32_t colour) {
  if (reading == nullptr || !layer_is_recolourable(scratch->type, scratch->shown)) return false;
  reading->recolor = true;
  reading->recolor_colour = colour;
  reading->changes |= CH_APPEARANCE;
  return true;
}

void layer_recolor(qvLayer *layer, uint32_t colour) {
  // A non-zero top byte is the transparency: 0x80FF0000 sets 128 and the colour 0xFF0000. A plain
  // colour leaves the transparency alone.
  if (colour > 0xFFFFFF) layer->transparency = static_cast<int32_t>(colour >> 24);
  colour &= 0xFFFFFF;
  const qvLayerExtra *shown = layer->shown;
  // An image of coverage alone has no pixels to take the colour, so the layer's transparentpen
  // carries it.
  if (shown->image.alpha != nullptr && shown->image.rgb == nullptr)
    layer->transparentpen = static_cast<int32_t>(colour);
  qvLayerExtra *records[3];
  const int n = distinct_placements(layer, records);
  const bool text = has(layer->type, LAYER_TRAIT_TEXT | LAYER_TRAIT_RECORD);
  for (int i = 0; i < n; ++i) {
    for (qvImage *image : {&records[i]->image, &records[i]->xf}) {
      if (image->palette != nullptr) image->palette[1] = colour;
      if (text) recolor_covered(image->rgb, image->alpha, colour);
    }
  }
}

void layer_replace_pen(qvLayerExtra *p, int32_t old_pen, int32_t new_pen, int32_t transparent_pen) {
  // When the new pen is the transparent one, the pixels drawn in it would vanish into the
  // background. Exchanging the two pens keeps them apart, and the caller then moves the
  // transparent pen.
  const bool swap = new_pen == transparent_pen;
  for (qvBitmap *plane : {p->image.pixels, p->xf.pixels}) {
    if (plane == nullptr) continue;
    qvScopedPlane locked(plane, true);
    if (!locked) continue;
    for (int y = 0; y < plane->height; ++y) {
      uint8_t *row = locked.data + static_cast<size_t>(y) * static_cast<size_t>(locked.row_bytes);
      for (int x = 0; x < plane->width; ++x) {
        if (row[x] == old_pen) {
          // One test per pixel with an else, so a pixel just changed is not changed back by the
          // second case.
          row[x] = static_cast<uint8_t>(new_pen);
        } else if (swap && row[x] == new_pen) {
          row[x] = static_cast<uint8_t>(old_pen);
        }
      }
    }
  }
}

// The caller starts with *cursor at 0 and repeats the call until it is -1. A number or a layer
// name gives one layer and ends at once; a group name gives the member at the cursor and moves it
// on while another follows.
int32_t layer_resolve_ref(qvVmState *L, int idx, qvBGPic *pic, qvLayer **out, int32_t *cursor, bool *grouped) {
  *out = nullptr;
  const int type = vm_type_of(L, idx);
  if (type == VM_TNUMBER) {
    *cursor = -1;
    *grouped = false;
    *out = layer_get_nth(pic, vm_double_to_int32(vm_to_number(L, idx)));
    return *out != nullptr ? 0 : ERR_LAYERRANGE;
  }
  if (type != VM_TSTRING) {
    vm_services.set_error_arg(idx);
    return ERR_STRORNUM;
  }
  const char *name = vm_to_string(L, idx);
  // Layer names are tried before group names, so a layer that shares its name with a group hides
  // the group.
  if (const int32_t n = layer_find_by_name(pic, name); n != 0) {
    *cursor = -1;
    *grouped = false;
    *out = layer_get_nth(pic, n);
    return 0;
  }
  // If no member is found, the name fits neither a layer nor a group, and it is stored for the
  // error message.
  qvLayer *member = group_member(pic, name, *cursor);
  if (member == nullptr) {
    vm_services.set_error_name(name);
    return ERR_FINDLAYER;
  }
  *out = member;
  *grouped = true;
  *cursor = group_member(pic, name, *cursor + 1) != nullptr ? *cursor + 1 : -1;
  return 0;
}

int32_t layer_apply_style_args(qvVmState *L, int32_t argc, bool no_redraw) {
  return layer_apply_style_pairs(L, 1, argc, no_redraw);
}

// The arguments are pairs of a reference and a table: with first 1 and argc 4 the references are
// at 1 and 3 and the tables at 2 and 4. The first error ends the command, and pairs already done
// stay applied.
int32_t layer_apply_style_pairs(qvVmState *L, int first, int32_t argc, bool no_redraw) {
  if (int32_t rc = layer_check_target()) return rc;
  qvBoxList *list = dirty_list();
  list->count = 0;
  qvBGPic *pic = disp_globals().output;
  int32_t collect = 0;
  for (int k = 0; 2 * k < argc; ++k) {
    int32_t cursor = 0;
    do {
      qvLayer *layer = nullptr;
      bool grouped = false;
      if (int32_t rc = layer_resolve_ref(L, first + 2 * k, pic, &layer, &cursor, &grouped)) return rc;
      if (int32_t rc = layer_set_style(L, layer, first + 2 * k + 1, grouped, &collect)) return rc;
    } while (cursor != -1);
  }
  const qvDisplay *d = disp_globals().current;
  // The list is flushed here only if it is the library's and the output is not a picture; boxes in
  // the display's own list are left there.
  if (!no_redraw && list == layer_library_boxes() && d->target_type != BGPIC_TYPE) {
    bool busy = false;
    // One layer with fx_busy set is enough to hold back the flush for the whole picture.
    for (const qvLayer &l : layer_walk(pic))
      if (l.fx_busy != 0) {
        busy = true;
        break;
      }
    if (!busy)
      if (int32_t rc = layer_flush_dirty_rects(L, list)) return rc;
  }
  // Runs after the last pair, because a later pair may still show an object that an earlier one
  // let go of.
  if (collect != 0) layer_collect_sources(L, collect);
  return 0;
}

// Leaves one new table on the VM stack. Placement values come from the base record and size values
// from the options, so a width of 0 means that no explicit size is set.
void layer_push_style(qvVmState *L, qvLayer *layer) {
  vm_new_table(L);
  const qvLayerExtra *b = layer->base;
  if (has(layer->type, LAYER_TRAIT_PART_FIELDS)) {
    rt_set_field_object(L, "id", layer->object);
    rt_set_field_int(L, "partx", b->partx);
    rt_set_field_int(L, "party", b->party);
    rt_set_field_int(L, "partwidth", b->width);
    rt_set_field_int(L, "partheight", b->height);
  } else if (has(layer->type, LAYER_TRAIT_FRAME)) {
    // Stored from 0 and reported from 1, matching what the frame key accepts.
    rt_set_field_int(L, "frame", b->partx + 1);
    rt_set_field_object(L, "id", layer->object);
  } else if (has(layer->type, LAYER_TRAIT_SHOWS_IMAGE)) {
    rt_set_field_object(L, "id", layer->object);
  } else if (qvLayerStyleFieldsFn push = layer_style_fields(layer->type); push != nullptr && b->content != nullptr) {
    push(L, layer, b->content);
  }
  const qvDisplayOptions &o = layer->options;
  rt_set_field_int(L, "type", layer->type);
  rt_set_field_int(L, "x", b->x);
  rt_set_field_int(L, "y", b->y);
  rt_set_field_int(L, "width", o.width);
  rt_set_field_int(L, "height", o.height);
  rt_set_field_number(L, "rotate", o.rotate);
  rt_set_field_number(L, "scalex", o.scalex);
  rt_set_field_number(L, "scaley", o.scaley);
  rt_set_field_number(L, "anchorx", layer->anchorx);
  rt_set_field_number(L, "anchory", layer->anchory);
  set_bool(L, "smoothscale", o.smoothscale);
  vm_push_string(L, "transform");
  vm_new_table(L);
  // A matrix is reported only if one was given directly. Scale and rotation have their own fields,
  // so the identity stands here for them.
  const qvTransform t = o.has_matrix != 0 ? o.matrix : qvTransform{1, 0, 0, 1};
  const double terms[4] = {t.sx, t.rx, t.ry, t.sy};
  for (int i = 0; i < 4; ++i) {
    vm_push_number(L, terms[i]);
    vm_raw_set_index(L, -2, i);
  }
  vm_set_table(L, -3);
  rt_set_field_int(L, "transparency", layer->transparency);
  const qvLayerFilter &tint = layer->filters[LAYER_FILTER_TINT];
  rt_set_field_int(L, "tint", tint.iargs[1]);
  rt_set_field_uint(L, "tintcolor", static_cast<uint32_t>(tint.iargs[0]));
  set_bool(L, "hidden", layer->hidden);
  if (b->clipregion != nullptr) {
    rt_set_field_object(L, "clipregion", qvObjectRef{b->clipregion->header.id, b->clipregion->header.handle});
  } else {
    // The same value that read_style accepts for having no clip region.
    rt_set_field_int(L, "clipregion", -1);
  }
  const qvShadowOptions &sh = layer->shadow;
  set_bool(L, "shadow", sh.shadow);
  if (sh.shadow != 0) {
    rt_set_field_uint(L, "shadowcolor", sh.shadowcolor);
    rt_set_field_int(L, "shadowdir", sh.shadowdir);
    rt_set_field_int(L, "shadowsize", sh.shadowsize);
    rt_set_field_number(L, "shadowradius", sh.shadowradius);
    rt_set_field_number(L, "shadowsigma", sh.shadowsigma);
    rt_set_field_int(L, "shadowpen", sh.shadowpen);
  }
  const qvBorderOptions &bo = layer->border;
  set_bool(L, "border", bo.border);
  rt_set_field_uint(L, "bordercolor", bo.bordercolor);
  rt_set_field_int(L, "bordersize", bo.bordersize);
  rt_set_field_int(L, "borderpen", bo.borderpen);
  // These repeat the border's size and colour under the other key names the border reader is asked
  // for.
  rt_set_field_int(L, "outlinethickness", bo.bordersize);
  rt_set_field_uint(L, "edgecolor", bo.bordercolor);
  rt_set_field_int(L, "edgesize", bo.bordersize);
  push_filters(L, layer);
  rt_set_field_string(L, "group", layer->group);
  rt_set_field_string(L, "name", layer->name != nullptr ? layer->name : "");
  rt_set_field_int(L, "z", layer_index_of(layer));
  rt_set_field_int(L, "palettemode", layer->palettemode);
  rt_set_field_int(L, "drawpen", layer->drawpen);
  rt_set_field_int(L, "dithermode", layer->dithermode);
}

// Builds a reference and a table on the VM stack and runs them through the normal style path, as
// if a script had passed them as one pair.
int32_t layer_call_move_callback(qvVmState *L, qvLayer *layer, int32_t x, int32_t y, int32_t frame, bool no_redraw) {
  const int32_t base = vm_get_top(L);
  if (layer->name != nullptr) {
    vm_push_string(L, layer->name);
  } else {
    const int32_t n = layer_index_of(layer);
    // The number is used only if it leads back to this very layer in the output picture. Otherwise
    // -1 is passed, so that another layer at the same number is not moved by mistake.
    vm_push_number(L, layer_get_nth(disp_globals().output, n) == layer ? n : -1);
  }
  vm_new_table(L);
  rt_set_field_int(L, "x", x);
  rt_set_field_int(L, "y", y);
  rt_set_field_int(L, "frame", frame);
  const int32_t rc = layer_apply_style_pairs(L, base + 1, 2, no_redraw);
  // Both pushed values are removed whether or not the style was applied, before the code is
  // returned.
  vm_set_top(L, base);
  return rc;
}
