// Registration and clean-up of the display library.
#include "libs/display/lib_display.h"

#include "display/window/display.h"
#include "display/window/display_open.h"
#include "display/window/display_route.h"
#include "display/window/menu.h"
#include "display/window/requesters.h"
#include "libs/display/display_commands.h"
#include "libs/display/display_services.h"
#include "libs/system/system_api.h"
#include "runtime/commands.h"
#include "runtime/errors/error_position.h"
#include "runtime/registry/registry.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
const qvCommandEntry lib_display_commands[] = {
    {"ChangeDisplaySize", display_cmd_change_display_size},
    {"SetTitle", display_cmd_set_title},
    {"MoveDisplay", display_cmd_move_display},
    {"HideDisplay", display_cmd_hide_display},
    {"ShowDisplay", display_cmd_show_display},
    {"SetDisplayAttributes", display_cmd_set_display_attributes},
    {"CreateDisplay", display_cmd_create_display},
    {"FreeDisplay", display_cmd_free_display},
    {"OpenDisplay", display_cmd_open_display},
    {"CloseDisplay", display_cmd_close_display},
    {"SelectDisplay", display_cmd_select_display},
    {"ActivateDisplay", display_cmd_activate_display},
    {"ChangeDisplayMode", display_cmd_change_display_mode},
    {"GetDisplayModes", display_cmd_get_display_modes},
    {"GetMonitors", display_cmd_get_monitors},
    {"CreateMenu", display_cmd_create_menu},
    {"FreeMenu", display_cmd_free_menu},
    {"SelectMenuItem", display_cmd_select_menu_item},
    {"DeselectMenuItem", display_cmd_deselect_menu_item},
    {"IsMenuItemSelected", display_cmd_is_menu_item_selected},
    {"DisableMenuItem", display_cmd_disable_menu_item},
    {"EnableMenuItem", display_cmd_enable_menu_item},
    {"IsMenuItemDisabled", display_cmd_is_menu_item_disabled},
    {"GetPubScreens", display_cmd_unsupported},
    {"ShowScreen", display_cmd_unsupported},
    {"HideScreen", display_cmd_unsupported},
    {"SetScreenTitle", display_cmd_unsupported},
    {"GetFrontScreen", display_cmd_unsupported},
    {"SetSubtitle", display_cmd_unsupported},
    {"RefreshDisplay", display_cmd_refresh_display},
    {nullptr, nullptr},
};

// Rows pair a name with its number, and the row of nulls marks the end of the table, so new
// entries go above it. The MENUITEM values are separate bits that combine by OR: a toggle item
// that starts selected is 1 | 2 = 3. The other groups are plain numberings, so their values are
// not to be OR-ed together, and the ORIENTATION rows are not in numeric order.
constexpr qvConstantEntry lib_display_constants[] = {
    {"DISPSTATE_OPEN", nullptr, 1},
    {"DISPSTATE_CLOSED", nullptr, 0},
    {"DISPSTATE_MINIMIZED", nullptr, 2},
    {"DISPMODE_FULLSCREEN", nullptr, 2},
    {"DISPMODE_FULLSCREENSCALE", nullptr, 7},
    {"DISPMODE_WINDOWED", nullptr, 1},
    {"DISPMODE_ASK", nullptr, 3},
    {"DISPMODE_MODEREQUESTER", nullptr, 4},
    {"DISPMODE_FAKEFULLSCREEN", nullptr, 6},
    {"DISPMODE_SYSTEMSCALE", nullptr, 8},
    {"DISPMODE_MODESWITCH", nullptr, 9},
    {"SCALEMODE_NONE", nullptr, 0},
    {"SCALEMODE_AUTO", nullptr, 1},
    {"SCALEMODE_LAYER", nullptr, 2},
    {"KEEPPOSITION", nullptr, 100000},
    {"ORIENTATION_NONE", nullptr, 0},
    {"ORIENTATION_PORTRAIT", nullptr, 1},
    {"ORIENTATION_LANDSCAPE", nullptr, 3},
    {"ORIENTATION_PORTRAITREV", nullptr, 2},
    {"ORIENTATION_LANDSCAPEREV", nullptr, 4},
    {"DENSITY_NONE", nullptr, 0},
    {"DENSITY_LOW", nullptr, 1},
    {"DENSITY_MEDIUM", nullptr, 2},
    {"DENSITY_HIGH", nullptr, 3},
    {"MENUITEM_TOGGLE", nullptr, 1},
    {"MENUITEM_SELECTED", nullptr, 2},
    {"MENUITEM_DISABLED", nullptr, 4},
    {"MENUITEM_RADIO", nullptr, 8},
    {"IMMERSIVE_NONE", nullptr, 0},
    {"IMMERSIVE_NORMAL", nullptr, 1},
    {"IMMERSIVE_LEANBACK", nullptr, 2},
    {"IMMERSIVE_STICKY", nullptr, 3},
    {nullptr, nullptr, 0},
};

// Runs its steps in order and passes on the first non-zero code. The commands and constants are
// entered only once disp_init has succeeded.
int32_t display_register(qvVmState *L) {
  if (int32_t rc = disp_init()) return rc;
  vm_register_library(L, nullptr, lib_display_commands, 0);
  vm_register_constants(L, VM_NAME_KEYS(lib_display_constants), VM_CONSTANT_VALUES(lib_display_constants));
  // The head of the display list is fetched only after disp_init. The menu list is registered
  // last, and its result becomes the result of the whole call.
  if (int32_t rc = rt_register_object_list(disp_globals().list.head())) return rc;
  return rt_register_object_list(menu_list_head());
}

// Clean-up in three stages: open windows, then the display records, then the menus.
void display_free_all(qvVmState *L) {
  // Windows close before the records go; a backfill display goes with its
  // owner's close.
  // Closing frees a backfill display from the list: the walk starts again.
  for (bool closed = true; closed;) {
    // Each pass closes at most one display, and the loop ends with the first pass that finds none
    // to close. Three open displays without backfills therefore take four passes. This relies on
    // disp_close_window leaving the display in state DISPSTATE_CLOSED; otherwise the same display
    // would be picked for ever.
    closed = false;
    for (qvDisplay &d : disp_globals().list) {
      // A backfill display is passed over even while open, because closing its owner takes it
      // along.
      if (d.state == DISPSTATE_CLOSED || d.is_backfill != 0) continue;
      disp_close_window(L, &d, nullptr, DISP_CLOSE_BACKFILL);
      closed = true;
      // Leaves the walk before it steps on, since the close may have freed the very record that
      // the iterator would move to.
      break;
    }
  }
  disp_shutdown(L);
  // Menus go after the displays because a display record keeps a pointer to its menu, which would
  // dangle if the menus were freed first.
  menu_free_all(L);
}
