#include "vm/vm_undump.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "vm/vm_convert.h"
#include "vm/vm_fast_forms.h"
#include "vm/vm_gc.h"
#include "vm/vm_memory.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"
#include "vm/vm_verify.h"

namespace {

struct LoadState {
  qvVmState* L;
  qvVmReader* z;
  qvVmLoadBuffer* buff;
  const char* name;  // the chunk name as a message would show it
  bool little;       // multi-byte fields are little-endian
  int length_size;   // 4 or 8
};

constexpr unsigned char chunk_signature[4] = {0x1B, 'Q', 'V', 'B'};
constexpr int32_t chunk_test_integer = 31415926;

// Raises a loader code. Should a plugin's error callback take the raise and
// return, the load still ends: its own protected run is the innermost one,
// so the throw never crosses a plugin's frames.
[[noreturn]] void load_fail(LoadState& S, int32_t code) {
  vm_raise_error(S.L, code);
  throw qvVmError{code};
}

// An allocation that came back NULL after a returned raise.
template <class T>
T* load_checked(LoadState& S, T* p) {
  if (p == nullptr) load_fail(S, ERR_MEM);
  return p;
}

void load_block(LoadState& S, void* b, size_t n) {
  if (vm_reader_read(S.z, b, n) != 0) load_fail(S, ERR_UNEXPECTEDEOF);
}

uint8_t load_byte(LoadState& S) {
  uint8_t c;
  load_block(S, &c, 1);
  return c;
}

// n bytes (at most 8) in the chunk's byte order.
uint64_t word_from_bytes(const LoadState& S, const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int k = 0; k < n; k++) v |= static_cast<uint64_t>(b[S.little ? k : n - 1 - k]) << (8 * k);
  return v;
}

uint64_t load_word(LoadState& S, int n) {
  uint8_t b[8];
  load_block(S, b, static_cast<size_t>(n));
  return word_from_bytes(S, b, n);
}

int32_t load_int(LoadState& S) {
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(load_word(S, 4)));
  if (v < 0) load_fail(S, ERR_BADINTEGER);
  return v;
}

double load_number(LoadState& S) { return std::bit_cast<double>(load_word(S, 8)); }

// A string field: NULL for length 0. The bytes arrive through the load
// buffer piece by piece as the reader delivers them, so a length that
// claims more than the data holds fails before it costs more memory than
// the data actually read.
qvVmString* load_string(LoadState& S) {
  uint64_t len = load_word(S, S.length_size);
  if (len == 0) return nullptr;
  if (len > UINT32_MAX) load_fail(S, ERR_BADINTEGER);
  size_t have = 0;
  while (have < len) {
    size_t piece = vm_reader_available(S.z);
    if (piece == 0) load_fail(S, ERR_UNEXPECTEDEOF);
    if (piece > len - have) piece = static_cast<size_t>(len - have);
    char* buf = load_checked(S, vm_buffer_reserve(S.L, S.buff, have + piece));
    load_block(S, buf + have, piece);
    have += piece;
  }
  // The last byte is the terminating NUL of the writer.
  return load_checked(S, vm_new_string(S.L, S.buff->buffer, have - 1));
}

// Makes room for element i of an array of count elements that is being
// filled in order: *size is both what is allocated and what is
// initialised, so the prototype can be freed at any point. The array grows
// in bounded steps (at most doubling, never past count) as elements arrive,
// so a count larger than the data never allocates more than a multiple of
// what was read.
template <class T>
void make_room(LoadState& S, T*& arr, int32_t& size, int32_t i, int32_t count, T fill) {
  if (i < size) return;
  int64_t grown = static_cast<int64_t>(size) * 2;
  if (grown < 4) grown = 4;
  if (grown > count) grown = count;
  void* block = vm_realloc(S.L, arr, sizeof(T) * static_cast<size_t>(size), sizeof(T) * static_cast<size_t>(grown));
  arr = static_cast<T*>(load_checked(S, block));
  for (int64_t k = size; k < grown; k++) arr[k] = fill;
  size = static_cast<int32_t>(grown);
}

// An array of count 32-bit words (line info, code): each allocation step
// is filled with one read, then put into host order.
template <class T>
void load_words(LoadState& S, T*& arr, int32_t& size, int32_t count) {
  static_assert(sizeof(T) == 4);
  for (int32_t i = 0; i < count; i = size) {
    make_room(S, arr, size, i, count, T{0});
    auto* bytes = reinterpret_cast<uint8_t*>(arr + i);
    size_t n = static_cast<size_t>(size - i);
    load_block(S, bytes, n * 4);
    for (size_t k = 0; k < n; k++) {
      uint8_t b[4];
      std::memcpy(b, bytes + 4 * k, 4);
      arr[i + static_cast<int32_t>(k)] = static_cast<T>(word_from_bytes(S, b, 4));
    }
  }
}

void load_local_vars(LoadState& S, qvVmProto* f) {
  int32_t count = load_int(S);
  for (int32_t i = 0; i < count; i++) {
    make_room(S, f->locvars, f->sizelocvars, i, count, qvVmLocVar{nullptr, 0, 0});
    f->locvars[i].name = load_string(S);
    f->locvars[i].startpc = load_int(S);
    f->locvars[i].endpc = load_int(S);
  }
}

void load_upvalue_names(LoadState& S, qvVmProto* f) {
  int32_t count = load_int(S);
  if (count != 0 && count != f->nups) load_fail(S, ERR_BADUPVALUES);
  for (int32_t i = 0; i < count; i++) {
    make_room(S, f->upvalues, f->sizeupvalues, i, count, static_cast<qvVmString*>(nullptr));
    f->upvalues[i] = load_string(S);
  }
}

void load_constants(LoadState& S, qvVmProto* f) {
  int32_t count = load_int(S);
  for (int32_t i = 0; i < count; i++) {
    make_room(S, f->k, f->sizek, i, count, vm_nil_object);
    qvValue* o = &f->k[i];
    o->link.w = 0;  // no lookup hint yet (vm_constant_string_slot)
    switch (load_byte(S)) {
      case VM_TNIL:
        vm_val_set_nil(o);
        break;
      case VM_TNUMBER:
        vm_val_set_number_compact(o, load_number(S));
        break;
      case VM_TSTRING: {
        // An absent string would be a string value without a string.
        qvVmString* s = load_string(S);
        if (s == nullptr) load_fail(S, ERR_BADCONSTANT);
        vm_val_set_object(o, s);
        break;
      }
      default:
        load_fail(S, ERR_BADCONSTANT);
    }
  }
}

qvVmProto* load_function(LoadState& S, qvVmString* enclosing_source, int depth);

void load_nested(LoadState& S, qvVmProto* f, int depth) {
  int32_t count = load_int(S);
  for (int32_t i = 0; i < count; i++) {
    make_room(S, f->p, f->sizep, i, count, static_cast<qvVmProto*>(nullptr));
    if (depth >= VM_MAX_PROTO_DEPTH) load_fail(S, ERR_BADBYTECODE);
    f->p[i] = load_function(S, f->source, depth + 1);
  }
}

qvVmProto* load_function(LoadState& S, qvVmString* enclosing_source, int depth) {
  qvVmProto* f = load_checked(S, vm_new_proto(S.L));
  f->source = load_string(S);
  if (f->source == nullptr) f->source = enclosing_source;
  f->line_defined = load_int(S);
  f->nups = load_byte(S);
  f->numparams = load_byte(S);
  f->is_vararg = load_byte(S);
  f->maxstacksize = load_byte(S);
  load_words(S, f->lineinfo, f->sizelineinfo, load_int(S));
  load_local_vars(S, f);
  load_upvalue_names(S, f);
  load_constants(S, f);
  load_nested(S, f, depth);
  load_words(S, f->code, f->sizecode, load_int(S));
  if (!vm_check_proto(f)) load_fail(S, ERR_BADBYTECODE);
  vm_choose_fast_forms(f);
  return f;
}

void load_header(LoadState& S) {
  for (unsigned char expected : chunk_signature) {
    if (load_byte(S) != expected) load_fail(S, ERR_BADSIGNATURE);
  }
  S.little = load_byte(S) == 1;
  if (load_byte(S) != 4) load_fail(S, ERR_VMMISMATCH);
  S.length_size = load_byte(S);
  if (S.length_size != 4 && S.length_size != 8) load_fail(S, ERR_VMMISMATCH);
  // Instruction size, opcode, A, B and C widths, number size.
  for (uint8_t expected : {4, 6, 8, 9, 9, 8}) {
    if (load_byte(S) != expected) load_fail(S, ERR_VMMISMATCH);
  }
  // Only the integer part is compared: it proves the byte order and the
  // number format without depending on the last bits of a fraction.
  if (vm_double_to_int32(load_number(S)) != chunk_test_integer) load_fail(S, ERR_UNKNUMFMT);
}

const char* chunk_display_name(const char* name) {
  if (name[0] == '@' || name[0] == '=') return name + 1;
  if (name[0] == '\x1b') return "binary string";
  return name;
}

}  // namespace

qvVmProto* vm_undump(qvVmState* L, qvVmReader* z, qvVmLoadBuffer* buff) {
  LoadState S{L, z, buff, chunk_display_name(z->name), true, 4};
  load_header(S);
  return load_function(S, nullptr, 0);
}

int32_t vm_load_chunk(qvVmState* L, qvVmReaderFn reader, void* data, const char* name) {
  qvVmReader z;
  vm_reader_init(&z, reader, data, name != nullptr ? name : "?");
  vm_reader_peek(&z);
  qvVmLoadBuffer buff{nullptr, 0};
  qvValue* old_top = L->top;
  int32_t status = vm_run_protected_fn(L, [&](qvVmState* Ls) {
    vm_gc_check(Ls);
    qvVmProto* f = vm_undump(Ls, &z, &buff);
    if (Ls->top >= Ls->ci->top) {
      vm_raise_error(Ls, ERR_STACK);
      throw qvVmError{ERR_STACK};
    }
    qvVmClosure* cl = vm_new_script_closure(Ls, f->nups, &Ls->globals);
    if (cl == nullptr) throw qvVmError{ERR_MEM};
    cl->p = f;
    // A saved function may use upvalues; with no enclosing frame left
    // they start as nil, so that every upvalue the verifier allowed
    // exists.
    for (int i = 0; i < f->nups; i++) {
      qvVmUpvalue* uv = vm_new_closed_upvalue(Ls);
      if (uv == nullptr) throw qvVmError{ERR_MEM};
      vm_closure_upvals(cl)[i] = uv;
    }
    vm_val_set_object(Ls->top, cl);
    Ls->top++;
  });
  vm_buffer_free(L, &buff);
  if (status != 0) L->top = old_top;
  return status;
}

int32_t vm_load_buffer(qvVmState* L, const void* bytes, size_t size, const char* name) {
  struct Source {
    const void* bytes;
    size_t size;
  } source{bytes, size};
  qvVmReaderFn hand_over = [](qvVmState*, void* data, size_t* out) -> const char* {
    auto* s = static_cast<Source*>(data);
    *out = s->size;
    s->size = 0;  // the whole chunk in one block, then the end
    return *out != 0 ? static_cast<const char*>(s->bytes) : nullptr;
  };
  return vm_load_chunk(L, hand_over, &source, name);
}
