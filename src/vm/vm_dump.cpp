// Writing a script function as a bytecode chunk: always little-endian with
// 4-byte lengths, whatever form it was loaded from.
#include <bit>
#include <cstring>
#include <vector>

#include "vm/vm_api_index.h"
#include "vm/vm_fast_forms.h"
#include "vm/vm_func.h"
#include "vm/vm_throw.h"
#include "vm/vm_words.h"

namespace {

struct DumpState {
  qvVmState* L;
  qvVmWriterFn writer;
  void* data;
  int32_t status;  // 0, or ERR_WRITE from the first refused write on
};

// Hands one field to the writer. After a refused write nothing more is
// written: a chunk cut short must not look complete.
void dump_block(DumpState& D, const void* b, size_t n) {
  if (D.status != 0 || n == 0) return;
  if (D.writer(D.L, b, n, D.data) == 0) D.status = ERR_WRITE;
}

void dump_byte(DumpState& D, uint8_t c) { dump_block(D, &c, 1); }

void put_le(uint8_t* b, uint64_t v, int n) {
  for (int k = 0; k < n; k++) b[k] = static_cast<uint8_t>(v >> (8 * k));
}

void dump_int(DumpState& D, int32_t v) {
  uint8_t b[4];
  put_le(b, static_cast<uint32_t>(v), 4);
  dump_block(D, b, 4);
}

void dump_number(DumpState& D, double x) {
  uint8_t b[8];
  put_le(b, std::bit_cast<uint64_t>(x), 8);
  dump_block(D, b, 8);
}

// Length including the NUL, then the bytes and the NUL; absent: length 0.
void dump_string(DumpState& D, const qvVmString* s) {
  if (s == nullptr) {
    dump_int(D, 0);
    return;
  }
  uint8_t b[4];
  put_le(b, static_cast<uint64_t>(s->len) + 1, 4);
  dump_block(D, b, 4);
  dump_block(D, vm_string_bytes(s), static_cast<size_t>(s->len) + 1);
}

// A count, then the 32-bit words: one block on a little-endian host.
template <class T>
void dump_words(DumpState& D, const T* v, int32_t n) {
  static_assert(sizeof(T) == 4);
  dump_int(D, n);
  if constexpr (std::endian::native == std::endian::little) {
    dump_block(D, v, sizeof(T) * static_cast<size_t>(n));
  } else {
    for (int32_t i = 0; i < n; i++) dump_int(D, static_cast<int32_t>(v[i]));
  }
}

void dump_header(DumpState& D) {
  static const uint8_t signature[4] = {0x1B, 'Q', 'V', 'B'};
  dump_block(D, signature, sizeof signature);
  // Byte order, then the sizes of an int, a length, an instruction, the
  // opcode, A, B and C field widths and the size of a number.
  for (uint8_t c : {1, 4, 4, 4, 6, 8, 9, 9, 8}) dump_byte(D, c);
  dump_number(D, 31415926.535897933);
}

void dump_function(DumpState& D, const qvVmProto* f, const qvVmString* enclosing_source) {
  dump_string(D, f->source == enclosing_source ? nullptr : f->source);
  dump_int(D, f->line_defined);
  dump_byte(D, f->nups);
  dump_byte(D, f->numparams);
  dump_byte(D, f->is_vararg);
  dump_byte(D, f->maxstacksize);
  dump_words(D, f->lineinfo, f->sizelineinfo);
  dump_int(D, f->sizelocvars);
  for (int32_t i = 0; i < f->sizelocvars; i++) {
    dump_string(D, f->locvars[i].name);
    dump_int(D, f->locvars[i].startpc);
    dump_int(D, f->locvars[i].endpc);
  }
  dump_int(D, f->sizeupvalues);
  for (int32_t i = 0; i < f->sizeupvalues; i++) dump_string(D, f->upvalues[i]);
  dump_int(D, f->sizek);
  for (int32_t i = 0; i < f->sizek; i++) {
    const qvValue* o = &f->k[i];
    dump_byte(D, static_cast<uint8_t>(vm_val_type(o)));
    if (vm_val_is_number(o))
      dump_number(D, vm_val_number(o));
    else if (o->tag == VM_TSTRING)
      dump_string(D, vm_val_string(o));
  }
  dump_int(D, f->sizep);
  for (int32_t i = 0; i < f->sizep; i++) dump_function(D, f->p[i], f->source);
  // The instructions as they were loaded, not their fast forms.
  std::vector<qvVmInstruction> code(static_cast<size_t>(f->sizecode));
  for (int32_t pc = 0; pc < f->sizecode; pc++) code[static_cast<size_t>(pc)] = vm_code_word(f, pc);
  dump_words(D, code.data(), f->sizecode);
}

}  // namespace

int32_t vm_dump(qvVmState* L, int idx, qvVmWriterFn writer, void* data) {
  const qvValue* o = vm_api_slot(L, idx);
  if (o == nullptr) return ERR_STACK;
  if (!vm_val_is_function(o) || vm_val_closure(o)->is_native) return ERR_NOQVFUNC;
  DumpState D{L, writer, data, 0};
  dump_header(D);
  dump_function(D, vm_val_closure(o)->p, nullptr);
  return D.status;
}
