// Script names lowered and hashed when the program is built. A library
// whose command or constant table is constexpr registers with its keys,
//
//   vm_register_library(L, nullptr, lib_x_commands, 0, VM_NAME_KEYS(lib_x_commands));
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
