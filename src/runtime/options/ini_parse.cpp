// The ini file: reading it as UTF-8 text, and its NAME = value entries,
// which set the same option slots as the command line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_util.h"

namespace {

// Reads a configuration text and sorts its entries into option slots or, for names the option
// table lacks, into the extra options of the configuration. rt_read_text_file yields
// NUL-terminated UTF-8, the form the parser walks, since it finds the end by the NUL alone.
// Parsing stops at the first error, and entries before it stay applied.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A switch's value: "true", "yes", "on" or a non-zero number set it.
bool switch_value(const std::string &value) {
  const char *v = value.c_str();
  if (rt_stricmp(v, "true") == 0 || rt_stricmp(v, "yes") == 0 || rt_stricmp(v, "on") == 0) return true;
  // Text without a leading number counts as 0, so "off" and an empty value clear the switch, while
  // "2" sets it.
  return std::strtol(v, nullptr, 10) != 0;
}

}  // namespace

int32_t rt_parse_ini_text(const char *text, qvOptionValues *values, qvConfig *config) {
  const char *p = text;
  for (;;) {
    while (is_blank(*p) || *p == '\r' || *p == '\n') p++;
    if (*p == '\0') return 0;
    // Comments and section lines are recognised only where an entry could start; in `A = x # y`
    // the value is "x # y".
    if (*p == '#' || *p == '[') {
      while (*p != '\0' && *p != '\n') p++;
      continue;
    }
    if (!is_letter(*p)) return ERR_INISYNTAX;
    const char *start = p;
    while (is_name_char(*p)) p++;
    size_t name_length = static_cast<size_t>(p - start);
    if (name_length > RT_INI_NAME_MAX) return ERR_INISYNTAX;
    std::string name(start, name_length);
    while (is_blank(*p)) p++;
    if (*p != '=') return ERR_INISYNTAX;
    p++;
    while (is_blank(*p)) p++;

    std::string value;
    if (*p == '"') {
      // A quoted value keeps its outer blanks, knows no escapes and must close on the same line.
      const char *begin = ++p;
      while (*p != '\0' && *p != '"' && *p != '\n' && *p != '\r') p++;
      if (*p != '"') return ERR_INISYNTAX;
      value.assign(begin, static_cast<size_t>(p - begin));
      p++;  // what follows on the line is read as the next entry
    } else {
      const char *begin = p;
      while (*p != '\0' && *p != '\n' && *p != '\r') p++;
      const char *end = p;
      while (end > begin && is_blank(end[-1])) end--;
      value.assign(begin, static_cast<size_t>(end - begin));
    }

    const qvOptionDef *def = rt_find_option(name.c_str());
    if (def == nullptr) {
      if (rt_add_extra_option(config, name.c_str(), value.c_str()) == nullptr) return ERR_MEM;
    } else if (def->takes_value) {
      values->set[def->slot] = true;
      values->text[def->slot] = value;
    } else {
      // A later entry wins, so a false value also clears a switch set before.
      values->set[def->slot] = switch_value(value);
    }
  }
}

int32_t rt_read_text_file(const char *path, char **out_text, size_t *out_length) {
  *out_text = nullptr;
  *out_length = 0;
  uint8_t *data = nullptr;
  size_t length = 0;
  if (int32_t rc = vfs_read_whole_file(path, nullptr, nullptr, &data, &length, 0, 1)) return rc;
  char *text = reinterpret_cast<char *>(data);
  // Needs a writable byte past the data in the buffer.
  text[length] = '\0';
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    // Moves the text and its NUL: of 10 bytes, the last 7 and the terminator, 8 in all.
    std::memmove(text, text + 3, length - 2);
    length -= 3;
  } else if (!rt_utf8_validate(text, length, nullptr)) {
    // Text that is not valid UTF-8 is taken as Latin-1; its length is measured again because
    // characters from 0x80 up grow to two bytes.
    char *converted = rt_latin1_to_utf8_dup(text, length);
    os_free(text);
    if (converted == nullptr) return ERR_TEXTCONVERT;
    text = converted;
    length = std::strlen(converted);
  }
  *out_text = text;
  *out_length = length;
  return 0;
}
