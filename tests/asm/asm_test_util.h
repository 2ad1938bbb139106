// Helpers for the assembler's tests: hex text in both directions and a small
// reader of the main function's record written independently of the
// disassembler, so that the two cannot share a mistake.
#pragma once

#include "asm/qvasm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// "1b 51 56 42" -> bytes; blanks and newlines are ignored.
inline std::vector<uint8_t> asm_test_hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\n') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string asm_test_to_hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); i++) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    s += (i ? " " : "") + std::string(buf);
  }
  return s;
}

// The header bytes every default chunk starts with (little-endian).
inline const char* asm_test_header_hex() { return "1b 51 56 42 01 04 04 04 06 08 09 09 08 b6 09 93 68 e7 f5 7d 41"; }

// Reads a function record in the documented layout and keeps what the tests
// look at. Throws on data that ends early.
struct qvAsmTestFunction {
  int64_t line_defined = 0;
  uint8_t upvalues = 0, params = 0, vararg = 0, maxstack = 0;
  std::vector<int32_t> lines;
  uint32_t nlocals = 0, nupvalnames = 0, nconsts = 0;
  std::vector<qvAsmTestFunction> children;
  std::vector<uint32_t> code;
};

struct qvAsmTestReader {
  const std::vector<uint8_t>& b;
  size_t pos = 21;
  bool big = false;
  int lenw = 4;

  uint64_t get(int width) {
    if (pos + width > b.size()) throw std::runtime_error("chunk ends early");
    uint64_t v = 0;
    for (int i = 0; i < width; i++) v |= uint64_t(b[pos + i]) << (big ? 8 * (width - 1 - i) : 8 * i);
    pos += width;
    return v;
  }
  uint32_t u32() { return static_cast<uint32_t>(get(4)); }
  void str() { pos += get(lenw); }

  qvAsmTestFunction function() {
    qvAsmTestFunction f;
    str();
    f.line_defined = static_cast<int32_t>(u32());
    f.upvalues = static_cast<uint8_t>(get(1));
    f.params = static_cast<uint8_t>(get(1));
    f.vararg = static_cast<uint8_t>(get(1));
    f.maxstack = static_cast<uint8_t>(get(1));
    for (uint32_t n = u32(); n; n--) f.lines.push_back(static_cast<int32_t>(u32()));
    f.nlocals = u32();
    for (uint32_t i = 0; i < f.nlocals; i++) {
      str();
      pos += 8;
    }
    f.nupvalnames = u32();
    for (uint32_t i = 0; i < f.nupvalnames; i++) str();
    f.nconsts = u32();
    for (uint32_t i = 0; i < f.nconsts; i++) {
      const uint64_t type = get(1);
      if (type == 3) pos += 8;
      if (type == 4) str();
    }
    for (uint32_t n = u32(); n; n--) f.children.push_back(function());
    for (uint32_t n = u32(); n; n--) f.code.push_back(u32());
    return f;
  }
};

inline qvAsmTestFunction asm_test_main(const std::vector<uint8_t>& chunk) {
  qvAsmTestReader r{chunk};
  r.big = chunk.at(4) != 1;
  r.lenw = chunk.at(6) == 8 ? 8 : 4;
  return r.function();
}
