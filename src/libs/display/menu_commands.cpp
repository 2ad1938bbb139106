// The menu commands: making and freeing menus, and the item states of a
// display's menu bar.
#include "display/window/display.h"
#include "display/window/menu.h"
#include "gfx/store/adapter_view.h"
#include "libs/display/display_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// What an item command does to the item's state.
struct qvItemOp {
  // Masks of MENUITEM bits to switch on and off in the item. The asking commands leave both at 0,
  // as they change nothing.
  uint32_t set, clear;
  bool needs_choice;  // a toggle or radio item
  bool deselect;      // a radio item cannot be deselected
};

// Steps shared by the item commands: the display, its menu and the item.
int32_t find_item(qvVmState *L, const qvItemOp &op, qvDisplay **out_display, qvDisplayMenuItem **out_item) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const char *id = vm_check_string(L, 2, nullptr);
  // A reference with neither number nor handle names no display, so it is answered before any
  // search. The error depends on whether a display adapter is installed.
  if (ref.id == 0 && ref.handle == nullptr)
    return gfx_adapter() != nullptr ? ERR_DISPLAYADAPTERSUPPORT : ERR_NOCONTEXTMENU;
  if (gfx_adapter() != nullptr && !gfx_adapter_has(DISP_ADAPTER_MENUS)) return ERR_DISPLAYADAPTERSUPPORT;
  qvDisplay *display = nullptr;
  if (int32_t rc = disp_find(ref, &display)) return rc;
  // The order of these tests decides which error is reported: a closed display without a menu
  // gives ERR_NOMENU, not ERR_CLOSEDDISPLAY.
  if (display->menu == nullptr) return ERR_NOMENU;
  if (display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
  if (display->x11.fullscreen != 0) return ERR_FULLSCREEN;
  qvDisplayMenuItem *head = nullptr;
  qvDisplayMenuItem *item = menu_find_item(static_cast<qvMenu *>(display->menu)->tree, id, &head);
  if (item == nullptr) {
    // Records the identifier that was not found, so that the error can name it.
    rt_set_error_name(id);
    return ERR_FINDMENUITEM;
  }
  // The mask is 1 | 8 = 9. A toggle item that is disabled has flags 5, and 5 & 9 = 1 passes; a
  // plain disabled item has flags 4, and 4 & 9 = 0 is refused.
  if (op.needs_choice && (item->flags & (MENUITEM_TOGGLE | MENUITEM_RADIO)) == 0) return ERR_WRONGUSAGE;
  if (op.deselect && (item->flags & MENUITEM_RADIO) != 0) return ERR_WRONGUSAGE;
  *out_display = display;
  *out_item = item;
  // The two outputs are written only on this path, so callers must test the result before using
  // them.
  return 0;
}

// Shared body of the four commands that alter an item: find_item does the checking, then the masks
// in op are applied.
int32_t change_item(qvVmState *L, const qvItemOp &op) {
  qvDisplay *display = nullptr;
  qvDisplayMenuItem *item = nullptr;
  if (int32_t rc = find_item(L, op, &display, &item)) return rc;
  return menu_set_item_state(display, item, op.set, op.clear);
}

// Shared body of the two asking commands; bit selects the flag to report.
int32_t ask_item(qvVmState *L, const qvItemOp &op, uint32_t bit) {
  qvDisplay *display = nullptr;
  qvDisplayMenuItem *item = nullptr;
  if (int32_t rc = find_item(L, op, &display, &item)) return rc;
  uint32_t flags = 0;
  // The state is asked for through the display instead of being read from item->flags.
  if (int32_t rc = menu_get_item_state(display, item, &flags)) return rc;
  // Reduces the flag to 1 or 0: a disabled item has bit 4 set, yet the script gets 1.
  vm_push_number(L, (flags & bit) != 0 ? 1 : 0);
  return 1;
}

}  // namespace

// Works in two ways: with a number the menu is stored under it and nothing is returned, with nil
// the script receives the new menu's pointer as its handle.
int32_t display_cmd_create_menu(qvVmState *L) {
  rt_check_args(L, 2, 2, 6, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  vm_check_table(L, 2);
  // An earlier menu of this number is freed before the table is parsed, so it is already gone when
  // parsing then fails.
  if (id.nil == 0)
    if (int32_t rc = disp_free_menu(L, qvObjectRef{id.id, nullptr}, false)) return rc;
  qvDisplayMenuItem *tree = nullptr;
  if (int32_t rc = menu_parse_tree(L, 2, 0, &tree)) return rc;
  if (tree == nullptr) return ERR_EMPTYMENUTREE;
  qvMenu *menu = nullptr;
  // The parsed tree is handed to menu_create and not touched here afterwards.
  if (int32_t rc = menu_create(id.id, id.nil != 0, tree, &menu)) return rc;
  if (id.nil == 0) return 0;
  vm_push_pointer(L, menu);
  return 1;
}

int32_t display_cmd_free_menu(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return disp_free_menu(L, rt_arg_object_ref(L, 1), true);
}

int32_t display_cmd_select_menu_item(qvVmState *L) {
  return change_item(L, qvItemOp{MENUITEM_SELECTED, 0, true, false});
}

// Unlike selecting, this is refused for radio items: the last field makes find_item return
// ERR_WRONGUSAGE for them.
int32_t display_cmd_deselect_menu_item(qvVmState *L) {
  return change_item(L, qvItemOp{0, MENUITEM_SELECTED, true, true});
}

int32_t display_cmd_enable_menu_item(qvVmState *L) {
  return change_item(L, qvItemOp{0, MENUITEM_DISABLED, false, false});
}

// Disabling applies to plain items too, so needs_choice is false here and in the matching enable
// and query commands.
int32_t display_cmd_disable_menu_item(qvVmState *L) {
  return change_item(L, qvItemOp{MENUITEM_DISABLED, 0, false, false});
}

int32_t display_cmd_is_menu_item_selected(qvVmState *L) {
  return ask_item(L, qvItemOp{0, 0, true, false}, MENUITEM_SELECTED);
}

int32_t display_cmd_is_menu_item_disabled(qvVmState *L) {
  return ask_item(L, qvItemOp{0, 0, false, false}, MENUITEM_DISABLED);
}
