// What the runtime keeps in the registry by name: plain values, the label
// tables, the constant tables, and the registration of command tables.
// Script names are case-insensitive and stored lower-cased.
#include <cstring>
#include <set>
#include <string>

#include "vm/vm_api_index.h"
#include "vm/vm_convert.h"
#include "vm/vm_name_keys.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

namespace {

// A script name as a key: at most VM_NAME_SIZE - 1 bytes, lower-cased in
// the active text mode.
struct qvLowerName {
  // Always NUL-terminated; the bytes after the terminator are left unset, so compare it as a C
  // string and not as a whole array.
  char text[VM_NAME_SIZE];

  explicit qvLowerName(const char* name) {
    // A null name becomes the empty key. A longer name is cut to VM_NAME_SIZE - 1 bytes, so two
    // names that differ only past that point share one key.
    const size_t len = name != nullptr ? strnlen(name, VM_NAME_SIZE - 1) : 0;
    std::memcpy(text, name != nullptr ? name : "", len);
    text[len] = '\0';
    vm_services.strlower(text);
  }
};

// The key strings of a table's names, in table order: lowered and interned
// as they come, or, with compile-time keys, interned from one arena.
struct qvNameKeyMaker {
  qvVmState* L;
  // NULL selects the slow path in push, which lowers and interns each name as it comes.
  const qvNameKeys* keys;
  qvVmStringArena arena{nullptr, nullptr};

  qvNameKeyMaker(qvVmState* state, const qvNameKeys* k) : L(state), keys(k) {
    // at holds count + 1 offsets, the last being the length of the whole key text, which sizes the
    // arena. When the arena can't be opened the keys are dropped and each name is lowered instead.
    if (keys != nullptr && !vm_string_arena_open(L, &arena, keys->count, keys->at[keys->count])) keys = nullptr;
  }

  // Pushes the key of entry i, named `name`.
  void push(uint32_t i, const char* name) {
    // The entry's index picks its key, so the keys must be in the order of the table they belong
    // to. Entries past the last key are lowered from their name.
    if (keys == nullptr || i >= keys->count) {
      vm_push_string(L, qvLowerName(name).text);
      return;
    }
    const uint32_t at = keys->at[i];
    // Each key is stored with its terminator, which the - 1 leaves out: offsets 0 and 6 give a key
    // of 5 bytes.
    qvVmString* s = vm_new_string_in(L, &arena, keys->text + at, keys->at[i + 1] - at - 1, keys->hash[i]);
    if (s != nullptr && vm_api_room(L)) vm_val_set_object(L->top++, s);
  }
};

// The loops over this list stop at the null entry, so it must stay last. The names are lowered on
// each comparison or removal.
const char* const platform_names[] = {
    "QV_AMIGA", "QV_MACOS",    "QV_LINUX",   "QV_WINDOWS", "QV_ANDROID", "QV_IOS",      "QV_LITTLE_ENDIAN",
    "QV_64BIT", "QV_AMIGAOS4", "QV_MORPHOS", "QV_AROS",    "QV_WARPOS",  "QV_AMIGAOS3", nullptr,
};

// registry[name] (raw), or the nil object.
const qvValue* registry_field(qvVmState* L, const char* name) {
  // A failed key allocation reads as an absent field, so callers can look at the tag without a
  // null check.
  qvVmString* key = vm_new_cstring(L, name);
  if (key == nullptr) return &vm_nil_object;
  return vm_table_get_str(vm_val_table(&L->g->registry), key);
}

// The table registry[name], or NULL.
qvVmTable* registry_subtable(qvVmState* L, const char* name) {
  // Unlike push_registry_table this creates nothing and leaves the stack alone; a field of another
  // type counts as no table.
  const qvValue* t = registry_field(L, name);
  return t->tag == VM_TTABLE ? vm_val_table(t) : nullptr;
}

// Pushes registry[name], created as an empty table when it is none.
void push_registry_table(qvVmState* L, const char* name) {
  vm_push_string(L, name);
  vm_raw_get(L, VM_REGISTRY_INDEX);
  if (vm_type_of(L, -1) == VM_TTABLE) return;
  vm_pop(L, 1);
  vm_new_table(L);
  vm_push_string(L, name);
  // The raw set takes the name and this copy, so the new table itself stays on top, as it does
  // when it was already there.
  vm_push_copy(L, -2);
  vm_raw_set(L, VM_REGISTRY_INDEX);
}

// registry[name] = the value on top (popped), with metamethods.
void set_registry_value(qvVmState* L, const char* name) {
  vm_push_string(L, name);
  // The set expects the key below the value, so the name just pushed is moved under it.
  vm_insert(L, -2);
  vm_set_table(L, VM_REGISTRY_INDEX);
}

// Removes t[key] (raw) when present.
void remove_entry(qvVmState* L, qvVmTable* t, const char* key) {
  qvVmString* k = vm_new_cstring(L, key);
  if (k == nullptr) return;
  const qvValue* v = vm_table_get_str(t, k);
  // The entry is set to nil in place through the looked-up pointer. The test keeps the write off a
  // miss, which has no entry to clear.
  if (!vm_val_is_nil(v)) vm_val_set_nil(const_cast<qvValue*>(v));
}

// The built-in constant `lowered` (see vm_register_constants): the last of
// its name in the last table that has it, as entering them in order into
// one table would have left it.
bool find_built_constant(qvVmState* L, const char* lowered, const char** str, double* num) {
  const qvVmGlobal* g = L->g;
  if (g->built_constant_count == 0) return false;
  const size_t len = std::strlen(lowered);
  const uint32_t hash = vm_string_hash(lowered, len);
  // Both loops run backwards so that the first match is the latest definition: with two tables,
  // table 1 is searched before table 0.
  for (int32_t t = g->built_constant_count; t-- > 0;) {
    const qvNameKeys* keys = g->built_constants[t].keys;
    for (uint32_t i = keys->count; i-- > 0;) {
      // The cheap tests come first; the stored length counts the terminator, hence len + 1.
      if (keys->hash[i] != hash || keys->at[i + 1] - keys->at[i] != len + 1 ||
          std::memcmp(keys->text + keys->at[i], lowered, len) != 0)
        continue;
      // The answer depends on the name alone, so no earlier table could give another one and the
      // search ends here.
      if (g->platform_constants_removed && vm_is_platform_constant(lowered)) return false;
      const qvConstantValues* values = g->built_constants[t].values;
      // As a lookup in a table reports it: a string leaves *num alone.
      const uint32_t at = values->str_at[i];
      if (at != VM_NO_STRING) {
        if (str != nullptr) *str = values->strings + at;
      } else {
        if (num != nullptr) *num = values->num[i];
        if (str != nullptr) *str = nullptr;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- Registry values ------------------------------------------------------------

void vm_registry_set_pointer(qvVmState* L, const char* name, void* p) {
  vm_push_pointer(L, p);
  set_registry_value(L, name);
}

void vm_registry_set_string(qvVmState* L, const char* name, const char* text) {
  vm_push_string(L, text);
  set_registry_value(L, name);
}

void vm_registry_set_number(qvVmState* L, const char* name, double n) {
  vm_push_number(L, n);
  set_registry_value(L, name);
}

// A full userdata gives the address of its block, a light one the pointer it holds. A stored null
// pointer can't be told from a missing field.
void* vm_registry_get_pointer(qvVmState* L, const char* name) {
  const qvValue* v = registry_field(L, name);
  if (v->tag == VM_TUSERDATA) return vm_userdata_block(vm_val_userdata(v));
  if (v->tag == VM_TLIGHTUSERDATA) return v->v.p;
  return nullptr;
}

const char* vm_registry_get_string(qvVmState* L, const char* name) {
  const qvValue* v = registry_field(L, name);
  if (v->tag == VM_TSTRING) return vm_string_bytes(vm_val_string(v));
  if (vm_val_is_number(v)) {
    // The registry keeps its number; the text lives here until the next
    // number is read this way.
    static char text[VM_NUMBER_TEXT_SIZE];
    vm_number_to_text(vm_val_number(v), text);
    return text;
  }
  return nullptr;
}

// A missing or unconvertible value reads as 0. The result may lie in scratch, so it is read before
// returning.
double vm_registry_get_number(qvVmState* L, const char* name) {
  const qvValue* v = registry_field(L, name);
  qvValue scratch;
  const qvValue* n = vm_value_to_number(v, &scratch);
  return n != nullptr ? vm_val_number(n) : 0;
}

// Returns 1 for a value that isn't nil. A number clears *str, so a caller tells the two kinds
// apart by *str; a value of another type is reported as found with neither output written.
int vm_registry_lookup_named(qvVmState* L, const char* text, const char* table, const char** str, double* num) {
  qvVmTable* t = registry_subtable(L, table);
  if (t == nullptr) return 0;
  const qvLowerName key(text);
  qvVmString* k = vm_new_cstring(L, key.text);
  if (k == nullptr) return 0;
  const qvValue* v = vm_table_get_str(t, k);
  if (vm_val_is_nil(v)) return 0;
  if (vm_val_is_number(v)) {
    if (num != nullptr) *num = vm_val_number(v);
    if (str != nullptr) *str = nullptr;
  } else if (v->tag == VM_TSTRING) {
    if (str != nullptr) *str = vm_string_bytes(vm_val_string(v));
  }
  return 1;
}

// ---- Labels -----------------------------------------------------------------------

int32_t vm_find_label(qvVmState* L, const char* name) {
  // -1 stands for no label table, an unknown name and an entry that is not a number alike.
  qvVmTable* t = registry_subtable(L, "labels");
  if (t == nullptr) return -1;
  const qvLowerName key(name);
  qvVmString* k = vm_new_cstring(L, key.text);
  if (k == nullptr) return -1;
  const qvValue* v = vm_table_get_str(t, k);
  return vm_val_is_number(v) ? vm_double_to_int32(vm_val_number(v)) : -1;
}

// A label defined again under the same lowered name replaces the earlier pc.
void vm_define_label(qvVmState* L, const char* name, int32_t pc) {
  const qvLowerName key(name);
  push_registry_table(L, "labels");
  vm_push_string(L, key.text);
  vm_push_number(L, pc);
  vm_raw_set(L, -3);
  vm_pop(L, 1);
}

// References are kept as a list, so a name may occur many times. The table holds its own length
// under "n" and its records at indices from 0: the first reference goes to 0 and sets n to 1, the
// second goes to 1 and sets n to 2.
void vm_add_label_ref(qvVmState* L, const char* name, int32_t pc) {
  const qvLowerName key(name);
  vm_push_string(L, "labelrefs");
  vm_raw_get(L, VM_REGISTRY_INDEX);
  if (vm_type_of(L, -1) != VM_TTABLE) {
    vm_pop(L, 1);
    vm_new_table(L);
    vm_push_string(L, "n");
    vm_push_number(L, 0);
    vm_raw_set(L, -3);
    vm_push_string(L, "labelrefs");
    vm_push_copy(L, -2);
    vm_raw_set(L, VM_REGISTRY_INDEX);
  }
  vm_push_string(L, "n");
  vm_raw_get(L, -2);
  const int32_t n = vm_double_to_int32(vm_to_number(L, -1));
  vm_pop(L, 1);
  vm_new_table(L);
  vm_push_string(L, "name");
  vm_push_string(L, key.text);
  vm_raw_set(L, -3);
  vm_push_string(L, "pc");
  vm_push_number(L, pc);
  vm_raw_set(L, -3);
  // Takes the finished record off the stack, which leaves the list on top for the update of "n".
  vm_raw_set_index(L, -2, n);
  vm_push_string(L, "n");
  // The sum is made in double, so it can't overflow int32_t.
  vm_push_number(L, static_cast<double>(n) + 1);
  vm_raw_set(L, -3);
  vm_pop(L, 1);
}

// ---- Constants -------------------------------------------------------------------

void vm_register_constants(qvVmState* L, const qvConstantEntry* table, int user, const qvNameKeys* keys) {
  push_registry_table(L, user ? "userconstants" : "constants");
  qvNameKeyMaker maker(L, keys);
  // The table ends at a null name. An entry with a string is stored as that string and its num is
  // ignored; a repeated name overwrites the earlier value.
  for (uint32_t i = 0; table[i].name != nullptr; i++) {
    const qvConstantEntry* e = &table[i];
    maker.push(i, e->name);
    if (e->str != nullptr)
      vm_push_string(L, e->str);
    else
      vm_push_number(L, e->num);
    vm_raw_set(L, -3);
  }
  vm_pop(L, 1);
}

void vm_register_constants(qvVmState* L, const qvNameKeys* keys, const qvConstantValues* values, int user) {
  qvVmGlobal* g = L->g;
  // Built-in tables with matching keys are only noted here, with no entries made;
  // find_built_constant searches them later. Just the two pointers are kept, so the data must
  // outlive the state. User constants, missing or mismatched keys and a full list take the slower
  // way below.
  if (!user && keys != nullptr && keys->count == values->count && g->built_constant_count < VM_BUILT_CONSTANT_TABLES) {
    g->built_constants[g->built_constant_count++] = {keys, values};
    return;
  }
  push_registry_table(L, user ? "userconstants" : "constants");
  qvNameKeyMaker maker(L, keys);
  for (uint32_t i = 0; i < values->count; i++) {
    maker.push(i, values->names + values->name_at[i]);
    const uint32_t at = values->str_at[i];
    if (at != VM_NO_STRING)
      vm_push_string(L, values->strings + at);
    else
      vm_push_number(L, values->num[i]);
    vm_raw_set(L, -3);
  }
  vm_pop(L, 1);
}

// The order sets precedence: the "constants" table hides the noted built-in tables, and both hide
// a user constant of the same name.
int vm_find_constant(qvVmState* L, const char* name, const char** str, double* num) {
  if (vm_registry_lookup_named(L, name, "constants", str, num)) return 1;
  const qvLowerName key(name);
  if (find_built_constant(L, key.text, str, num)) return 1;
  return vm_registry_lookup_named(L, name, "userconstants", str, num);
}

void vm_for_each_constant(qvVmState* L, void (*each)(void* data, const char* name, const char* str, double num),
                          void* data) {
  // Names already reported, so that each is passed on once, with the value vm_find_constant would
  // prefer. User constants are not visited.
  std::set<std::string> seen;
  vm_push_string(L, "constants");
  vm_raw_get(L, VM_REGISTRY_INDEX);
  if (vm_type_of(L, -1) == VM_TTABLE) {
    vm_push_nil(L);
    while (vm_next(L, -2)) {
      const char* text = vm_type_of(L, -2) == VM_TSTRING ? vm_to_string(L, -2) : nullptr;
      if (text != nullptr && seen.insert(text).second) {
        if (vm_type_of(L, -1) == VM_TSTRING)
          each(data, text, vm_to_string(L, -1), 0);
        else if (vm_type_of(L, -1) == VM_TNUMBER)
          each(data, text, nullptr, vm_to_number(L, -1));
      }
      // Drops the value but keeps the key, which vm_next needs to find the following entry.
      vm_pop(L, 1);
    }
  }
  vm_pop(L, 1);
  const qvVmGlobal* g = L->g;
  // Backwards, as in find_built_constant, so the last definition of a repeated name is the one
  // reported.
  for (int32_t t = g->built_constant_count; t-- > 0;) {
    const qvVmBuiltConstants& built = g->built_constants[t];
    for (uint32_t i = built.keys->count; i-- > 0;) {
      const char* text = built.keys->text + built.keys->at[i];
      if (g->platform_constants_removed && vm_is_platform_constant(text)) continue;
      if (!seen.insert(text).second) continue;
      const uint32_t at = built.values->str_at[i];
      // A non-null str marks a string. The num passed beside it is then whatever the values hold
      // at i, where the loop above passes 0.
      each(data, text, at != VM_NO_STRING ? built.values->strings + at : nullptr, built.values->num[i]);
    }
  }
}

// Drops the whole table; the next registration of user constants creates a new one.
void vm_clear_user_constants(qvVmState* L) {
  vm_push_string(L, "userconstants");
  vm_push_nil(L);
  vm_set_table(L, VM_REGISTRY_INDEX);
}

void vm_remove_platform_constants(qvVmState* L) {
  // The noted built-in tables are never edited, so this flag hides the names there, while the loop
  // below deletes them from the registry tables.
  L->g->platform_constants_removed = 1;
  for (const char* table : {"constants", "userconstants"}) {
    qvVmTable* t = registry_subtable(L, table);
    if (t == nullptr) continue;
    for (int i = 0; platform_names[i] != nullptr; i++) remove_entry(L, t, qvLowerName(platform_names[i]).text);
  }
}

int vm_is_platform_constant(const char* name) {
  // Both sides are lowered, so the case of the name given does not matter.
  const qvLowerName wanted(name);
  for (int i = 0; platform_names[i] != nullptr; i++) {
    if (std::strcmp(qvLowerName(platform_names[i]).text, wanted.text) == 0) return 1;
  }
  return 0;
}

// ---- Command libraries -----------------------------------------------------------

int vm_register_library(qvVmState* L, const char* libname, const qvCommandEntry* table, int nup,
                        const qvNameKeys* keys) {
  bool any = false;
  // A table without a single function is refused before the stack is touched.
  for (const qvCommandEntry* e = table; e->name != nullptr; e++) any = any || e->func != nullptr;
  if (!any) return 0;
  // With no library name the caller must have put the target table beneath the nup upvalues, hence
  // one more value.
  if (nup < 0 || !vm_api_has_values(L, nup + (libname == nullptr ? 1 : 0))) return 0;
  if (libname != nullptr) {
    vm_push_string(L, libname);
    vm_get_table(L, VM_GLOBALS_INDEX);
    // An existing global is reused, so a library can be extended; one that is not a table is
    // rejected by the type check below.
    if (vm_type_of(L, -1) == VM_TNIL) {
      vm_pop(L, 1);
      vm_new_table(L);
      vm_push_string(L, libname);
      vm_push_copy(L, -2);
      vm_set_table(L, VM_GLOBALS_INDEX);
    }
    // Brings the table under the upvalues, the layout an unnamed call already has: with nup = 2,
    // [u1, u2, t] becomes [t, u1, u2].
    vm_insert(L, -(nup + 1));
  }
  if (vm_type_of(L, -(nup + 1)) != VM_TTABLE) {
    vm_api_fail(L);
    return 0;
  }
  qvNameKeyMaker maker(L, keys);
  for (uint32_t i = 0; table[i].name != nullptr; i++) {
    const qvCommandEntry* e = &table[i];
    // The index still advances past a skipped entry, which keeps the later names matched to their
    // keys.
    if (e->func == nullptr) continue;
    maker.push(i, e->name);
    // The same index copies each upvalue in turn because every push shifts the stack by one. With
    // nup = 2 and [t, u1, u2, key], -3 is u1, and after that push it is u2.
    for (int i = 0; i < nup; i++) vm_push_copy(L, -(nup + 1));
    vm_push_c_closure(L, e->func, nup);
    // The closure has taken the copies, so above the table lie nup upvalues, the key and the
    // closure: with nup = 2 the table is at -5.
    vm_set_table(L, -(nup + 3));
  }
  // Removes the original upvalues and leaves the library table on top for the caller.
  vm_pop(L, nup);
  return 1;
}
