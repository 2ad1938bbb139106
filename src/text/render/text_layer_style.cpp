// SetLayerStyle's and GetLayerStyle's keys of TEXTOUT and PRINT layers:
// read into the setter's copy of the layer's text record (the layer is
// rendered again from it), and reported from the record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/layers/layer_content.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "text/fonts/font.h"
#include "text/fonts/text_font_attributes.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_state.h"
#include "text/layout/text_tags.h"
#include "text/render/text_layer.h"
#include "text/render/text_print.h"
#include "vm/vm_api.h"

namespace {

constexpr int32_t kCoordinateConstantLimit = 5000;  // CENTER, LEFT, RIGHT and the like, with their offsets

bool is_coordinate_constant(int32_t v) {
  for (int32_t base : {-100000, -90000, -80000, -110000, -70000, -60000})
    if (v > base - kCoordinateConstantLimit && v < base + kCoordinateConstantLimit) return true;
  return false;
}

// The style bits: NORMAL resets; SHADOW and BORDER switch the layer's own
// effects (no new rendering); the rest change the text.
void read_style_bits(qvVmState *L, int idx, qvLayer *l, qvTextStyle *style, bool *rebuild) {
  constexpr uint32_t effects = TEXT_STYLE_SHADOW | TEXT_STYLE_BORDER;
  uint32_t bits = 0;
  if (rt_get_option_uint(L, idx, "fontstyle", &bits) != 0) {
    if ((bits & TEXT_STYLE_NORMAL) != 0) {
      style->style = TEXT_STYLE_NORMAL;
      *rebuild = true;
    } else {
      if ((bits & TEXT_STYLE_SHADOW) != 0) l->shadow.shadow = 1;
      if ((bits & TEXT_STYLE_BORDER) != 0) l->border.border = 1;
      if ((bits & ~effects) != 0) {
        style->style = (style->style & ~uint32_t{TEXT_STYLE_NORMAL}) | (bits & ~effects);
        *rebuild = true;
      }
    }
  }
  if (rt_get_option_uint(L, idx, "fontstyleclear", &bits) != 0) {
    if ((bits & TEXT_STYLE_SHADOW) != 0) l->shadow.shadow = 0;
    if ((bits & TEXT_STYLE_BORDER) != 0) l->border.border = 0;
    if ((bits & ~effects) != 0) {
      style->style &= ~(bits & ~effects);
      if (style->style == 0) style->style = TEXT_STYLE_NORMAL;
      *rebuild = true;
    }
  }
}

// The PRINT keys: the margins (0 or more) and the cursor, which cannot be
// a coordinate constant.
int32_t read_print_keys(qvVmState *L, int idx, qvTextOptions &o, bool *rebuild) {
  int given = 0;
  rt_get_option_int(L, idx, "leftmargin", &o.taborigin, &given);
  if (o.taborigin < 0 || o.wordwrap < 0) return ERR_WRONGUSAGE;
  int32_t cx = 0, cy = 0;
  int cursor = 0;
  const bool x_given = rt_get_option_int(L, idx, "cursorx", &cx, &cursor) != 0;
  const bool y_given = rt_get_option_int(L, idx, "cursory", &cy, &cursor) != 0;
  if ((x_given && is_coordinate_constant(cx)) || (y_given && is_coordinate_constant(cy))) return ERR_NOCOORDCST;
  if (x_given) o.boxx = cx < o.taborigin || (o.wordwrap > 0 && cx > o.wordwrap) ? o.taborigin : cx;
  if (y_given) o.boxy = cy;
  // The text is placed at its cursor again.
  if (cursor != 0) o.head.x = -100000;
  if (given != 0 || cursor != 0) *rebuild = true;
  return 0;
}

int32_t read_textout_keys(qvVmState *L, int idx, qvTextOptions &o, bool *rebuild) {
  int given = 0;
  rt_get_option_int(L, idx, "listmode", &o.listmode, &given);
  // The frame count follows the frame mode before the frame is checked.
  rt_get_option_int(L, idx, "framemode", &o.framemode, &given);
  int32_t frame = 0;
  if (rt_get_option_int(L, idx, "frame", &frame, &given) != 0) {
    const int32_t count = text_layer_frame_count(o);
    if (frame == 0) frame = o.frame + 1 >= count ? 1 : o.frame + 2;  // the next, after the last the first
    if (frame == -1) frame = count;
    if (frame < 1 || frame > count) return ERR_ANIMFRAME;
    o.frame = frame - 1;
  }
  rt_get_option_int(L, idx, "align", &o.align, &given);
  rt_get_option_int(L, idx, "linespacing", &o.linespacing, &given);
  int lists = 0;
  if (int32_t rc = text_read_list_options(L, idx, &o, false, &lists)) return rc;
  rt_get_option_uint(L, idx, "bulletcolor", &o.style.bulletcolor, &given);
  rt_get_option_int(L, idx, "bulletpen", &o.style.bulletpen, &given);
  if (given != 0 || lists != 0) *rebuild = true;
  return 0;
}

// A new text: the record's own copy, and the layout's tables are recorded
// again.
int32_t read_text(qvVmState *L, int idx, qvTextOptions &o, bool *rebuild) {
  char *text = nullptr;
  size_t length = 0;
  if (rt_get_option_strdup(L, idx, "text", 0, &text, &length) == 0) return 0;
  char *own = static_cast<char *>(std::malloc(length + 1));
  if (own == nullptr) {
    os_free(text);
    return ERR_MEM;
  }
  std::memcpy(own, text, length);
  own[length] = 0;
  os_free(text);
  std::free(const_cast<char *>(o.text));
  o.text = own;
  std::free(o.wraptable);
  std::free(o.tabtrace);
  o.wraptable = o.tabtrace = nullptr;
  o.wrapcount = o.tabtracecount = 0;
  *rebuild = true;
  return 0;
}

// A new font, or a new size or engine alone, opens the font again: under
// its own name (or the one given) with its usepoints and charmap, and
// unless given engine 4 for TrueType fonts and 0 otherwise.
int32_t read_font_keys(qvVmState *L, int idx, qvTextOptions &o, bool *rebuild) {
  const qvFont *font = o.style.font != nullptr ? o.style.font : font_default();
  if (font == nullptr) return 0;
  int given = 0;
  int32_t size = font->size;
  int32_t engine = font->kind == FONT_KIND_TRUETYPE ? FONTENGINE_INBUILT : FONTENGINE_NATIVE;
  int32_t cache = 1;
  rt_get_option_int(L, idx, "fontsize", &size, &given);
  rt_get_option_int(L, idx, "fontengine", &engine, &given);
  rt_get_option_int(L, idx, "fontcache", &cache);
  char *name = nullptr;
  size_t length = 0;
  int linked = 0;
  if (rt_get_option_strdup(L, idx, "font", RT_STRDUP_FONT, &name, &length, &linked) != 0) given = 1;
  if (given == 0) return 0;
  qvFont *opened = nullptr;
  const int32_t rc = text_open_font(name != nullptr ? name : font->open_name, size, engine, cache, font->usepoints,
                                    font->charmap, linked, &opened);
  os_free(name);
  if (rc != 0) return rc;
  o.style.font = opened;
  *rebuild = true;
  return 0;
}

int32_t read_keys(qvVmState *L, int idx, qvLayer *l, qvLayerContent *content, bool *rebuild) {
  return text_layer_read_style_keys(L, idx, l, &reinterpret_cast<qvTextLayerContent *>(content)->options, rebuild);
}

// GetAttribute's rows of a text layer: its font's, its text, and the
// frames of a TEXTOUT layer.
int32_t layer_attribute(qvVmState *L, const qvLayer *layer, int32_t attribute) {
  const qvTextLayerContent *c = text_layer_content(layer->base);
  if (c == nullptr) return ERR_UNKNOWNATTR;
  const qvTextOptions &o = c->options;
  switch (attribute) {
    case ATTR_TEXT:
      vm_push_string(L, o.text != nullptr ? o.text : "");
      return 1;
    case ATTR_NUMFRAMES:
    case ATTR_CURFRAME:
      if (layer->type != LAYER_TEXTOUT) return ERR_UNKNOWNATTR;
      vm_push_number(L, attribute == ATTR_NUMFRAMES ? text_layer_frame_count(o) : o.frame + 1);
      return 1;
    default:
      return text_push_font_attribute(L, o.style.font != nullptr ? o.style.font : font_default(), attribute);
  }
}

// A layer converted into a text kind from another kind starts from the
// text state with an empty text at its place; a PRINT layer takes the
// display's cursor and margins. The layer's own effects stay its own.
qvLayerContent *make_record(const qvLayer *layer, uint32_t type) {
  qvTextOptions o;
  text_init_options(&o);
  o.style = text_state()->s;
  o.style.style &= ~uint32_t{TEXT_STYLE_SHADOW | TEXT_STYLE_BORDER};
  o.text = "";
  o.head.x = layer->base != nullptr ? layer->base->x : 0;
  o.head.y = layer->base != nullptr ? layer->base->y : 0;
  const qvDisplay *display = disp_globals().current;
  if (type == LAYER_PRINT && display != nullptr) {
    o.head.x = -100000;
    o.boxx = display->text_x;
    o.boxy = display->text_y;
    o.taborigin = display->text_margin_left;
    o.wordwrap = display->text_margin_right;
  }
  qvTextLayerContent *record = layer_copy_text_record(o);
  return record != nullptr ? &record->head : nullptr;
}

// A layer converted into a text kind: a text layer's record goes along
// (the two text kinds share their keys), any other layer starts a fresh one.
int32_t convert_layer(qvVmState *, const qvLayer *layer, uint32_t to, qvLayerContent **out) {
  const qvLayerContent *old = layer->base->content;
  const bool from_text = layer->type == LAYER_TEXTOUT || layer->type == LAYER_PRINT;
  *out = old != nullptr && from_text ? old->ops->copy(old) : make_record(layer, to);
  return *out != nullptr ? 0 : ERR_MEM;
}

void push_fields(qvVmState *L, const qvLayer *layer, const qvLayerContent *content) {
  text_layer_push_style_fields(L, layer->type, reinterpret_cast<const qvTextLayerContent *>(content)->options);
}

}  // namespace

int32_t text_layer_read_style_keys(qvVmState *L, int idx, qvLayer *l, qvTextOptions *options, bool *rebuild) {
  qvTextOptions &o = *options;
  int given = 0;
  uint32_t colour = 0;
  if (rt_get_option_uint(L, idx, "color", &colour) != 0) {
    // A colour's transparency is the layer's.
    if ((colour >> 24) != 0) l->transparency = static_cast<int32_t>(colour >> 24);
    o.style.color = colour & 0xFFFFFF;
    // Text in one colour (no colour, effect or bullet of its own) is
    // recoloured as it is, when nothing transforms it.
    const bool one_colour = o.listmode == 0 && !text_has_tags_beyond_style(o.text);
    if (!(one_colour && l->shown == l->base && layer_style_recolor_in_place(l, colour))) *rebuild = true;
  }
  read_style_bits(L, idx, l, &o.style, rebuild);
  if (rt_get_option_int(L, idx, "encoding", &o.encoding, &given) != 0) {
    if (o.encoding != 0 && o.encoding != 1) return ERR_WRONGUSAGE;
  }
  rt_get_option_int(L, idx, "rightmargin", &o.wordwrap, &given);
  rt_get_option_int(L, idx, "wordwrap", &o.wordwrap, &given);
  if (o.wordwrap < 0) return ERR_WRONGUSAGE;
  int tabs = 0;
  if (int32_t rc = text_read_tabs(L, idx, &o, &tabs)) return rc;
  if (given != 0 || tabs != 0) *rebuild = true;
  if (l->type == LAYER_PRINT) {
    if (int32_t rc = read_print_keys(L, idx, o, rebuild)) return rc;
  } else if (int32_t rc = read_textout_keys(L, idx, o, rebuild)) {
    return rc;
  }
  if (int32_t rc = read_font_keys(L, idx, o, rebuild)) return rc;
  if (*rebuild && o.wraptable != nullptr) {
    // Changed layout keys lay the text out anew.
    std::free(o.wraptable);
    std::free(o.tabtrace);
    o.wraptable = o.tabtrace = nullptr;
    o.wrapcount = o.tabtracecount = 0;
  }
  return read_text(L, idx, o, rebuild);
}

void text_layer_push_style_fields(qvVmState *L, uint32_t type, const qvTextOptions &o) {
  const qvFont *font = o.style.font != nullptr ? o.style.font : font_default();
  rt_set_field_uint(L, "color", o.style.color);
  rt_set_field_uint(L, "fontstyle", o.style.style);
  rt_set_field_int(L, "align", o.align);
  rt_set_field_int(L, "leftmargin", o.taborigin);
  rt_set_field_int(L, "rightmargin", o.wordwrap);
  rt_set_field_int(L, "wordwrap", o.wordwrap);
  rt_set_field_int(L, "fontsize", font != nullptr ? font->size : 0);
  rt_set_field_int(L, "encoding", o.encoding);
  rt_set_field_int(L, "linespacing", o.linespacing);
  rt_set_field_string(L, "text", o.text != nullptr ? o.text : "");
  rt_set_field_string(L, "font", font != nullptr ? font->name : "");
  if (type == LAYER_TEXTOUT) {
    rt_set_field_int(L, "frame", o.frame + 1);
    rt_set_field_int(L, "framemode", o.framemode);
    rt_set_field_int(L, "listmode", o.listmode);
  }
}

int32_t text_layer_frame_count(const qvTextOptions &options) {
  int32_t count = options.framemode == FRAMEMODE_SINGLE ? 2 : 1;
  for (const char *p = options.text != nullptr ? options.text : ""; *p != 0; p++)
    if (*p == '\n' && count < INT32_MAX) count++;
  return count;
}

void text_layer_style_ops(qvLayerKindOps *ops) {
  ops->attribute = layer_attribute;
  ops->style_keys = read_keys;
  ops->style_fields = push_fields;
  ops->convert = convert_layer;
}
