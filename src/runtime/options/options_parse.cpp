// The command line: the arguments joined into one text and read left to
// right into the option slots.
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"

namespace {

// A plain ASCII test; any other character, "-" included, ends an option name.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string rt_join_command_line(int argc, const char *const *argv) {
  std::string text;
  for (int i = 1; i < argc; i++) {
    if (i > 1) text += ' ';
    // Left unquoted so that the parser sees the dash and reads an option. An empty argument takes
    // the other branch and becomes a pair of quotes, which parses as an empty word.
    if (argv[i][0] == '-') {
      text += argv[i];
    } else {
      text += '"';
      text += argv[i];
      text += '"';
    }
    if (text.size() >= RT_COMMAND_LINE_SIZE - 1) break;
  }
  // The cut may drop a closing quote, in which case rt_parse_command_line returns ERR_ARGS.
  if (text.size() > RT_COMMAND_LINE_SIZE - 1) text.resize(RT_COMMAND_LINE_SIZE - 1);
  return text;
}

int32_t rt_parse_command_line(const char *text, qvOptionValues *values, qvConfig *config) {
  const char *p = text;
  const qvOptionDef *waiting = nullptr;      // an option waiting for its value
  qvExtraOption *pending_unknown = nullptr;  // an unknown option that may take the next word
  bool applet_named = values->set[RT_OPT_APPLET];
  for (;;) {
    while (*p == ' ') p++;
    if (*p == '\0') break;
    if (*p == '-') {
      // The option before still lacks its value. A value starting with "-" is therefore refused
      // unless it is quoted in the text, even after "=".
      if (waiting != nullptr) return ERR_ARGS;
      p++;
      const char *start = p;
      while (is_name_char(*p)) p++;
      std::string name(start, static_cast<size_t>(p - start));
      // For "-name=value" this steps over "=", and the value is read as the next word. The
      // terminator is not skipped, or the loop would run past the end of the text.
      if (*p != '\0') p++;  // the character that ended the name: "=" works like a blank
      pending_unknown = nullptr;
      const qvOptionDef *def = rt_find_option(name.c_str());
      if (def == nullptr) {
        pending_unknown = rt_add_extra_option(config, name.c_str(), nullptr);
        if (pending_unknown == nullptr) return ERR_MEM;
      } else if (def->takes_value) {
        waiting = def;
      } else {
        values->set[def->slot] = true;
      }
      continue;
    }

    std::string word;
    if (*p == '"') {
      const char *start = ++p;
      while (*p != '\0' && *p != '"') p++;
      if (*p != '"') return ERR_ARGS;
      word.assign(start, static_cast<size_t>(p - start));
      p++;
    } else {
      const char *start = p;
      while (*p != '\0' && *p != ' ') p++;
      word.assign(start, static_cast<size_t>(p - start));
    }
    // A word goes to the first taker in this order: an option waiting for its value, the unknown
    // option just before it, the applet name. A word straight after an unknown option is thus
    // never the applet name.
    if (waiting != nullptr) {
      values->set[waiting->slot] = true;
      values->text[waiting->slot] = word;
      waiting = nullptr;
    } else if (pending_unknown != nullptr) {
      pending_unknown->value = rt_dup_bytes(word.data(), word.size());
      if (pending_unknown->value == nullptr) return ERR_MEM;
      pending_unknown = nullptr;
    } else if (!applet_named) {
      values->set[RT_OPT_APPLET] = true;
      values->text[RT_OPT_APPLET] = word;
      applet_named = true;
    } else {
      return ERR_ARGS;
    }
  }
  // The text ended while an option was still waiting for its value.
  return waiting != nullptr ? ERR_ARGS : 0;
}
