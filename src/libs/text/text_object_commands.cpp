// CreateTextObject, DisplayTextObject, FreeTextObject, ScaleTextObject,
// CopyTextObject and RotateTextObject, and the TEXTOBJECT rows of
// GetAttribute.
#include "libs/text/text_commands.h"
#include "libs/text/text_object_attributes.h"

#include <cstdlib>

#include "gfx/kernels/geometry.h"
#include "libs/text/text_object.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "text/fonts/text_font_attributes.h"
#include "text/layout/text_layout.h"
#include "text/layout/text_state.h"
#include "text/render/text_layer.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_aux.h"

namespace {

// Nil asks for an automatic handle: any non-null handle says so.
qvObjectRef new_ref(qvVmState *L, int idx) {
  // With an id such as 5 the reference is id 5 with a null handle. With nil it is id 0 and the
  // placeholder address 1, which must never be dereferenced; creating or copying the object puts
  // the real address in its place.
  const qvNewObjectId id = rt_arg_new_object_id(L, idx);
  return id.nil != 0 ? qvObjectRef{0, reinterpret_cast<void *>(1)} : qvObjectRef{id.id, nullptr};
}

// Runs after the object exists, so a non-null handle is the new object's address and goes back to
// the script as the one result. An object made under a given id returns nothing.
int32_t push_result(qvVmState *L, qvObjectRef ref) { return ref.handle != nullptr ? rt_push_object_ref(L, ref) : 0; }

// Frees the wrap table and tab trace the render kept in the call's options
// (the object holds its own copies).
struct qvRenderTables {
  // A pointer, because the render fills in the tables after this guard is set up; the destructor
  // has to see the values the options hold at the end.
  qvTextOptions *o;
  ~qvRenderTables() {
    std::free(o->wraptable);
    std::free(o->tabtrace);
  }
};

int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

// The lookup passes no flags, so a locked object can still be queried, no layer copy is made and
// detached objects are not found.
int32_t object_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, rt_arg_object_ref(L, q.ref_index), 0, &t)) return rc;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, t->image.width);
    case ATTR_HEIGHT:
      return number(L, t->image.height);
    case ATTR_TEXT:
      vm_push_string(L, t->options->options.text != nullptr ? t->options->options.text : "");
      return 1;
    case ATTR_DEPTH:
      return number(L, t->image.depth);
    case ATTR_PALETTE:
      // Without a palette the depth is passed as 0, whatever depth the image has.
      return rt_push_palette_table(L, t->image.palette, t->image.palette != nullptr ? t->image.depth : 0);
    case ATTR_TRANSPARENTPEN:
      // An image with no transparent pen answers -1.
      return number(L, t->image.has_transparent_pen ? t->image.transparent_pen : -1);
    default:
      // Attributes not handled above are asked of the font the text was rendered with.
      return text_push_font_attribute(L, t->options->options.style.font, q.attribute);
  }
}

}  // namespace

int32_t text_cmd_create_text_object(qvVmState *L) {
  rt_check_args(L, 2, 5);
  const int argc = vm_get_top(L);
  qvObjectRef ref = new_ref(L, 1);
  qvTextOptions o;
  text_init_options(&o);
  // The current text settings are copied, so a colour or pen from the option table changes this
  // object and not the settings. Alignment is not inherited; it starts as left.
  o.style = text_state()->s;
  o.align = TEXT_ALIGN_LEFT;
  // Declared after the options it points to, so it is destroyed before them. It also covers the
  // error returns below.
  qvRenderTables tables{&o};
  // The table form needs exactly three arguments. Otherwise alignment, word wrap and encoding are
  // read from arguments 3, 4 and 5.
  if (argc == 3 && vm_type_of(L, 3) == VM_TTABLE) {
    rt_get_option_int(L, 3, "align", &o.align);
    rt_get_option_int(L, 3, "wordwrap", &o.wordwrap);
    rt_get_option_int(L, 3, "encoding", &o.encoding);
    rt_get_option_uint(L, 3, "color", &o.style.color);
    rt_get_option_int(L, 3, "pen", &o.style.pen);
  } else {
    o.align = rt_opt_int(L, 3, TEXT_ALIGN_LEFT);
    o.wordwrap = rt_opt_int(L, 4, 0);
    o.encoding = rt_opt_int(L, 5, o.encoding);
  }
  if (o.encoding != 0 && o.encoding != 1) return ERR_WRONGUSAGE;
  o.text = rt_arg_text(L, 2, 0).s;
  if (int32_t rc = text_create_object(L, &ref, &o, nullptr)) return rc;
  return push_result(L, ref);
}

int32_t text_cmd_display_text_object(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3);
  return text_display_object(L, ref, x, y, 4);
}

int32_t text_cmd_free_text_object(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return text_free_object(L, rt_arg_object_ref(L, 1), true);
}

int32_t text_cmd_scale_text_object(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvTextObject *t = nullptr;
  // Looked up here for the size at creation; the transform below takes the reference and not this
  // pointer.
  if (int32_t rc = text_get_object(L, ref, 0, &t)) return rc;
  qvTextTransform change{};
  // Percentages refer to the size at creation, not to the present image, so they do not build up:
  // an object created 200 wide becomes 100 wide at 50%, even if it was scaled to 400 before.
  change.width = vm_double_to_int32(rt_arg_number_or_percent(L, 2, t->base_width, 1, nullptr));
  change.height = vm_double_to_int32(rt_arg_number_or_percent(L, 3, t->base_height, 1, nullptr));
  change.smooth = rt_opt_flag(L, 4, false) ? 1 : 0;
  if (int32_t rc = gfx_apply_keep_aspect(t->base_width, t->base_height, &change.width, &change.height)) return rc;
  return text_transform_object(L, ref, change);
}

int32_t text_cmd_rotate_text_object(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvTextTransform change{};
  // Selects rotation; width and height stay 0 in this request.
  change.rotate = true;
  change.angle = vm_check_number(L, 2);
  change.smooth = rt_opt_flag(L, 3, false) ? 1 : 0;
  return text_transform_object(L, ref, change);
}

int32_t text_cmd_copy_text_object(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  qvObjectRef ref = new_ref(L, 2);
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, source, 0, &t)) return rc;
  if (ref.handle == nullptr) {
    // Copying id 3 onto id 3 is refused, since the free below could remove the source that t
    // points to before it is copied.
    if (source.handle == nullptr && source.id == ref.id) return ERR_WRONGUSAGE;
    // Nothing under the new id is no error here, but a locked object there still stops the copy.
    if (int32_t rc = text_free_object(L, ref, false)) return rc;
  }
  if (int32_t rc = text_copy_object(L, t, &ref, nullptr)) return rc;
  return push_result(L, ref);
}

void text_install_object_attributes(bool on) {
  // Passing null takes the handler out again.
  rt_set_attribute_handler(TEXTOBJECT_TYPE, on ? object_attribute : nullptr);
}
