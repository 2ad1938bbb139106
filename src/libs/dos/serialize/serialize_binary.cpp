// The built-in binary table format "QVT0": a body of {key item, value item}
// entries ended by a 0 tag, nested tables as nested bodies, all integers
// big-endian.
#include <strings.h>
#include <cmath>
#include <cstring>
#include <string>

#include "libs/dos/files/dos_io.h"
#include "libs/dos/serialize/dos_serialize.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// The array also holds a terminating zero, so its users pass a length of 4 and not its size.
constexpr char kMagic[] = "QVT0";
// Long strings from a stream are read in pieces of this size, so that a
// damaged length fails as a short read instead of a huge allocation.
constexpr size_t kReadPiece = 65536;

// Where written bytes go: a stream or a growing memory image.
struct qvTableSink {
  // A non-null stream takes precedence, and memory is then left untouched.
  qvVfsFile *stream;
  std::vector<uint8_t> *memory;

  int32_t bytes(const void *data, size_t n) {
    // Empty strings end here, without a call to the stream and without using the data pointer.
    if (n == 0) return 0;
    if (stream != nullptr) return dos_io_write(stream, data, n) == n ? 0 : ERR_WRITE;
    const auto *p = static_cast<const uint8_t *>(data);
    memory->insert(memory->end(), p, p + n);
    return 0;
  }
  int32_t byte(uint8_t b) { return bytes(&b, 1); }
  // Shifting the value apart gives the same bytes on every host: 258 is written as 00 00 01 02.
  int32_t u32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v)};
    return bytes(b, 4);
  }
  // Copies the bit pattern, so a double comes back exactly. 1.0 is written as 3F F0 followed by
  // six zero bytes.
  int32_t number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    return bytes(b, 8);
  }
};

// Where read bytes come from: a stream or a bounded memory image.
struct qvTableSource {
  qvVfsFile *stream;
  const uint8_t *data;
  size_t left;

  int32_t bytes(void *out, size_t n) {
    if (stream != nullptr) return dos_io_read(stream, out, n) == n ? 0 : ERR_READ;
    // Compared before copying, so a short image fails without consuming anything.
    if (n > left) return ERR_READ;
    std::memcpy(out, data, n);
    data += n;
    left -= n;
    return 0;
  }
  // The length n comes from the data being read. A memory image is checked against what is left
  // before anything is allocated; a stream of unknown size is read in steps, so 150000 bytes
  // arrive as 65536, 65536 and 18928.
  int32_t string(std::string &out, size_t n) {
    out.clear();
    if (stream == nullptr) {
      if (n > left) return ERR_READ;
      out.assign(reinterpret_cast<const char *>(data), n);
      data += n;
      left -= n;
      return 0;
    }
    while (out.size() < n) {
      size_t piece = n - out.size() < kReadPiece ? n - out.size() : kReadPiece;
      size_t at = out.size();
      out.resize(at + piece);
      if (dos_io_read(stream, out.data() + at, piece) != piece) return ERR_READ;
    }
    return 0;
  }
  int32_t byte(uint8_t &b) { return bytes(&b, 1); }
  int32_t u32(uint32_t &v) {
    uint8_t b[4];
    if (int32_t error = bytes(b, 4)) return error;
    // The casts come before the shifts because a plain byte would be promoted to int, and one of
    // 128 or more shifted by 24 would reach the sign bit.
    v = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    return 0;
  }
  int32_t number(double &d) {
    uint8_t b[8];
    if (int32_t error = bytes(b, 8)) return error;
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits = bits << 8 | b[i];
    std::memcpy(&d, &bits, 8);
    return 0;
  }
};

// Appends each block vm_dump hands over, so the chunk is complete whether it arrives in one piece
// or several.
int chunk_writer(qvVmState *, const void *block, size_t size, void *data) {
  auto *chunk = static_cast<std::vector<uint8_t> *>(data);
  const auto *p = static_cast<const uint8_t *>(block);
  chunk->insert(chunk->end(), p, p + size);
  return 1;
}

// Tag, length, then the bytes without a terminator: "ab" becomes 03 00 00 00 02 61 62. The length
// field has 32 bits, so a longer string is refused before its tag is written.
int32_t write_string_item(qvTableSink &sink, qvVmState *L, int idx) {
  size_t length = vm_string_length(L, idx);
  if (length > UINT32_MAX) return ERR_WRONGUSAGE;
  const char *text = vm_to_string(L, idx);
  if (int32_t error = sink.byte(DOS_TAG_STRING)) return error;
  if (int32_t error = sink.u32(static_cast<uint32_t>(length))) return error;
  return sink.bytes(text, length);
}

// Writes the pairs in the order vm_next gives them, so array items get no special place. A table
// with 1.0 at key 0 becomes tag 2 and eight zero bytes, tag 2 and 3F F0 with six zero bytes, then
// the end tag 0. t must be an absolute index.
int32_t write_body(qvVmState *L, int t, qvTableSink &sink) {
  if (!vm_check_stack(L, 3)) return ERR_STACK;
  vm_push_nil(L);
  while (vm_next(L, t)) {
    int32_t error = 0;
    // Key at -2, value at -1. A number key must not be turned into a
    // string in place (that would break the walk), so strings are only read
    // when the key is one.
    switch (vm_type_of(L, -2)) {
      case VM_TNUMBER:
        error = sink.byte(DOS_TAG_NUMBER);
        if (error == 0) error = sink.number(vm_to_number(L, -2));
        break;
      case VM_TSTRING:
        error = write_string_item(sink, L, -2);
        break;
      default:
        error = ERR_WRONGUSAGE;
    }
    if (error == 0) {
      switch (vm_type_of(L, -1)) {
        case VM_TNUMBER:
          error = sink.byte(DOS_TAG_NUMBER);
          if (error == 0) error = sink.number(vm_to_number(L, -1));
          break;
        case VM_TSTRING:
          error = write_string_item(sink, L, -1);
          break;
        case VM_TTABLE:
          error = sink.byte(DOS_TAG_TABLE);
          // The nested body follows its tag directly and has no length; its own end tag tells the
          // reader where the outer body goes on.
          if (error == 0) error = write_body(L, vm_get_top(L), sink);
          break;
        case VM_TFUNCTION: {
          std::vector<uint8_t> chunk;
          error = dos_dump_function(L, -1, chunk);
          if (error == 0 && chunk.size() > UINT32_MAX) error = ERR_WRONGUSAGE;
          if (error == 0) error = sink.byte(DOS_TAG_FUNCTION);
          if (error == 0) error = sink.u32(static_cast<uint32_t>(chunk.size()));
          if (error == 0) error = sink.bytes(chunk.data(), chunk.size());
          break;
        }
        case VM_TLIGHTUSERDATA:
        case VM_TUSERDATA:
          // Userdata has no form in this format. The number 0 takes its place, so the key survives
          // and reads back as 0.
          error = sink.byte(DOS_TAG_NUMBER);
          if (error == 0) error = sink.number(0.0);
          break;
        default:
          error = ERR_WRONGUSAGE;
      }
    }
    if (error != 0) {
      vm_pop(L, 2);
      return error;
    }
    vm_pop(L, 1);
  }
  // No key item starts with this tag, so the reader can tell the end of a body from another pair
  // by a single byte.
  return sink.byte(DOS_TAG_END);
}

// Refuses, before the first byte is written, every table the writer would
// give up on halfway and every key the reader refuses: a failed write then
// leaves no partial table behind, and nothing written can fail to read.
int32_t check_body(qvVmState *L, int t) {
  // Asks for the same slots per level as write_body, so nesting that is too deep shows up here,
  // before any output. The cases below have to be kept in step with those of write_body.
  if (!vm_check_stack(L, 3)) return ERR_STACK;
  vm_push_nil(L);
  while (vm_next(L, t)) {
    int32_t error = 0;
    switch (vm_type_of(L, -2)) {
      case VM_TNUMBER:
        break;
      case VM_TSTRING:
        // The limit is for keys alone; string values may fill the whole 32-bit length.
        if (vm_string_length(L, -2) > DOS_MAX_KEY_LENGTH) error = ERR_WRONGUSAGE;
        break;
      default:
        error = ERR_WRONGUSAGE;
    }
    if (error == 0) {
      switch (vm_type_of(L, -1)) {
        case VM_TNUMBER:
        case VM_TLIGHTUSERDATA:
        case VM_TUSERDATA:
          break;
        case VM_TSTRING:
          if (vm_string_length(L, -1) > UINT32_MAX) error = ERR_WRONGUSAGE;
          break;
        case VM_TTABLE:
          error = check_body(L, vm_get_top(L));
          break;
        case VM_TFUNCTION:
          // A command function has no chunk to dump. Testing the kind is enough here, and the dump
          // itself is left to write_body.
          if (vm_is_c_function(L, -1)) error = ERR_NOQVFUNC;
          break;
        default:
          error = ERR_WRONGUSAGE;
      }
    }
    if (error != 0) {
      vm_pop(L, 2);
      return error;
    }
    vm_pop(L, 1);
  }
  return 0;
}

// Declared ahead because read_value and read_body call each other for nested tables.
int32_t read_body(qvVmState *L, qvTableSource &source);

// Pushes one value item of the given tag.
int32_t read_value(qvVmState *L, qvTableSource &source, uint8_t tag) {
  // Success leaves exactly one new value on the stack, for read_body to store under the pending
  // key. End tags and unknown tags land in the default case, since neither can begin a value.
  switch (tag) {
    case DOS_TAG_NUMBER: {
      double d;
      if (int32_t error = source.number(d)) return error;
      vm_push_number(L, d);
      return 0;
    }
    case DOS_TAG_STRING: {
      uint32_t length;
      std::string text;
      if (int32_t error = source.u32(length)) return error;
      if (int32_t error = source.string(text, length)) return error;
      vm_push_bytes(L, text.data(), text.size());
      return 0;
    }
    case DOS_TAG_TABLE: {
      vm_new_table(L);
      int32_t error = read_body(L, source);
      if (error != 0) vm_pop(L, 1);
      return error;
    }
    case DOS_TAG_FUNCTION: {
      uint32_t length;
      std::string chunk;
      if (int32_t error = source.u32(length)) return error;
      if (int32_t error = source.string(chunk, length)) return error;
      return dos_load_function(L, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size());
    }
    default:
      return ERR_FILEFORMAT;
  }
}

// Fills the table on the top of the stack.
int32_t read_body(qvVmState *L, qvTableSource &source) {
  // Nesting depth is set by the data, so each level asks for its slots and deep input ends in
  // ERR_STACK.
  if (!vm_check_stack(L, 3)) return ERR_STACK;
  int t = vm_get_top(L);
  for (;;) {
    uint8_t tag;
    if (int32_t error = source.byte(tag)) return error;
    if (tag == DOS_TAG_END) return 0;
    if (tag == DOS_TAG_NUMBER) {
      double d;
      if (int32_t error = source.number(d)) return error;
      if (std::isnan(d)) return ERR_FILEFORMAT;  // no table can hold a NaN key
      vm_push_number(L, d);
    } else if (tag == DOS_TAG_STRING) {
      uint32_t length;
      if (int32_t error = source.u32(length)) return error;
      // Tested before the bytes are copied into the fixed buffer below. A key of exactly 256 bytes
      // still fits, since no terminator is stored.
      if (length > DOS_MAX_KEY_LENGTH) return ERR_WRONGUSAGE;
      char key[DOS_MAX_KEY_LENGTH];
      if (int32_t error = source.bytes(key, length)) return error;
      vm_push_bytes(L, key, length);
    } else {
      return ERR_FILEFORMAT;
    }
    uint8_t value_tag;
    int32_t error = source.byte(value_tag);
    if (error == 0) error = read_value(L, source, value_tag);
    if (error != 0) {
      // Removes the pending key and anything left of the value, so the caller finds its table on
      // top again. The errors returned earlier in the loop occur before the key is pushed and need
      // no such step.
      vm_set_top(L, t);
      return error;
    }
    // Pops key and value, so the stack is back at t for the next pair. A repeated key keeps its
    // last value.
    vm_raw_set(L, t);
  }
}

}  // namespace

bool dos_is_builtin_adapter(const char *adapter) {
  if (adapter == nullptr || *adapter == 0) return true;
  return strcasecmp(adapter, "inbuilt") == 0;
}

int32_t dos_serialize_table(qvVmState *L, int idx, qvVfsFile *stream, std::vector<uint8_t> *memory, const char *adapter,
                            int file_encoding) {
  // Made absolute before either path pushes anything: with three values on the stack, -1 becomes
  // 3. Values at or below VM_REGISTRY_INDEX are left alone.
  if (idx < 0 && idx > VM_REGISTRY_INDEX) idx = vm_get_top(L) + idx + 1;
  if (!dos_is_builtin_adapter(adapter))
    return dos_serialize_with_adapter(L, idx, stream, memory, adapter, file_encoding);
  qvTableSink sink{stream, memory};
  // Cleared before the check, so a refused table leaves the memory empty and not with its former
  // contents.
  if (memory != nullptr && stream == nullptr) memory->clear();
  if (int32_t error = check_body(L, idx)) return error;
  if (int32_t error = sink.bytes(kMagic, 4)) return error;
  int32_t error = write_body(L, idx, sink);
  // Catches errors that appear only while writing, such as a failed dump. A stream keeps the bytes
  // it has already received.
  if (error != 0 && memory != nullptr && stream == nullptr) memory->clear();
  return error;
}

int32_t dos_deserialize_table(qvVmState *L, qvVfsFile *stream, const uint8_t *data, size_t length, const char *adapter,
                              int file_encoding) {
  if (!dos_is_builtin_adapter(adapter))
    return dos_deserialize_with_adapter(L, stream, data, length, adapter, file_encoding);
  qvTableSource source{stream, data, length};
  if (stream == nullptr) {
    // The length test comes first, so that the comparison doesn't read past a shorter image.
    if (length < 4 || std::memcmp(data, kMagic, 4) != 0) return ERR_READTABLE;
    source.data += 4;
    source.left -= 4;
  }
  if (!vm_check_stack(L, 1)) return ERR_STACK;
  vm_new_table(L);
  int32_t error = read_body(L, source);
  // read_body returns with just the new table on top, so one pop leaves the caller's stack as it
  // was.
  if (error != 0) vm_pop(L, 1);
  return error;
}

int32_t dos_dump_function(qvVmState *L, int idx, std::vector<uint8_t> &chunk) {
  chunk.clear();
  if (idx < 0 && idx > VM_REGISTRY_INDEX) idx = vm_get_top(L) + idx + 1;
  // The type is tested before the function is asked whether it is a command, so other kinds of
  // value get ERR_NOQVFUNC as well.
  if (vm_type_of(L, idx) != VM_TFUNCTION || vm_is_c_function(L, idx)) return ERR_NOQVFUNC;
  // The dump works on the top of the stack.
  vm_push_copy(L, idx);
  int32_t error = vm_dump(L, -1, chunk_writer, &chunk);
  vm_pop(L, 1);
  return error;
}

int32_t dos_load_function(qvVmState *L, const uint8_t *chunk, size_t length) {
  return vm_load_buffer(L, chunk, length, nullptr);
}
