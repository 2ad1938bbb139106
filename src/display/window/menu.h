// Menu trees of the display library: a script's nested tables made into a
// tree of items kept in a menu object, the item lookup by identifier, the
// item states held by the window system's menu (read and changed through
// the display adapter; the built-in driver has no menu bar), and the saved
// states that carry a menu bar over a new window.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvDisplay;
struct qvVmState;

constexpr int32_t MENU_TYPE = 57;
// Titles at depth 0, their items at 1, one level of submenus at 2.
constexpr int MENU_MAX_DEPTH = 2;
// Item texts, identifiers and shortcuts are cut to this many bytes.
constexpr size_t MENU_TEXT_MAX = 255;

enum : uint32_t {
  MENUITEM_TOGGLE = 1,
  MENUITEM_SELECTED = 2,
  MENUITEM_DISABLED = 4,
  MENUITEM_RADIO = 8,
};

// One node; `name` lies behind the node in the same allocation (NULL for a
// separator), `id` and `hotkey` are owned copies.
struct qvDisplayMenuItem {
  qvDisplayMenuItem *next;
  char *name;
  char *id;
  char *hotkey;
  uint32_t flags;
  qvDisplayMenuItem *child;
};

struct qvMenu {
  qvObjectHeader header;  // type 57
  qvDisplayMenuItem *tree;
};

// One saved leaf state of a menu bar whose window goes.
struct qvMenuState {
  qvDisplayMenuItem *item;
  qvDisplayMenuItem *radio_head;
  uint32_t flags;
};

// Builds a tree from the level table at stack index `idx` (depth 0 for a
// menu bar): 0, ERR_TABLEORNIL, ERR_STRINGEXPECTED, ERR_WRONGUSAGE,
// ERR_MENUCOMPLEXITY, ERR_RADIOTOGGLEMENU or ERR_MEM. Nothing is kept on
// failure (also when a field reader raises).
int32_t menu_parse_tree(qvVmState *L, int idx, int depth, qvDisplayMenuItem **out);
void menu_free_tree(qvDisplayMenuItem *tree);
int32_t menu_count_items(const qvDisplayMenuItem *tree, int32_t count);
// The first node, depth first, whose identifier equals `id` without case;
// the radio head is the first of the run of radio siblings it is in.
qvDisplayMenuItem *menu_find_item(qvDisplayMenuItem *tree, const char *id, qvDisplayMenuItem **radio_head);

// Codes without a name: "Error getting menu attributes!" and "Error
// setting menu attributes!".
constexpr int32_t MENU_ERR_GET_ATTRS = 1661;
constexpr int32_t MENU_ERR_SET_ATTRS = 1662;

// The states held by the window's menu: 0, MENU_ERR_GET_ATTRS or
// MENU_ERR_SET_ATTRS. Without an adapter the flags read 0 and nothing is set.
int32_t menu_get_item_state(qvDisplay *display, qvDisplayMenuItem *item, uint32_t *flags);
int32_t menu_set_item_state(qvDisplay *display, qvDisplayMenuItem *item, uint32_t set, uint32_t clear);
// Saves the leaf states of the display's menu bar into `menu_states` (an
// array ended by a NULL item): 0, ERR_MEM or a read error.
int32_t menu_collect_states(qvDisplay *display);
// Gives the saved states back to a new window and frees them.
void menu_restore_states(qvDisplay *display);
// The menu bar to the adapter (SetMenuBar, feature 0x20000): 0 or
// ERR_SETMENU; nothing without an adapter.
int32_t menu_set_bar(qvDisplay *display);

// The menu list.
qvMenu *menu_first(void);
qvMenu **menu_list_head(void);
int32_t menu_find(qvObjectRef ref, qvMenu **out);
// Makes a menu of a parsed tree (taken over, also on failure); a menu of
// the same id must have gone first.
int32_t menu_create(int32_t id, bool automatic, qvDisplayMenuItem *tree, qvMenu **out);
// The core of FreeMenu: ERR_FINDMENU / ERR_FINDARRAY when `report`,
// ERR_MENUATTACHED while a display shows it.
int32_t disp_free_menu(qvVmState *L, qvObjectRef ref, bool report);
void menu_free_all(qvVmState *L);
// The identifier of an item for "OnMenuSelect" ("" for none).
const char *menu_item_id(qvDisplay *display, void *item);

// Adapter feature bit of menus.
constexpr uint32_t DISP_ADAPTER_MENUS = 0x20000;
