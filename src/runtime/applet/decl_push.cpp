// Declaration payloads turned into the tables that the preload hands to the
// commands it calls.
#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "vm/vm.h"

namespace {

// An array table, an item table and a key/value pair per level.
constexpr int kSlotsPerLevel = 4;

void set_string(qvVmState *L, const char *key, const char *text) {
  vm_push_string(L, key);
  vm_push_string(L, text);
  vm_set_table(L, -3);
}

void push_menu_level(qvVmState *L, const qvMenuItem *first, int depth) {
  // The reader caps the nesting; a tree built by other means must not run
  // the frame out of slots.
  if (depth >= RT_DECL_MAX_DEPTH || !vm_check_stack(L, kSlotsPerLevel)) vm_throw(L, ERR_MENUCOMPLEXITY);
  vm_new_table(L);
  int index = 0;
  for (const qvMenuItem *item = first; item != nullptr; item = item->next) {
    vm_new_table(L);
    vm_push_string(L, item->name != nullptr ? item->name : "");
    vm_raw_set_index(L, -2, 0);
    vm_push_string(L, "flags");
    vm_push_number(L, item->flags);
    vm_set_table(L, -3);
    if (item->id != nullptr) set_string(L, "id", item->id);
    if (item->hotkey != nullptr) set_string(L, "hotkey", item->hotkey);
    if (item->children != nullptr) {
      push_menu_level(L, item->children, depth + 1);
      vm_raw_set_index(L, -2, 1);
    }
    vm_raw_set_index(L, -2, index++);
  }
}

}  // namespace

void rt_push_menu_tree(qvVmState *state, const qvMenuItem *first) { push_menu_level(state, first, 0); }
