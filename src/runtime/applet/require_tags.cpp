// REQUIRETAGS parsing. A group is a plugin name (blanks around it allowed,
// none inside) followed by items in square brackets; an item is KEY=value
// where the value is quoted with single quotes or runs to the next ",",
// blank or "]". "true" and "false" give 1 and 0, a complete number literal
// gives its number, anything else is handed over as a string.
#include "runtime/applet/require_tags.h"

#include <cstring>
#include <string>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "runtime/options/options_read.h"
#include "runtime/text/charset.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skip_blanks(const char **p) {
  while (is_blank(**p)) ++*p;
}

char *copy_text(const std::string &text) {
  auto *copy = static_cast<char *>(os_alloc(text.size() + 1, 0));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Appends one item; false when memory runs out.
bool append_item(qvRequireTag ***tail, const std::string &key, const std::string &value, bool quoted) {
  auto *item = static_cast<qvRequireTag *>(os_alloc(sizeof(qvRequireTag), 0));
  if (item == nullptr) return false;
  *item = qvRequireTag{};
  **tail = item;
  *tail = &item->next;
  item->key = copy_text(key);
  if (item->key == nullptr) return false;
  if (!quoted && (value == "true" || value == "false")) {
    item->number = value == "true" ? 1 : 0;
    return true;
  }
  size_t consumed = 0;
  int32_t error = 0;
  item->number = rt_parse_number_literal(value.c_str(), &consumed, &error);
  if (!quoted && error == 0 && consumed == value.size() && !value.empty()) return true;
  item->string = copy_text(value);
  return item->string != nullptr;
}

// Reads the items of one group, the "[" already consumed, up to and
// including its "]". With `keep` the items are appended to the list.
int32_t read_items(const char **cursor, bool keep, qvRequireTag ***tail) {
  const char *p = *cursor;
  skip_blanks(&p);
  if (*p == ']') {
    *cursor = p + 1;
    return 0;
  }
  for (;;) {
    skip_blanks(&p);
    if (!is_letter(*p)) return ERR_REQUIRETAGFMT;
    const char *key = p;
    while (*p != '\0' && *p != '=' && *p != ',' && *p != ']') ++p;
    if (*p != '=') return ERR_REQUIRETAGFMT;
    std::string key_text(key, static_cast<size_t>(p - key));
    ++p;
    skip_blanks(&p);
    std::string value;
    bool quoted = *p == '\'';
    if (quoted) {
      const char *end = std::strchr(p + 1, '\'');
      if (end == nullptr) return ERR_REQUIRETAGFMT;
      value.assign(p + 1, static_cast<size_t>(end - p - 1));
      p = end + 1;
    } else {
      const char *start = p;
      while (*p != '\0' && *p != ',' && *p != ']' && !is_blank(*p)) ++p;
      value.assign(start, static_cast<size_t>(p - start));
    }
    skip_blanks(&p);
    if (*p != ',' && *p != ']') return ERR_REQUIRETAGFMT;
    if (keep && !append_item(tail, key_text, value, quoted)) return ERR_MEM;
    if (*p++ == ']') break;
  }
  *cursor = p;
  return 0;
}

}  // namespace

int32_t rt_parse_require_tags(const char *text, const char *plugin_name, qvRequireTag **out) {
  *out = nullptr;
  if (text == nullptr) return 0;
  const char *p = text;
  for (;;) {
    skip_blanks(&p);
    if (*p == '\0') return 0;
    const char *name = p;
    while (*p != '\0' && *p != '[' && !is_blank(*p)) ++p;
    size_t name_length = static_cast<size_t>(p - name);
    skip_blanks(&p);
    if (name_length == 0 || *p != '[') return ERR_REQUIRETAGFMT;
    ++p;
    bool match = std::strlen(plugin_name) >= name_length && rt_strnicmp(name, plugin_name, name_length) == 0;
    qvRequireTag **tail = out;
    if (int32_t rc = read_items(&p, match, &tail)) {
      rt_free_require_tags(*out);
      *out = nullptr;
      return rc;
    }
    if (match) return 0;
  }
}
