// Script names lowered and hashed when the program is built. A library
// whose command or constant table is constexpr registers with its keys,
//
//   vm_register_library(L, nullptr, lib_x_commands, 0, VM_NAME_KEYS(lib_x_commands));
//   vm_register_constants(L, VM_NAME_KEYS(lib_x_constants), VM_CONSTANT_VALUES(lib_x_constants));
//
// start-up enters about 2,700 names, and each one lowered, measured and
// hashed again in every run cost about a fifth of the libraries'
// registration. The keys are what the run-time path makes of the same names
// (ASCII lowered, at most VM_NAME_SIZE - 1 bytes kept, the VM's string
// hash); a name with a byte outside ASCII does not compile, since its
// lowering depends on the text mode of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "vm/vm_aux.h"

// The hash of len bytes; long strings sample about 32 bytes from the end.
// Interned strings and compile-time keys share it.
constexpr uint32_t vm_string_hash(const char* bytes, size_t len) {
  uint32_t h = static_cast<uint32_t>(len);
  size_t step = (len >> 5) + 1;
  for (size_t i = len; i >= step; i -= step) h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]);
  return h;
}

// The keys of a table's names, in table order up to its end entry.
struct qvNameKeys {
  const char* text;      // the lowered names, each followed by a NUL
  const uint32_t* at;    // where name i starts in text; at[count] is the end
  const uint32_t* hash;  // the string hash of each lowered name
  uint32_t count;
};

namespace vm_name_keys_detail {

// Entries up to the end entry (a NULL name) or the array's end.
template <typename Table>
constexpr size_t entry_count(const Table& table) {
  size_t n = 0;
  while (n < std::size(table) && table[n].name != nullptr) n++;
  return n;
}

// The bytes of a name kept as a key.
constexpr size_t kept_length(const char* name) {
  size_t n = 0;
  while (name[n] != '\0' && n < VM_NAME_SIZE - 1) n++;
  return n;
}

// Counted once: the error constants' table has some 660 names, and a
// count per name took clang past its limit of steps in one evaluation.
template <typename Table>
constexpr size_t text_size(const Table& table, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; i++) bytes += kept_length(table[i].name) + 1;
  return bytes;
}

constexpr char lower_ascii(char c) {
  // Not a constant expression: a name outside ASCII stops the build.
  if (static_cast<unsigned char>(c) >= 0x80) throw "a registered name must be ASCII";
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace vm_name_keys_detail

template <size_t N, size_t Bytes>
struct qvNameKeyTable {
  char text[Bytes > 0 ? Bytes : 1];
  uint32_t at[N + 1];
  uint32_t hash[N > 0 ? N : 1];

  constexpr qvNameKeys keys() const { return {text, at, hash, static_cast<uint32_t>(N)}; }
};

// The keys of a constexpr array (or std::array) of records with a `name`
// (qvCommandEntry, qvConstantEntry and the like), which `table_of`, a
// lambda without captures, returns:
//
//   constexpr auto keys = vm_name_keys([]() -> const auto& { return kTable; });
//
// The table is named inside a function body rather than passed as a
// template argument: a header declares a library's table without its bound
// before the definition gives one, and clang evaluates a template argument
// through that first declaration, whose elements it will not read.
template <typename TableOf>
consteval auto vm_name_keys(TableOf) {
  using namespace vm_name_keys_detail;
  constexpr const auto& table = TableOf{}();
  constexpr size_t n = entry_count(table);
  constexpr size_t bytes = text_size(table, n);
  qvNameKeyTable<n, bytes> keys{};
  uint32_t pos = 0;
  for (size_t i = 0; i < n; i++) {
    const char* name = table[i].name;
    const size_t len = kept_length(name);
    keys.at[i] = pos;
    for (size_t j = 0; j < len; j++) keys.text[pos + j] = lower_ascii(name[j]);
    keys.text[pos + len] = '\0';
    keys.hash[i] = vm_string_hash(keys.text + pos, len);
    pos += static_cast<uint32_t>(len + 1);
  }
  keys.at[n] = pos;
  return keys;
}

// The keys of a table as registration takes them (a const qvNameKeys *),
// made when the program is built and kept for the run.
#define VM_NAME_KEYS(table)                                                                    \
  ([]() -> const qvNameKeys* {                                                                 \
    static constexpr auto vm_built_keys = vm_name_keys([]() -> const auto& { return table; }); \
    static constexpr qvNameKeys vm_keys = vm_built_keys.keys();                                \
    return &vm_keys;                                                                           \
  }())

// A constant table as registration reads it, made when the program is
// built and holding no address: a table of {name, str, num} records is
// relocated by the loader at every start (each of its pages written, and so
// copied, before main), where these offsets into text blocks sit in the
// program's read-only pages, read only when registration gets to them.
// Name i, as typed, starts at name_at[i] in `names`; a string constant's
// text at str_at[i] in `strings`, a number constant has str_at[i] ==
// VM_NO_STRING and its value in num[i].
inline constexpr uint32_t VM_NO_STRING = UINT32_MAX;

struct qvConstantValues {
  const char* names;
  const uint32_t* name_at;  // name_at[count] is the end
  const char* strings;
  const uint32_t* str_at;
  const double* num;
  uint32_t count;
};

// Entry i as a table record (its texts in the blocks above).
inline qvConstantEntry vm_constant_entry(const qvConstantValues* values, uint32_t i) {
  const uint32_t at = values->str_at[i];
  return {values->names + values->name_at[i], at == VM_NO_STRING ? nullptr : values->strings + at, values->num[i]};
}

// Registers such a table; `keys` made from the same table (VM_NAME_KEYS).
// A built-in one (user 0) is not entered into "constants": the VM keeps
// the two pointers (they hold data made when the program is built, which
// lives as long as the program) and vm_find_constant looks names up in
// them, a table registered later over an earlier one and "constants" over
// both. User constants (user 1), and built-in tables past the VM's room for
// them, are entered into their table.
void vm_register_constants(qvVmState* L, const qvNameKeys* keys, const qvConstantValues* values, int user = 0);

// Calls `each` once for every name vm_find_constant finds before the user
// constants, lower-cased, with the value it finds (a number with str NULL),
// those of "constants" and then the built-in tables'. Uses the stack; for
// tools and tests, not for a script's run.
void vm_for_each_constant(qvVmState* L, void (*each)(void* data, const char* name, const char* str, double num),
                          void* data);

namespace vm_name_keys_detail {

constexpr size_t full_length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') n++;
  return n;
}

// The bytes of the names and of the string values, each with its NUL.
template <typename Table>
constexpr size_t names_size(const Table& table, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; i++) bytes += full_length(table[i].name) + 1;
  return bytes;
}

template <typename Table>
constexpr size_t strings_size(const Table& table, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; i++)
    if (table[i].str != nullptr) bytes += full_length(table[i].str) + 1;
  return bytes;
}

}  // namespace vm_name_keys_detail

template <size_t N, size_t NameBytes, size_t StringBytes>
struct qvConstantValueTable {
  char names[NameBytes > 0 ? NameBytes : 1];
  uint32_t name_at[N + 1];
  char strings[StringBytes > 0 ? StringBytes : 1];
  uint32_t str_at[N > 0 ? N : 1];
  double num[N > 0 ? N : 1];

  constexpr qvConstantValues values() const { return {names, name_at, strings, str_at, num, static_cast<uint32_t>(N)}; }
};

// The values of a constexpr constant table, which `table_of` returns (as
// for vm_name_keys).
template <typename TableOf>
consteval auto vm_constant_values(TableOf) {
  using namespace vm_name_keys_detail;
  constexpr const auto& table = TableOf{}();
  constexpr size_t n = entry_count(table);
  qvConstantValueTable<n, names_size(table, n), strings_size(table, n)> values{};
  uint32_t name_pos = 0, string_pos = 0;
  for (size_t i = 0; i < n; i++) {
    values.name_at[i] = name_pos;
    for (const char* c = table[i].name; *c != '\0'; c++) values.names[name_pos++] = *c;
    values.names[name_pos++] = '\0';
    values.num[i] = table[i].num;
    values.str_at[i] = VM_NO_STRING;
    if (table[i].str == nullptr) continue;
    values.str_at[i] = string_pos;
    for (const char* c = table[i].str; *c != '\0'; c++) values.strings[string_pos++] = *c;
    values.strings[string_pos++] = '\0';
  }
  values.name_at[n] = name_pos;
  return values;
}

// The values of a table as registration takes them (a const
// qvConstantValues *), made when the program is built.
#define VM_CONSTANT_VALUES(table)                                                                      \
  ([]() -> const qvConstantValues* {                                                                   \
    static constexpr auto vm_built_values = vm_constant_values([]() -> const auto& { return table; }); \
    static constexpr qvConstantValues vm_values = vm_built_values.values();                            \
    return &vm_values;                                                                                 \
  }())
