// Tool types: the text form ("KEY", "KEY=VALUE", in parentheses when
// disabled) that icons keep, built from and parsed into script tables.
#pragma once

#include <cstdint>
#include <string>

#include "vm/vm.h"

constexpr size_t ICON_TOOLTYPE_TEXT_SIZE = 1024;

struct qvToolType {
  std::string key;
  std::string value;
  bool enabled = true;
};

// The text of one tool type, cut to 1023 bytes.
std::string icon_tooltype_text(const char *key, const char *value, bool enabled);
// Parses one text; false when it is not reported (the key does not start
// with a letter or "_").
bool icon_tooltype_parse(const char *text, qvToolType *out);

// The table at `idx` (elements from 0 to the first nil, each {key, value,
// enabled}) as a new NULL-terminated array. 0, ERR_INTERNAL (more than 254
// elements), ERR_TABEXPECTED2 naming "tooltypes" (an element that is no
// table), ERR_MISSINGFIELD naming "key", ERR_MEM.
int32_t icon_tooltypes_from_table(qvVmState *L, int idx, char ***out);
// The strings of a table from index 0 as given. 0, ERR_INTERNAL,
// ERR_STRINGEXPECTED, ERR_MEM.
int32_t icon_tooltypes_from_raw_table(qvVmState *L, int idx, char ***out);
// Pushes the parsed tool types as a table from index 0.
void icon_push_tooltypes(qvVmState *L, char *const *tooltypes);
// Pushes the raw strings as a table from index 0.
void icon_push_raw_tooltypes(qvVmState *L, char *const *tooltypes);
