// Tool types between their text form and script tables.
#include "libs/icon/icon_tooltypes.h"

#include <cstring>
#include <vector>

#include "icons/icon.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

// Copies the terminator along with the text; nullptr means the allocation failed. The copy comes
// from os_alloc, not from new.
char *dup_text(const std::string &s) {
  auto *copy = static_cast<char *>(os_alloc(s.size() + 1, 0));
  if (copy != nullptr) std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// The collected texts as a NULL-terminated array of copies.
int32_t to_array(const std::vector<std::string> &texts, char ***out) {
  // The closing NULL is not written anywhere below, so the block has to come zeroed from os_alloc.
  // The same zeros let icon_free_tooltypes stop at the right place when a copy fails halfway.
  auto **array = static_cast<char **>(os_alloc((texts.size() + 1) * sizeof(char *), 1));
  if (array == nullptr) return ERR_MEM;
  for (size_t i = 0; i < texts.size(); ++i) {
    array[i] = dup_text(texts[i]);
    if (array[i] == nullptr) {
      icon_free_tooltypes(array);
      return ERR_MEM;
    }
  }
  *out = array;
  return 0;
}

// Turns an index counted from the top into a fixed one: with 5 values on the stack, -1 becomes 5.
// Without this it would point at another value after the next push.
int absolute(qvVmState *L, int idx) { return idx < 0 ? vm_get_top(L) + idx + 1 : idx; }

// The string under a key of the table on top, or nullptr; *is_string
// tells whether the value is a string.
const char *field_string(qvVmState *L, int table, const char *key, bool *present) {
  // `table` must be an absolute index, as the key is pushed before the lookup. A value that is no
  // string, a number included, gives nullptr with *present true.
  vm_push_string(L, key);
  vm_get_table(L, table);
  *present = vm_type_of(L, -1) != VM_TNIL;
  const char *s = vm_type_of(L, -1) == VM_TSTRING ? vm_to_string(L, -1) : nullptr;
  vm_pop(L, 1);
  return s;
}

std::string cut(const char *from, size_t n) { return std::string(from, n > ICON_NAME_MAX ? ICON_NAME_MAX : n); }

}  // namespace

// "KEY" and "5" give "KEY=5", or "(KEY=5)" when disabled; an empty value drops the "=". The cut
// comes last and can take the closing parenthesis, but icon_tooltype_parse tells a disabled text
// by the opening one.
std::string icon_tooltype_text(const char *key, const char *value, bool enabled) {
  std::string s = enabled ? "" : "(";
  s += key;
  if (value != nullptr && value[0] != '\0') {
    s += '=';
    s += value;
  }
  if (!enabled) s += ')';
  if (s.size() > ICON_TOOLTYPE_TEXT_SIZE - 1) s.resize(ICON_TOOLTYPE_TEXT_SIZE - 1);
  return s;
}

// "(TOOL PRI = 5 )" gives key "TOOLPRI", value "5" and enabled false: spaces are dropped anywhere
// in a key before "=", but just around an unquoted value. Without "=", the key ends at the first
// space or ")". Both fields are cleared first, so `out` can be reused between calls.
bool icon_tooltype_parse(const char *text, qvToolType *out) {
  const char *p = text;
  while (*p == ' ') ++p;
  out->enabled = true;
  if (*p == '(') {
    out->enabled = false;
    ++p;
  }
  out->key.clear();
  out->value.clear();
  const char *equals = std::strchr(p, '=');
  if (equals != nullptr) {
    std::string key;
    for (const char *k = p; k < equals; ++k)
      if (*k != ' ') key += *k;
    out->key = cut(key.data(), key.size());
    const char *v = equals + 1;
    while (*v == ' ') ++v;
    // Inside quotes, spaces and ")" are kept, and a missing closing quote takes the rest of the
    // text. An unquoted value ends at the first ")", even in an enabled text.
    if (*v == '"') {
      const char *end = std::strchr(v + 1, '"');
      out->value = cut(v + 1, end != nullptr ? static_cast<size_t>(end - v - 1) : std::strlen(v + 1));
    } else {
      size_t n = std::strcspn(v, ")");
      while (n > 0 && v[n - 1] == ' ') --n;
      out->value = cut(v, n);
    }
  } else {
    out->key = cut(p, std::strcspn(p, " )"));
  }
  if (out->key.empty()) return false;
  const char c = out->key[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

namespace {

// Collects one text per element of the table at `idx`, from index 0 up to
// the first nil (at most 254): `text` reads the element on top of the
// stack into a text or returns an error code. The stack is left as it was.
template <class Fn>
int32_t collect(qvVmState *L, int idx, char ***out, Fn text) {
  // Has to happen before the first push below, which would shift a relative index.
  idx = absolute(L, idx);
  *out = nullptr;
  std::vector<std::string> texts;
  for (int i = 0;; ++i) {
    vm_raw_get_index(L, idx, i);
    if (vm_type_of(L, -1) == VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    std::string t;
    // The limit is tested after the nil check, so a table with exactly ICON_TOOLTYPES_MAX elements
    // passes and one more fails. `text` may push values but must balance them, since the pop below
    // removes one.
    const int32_t rc = i >= ICON_TOOLTYPES_MAX ? ERR_INTERNAL : text(vm_get_top(L), &t);
    vm_pop(L, 1);
    if (rc != 0) return rc;
    texts.push_back(std::move(t));
  }
  return to_array(texts, out);
}

}  // namespace

int32_t icon_tooltypes_from_table(qvVmState *L, int idx, char ***out) {
  return collect(L, idx, out, [L](int element, std::string *text) -> int32_t {
    if (vm_type_of(L, element) != VM_TTABLE) {
      rt_set_error_name("tooltypes");
      return ERR_TABEXPECTED2;
    }
    bool present = false;
    const char *key = field_string(L, element, "key", &present);
    if (key == nullptr) {
      rt_set_error_name("key");
      return ERR_MISSINGFIELD;
    }
    const char *value = field_string(L, element, "value", &present);
    vm_push_string(L, "enabled");
    vm_get_table(L, element);
    // A missing "enabled" field counts as true, so a table with just a key makes an active tool
    // type.
    const bool enabled = vm_type_of(L, -1) == VM_TNIL || vm_to_boolean(L, -1) != 0;
    vm_pop(L, 1);
    *text = icon_tooltype_text(key, value, enabled);
    return 0;
  });
}

int32_t icon_tooltypes_from_raw_table(qvVmState *L, int idx, char ***out) {
  return collect(L, idx, out, [L](int element, std::string *text) -> int32_t {
    if (vm_type_of(L, element) != VM_TSTRING) return ERR_STRINGEXPECTED;
    // Takes the length from the VM rather than searching for a terminator, and applies neither
    // parsing nor a cut.
    text->assign(vm_to_string(L, element), vm_string_length(L, element));
    return 0;
  });
}

void icon_push_tooltypes(qvVmState *L, char *const *tooltypes) {
  vm_new_table(L);
  int n = 0;
  qvToolType t;
  // A null array gives an empty table. Skipped texts do not advance `n`, so the indices stay
  // without gaps and a script's loop up to the first nil sees all reported entries.
  for (char *const *s = tooltypes; s != nullptr && *s != nullptr; ++s) {
    if (!icon_tooltype_parse(*s, &t)) continue;
    vm_new_table(L);
    rt_set_field_string(L, "key", t.key.c_str());
    rt_set_field_string(L, "value", t.value.c_str());
    rt_set_field_boolean(L, "enabled", t.enabled ? 1 : 0);
    vm_raw_set_index(L, -2, n++);
  }
}

void icon_push_raw_tooltypes(qvVmState *L, char *const *tooltypes) {
  vm_new_table(L);
  int n = 0;
  for (char *const *s = tooltypes; s != nullptr && *s != nullptr; ++s) {
    vm_push_string(L, *s);
    vm_raw_set_index(L, -2, n++);
  }
}
