/*
 * Turns a script's nested tables into trees of menu items, keeps them in a list of menu objects,
 * and reads, saves and gives back the item states held by the adapter. menu_parse_tree and
 * parse_element call each other level by level, and menu_create wraps the finished tree in a
 * record that owns it from then on. The adapter is told an item by its node's address, so nodes
 * have to stay in place while a window shows them. For a change of window, menu_collect_states
 * runs while the old window still exists, and menu_restore_states once the new one has its bar.
 */
#include "display/window/menu.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/window/display.h"
#include "gfx/store/adapter_view.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

int32_t free_menu_record(qvVmState *, qvMenu *menu) {
  menu_free_tree(menu->tree);
  std::free(menu);
  return 0;
}

qvObjectListOf<qvMenu, free_menu_record> menus;

// Lets a half-built tree free itself on an early return, so the parser needs no clean-up code on
// its error paths.
struct qvTreeDeleter {
  void operator()(qvDisplayMenuItem *tree) const { menu_free_tree(tree); }
};
using qvTreeOwner = std::unique_ptr<qvDisplayMenuItem, qvTreeDeleter>;

// A bounded copy of a script text, or NULL for none.
char *copy_text(const char *text, size_t length) {
  if (length > MENU_TEXT_MAX) length = MENU_TEXT_MAX;
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The node with its name behind it (no name for a separator).
qvDisplayMenuItem *new_node(const char *name, size_t length) {
  if (length > MENU_TEXT_MAX) length = MENU_TEXT_MAX;
  // An empty text gets no name, so below depth 0 it makes the same nameless node as a nil text.
  // For "Open" the extra is 5: four bytes and the terminator.
  const size_t extra = name != nullptr && length > 0 ? length + 1 : 0;
  auto *node = static_cast<qvDisplayMenuItem *>(std::calloc(1, sizeof(qvDisplayMenuItem) + extra));
  if (node == nullptr || extra == 0) return node;
  node->name = reinterpret_cast<char *>(node + 1);
  std::memcpy(node->name, name, length);
  node->name[length] = '\0';
  return node;
}

// A string field of the item table at `idx` copied into *out: 0 or ERR_MEM.
int32_t read_text_field(qvVmState *L, int idx, const char *field, char **out) {
  char text[MENU_TEXT_MAX + 1];
  // A field that is not there leaves *out as it was, which is NULL from the node's calloc.
  if (rt_get_option_string(L, idx, field, text, sizeof text) == 0) return 0;
  *out = copy_text(text, std::strlen(text));
  return *out != nullptr ? 0 : ERR_MEM;
}

// One element of a level (the table at the stack top).
int32_t parse_element(qvVmState *L, int depth, qvTreeOwner &node) {
  // Kept as an absolute index because the values pushed below move the top. Error returns leave
  // those values on the stack, and menu_parse_tree cuts it back.
  const int element = vm_get_top(L);
  vm_raw_get_index(L, element, 0);
  const int text_type = vm_type_of(L, -1);
  size_t length = 0;
  const char *text = nullptr;
  if (text_type == VM_TSTRING) {
    text = vm_to_string(L, -1);
    length = vm_string_length(L, -1);
    if (depth == 0 && length == 0) return ERR_WRONGUSAGE;
  } else if (depth == 0 || text_type != VM_TNIL) {
    return ERR_STRINGEXPECTED;
  }
  // The text belongs to the VM's string, so the node copies it before the pop takes that value off
  // the stack.
  node.reset(new_node(text, length));
  vm_pop(L, 1);
  if (!node) return ERR_MEM;
  vm_raw_get_index(L, element, 1);
  const int sub_type = vm_type_of(L, -1);
  // An item with a sub-table returns from this branch, so its flags, id and hotkey are not read
  // and stay zero. A table under a depth 2 item would need a level 3 and is refused.
  if (sub_type == VM_TTABLE) {
    if (depth >= MENU_MAX_DEPTH) return ERR_MENUCOMPLEXITY;
    return menu_parse_tree(L, vm_get_top(L), depth + 1, &node->child);
  }
  if (sub_type != VM_TNIL) return ERR_TABLEORNIL;
  vm_pop(L, 1);
  rt_get_option_uint(L, element, "flags", &node->flags);
  // TOGGLE and RADIO together are bits 1 and 8, so flags of 9 or 11 are refused while 8 or 10
  // pass.
  if ((node->flags & (MENUITEM_TOGGLE | MENUITEM_RADIO)) == (MENUITEM_TOGGLE | MENUITEM_RADIO))
    return ERR_RADIOTOGGLEMENU;
  if (int32_t rc = read_text_field(L, element, "id", &node->id)) return rc;
  return read_text_field(L, element, "hotkey", &node->hotkey);
}

// A radio item's group head: the first of its run of radio siblings.
qvDisplayMenuItem *find_in_level(qvDisplayMenuItem *first, const char *id, qvDisplayMenuItem **radio_head) {
  // A non-radio sibling ends the run, and a child level starts its own. With radio A, radio B,
  // plain C and radio D, the head of B is A and the head of D is D itself.
  qvDisplayMenuItem *head = nullptr;
  for (qvDisplayMenuItem *node = first; node != nullptr; node = node->next) {
    if ((node->flags & MENUITEM_RADIO) == 0)
      head = nullptr;
    else if (head == nullptr)
      head = node;
    if (node->id != nullptr && strcasecmp(node->id, id) == 0) {
      *radio_head = head;
      return node;
    }
    if (node->child != nullptr)
      if (qvDisplayMenuItem *found = find_in_level(node->child, id, radio_head)) return found;
  }
  return nullptr;
}

void *menu_window(const qvDisplay *display) { return display->x11.window; }

using qvGetMenuAttrsFn = intptr_t (*)(void *, void *, uint32_t *, intptr_t);
using qvSetMenuAttrsFn = intptr_t (*)(void *, void *, uint32_t, uint32_t, intptr_t);
using qvSetMenuBarFn = intptr_t (*)(void *, void *);

// Writes one entry per leaf in tree order, through a cursor shared by all levels. A failed read
// sets the shared rc, which also ends the loops of the levels above.
void collect(qvDisplay *display, qvDisplayMenuItem *first, qvMenuState *&cursor, int32_t &rc) {
  qvDisplayMenuItem *head = nullptr;
  for (qvDisplayMenuItem *node = first; node != nullptr && rc == 0; node = node->next) {
    if ((node->flags & MENUITEM_RADIO) == 0)
      head = nullptr;
    else if (head == nullptr)
      head = node;
    if (node->child != nullptr) {
      collect(display, node->child, cursor, rc);
      continue;
    }
    uint32_t flags = 0;
    rc = menu_get_item_state(display, node, &flags);
    *cursor++ = qvMenuState{node, head, flags};
  }
}

}  // namespace

// Reads elements 0, 1, 2 and so on up to the first nil and joins the nodes as siblings; an empty
// table gives 0 with *out NULL. `idx` has to be absolute, since values are pushed above it while
// the loop runs.
int32_t menu_parse_tree(qvVmState *L, int idx, int depth, qvDisplayMenuItem **out) {
  *out = nullptr;
  const int top = vm_get_top(L);
  qvTreeOwner first;
  qvDisplayMenuItem *last = nullptr;
  int32_t rc = 0;
  for (int i = 0; rc == 0; ++i) {
    vm_raw_get_index(L, idx, i);
    const int type = vm_type_of(L, -1);
    if (type == VM_TNIL) break;
    if (type != VM_TTABLE) {
      rc = ERR_TABLEORNIL;
      break;
    }
    qvTreeOwner node;
    rc = parse_element(L, depth, node);
    vm_set_top(L, top);
    // No node means parse_element failed before making one, and rc holds the error. A node whose
    // later fields failed is still linked in below, so that `first` frees it with the rest.
    if (!node) break;
    qvDisplayMenuItem *made = node.release();
    if (last == nullptr)
      first.reset(made);
    else
      last->next = made;
    last = made;
  }
  vm_set_top(L, top);
  if (rc == 0) *out = first.release();
  return rc;
}

// Recurses into children but loops over siblings, so the recursion is as deep as the menu levels,
// not the item count. `name` needs no free of its own, as it lies in the node's block.
void menu_free_tree(qvDisplayMenuItem *tree) {
  while (tree != nullptr) {
    qvDisplayMenuItem *next = tree->next;
    menu_free_tree(tree->child);
    std::free(tree->id);
    std::free(tree->hotkey);
    std::free(tree);
    tree = next;
  }
}

int32_t menu_count_items(const qvDisplayMenuItem *tree, int32_t count) {
  for (; tree != nullptr; tree = tree->next) count = menu_count_items(tree->child, count + 1);
  return count;
}

qvDisplayMenuItem *menu_find_item(qvDisplayMenuItem *tree, const char *id, qvDisplayMenuItem **radio_head) {
  *radio_head = nullptr;
  return find_in_level(tree, id, radio_head);
}

int32_t menu_get_item_state(qvDisplay *display, qvDisplayMenuItem *item, uint32_t *flags) {
  *flags = 0;
  if (gfx_adapter() == nullptr) return 0;
  if (gfx_adapter_invoke<qvGetMenuAttrsFn>(QVPW_GetMenuAttributes, menu_window(display), static_cast<void *>(item),
                                           flags, intptr_t{0}) == 0)
    return MENU_ERR_GET_ATTRS;
  return 0;
}

int32_t menu_set_item_state(qvDisplay *display, qvDisplayMenuItem *item, uint32_t set, uint32_t clear) {
  if (gfx_adapter() == nullptr) return 0;
  if (gfx_adapter_invoke<qvSetMenuAttrsFn>(QVPW_SetMenuAttributes, menu_window(display), static_cast<void *>(item), set,
                                           clear, intptr_t{0}) == 0)
    return MENU_ERR_SET_ATTRS;
  return 0;
}

int32_t menu_collect_states(qvDisplay *display) {
  // The previous array goes first, so a failure below leaves `menu_states` NULL and not stale.
  std::free(display->menu_states);
  display->menu_states = nullptr;
  const auto *menu = static_cast<const qvMenu *>(display->menu);
  if (menu == nullptr) return 0;
  const int32_t count = menu_count_items(menu->tree, 0);
  // The node count includes parents, so it is an upper bound for the leaves, and the extra zeroed
  // entry keeps a NULL item at the end. One title with three items allocates 5 entries and fills
  // 3.
  auto *states = static_cast<qvMenuState *>(std::calloc(static_cast<size_t>(count) + 1, sizeof(qvMenuState)));
  if (states == nullptr) return ERR_MEM;
  qvMenuState *cursor = states;
  int32_t rc = 0;
  collect(display, menu->tree, cursor, rc);
  if (rc != 0) {
    std::free(states);
    return rc;
  }
  display->menu_states = states;
  return 0;
}

// Takes the array off the display and frees it even when a fullscreen display, or one without a
// menu, gets nothing restored. The entries point into the menu's tree, which has to outlive them.
void menu_restore_states(qvDisplay *display) {
  auto *states = static_cast<qvMenuState *>(display->menu_states);
  display->menu_states = nullptr;
  if (states == nullptr) return;
  if (display->menu != nullptr && display->x11.fullscreen == 0) {
    for (const qvMenuState *s = states; s->item != nullptr; ++s) {
      const uint32_t flags = s->item->flags;
      // Splits the saved bits into those to set and those to clear. A toggle saved as SELECTED (2)
      // gives set 2 and clear 4. For a radio item SELECTED is set but not cleared, so an
      // unselected one sends nothing about its selection.
      uint32_t set = s->flags & MENUITEM_DISABLED, clear = ~s->flags & MENUITEM_DISABLED;
      if ((flags & MENUITEM_RADIO) != 0) {
        set |= s->flags & MENUITEM_SELECTED;
      } else if ((flags & MENUITEM_TOGGLE) != 0) {
        set |= s->flags & MENUITEM_SELECTED;
        clear |= ~s->flags & MENUITEM_SELECTED;
      }
      // A state that cannot be given back leaves the item as the new
      // window made it.
      menu_set_item_state(display, s->item, set, clear);
    }
  }
  std::free(states);
}

int32_t menu_set_bar(qvDisplay *display) {
  if (gfx_adapter() == nullptr || !gfx_adapter_has(DISP_ADAPTER_MENUS)) return 0;
  const auto *menu = static_cast<const qvMenu *>(display->menu);
  // A display without a menu still makes the call, with a NULL tree.
  void *tree = menu != nullptr ? menu->tree : nullptr;
  if (gfx_adapter_invoke<qvSetMenuBarFn>(QVPW_SetMenuBar, menu_window(display), tree) == 0) return ERR_SETMENU;
  return 0;
}

qvMenu *menu_first(void) { return menus.first(); }
qvMenu **menu_list_head(void) { return menus.head(); }

int32_t menu_find(qvObjectRef ref, qvMenu **out) { return menus.get(ref, ERR_FINDMENU, out); }

int32_t menu_create(int32_t id, bool automatic, qvDisplayMenuItem *tree, qvMenu **out) {
  // Owning the tree before the allocation means that a failed calloc frees it on return.
  qvTreeOwner owner(tree);
  auto *menu = static_cast<qvMenu *>(std::calloc(1, sizeof(qvMenu)));
  if (menu == nullptr) return ERR_MEM;
  rt_list_init(&menu->header, MENU_TYPE, id, automatic);
  menu->tree = owner.release();
  menus.append(menu);
  *out = menu;
  return 0;
}

// `report` silences a failed lookup and nothing else: an attached menu is refused either way,
// because the display's `menu` pointer would otherwise be left dangling.
int32_t disp_free_menu(qvVmState *L, qvObjectRef ref, bool report) {
  qvMenu *menu = nullptr;
  if (int32_t rc = menu_find(ref, &menu)) return report ? rc : 0;
  for (qvDisplay &d : disp_globals().list)
    if (d.menu == menu) return ERR_MENUATTACHED;
  return menus.free(L, menu);
}

void menu_free_all(qvVmState *L) { menus.free_all(L); }

const char *menu_item_id(qvDisplay *, void *item) {
  const auto *node = static_cast<const qvDisplayMenuItem *>(item);
  return node != nullptr && node->id != nullptr ? node->id : "";
}
