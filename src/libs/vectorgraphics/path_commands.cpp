// Paths, their items and the item iterator.
#include <string>
#include <vector>

#include "libs/vectorgraphics/vectorgraphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vector/vector_engine.h"
#include "vector/vector_path.h"
#include "vm/vm.h"

namespace {

using F = qvPathField;

// Raises the lookup's error instead of returning it, unlike the commands that call vec_get_path
// themselves. vectorgraphics_cmd_clear_path and vectorgraphics_cmd_is_path_empty use the result
// without a null check and so rely on vm_raise_error not coming back.
qvPath *path_arg(qvVmState *L, int idx) {
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(rt_arg_object_ref(L, idx), &path)) vm_raise_error(L, rc);
  return path;
}

// Returns the number of results for the script. A caller that passed nil as the id gets the new
// path's pointer as its handle; one that chose a number already knows it and gets nothing.
int32_t push_created(qvVmState *L, const qvNewObjectId &id, qvPath *path) {
  if (!id.nil) return 0;
  vm_push_pointer(L, path);
  return 1;
}

// The item holds the code, rel, then x and y. With four-byte integers and eight-byte doubles this
// puts x at byte 8 and y at byte 16, where push_item reads them. Both numbers are fetched before
// the path is touched.
int32_t add_point(qvVmState *L, int32_t code, int32_t rel) {
  rt_check_args(L, 3, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const double x = vm_check_number(L, 2), y = vm_check_number(L, 3);
  return vec_add_item(ref, code, {F::of_int(rel), F::of_double(x), F::of_double(y)});
}

int32_t add_curve(qvVmState *L, int32_t rel) {
  rt_check_args(L, 7, 7);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  double v[6];
  // Arguments 2 to 7 land in v[0] to v[5]: three x, y pairs in the order push_item names x1, y1 to
  // x3, y3.
  for (int i = 0; i < 6; i++) v[i] = vm_check_number(L, i + 2);
  return vec_add_item(ref, VEC_ITEM_CURVETO,
                      {F::of_int(rel), F::of_double(v[0]), F::of_double(v[1]), F::of_double(v[2]), F::of_double(v[3]),
                       F::of_double(v[4]), F::of_double(v[5])});
}

// An arc item has no rel field, so its first double starts at byte 4 and clockwise follows six
// doubles at 4 + 48 = 52. push_item depends on this order.
int32_t add_arc(qvObjectRef ref, double xc, double yc, double ra, double rb, double start, double end,
                int32_t clockwise) {
  return vec_add_item(ref, VEC_ITEM_ARC,
                      {F::of_double(xc), F::of_double(yc), F::of_double(ra), F::of_double(rb), F::of_double(start),
                       F::of_double(end), F::of_int(clockwise)});
}

int32_t add_bare(qvVmState *L, int32_t code) {
  rt_check_args(L, 1, 1);
  return vec_add_item(rt_arg_object_ref(L, 1), code, {});
}

// ---------------------------------------------------------------- PathItems

// The iterator keeps the path's reference and a byte offset and looks the
// path up at every call, so that appending (which may move the stream) or
// freeing the path never leaves it reading freed memory.
void set_field_double(qvVmState *L, const char *key, const uint8_t *p) {
  // The stream packs doubles behind four-byte integers, so one may start at an address that is no
  // multiple of eight. Reading goes through vec_read_double rather than a cast pointer.
  rt_set_field_number(L, key, vec_read_double(p));
}

// Leaves one new table on the stack, which path_items_next returns. The byte offsets mirror the
// field lists given to vec_add_item, so a changed item layout has to be changed in both places.
// The caller must have checked that the whole item lies inside the stream.
void push_item(qvVmState *L, const uint8_t *p) {
  const int32_t code = vec_read_int(p);
  vm_new_table(L);
  switch (code) {
    case VEC_ITEM_MOVETO:
    case VEC_ITEM_LINETO:
      rt_set_field_string(L, "type", code == VEC_ITEM_MOVETO ? "MoveTo" : "LineTo");
      rt_set_field_int(L, "rel", vec_read_int(p + 4));
      set_field_double(L, "x", p + 8);
      set_field_double(L, "y", p + 16);
      break;
    case VEC_ITEM_CURVETO: {
      rt_set_field_string(L, "type", "CurveTo");
      rt_set_field_int(L, "rel", vec_read_int(p + 4));
      static const char *const keys[] = {"x1", "y1", "x2", "y2", "x3", "y3"};
      for (int i = 0; i < 6; i++) set_field_double(L, keys[i], p + 8 + 8 * i);
      break;
    }
    case VEC_ITEM_NEWSUBPATH:
      rt_set_field_string(L, "type", "NewSubPath");
      break;
    case VEC_ITEM_CLOSEPATH:
      rt_set_field_string(L, "type", "ClosePath");
      break;
    case VEC_ITEM_ARC: {
      rt_set_field_string(L, "type", "Arc");
      static const char *const keys[] = {"xc", "yc", "ra", "rb", "start", "end"};
      for (int i = 0; i < 6; i++) set_field_double(L, keys[i], p + 4 + 8 * i);
      rt_set_field_int(L, "clockwise", vec_read_int(p + 52));
      break;
    }
    case VEC_ITEM_BOX: {
      rt_set_field_string(L, "type", "Box");
      static const char *const keys[] = {"x", "y", "width", "height"};
      for (int i = 0; i < 4; i++) set_field_double(L, keys[i], p + 4 + 8 * i);
      // The key and the inner table stay on the stack while the corners are filled in;
      // vm_set_table then takes both, with the item's table below them at -3. The corners are
      // indexed from 0 and follow four doubles, so they start at 4 + 32 = 36.
      vm_push_string(L, "round");
      vm_new_table(L);
      for (int i = 0; i < 4; i++) {
        vm_push_number(L, vec_read_int(p + 36 + 4 * i));
        vm_raw_set_index(L, -2, i);
      }
      vm_set_table(L, -3);
      break;
    }
    case VEC_ITEM_TEXT:
      rt_set_field_string(L, "type", "Text");
      // The font key at byte 4 is left out of the table; the script sees only the size and the
      // text.
      rt_set_field_int(L, "size", vec_read_int(p + 8));
      rt_set_field_string(L, "text", reinterpret_cast<const char *>(p + 12));
      break;
    // An unknown code leaves the table without fields.
    default:
      break;
  }
}

// Upvalue 1 is the handle or nil, 2 the numeric id and 3 the offset of the next item. Each call
// returns one item table and moves the offset on; returning nothing ends the script's loop. With a
// 24-byte MoveTo at offset 0, the first call stores 24 and the second reads there.
int32_t path_items_next(qvVmState *L) {
  const double offset = vm_to_number(L, vm_upvalue_index(3));
  // A negative offset marks a finished iterator, so it stays finished even if items are appended
  // later.
  if (offset < 0) return 0;
  qvObjectRef ref{};
  ref.handle = vm_type_of(L, vm_upvalue_index(1)) == VM_TLIGHTUSERDATA
                   ? const_cast<void *>(vm_to_pointer(L, vm_upvalue_index(1)))
                   : nullptr;
  ref.id = static_cast<int32_t>(vm_to_number(L, vm_upvalue_index(2)));
  qvPath *path = nullptr;
  size_t size = 0;
  const size_t at = static_cast<size_t>(offset);
  // The order of the tests matters: path is used only after a successful lookup, and the offset
  // must lie below used before the subtraction, which is unsigned and would wrap. A path cleared
  // or freed during the loop thus ends it quietly instead of raising an error.
  if (vec_get_path(ref, &path) == 0 && path->stream != nullptr && at < path->used)
    size = vec_item_size(path->stream + at, path->used - at);
  if (size == 0) {
    vm_push_number(L, -1);
    vm_replace(L, vm_upvalue_index(3));
    return 0;
  }
  vm_push_number(L, static_cast<double>(at + size));
  vm_replace(L, vm_upvalue_index(3));
  push_item(L, path->stream + at);
  return 1;
}

}  // namespace

int32_t vectorgraphics_cmd_start_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  qvPath *path = nullptr;
  if (int32_t rc = vec_start_path(L, id.id, id.nil != 0, &path)) return rc;
  return push_created(L, id, path);
}

int32_t vectorgraphics_cmd_free_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return vec_free_path_ref(L, rt_arg_object_ref(L, 1));
}

int32_t vectorgraphics_cmd_clear_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  vec_clear_path(path_arg(L, 1));
  return 0;
}

int32_t vectorgraphics_cmd_is_path_empty(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // Emptiness is judged by the missing stream, not by the used count.
  vm_push_boolean(L, path_arg(L, 1)->stream == nullptr ? 1 : 0);
  return 1;
}

int32_t vectorgraphics_cmd_copy_path(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvPath *copy = nullptr;
  if (int32_t rc = vec_copy_path(L, source, id.id, id.nil != 0, &copy)) return rc;
  return push_created(L, id, copy);
}

int32_t vectorgraphics_cmd_append_path(qvVmState *L) {
  rt_check_args(L, 2, 2);
  return vec_append_path(rt_arg_object_ref(L, 1), rt_arg_object_ref(L, 2));
}

int32_t vectorgraphics_cmd_move_to(qvVmState *L) { return add_point(L, VEC_ITEM_MOVETO, 0); }
int32_t vectorgraphics_cmd_rel_move_to(qvVmState *L) { return add_point(L, VEC_ITEM_MOVETO, 1); }
int32_t vectorgraphics_cmd_line_to(qvVmState *L) { return add_point(L, VEC_ITEM_LINETO, 0); }
int32_t vectorgraphics_cmd_rel_line_to(qvVmState *L) { return add_point(L, VEC_ITEM_LINETO, 1); }
int32_t vectorgraphics_cmd_curve_to(qvVmState *L) { return add_curve(L, 0); }
int32_t vectorgraphics_cmd_rel_curve_to(qvVmState *L) { return add_curve(L, 1); }
int32_t vectorgraphics_cmd_start_sub_path(qvVmState *L) { return add_bare(L, VEC_ITEM_NEWSUBPATH); }
int32_t vectorgraphics_cmd_close_path(qvVmState *L) { return add_bare(L, VEC_ITEM_CLOSEPATH); }

int32_t vectorgraphics_cmd_add_arc_to_path(qvVmState *L) {
  rt_check_args(L, 7, 8);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  double v[6];
  for (int i = 0; i < 6; i++) v[i] = vm_check_number(L, i + 2);
  // The direction is optional and defaults to clockwise.
  const int32_t clockwise = rt_opt_flag(L, 8, true) ? 1 : 0;
  return add_arc(ref, v[0], v[1], v[2], v[3], v[4], v[5], clockwise);
}

int32_t vectorgraphics_cmd_add_circle_to_path(qvVmState *L) {
  rt_check_args(L, 4, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const double x = vm_check_number(L, 2), y = vm_check_number(L, 3), r = vm_check_number(L, 4);
  // A circle is an arc with equal radii and a full sweep from 0 to 360 degrees.
  return add_arc(ref, x, y, r, r, 0, 360, 1);
}

int32_t vectorgraphics_cmd_add_ellipse_to_path(qvVmState *L) {
  rt_check_args(L, 5, 5);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const double x = vm_check_number(L, 2), y = vm_check_number(L, 3);
  const double ra = vm_check_number(L, 4), rb = vm_check_number(L, 5);
  return add_arc(ref, x, y, ra, rb, 0, 360, 1);
}

int32_t vectorgraphics_cmd_add_box_to_path(qvVmState *L) {
  rt_check_args(L, 5, 6);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  double v[4];
  for (int i = 0; i < 4; i++) v[i] = vm_check_number(L, i + 2);
  int32_t corners[4] = {0, 0, 0, 0};
  if (vm_get_top(L) >= 6) {
    vm_check_table(L, 6);
    int32_t level = 0;
    // roundlevel goes first because it fills all four corners, and the single corner keys then
    // override it. Clamping comes last so that it covers both sources: roundlevel 20 with cornerb
    // 150 gives 20, 100, 20, 20.
    if (rt_get_option_int(L, 6, "roundlevel", &level) != 0)
      for (int32_t &c : corners) c = level;
    static const char *const keys[] = {"cornera", "cornerb", "cornerc", "cornerd"};
    for (int i = 0; i < 4; i++) rt_get_option_int(L, 6, keys[i], &corners[i]);
    for (int32_t &c : corners) c = c < 0 ? 0 : c > 100 ? 100 : c;
  }
  return vec_add_item(ref, VEC_ITEM_BOX,
                      {F::of_double(v[0]), F::of_double(v[1]), F::of_double(v[2]), F::of_double(v[3]),
                       F::of_int(corners[0]), F::of_int(corners[1]), F::of_int(corners[2]), F::of_int(corners[3])});
}

int32_t vectorgraphics_cmd_add_text_to_path(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  size_t bytes = 0;
  const char *text = vm_check_string(L, 2, &bytes);
  int32_t encoding = text_current_encoding();
  if (vm_get_top(L) >= 3) {
    vm_check_table(L, 3);
    rt_get_option_int(L, 3, "encoding", &encoding);
  }
  if (encoding != RT_ENCODING_LATIN1 && encoding != RT_ENCODING_UTF8) return ERR_WRONGUSAGE;
  std::string utf8;
  if (encoding == RT_ENCODING_LATIN1) {
    // A Latin-1 character takes at most two bytes in UTF-8, so twice the length plus one is
    // enough: 3 bytes get a buffer of 7. Empty text skips the conversion and stays empty.
    std::vector<char> out(2 * bytes + 1);
    const size_t n = bytes > 0 ? rt_latin1_to_utf8(text, out.data(), bytes) : 0;
    utf8.assign(out.data(), n);
  } else {
    utf8.assign(text, bytes);
  }
  qvVectorFontSource font{};
  if (int32_t rc = text_current_vector_font(&font)) return rc;
  // Text items need a current font of this one kind; others are refused before a font handle is
  // looked up.
  if (font.kind != 4) return ERR_VFONTTYPE;
  qvVectorFontNode *node = nullptr;
  if (int32_t rc = vec_font_handle(font.handles, font.face, vec_current_engine(), &node)) return rc;
  // The item records the font node's key and not its address. The text is cut at its first zero
  // byte, since push_item reads it back as a C string.
  return vec_add_item(ref, VEC_ITEM_TEXT,
                      {F::of_int(static_cast<int32_t>(node->key)), F::of_int(font.size),
                       F::of_text(utf8.c_str(), strnlen(utf8.c_str(), utf8.size()))});
}

int32_t vectorgraphics_cmd_path_items(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvPath *path = nullptr;
  // The path is looked up here only to report a bad reference at once; the pointer is not kept.
  // Later lookups in path_items_next fail silently.
  if (int32_t rc = vec_get_path(ref, &path)) return rc;
  // A nil upvalue tells path_items_next that the path goes by number, so the id alone identifies
  // it.
  if (ref.handle != nullptr)
    vm_push_pointer(L, ref.handle);
  else
    vm_push_nil(L);
  vm_push_number(L, ref.id);
  vm_push_number(L, 0);
  vm_push_c_closure(L, path_items_next, 3);
  return 1;
}
