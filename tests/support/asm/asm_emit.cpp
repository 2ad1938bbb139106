// Writes the assembled chunk: header, function records in either byte order
// and with 4- or 8-byte lengths, then the patches, appends and truncations in
// the order they were written. Also the public assembler entry points.
#include "asm/asm_model.h"
#include "asm/qvasm.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Both references are borrowed from asm_emit_chunk, so a writer must not outlive the buffer and
// message string it was built with.
struct qvAsmWriter {
  std::vector<uint8_t>& out;
  bool big_endian;
  int len_width;
  std::string& msg;
};

// The constant 1 lets callers fail with a single return statement. Bytes already appended stay in
// w.out; qvasm_assemble is where a partial chunk gets dropped.
int asm_fail(qvAsmWriter& w, const qvAsmFunction& f, std::string msg) {
  w.msg = "line " + std::to_string(f.line) + ": function " + f.name + ": " + msg;
  return 1;
}

// The shift picks which byte goes out next. With width 4 and v = 0x0102, big-endian shifts run 24,
// 16, 8, 0 and give 00 00 01 02; little-endian gives 02 01 00 00. Bits above the width are
// dropped, so ranges must be checked beforehand.
void asm_put_bytes(qvAsmWriter& w, uint64_t v, int width) {
  for (int i = 0; i < width; i++) {
    const int shift = w.big_endian ? 8 * (width - 1 - i) : 8 * i;
    w.out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

void asm_put_int(qvAsmWriter& w, int64_t v) { asm_put_bytes(w, static_cast<uint64_t>(v), 4); }

void asm_put_double(qvAsmWriter& w, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  asm_put_bytes(w, u, 8);
}

int asm_put_string(qvAsmWriter& w, const qvAsmFunction& f, const qvAsmString& s) {
  // An absent string is a zero length with no body. An empty but present one differs: it has
  // length 1 and a single zero byte.
  if (!s.present) {
    asm_put_bytes(w, 0, w.len_width);
    return 0;
  }
  // A raw string keeps its stated length even when that disagrees with the bytes that follow, and
  // gets no terminator.
  const uint64_t length = s.raw ? s.length : s.bytes.size() + 1;
  if (w.len_width == 4 && length > UINT32_MAX)
    return asm_fail(w, f, "string length " + std::to_string(length) + " does not fit 4 bytes");
  asm_put_bytes(w, length, w.len_width);
  w.out.insert(w.out.end(), s.bytes.begin(), s.bytes.end());
  if (!s.raw) w.out.push_back(0);
  return 0;
}

// An override changes just the number written. The caller still emits the real elements, so count
// and contents can deliberately differ.
void asm_put_count(qvAsmWriter& w, const qvAsmFunction& f, int which, size_t real) {
  asm_put_int(w, f.counts[which] ? *f.counts[which] : static_cast<int64_t>(real));
}

int asm_emit_function(qvAsmWriter& w, const qvAsmFunction& f) {
  // A negative field means the source gave no value, so the count comes from the highest index
  // used: u2 as the highest gives 3.
  int upvalues = f.upvalues >= 0 ? f.upvalues : f.max_upval + 1;
  if (upvalues > 255) return asm_fail(w, f, "upvalue count " + std::to_string(upvalues) + " does not fit a byte");
  int maxstack = f.maxstack;
  // The stack must cover the registers used and the parameters, plus one slot for a vararg
  // function. With r3 as the highest register, 2 parameters and vararg set, this is max(4, 3) = 4.
  if (maxstack < 0) maxstack = std::max(f.max_reg + 1, f.params + (f.vararg != 0 ? 1 : 0));
  if (maxstack > 255) return asm_fail(w, f, "maximum stack size " + std::to_string(maxstack) + " does not fit a byte");

  if (asm_put_string(w, f, f.source)) return 1;
  asm_put_int(w, f.line_defined);
  w.out.push_back(static_cast<uint8_t>(upvalues));
  w.out.push_back(static_cast<uint8_t>(f.params));
  w.out.push_back(static_cast<uint8_t>(f.vararg));
  w.out.push_back(static_cast<uint8_t>(maxstack));

  static const std::vector<int64_t> no_lines;
  // Automatic line info is written only when line_used is set; otherwise the list is empty and its
  // default count is 0.
  const std::vector<int64_t>& lines = f.lineinfo_mode == ASM_LINEINFO_EXPLICIT              ? f.lineinfo
                                      : f.lineinfo_mode == ASM_LINEINFO_AUTO && f.line_used ? f.lines
                                                                                            : no_lines;
  asm_put_count(w, f, ASM_COUNT_LINEINFO, lines.size());
  for (int64_t line : lines) asm_put_int(w, line);

  asm_put_count(w, f, ASM_COUNT_LOCALS, f.locals.size());
  for (const auto& loc : f.locals) {
    if (asm_put_string(w, f, loc.name)) return 1;
    asm_put_int(w, loc.start.value);
    asm_put_int(w, loc.end.value);
  }

  asm_put_count(w, f, ASM_COUNT_UPVALNAMES, f.upvalnames.size());
  for (const auto& name : f.upvalnames)
    if (asm_put_string(w, f, name)) return 1;

  asm_put_count(w, f, ASM_COUNT_CONSTS, f.consts.size());
  for (const auto& c : f.consts) {
    w.out.push_back(c.type);
    if (c.type == ASM_CONST_NUMBER) asm_put_double(w, c.number);
    if (c.type == ASM_CONST_STRING && asm_put_string(w, f, c.str)) return 1;
  }

  asm_put_count(w, f, ASM_COUNT_FUNCTIONS, f.children.size());
  // Children are written in list order, which is the numbering asm_resolve_function stores in Bx,
  // and they come before this function's own code.
  for (const auto& child : f.children)
    if (asm_emit_function(w, *child)) return 1;

  asm_put_count(w, f, ASM_COUNT_CODE, f.code.size());
  for (uint32_t word : f.code) asm_put_bytes(w, word, 4);
  return 0;
}

int asm_apply_post(const qvAsmPost& post, std::vector<uint8_t>& out, std::string& msg) {
  // The size is taken afresh for each entry, so an offset refers to the chunk as earlier entries
  // left it.
  const auto size = static_cast<int64_t>(out.size());
  switch (post.kind) {
    case ASM_POST_APPEND:
      out.insert(out.end(), post.bytes.begin(), post.bytes.end());
      return 0;
    case ASM_POST_TRUNCATE: {
      // A negative offset counts back from the end: -4 on 100 bytes keeps 96.
      const int64_t keep = post.offset >= 0 ? post.offset : size + post.offset;
      if (keep < 0 || keep > size) break;
      out.resize(static_cast<size_t>(keep));
      return 0;
    }
    default: {
      const int64_t at = post.offset >= 0 ? post.offset : size + post.offset;
      // A patch overwrites and never extends. On 100 bytes, 3 bytes at offset 98 fail because just
      // 2 remain.
      if (at < 0 || at > size || static_cast<int64_t>(post.bytes.size()) > size - at) break;
      std::copy(post.bytes.begin(), post.bytes.end(), out.begin() + at);
      return 0;
    }
  }
  msg = "line " + std::to_string(post.line) + ": offset " + std::to_string(post.offset) +
        " lies outside the chunk of " + std::to_string(size) + " bytes";
  return 1;
}

}  // namespace

int asm_emit_chunk(const qvAsmChunk& chunk, std::vector<uint8_t>& out, std::string& msg) {
  const qvAsmHeader& h = chunk.header;
  // An order byte of 1 selects little-endian; any other value selects big-endian, and the byte
  // itself is written unchanged.
  qvAsmWriter w{out, h.order != 1, h.len_width, msg};
  out.assign(h.signature.begin(), h.signature.end());
  out.push_back(h.order);
  out.insert(out.end(), h.bytes, h.bytes + 8);
  asm_put_double(w, h.test);
  if (asm_emit_function(w, chunk.main)) return 1;
  for (const auto& post : chunk.post)
    if (asm_apply_post(post, out, msg)) return 1;
  return 0;
}

int qvasm_assemble(std::string_view text, std::vector<uint8_t>& out, std::string* error) {
  qvAsmChunk chunk;
  std::string msg;
  out.clear();
  // Emission runs only after a successful parse. Either failure leaves the output empty, and the
  // message is copied only if the caller passed a pointer.
  if (asm_parse_text(text, chunk, msg) != 0 || asm_emit_chunk(chunk, out, msg) != 0) {
    out.clear();
    if (error) *error = msg;
    return QVASM_ERR_SYNTAX;
  }
  return 0;
}

std::vector<uint8_t> qvasm_bytes(std::string_view text) {
  std::vector<uint8_t> out;
  std::string error;
  if (qvasm_assemble(text, out, &error) != 0) throw std::invalid_argument("qvasm: " + error);
  return out;
}
