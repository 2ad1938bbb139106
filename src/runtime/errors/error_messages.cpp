// Error codes and their messages. The tables are generated from
// tools/error_messages.txt by tools/gen_error_tables.py.
#include "runtime/errors/error_messages.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os_file.h"
#include "runtime/generated/error_tables.inc"
#include "vm/vm_name_keys.h"

static_assert(std::size(rt_message_texts) == RT_MESSAGE_COUNT);
static_assert(std::size(rt_code_message_ids) == RT_LAST_BUILTIN_CODE - RT_FIRST_BUILTIN_CODE + 1);

namespace {

// Run-wide error state: the message arguments, the registered user codes and
// the replacement texts (filled by the message catalog).
struct qvErrorState {
  qvErrorArgs args{};
  std::vector<std::string> user_texts;
  std::vector<std::optional<std::string>> overrides;  // empty until the first one
};

qvErrorState rt_error_state;

// Codes whose "%s" takes only the file part of the name text.
constexpr int32_t rt_file_part_codes[] = {
    ERR_LOADPICTURE,  ERR_READFILE,   ERR_OPENSOUND, ERR_NOALPHA,        ERR_OPENANIM2, ERR_OPENSOUND2,
    ERR_LOADPICTURE2, ERR_IMAGEERROR, ERR_LOADVIDEO, ERR_NOTRANSPARENCY, ERR_LOADICON,  ERR_NOPALETTE,
};

// The built-in texts in one block, each at its offset (kNoText: none). The
// table of addresses they are typed in is read only while the program is
// built: it would be relocated, and so written, at every start.
constexpr uint32_t kNoText = UINT32_MAX;

constexpr size_t message_bytes() {
  size_t bytes = 0;
  for (const char *text : rt_message_texts)
    if (text != nullptr) bytes += std::char_traits<char>::length(text) + 1;
  return bytes;
}

struct qvMessageBlock {
  char text[message_bytes()];
  uint32_t at[RT_MESSAGE_COUNT];
};

constexpr qvMessageBlock kMessages = [] {
  qvMessageBlock block{};
  uint32_t pos = 0;
  for (size_t id = 0; id < RT_MESSAGE_COUNT; id++) {
    const char *text = rt_message_texts[id];
    block.at[id] = text == nullptr ? kNoText : pos;
    if (text == nullptr) continue;
    while (*text != '\0') block.text[pos++] = *text++;
    block.text[pos++] = '\0';
  }
  return block;
}();

// The built-in text of a message id in range, or NULL.
const char *builtin_text(int id) { return kMessages.at[id] == kNoText ? nullptr : kMessages.text + kMessages.at[id]; }

const char *message_or_null(int id);
const char *error_file_part(const char *name);
bool chunk_file_name(const char *chunk, std::string &out);
size_t copy_bounded(char *buffer, size_t size, const char *text);

}  // namespace

// ------------------------------------------------------------------ lookup

const char *rt_get_message(int id) {
  const char *text = message_or_null(id);
  return text ? text : "";
}

const char *rt_builtin_message(int id) {
  if (id < 0 || id >= RT_MESSAGE_COUNT) return nullptr;
  return builtin_text(id);
}

int rt_code_message_id(int32_t code) {
  if (code < RT_FIRST_BUILTIN_CODE || code > RT_LAST_BUILTIN_CODE) return -1;
  return rt_code_message_ids[code - RT_FIRST_BUILTIN_CODE];
}

namespace {

constexpr auto error_constant_entries = [] {
  std::array<qvConstantEntry, std::size(rt_error_constant_table) + 1> entries{};
  for (size_t i = 0; i < std::size(rt_error_constant_table); i++)
    entries[i] = {rt_error_constant_table[i].name, nullptr, static_cast<double>(rt_error_constant_table[i].code)};
  entries.back() = {nullptr, nullptr, 0};
  return entries;
}();

}  // namespace

// The tables above are read only while the program is built: a table of
// addresses kept for the run would be relocated at every start.
const qvConstantValues *rt_error_constant_values(const qvNameKeys **keys) {
  if (keys != nullptr) *keys = VM_NAME_KEYS(rt_error_constant_table);
  return VM_CONSTANT_VALUES(error_constant_entries);
}

std::span<const qvErrorConstant> rt_error_constants() {
  static const std::vector<qvErrorConstant> table = [] {
    const qvConstantValues *values = rt_error_constant_values(nullptr);
    std::vector<qvErrorConstant> made;
    made.reserve(values->count);
    for (uint32_t i = 0; i < values->count; i++)
      made.push_back({values->names + values->name_at[i], static_cast<int32_t>(values->num[i])});
    return made;
  }();
  return table;
}

// -------------------------------------------------------------- formatting

size_t rt_format_error(int32_t code, char *buffer, size_t size) {
  qvErrorState &st = rt_error_state;
  // The free texts are whatever the failing code (or the script) wrote; they
  // are shown as they are and never read as a format.
  if (code == ERR_OPENFONT || code == ERR_ERRORCALLED) return copy_bounded(buffer, size, st.args.name);

  // Compared unsigned: negative codes fall among the user codes.
  uint32_t number = static_cast<uint32_t>(code);
  const char *text = nullptr;
  if (number == 0) {
    text = message_or_null(RT_MSG_NO_ERROR);
  } else if (number >= RT_FIRST_BUILTIN_CODE && number <= RT_LAST_BUILTIN_CODE) {
    int id = rt_code_message_id(code);
    if (id >= 0) text = message_or_null(id);
  } else if (number >= RT_FIRST_USER_CODE) {
    size_t index = number - RT_FIRST_USER_CODE;
    if (index < st.user_texts.size()) text = st.user_texts[index].c_str();
  }
  if (!text) text = rt_get_message(RT_MSG_UNKNOWN_CODE);

  const char *name = st.args.name;
  if (std::strstr(text, "%s")) {
    if (std::strncmp(name, ":::chunk", 8) == 0) {
      // A file linked into the program: its own name stands in the message,
      // and stays in the name text for whoever reports the error next.
      std::string inner;
      if (!chunk_file_name(name, inner)) inner = "unknown";
      rt_set_error_name(error_file_part(inner.c_str()));
    } else {
      for (int32_t file_code : rt_file_part_codes) {
        if (code == file_code) {
          name = error_file_part(name);
          break;
        }
      }
    }
  }
  return rt_fill_message(buffer, size, text, name, st.args.arg);
}

size_t rt_fill_message(char *buffer, size_t size, const char *text, const char *name, int32_t number) {
  if (size == 0) return 0;
  if (!name) name = "";
  size_t len = 0;
  auto put = [&](const char *from, size_t count) {
    size_t room = size - 1 - len;
    if (count > room) count = room;
    std::memcpy(buffer + len, from, count);
    len += count;
  };
  for (const char *p = text ? text : ""; *p && len < size - 1; p++) {
    if (p[0] == '%' && p[1] == 's') {
      put(name, std::strlen(name));
      p++;
    } else if (p[0] == '%' && p[1] == 'd') {
      std::string digits = std::to_string(number);
      put(digits.data(), digits.size());
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      put(p, 1);
      p++;
    } else {
      put(p, 1);
    }
  }
  buffer[len] = '\0';
  return len;
}

// ---------------------------------------------------- conversion specifiers

namespace {

// The conversion specifiers of a printf-style text, each as written ("%s",
// "%-5.2lf"); "%%" is none. A "%" that the text ends in counts as one.
std::vector<std::string_view> conversion_specifiers(const char *text) {
  std::vector<std::string_view> specs;
  for (const char *p = text; *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    const char *start = p++;
    while (*p && std::strchr("-+ #0'", *p)) p++;
    while (*p == '*' || (*p >= '0' && *p <= '9')) p++;
    if (*p == '.') {
      p++;
      while (*p == '*' || (*p >= '0' && *p <= '9')) p++;
    }
    while (*p && std::strchr("hlLqjzt", *p)) p++;
    if (!*p) {
      specs.emplace_back(start, static_cast<size_t>(p - start));
      break;
    }
    specs.emplace_back(start, static_cast<size_t>(p - start + 1));
  }
  return specs;
}

}  // namespace

bool rt_message_specifiers_match(const char *reference, const char *candidate) {
  return conversion_specifiers(reference ? reference : "") == conversion_specifiers(candidate ? candidate : "");
}

// ------------------------------------------------------- replacement texts

bool rt_set_message_override(int id, const char *text) {
  qvErrorState &st = rt_error_state;
  if (id < 0 || id >= RT_MESSAGE_COUNT) return false;
  if (!text) {
    if (!st.overrides.empty()) st.overrides[id].reset();
    return true;
  }
  const char *builtin = builtin_text(id);
  if (!rt_message_specifiers_match(builtin ? builtin : "", text)) return false;
  try {
    if (st.overrides.empty()) st.overrides.resize(RT_MESSAGE_COUNT);
    st.overrides[id] = std::string(text);
  } catch (const std::bad_alloc &) {
    return false;  // the built-in text stays
  }
  return true;
}

void rt_clear_message_overrides(void) { rt_error_state.overrides.clear(); }

// ------------------------------------------------ arguments and user codes

void rt_set_error_name(const char *text) {
  char *name = rt_error_state.args.name;
  if (!text) {
    name[0] = '\0';
    return;
  }
  size_t len = strnlen(text, RT_ERROR_NAME_SIZE - 1);
  std::memmove(name, text, len);  // the text may come from the name itself
  name[len] = '\0';
}

void rt_set_error_arg(int32_t n) { rt_error_state.args.arg = n; }

const qvErrorArgs &rt_error_args() { return rt_error_state.args; }

int32_t rt_add_error_code(const char *text) {
  std::vector<std::string> &texts = rt_error_state.user_texts;
  if (texts.size() >= static_cast<size_t>(INT32_MAX - RT_FIRST_USER_CODE)) return ERR_MEM;
  try {
    texts.emplace_back(text ? text : "");
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  return RT_FIRST_USER_CODE + static_cast<int32_t>(texts.size() - 1);
}

std::optional<std::string> rt_escape_percent(const char *text) {
  if (!text || !std::strchr(text, '%')) return std::nullopt;
  std::string out;
  for (const char *p = text; *p; p++) {
    out += *p;
    if (*p == '%') out += '%';
  }
  return out;
}

void rt_free_user_error_codes(void) {
  rt_error_state.user_texts.clear();
  rt_error_state.user_texts.shrink_to_fit();
}

void rt_reset_error_state(void) {
  qvErrorState &st = rt_error_state;
  st.args.name[0] = '\0';
  st.args.arg = 0;
  st.user_texts.clear();
  st.user_texts.shrink_to_fit();
  st.overrides.clear();
  st.overrides.shrink_to_fit();
}

// ------------------------------------------------------------------ helpers

namespace {

const char *message_or_null(int id) {
  if (id < 0 || id >= RT_MESSAGE_COUNT) return nullptr;
  const std::vector<std::optional<std::string>> &overrides = rt_error_state.overrides;
  if (!overrides.empty() && overrides[id]) return overrides[id]->c_str();
  return builtin_text(id);
}

// What follows the last "/" or "\", else the first ":", else the whole name.
const char *error_file_part(const char *name) {
  const char *slash = nullptr;
  for (const char *p = name; *p; p++) {
    if (*p == '/' || *p == '\\') slash = p;
  }
  if (slash) return slash + 1;
  const char *colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// The file's own name inside a chunk name.
bool chunk_file_name(const char *chunk, std::string &out) {
  qvOsChunkName parts;
  if (!os_split_chunk_name(chunk, &parts)) return false;
  out.assign(parts.name, parts.name_length);
  return true;
}

size_t copy_bounded(char *buffer, size_t size, const char *text) {
  if (size == 0) return 0;
  size_t len = strnlen(text, size - 1);
  std::memcpy(buffer, text, len);
  buffer[len] = '\0';
  return len;
}

}  // namespace
