// The button commands (MakeButton and its kin) and the label binding
// commands (CreateButton, CreateKeyDown, EnableEvent, WhileMouseOn, ...).
#include <cstdlib>

#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "gfx/kernels/geometry.h"
#include "libs/event/event_commands.h"
#include "libs/event/event_input.h"
#include "runtime/commands.h"
#include "runtime/console.h"

namespace {

// A handler field of the event table at `table`: -1 for nil, else a new
// reference to the function (anything else raises).
int32_t handler_field(qvVmState *L, int table, const char *name) {
  // The pushed name is the lookup key. `table` has to be an absolute index, as the push would
  // shift one counted from the top.
  vm_push_string(L, name);
  vm_get_table(L, table);
  if (vm_type_of(L, -1) == VM_TNIL) {
    vm_pop(L, 1);
    return -1;
  }
  vm_check_function(L, -1);
  return vm_ref_value(L, VM_REGISTRY_INDEX);
}

int32_t int_field(qvVmState *L, int table, const char *name) {
  vm_push_string(L, name);
  vm_get_table(L, table);
  // A missing field reads as 0, so options left out of the table are off.
  const int32_t value = vm_type_of(L, -1) == VM_TNIL ? 0 : vm_double_to_int32(vm_to_number(L, -1));
  vm_pop(L, 1);
  return value;
}

// The button of argument 1 in the button picture.
int32_t arg_button(qvVmState *L, qvBGPic **pic, qvBGPicButton **out) {
  // The argument check is part of this helper, so it suits only commands whose single argument is
  // the button.
  rt_check_args(L, 1, 1);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  if (int32_t rc = evt_button_picture(pic)) return rc;
  return evt_find_button(*pic, ref, out);
}

int32_t set_button_enabled(qvVmState *L, int32_t enabled) {
  qvBGPic *pic = nullptr;
  qvBGPicButton *button = nullptr;
  if (int32_t rc = arg_button(L, &pic, &button)) return rc;
  button->enabled = enabled;
  // Enabling and disabling both forget the held mouse buttons, so a press begun before the switch
  // does not carry over it.
  button->held[0] = button->held[1] = button->held[2] = 0;
  return 0;
}

int32_t set_event_state(qvVmState *L, int32_t state) {
  rt_check_args(L, 2, 2);
  evt_set_event_enabled(rt_arg_int(L, 1), rt_arg_int(L, 2), state);
  return 0;
}

// The three labels of a rectangle binding.
constexpr int32_t kRectLabels[] = {EVT_LABEL_OVER, EVT_LABEL_CLICK, EVT_LABEL_RIGHTCLICK};

}  // namespace

int32_t event_cmd_make_button(qvVmState *L) {
  // This is the widest range over all kinds and forms; some branches below narrow it once the kind
  // is known.
  rt_check_args(L, 4, 8);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t kind = rt_arg_int(L, 2);
  qvBGPic *pic = nullptr;
  if (int32_t rc = evt_button_picture(&pic)) return rc;
  if (!id.nil) {
    qvBGPicButton *old = nullptr;
    // An explicit id replaces the button that already has it. A failed lookup just means that the
    // id is free.
    if (evt_find_button(pic, qvObjectRef{id.id, nullptr}, &old) == 0) evt_free_button(L, pic, old);
  }
  // The button is built on the stack and copied to the heap late, so the early returns below have
  // no memory to release.
  qvBGPicButton b{};
  b.kind = kind;
  int table = 0;
  if (kind == EVT_SIMPLEBUTTON) {
    rt_check_args(L, 7, 8);
    const int32_t width = rt_arg_int(L, 5), height = rt_arg_int(L, 6);
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    // The position is resolved with the button's size before the far corner is derived from it.
    b.x1 = gfx_resolve_x(rt_arg_int(L, 3), width, 0, 0.0);
    b.y1 = gfx_resolve_y(rt_arg_int(L, 4), height, 0, 0.0);
    // The corners are inclusive, hence the -1: a resolved `x1` of 10 with width 5 covers 10 to 14.
    b.x2 = b.x1 + width - 1;
    b.y2 = b.y1 + height - 1;
    table = 7;
  } else if (kind == EVT_LAYERBUTTON) {
    const qvButtonLayerOps &ops = evt_button_layer_ops();
    // Layer support comes through a table of functions; without the lookup function no layer can
    // be named.
    if (ops.layer_of_arg == nullptr) return ERR_LAYERRANGE;
    if (int32_t rc = ops.layer_of_arg(L, pic, 3, &b.layer)) return rc;
    // Argument 4 selects the form. A table there holds both options and handlers; otherwise
    // arguments 4 and 5 are the two flags and the handlers are in argument 6. The positional form
    // has no `zorder`, which stays 0.
    if (vm_type_of(L, 4) == VM_TTABLE) {
      table = 4;
      b.pixelexact = int_field(L, 4, "pixelexact");
      b.noautohide = int_field(L, 4, "noautohide");
      b.zorder = int_field(L, 4, "zorder");
    } else {
      rt_check_args(L, 6, 7);
      b.pixelexact = rt_arg_int(L, 4);
      b.noautohide = rt_arg_int(L, 5);
      table = 6;
    }
    // A layer carries at most one button. `button_of` gives the address of the layer's button
    // pointer, so the inner value is what shows whether it is taken.
    if (ops.button_of != nullptr && *ops.button_of(b.layer) != nullptr) return ERR_WRONGUSAGE;
  } else {
    return ERR_WRONGUSAGE;
  }
  vm_check_table(L, table);
  bool any = false;
  // Each function found adds a registry reference, so from here on a failure has to release them.
  for (int i = 0; i < EVT_BTN_HANDLERS; ++i) {
    b.handlers[i] = handler_field(L, table, evt_button_handler_names[i]);
    any = any || b.handlers[i] != -1;
  }
  b.userdata_ref = -1;
  auto *button = static_cast<qvBGPicButton *>(std::malloc(sizeof(qvBGPicButton)));
  // Both failures share one cleanup: no handler at all, or no memory. References are released,
  // `free` accepts null, and `any` picks the error, since with a handler present only the
  // allocation can have failed.
  if (!any || button == nullptr) {
    for (int32_t ref : b.handlers) {
      if (ref != -1) vm_unref_value(L, VM_REGISTRY_INDEX, ref);
    }
    std::free(button);
    return any ? ERR_MEM : ERR_WRONGUSAGE;
  }
  // The user data directly follows the handler table: argument 8 for a simple button, 5 or 7 for a
  // layer button. It is referenced after the last failure exit, so the cleanup above need not know
  // it.
  if (vm_get_top(L) > table) {
    vm_push_copy(L, table + 1);
    b.userdata_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  *button = b;
  button->enabled = 1;
  // Without an id from the script, the button's own heap address becomes its handle, unique while
  // the button exists. That is why the id is set on the heap copy and not on `b`.
  button->id = qvObjectRef{id.id, id.nil ? button : nullptr};
  evt_add_button(pic, button);
  // Only a script that passed nil needs the new id back; otherwise there is no result.
  return id.nil ? rt_push_object_ref(L, button->id) : 0;
}

int32_t event_cmd_delete_button(qvVmState *L) {
  qvBGPic *pic = nullptr;
  qvBGPicButton *button = nullptr;
  if (int32_t rc = arg_button(L, &pic, &button)) return rc;
  evt_free_button(L, pic, button);
  return 0;
}

int32_t event_cmd_enable_button(qvVmState *L) { return set_button_enabled(L, 1); }
int32_t event_cmd_disable_button(qvVmState *L) { return set_button_enabled(L, 0); }

int32_t event_cmd_dump_buttons(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvBGPic *pic = nullptr;
  if (int32_t rc = evt_button_picture(&pic)) return rc;
  rt_console_printf("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvBGPicButton): %d\nButtons: %d\n", pic->header.id,
                    static_cast<void *>(pic), static_cast<int>(sizeof(qvBGPicButton)), evt_count_buttons(pic));
  int n = 0;
  for (const qvBGPicButton *b = pic->buttons; b != nullptr; b = b->next) {
    rt_console_printf("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", ++n, b->kind, b->x1, b->y1, b->x2, b->y2);
  }
  return 0;
}

int32_t event_cmd_create_button(qvVmState *L) {
  rt_check_args(L, 5, 5);
  const int32_t n = rt_arg_int(L, 1);
  const int32_t x1 = rt_arg_int(L, 2), y1 = rt_arg_int(L, 3), x2 = rt_arg_int(L, 4), y2 = rt_arg_int(L, 5);
  // One button number stands for three labels over the same rectangle, so the modify and remove
  // commands walk the same list.
  for (int32_t kind : kRectLabels) {
    if (int32_t rc = evt_add_label(kind, n, x1, y1, x2, y2, nullptr)) return rc;
  }
  return 0;
}

int32_t event_cmd_modify_button(qvVmState *L) {
  rt_check_args(L, 5, 5);
  const int32_t n = rt_arg_int(L, 1);
  const int32_t x1 = rt_arg_int(L, 2), y1 = rt_arg_int(L, 3), x2 = rt_arg_int(L, 4), y2 = rt_arg_int(L, 5);
  // The results are dropped, so changing a number that has no labels is not reported.
  for (int32_t kind : kRectLabels) evt_modify_label(kind, n, x1, y1, x2, y2, nullptr);
  return 0;
}

int32_t event_cmd_remove_button(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t n = rt_arg_int(L, 1);
  for (int32_t kind : kRectLabels) evt_remove_label(kind, n);
  return 0;
}

int32_t event_cmd_create_key_down(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t n = rt_arg_int(L, 1);
  const qvTextArg key = rt_arg_text(L, 2, RT_MODE_BYTES);
  // A key label is matched by its text and has no area, so its rectangle is all zeros.
  return evt_add_label(EVT_LABEL_KEY, n, 0, 0, 0, 0, key.s);
}

int32_t event_cmd_modify_key_down(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t n = rt_arg_int(L, 1);
  const qvTextArg key = rt_arg_text(L, 2, RT_MODE_BYTES);
  const int32_t rc = evt_modify_label(EVT_LABEL_KEY, n, 0, 0, 0, 0, key.s);
  // Only running out of memory is reported; any other outcome of the change counts as success.
  return rc == ERR_MEM ? rc : 0;
}

int32_t event_cmd_remove_key_down(qvVmState *L) {
  rt_check_args(L, 1, 1);
  evt_remove_label(EVT_LABEL_KEY, rt_arg_int(L, 1));
  return 0;
}

int32_t event_cmd_enable_event(qvVmState *L) { return set_event_state(L, 1); }
int32_t event_cmd_disable_event(qvVmState *L) { return set_event_state(L, 0); }

int32_t event_cmd_clear_events(qvVmState *L) {
  rt_check_args(L, 0, 0);
  evt_free_labels();
  return 0;
}

int32_t event_cmd_get_event_code(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, evt_labels().event_code);
  return 1;
}

int32_t event_cmd_while_mouse_on(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // Refused before the loop starts, as the command would block where waiting is disabled.
  if (evt_globals().waits_disabled != 0) return ERR_FORBIDMODAL;
  while (evt_pointer_on_hover_label()) {
    if (int32_t rc = evt_pump(L, 1)) return rc;
    qvEvent ran;
    // Clearing `ran` first makes a nonzero type afterwards proof that `evt_run_queued` ran an
    // event.
    evt_clear(&ran);
    const int32_t rc = evt_run_queued(L, &ran);
    if (rc == -1) {
      // The label's Return comes back to this call, which goes on waiting.
      return -2;
    }
    if (rc > 0) return rc;
    // One event that ran is enough to end the command, even if the pointer is still on the label.
    if (ran.type != 0) {
      int error = 0;
      evt_poll(L, 2, &error);
      return 0;
    }
    // Nothing ran in this round, so it waits before polling and testing the pointer again instead
    // of spinning.
    if (int32_t wait_rc = evt_wait(L, 1)) return wait_rc;
    int error = 0;
    if (evt_poll(L, 2, &error)) return error;
  }
  return 0;
}

int32_t event_cmd_break_while_mouse_on(qvVmState *L) {
  rt_check_args(L, 0, 0);
  evt_labels().hover = nullptr;
  return 0;
}
