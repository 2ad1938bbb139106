// Tables through named serializers: the walk that hands a table to
// SerializeItem one item at a time (array part first, then the other keys),
// and the table built from what DeserializeItem hands back.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "libs/dos/files/dos_io.h"
#include "libs/dos/serialize/dos_serialize.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/json/json.h"
#include "runtime/registry/tag_item.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// Memory output grows by at least this much.
constexpr size_t kMemoryGrowth = 16384;

// The four entry points of a named serializer. find_serializer succeeds only when all four are
// present, so the walks call them without testing for null.
struct qvSerializer {
  qvInitSerializerFn init;
  qvFreeSerializerFn free;
  qvSerializeItemFn write_item;
  qvDeserializeItemFn read_item;
};

// Reads the functions out of the plugin record's words. An unknown name is recorded for the error
// report before ERR_FINDPLUGIN is returned.
int32_t find_serializer(const char *adapter, qvSerializer *out) {
  qvPluginBase *record = plugin_find_serializer(adapter);
  if (record == nullptr) {
    rt_set_error_name(adapter);
    return ERR_FINDPLUGIN;
  }
  // A plugin of another platform's calling convention answers nothing here.
  if (record->w[QVPW_ABI] == QV_PLUGIN_ABI_FOREIGN) return ERR_SERIALIZE;
  out->init = reinterpret_cast<qvInitSerializerFn>(record->w[QVPW_InitSerializer]);
  out->free = reinterpret_cast<qvFreeSerializerFn>(record->w[QVPW_FreeSerializer]);
  out->write_item = reinterpret_cast<qvSerializeItemFn>(record->w[QVPW_SerializeItem]);
  out->read_item = reinterpret_cast<qvDeserializeItemFn>(record->w[QVPW_DeserializeItem]);
  if (out->init == nullptr || out->free == nullptr || out->write_item == nullptr || out->read_item == nullptr)
    return ERR_SERIALIZE;
  return 0;
}

// The user data of the callbacks: a stream, or memory to write or read.
struct qvSerialIo {
  // A non-null stream takes precedence in both callbacks. Without one, writing appends to out, and
  // reading advances position through data and keeps it at or below length.
  qvVfsFile *stream;
  std::vector<uint8_t> *out;
  const uint8_t *data;
  size_t length;
  size_t position;
};

intptr_t write_callback(const void *bytes, intptr_t count, void *user) {
  auto *io = static_cast<qvSerialIo *>(user);
  if (count <= 0) return 0;
  auto n = static_cast<size_t>(count);
  if (io->stream != nullptr) return static_cast<intptr_t>(vfs_write(io->stream, bytes, n));
  std::vector<uint8_t> &out = *io->out;
  // Reserving ahead keeps a serializer that writes a few bytes at a time from forcing frequent
  // reallocations. With 16380 bytes held in a capacity of 16384, adding 100 needs 16480 but
  // reserves 32768.
  if (out.size() + n > out.capacity()) out.reserve(std::max(out.size() + n, out.capacity() + kMemoryGrowth));
  const auto *p = static_cast<const uint8_t *>(bytes);
  out.insert(out.end(), p, p + n);
  return count;
}

// Returns the number of bytes delivered, which is smaller than asked near the end of the memory:
// with length 10 and position 8, a request for 16 yields 2 and the next one 0.
intptr_t read_callback(void *buffer, intptr_t size, void *user, void *) {
  auto *io = static_cast<qvSerialIo *>(user);
  if (size <= 0) return 0;
  auto n = static_cast<size_t>(size);
  if (io->stream != nullptr) return static_cast<intptr_t>(vfs_read(io->stream, buffer, n));
  size_t left = io->length - io->position;
  if (n > left) n = left;
  std::memcpy(buffer, io->data + io->position, n);
  io->position += n;
  return static_cast<intptr_t>(n);
}

// Conversion tags: from the script's encoding to the file's (writing), or
// back (reading), when the file has an encoding of its own that differs.
std::vector<qvTagItem> encoding_tags(int file_encoding, bool writing) {
  std::vector<qvTagItem> tags;
  int script = dos_default_encoding();
  // For a UTF-8 script and a Latin-1 file, writing names UTF-8 as source and Latin-1 as target,
  // and reading swaps them. A file encoding of -1, or one equal to the script's, adds no
  // conversion tags.
  if ((file_encoding == RT_ENCODING_LATIN1 || file_encoding == RT_ENCODING_UTF8) && file_encoding != script) {
    tags.push_back({QV_SERIAL_TAG_SOURCE_ENCODING, static_cast<uintptr_t>(writing ? script : file_encoding)});
    tags.push_back({QV_SERIAL_TAG_TARGET_ENCODING, static_cast<uintptr_t>(writing ? file_encoding : script)});
  }
  // The closing pair is added even when there is no conversion, so the serializer is always given
  // a terminated list.
  tags.push_back({0, 0});
  return tags;
}

struct qvWalk {
  qvVmState *L;
  const qvSerializer *serializer;
  void *handle;
};

// Declared ahead because write_pair and write_table call each other for nested tables.
int32_t write_table(qvWalk &w, int t);

// The length of the array part: t[0], t[1], ... up to the first nil.
int32_t array_length(qvVmState *L, int t) {
  // Keys 0, 1 and 3 give a length of 2: counting stops at the gap, and key 3 is left to the second
  // pass of write_table.
  int32_t n = 0;
  for (;; n++) {
    vm_raw_get_index(L, t, n);
    bool present = vm_type_of(L, -1) != VM_TNIL;
    vm_pop(L, 1);
    // Stopping at INT32_MAX keeps n++ from overflowing.
    if (!present || n == INT32_MAX) return n;
  }
}

// Must agree exactly with the index loop in write_table, or a pair would be written twice or left
// out. With count 2, the numbers 0 and 1 qualify; -1, 1.5, 2 and the string "1" do not.
bool is_array_key(qvVmState *L, int idx, int32_t count) {
  if (vm_type_of(L, idx) != VM_TNUMBER) return false;
  double d = vm_to_number(L, idx);
  return d >= 0 && d < count && d == std::floor(d);
}

// Flags of a table's items: keys beyond the array part, values that the
// JSON rules write as Base64.
uint32_t table_flags(qvVmState *L, int t, int32_t count) {
  // Needs a full pass of its own before the first item is written, because each key handed over
  // carries the flags of its whole table.
  uint32_t flags = 0;
  vm_push_nil(L);
  while (vm_next(L, t)) {
    if (!is_array_key(L, -2, count)) flags |= 1;
    int type = vm_type_of(L, -1);
    if (type == VM_TFUNCTION) {
      flags |= 2;
    } else if (type == VM_TSTRING) {
      size_t length = vm_string_length(L, -1);
      if (rt_json_needs_base64(vm_to_string(L, -1), length, dos_default_encoding())) flags |= 2;
    }
    vm_pop(L, 1);
  }
  return flags;
}

// Hands over the pair whose key is at -2 and value at -1.
int32_t write_pair(qvWalk &w, uint32_t flags) {
  qvVmState *L = w.L;
  qvSerialKey key{};
  key.flags = flags;
  double key_number = 0;
  switch (vm_type_of(L, -2)) {
    case VM_TNUMBER:
      key_number = vm_to_number(L, -2);
      key.kind = QV_SERIAL_NUMBER;
      key.data = &key_number;
      break;
    case VM_TSTRING:
      key.kind = QV_SERIAL_STRING;
      key.length = vm_string_length(L, -2);
      key.data = vm_to_string(L, -2);
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  qvSerialValue value{};
  double number = 0;
  // Declared outside the switch so that a function's bytes are still there when the call at the
  // end hands them over.
  std::vector<uint8_t> chunk;
  switch (vm_type_of(L, -1)) {
    case VM_TNUMBER:
      number = vm_to_number(L, -1);
      value = {QV_SERIAL_NUMBER, 0, &number, 0};
      break;
    case VM_TSTRING:
      value = {QV_SERIAL_STRING, 0, vm_to_string(L, -1), vm_string_length(L, -1)};
      break;
    case VM_TFUNCTION:
      if (int32_t error = dos_dump_function(L, -1, chunk)) return error;
      value = {QV_SERIAL_FUNCTION, 0, chunk.data(), chunk.size()};
      break;
    case VM_TTABLE: {
      // A table is written as two items under the same key, with length 1 to open it and 0 to
      // close it. A table under key "a" that holds 5 at index 0 becomes: "a" open, 0 with 5, "a"
      // close.
      value = {QV_SERIAL_TABLE, 0, nullptr, 1};
      if (!w.serializer->write_item(w.handle, &key, &value, 0)) return ERR_SERIALIZE;
      // The nested table is on top of the stack; its absolute index is passed because -1 would
      // name something else after the next push.
      if (int32_t error = write_table(w, vm_get_top(L))) return error;
      value.length = 0;
      return w.serializer->write_item(w.handle, &key, &value, 0) ? 0 : ERR_SERIALIZE;
    }
    case VM_TLIGHTUSERDATA:
    case VM_TUSERDATA:
      // Unlike the built-in binary format, which stores a 0 in place of such a value, this walk
      // gives up on it.
      return ERR_SERIALIZETYPE;
    default:
      return ERR_WRONGUSAGE;
  }
  return w.serializer->write_item(w.handle, &key, &value, 0) ? 0 : ERR_SERIALIZE;
}

// t must be an absolute index. On success and on error alike the stack is back at its entry
// height, which the calling level relies on to find its own pair.
int32_t write_table(qvWalk &w, int t) {
  qvVmState *L = w.L;
  // Each nesting level asks for its own slots, so a table nested too deeply, or one that contains
  // itself, ends in ERR_STACK.
  if (!vm_check_stack(L, 4)) return ERR_STACK;
  int32_t count = array_length(L, t);
  uint32_t flags = table_flags(L, t, count);
  // The array part goes by index, so its items leave in ascending order, which vm_next does not
  // have to follow.
  for (int32_t i = 0; i < count; i++) {
    vm_push_number(L, i);
    vm_raw_get_index(L, t, i);
    int32_t error = write_pair(w, flags);
    vm_pop(L, 2);
    if (error != 0) return error;
  }
  vm_push_nil(L);
  while (vm_next(L, t)) {
    if (!is_array_key(L, -2, count)) {
      if (int32_t error = write_pair(w, flags)) {
        vm_pop(L, 2);
        return error;
      }
    }
    // Pops the value only; vm_next needs the key to find the next pair.
    vm_pop(L, 1);
  }
  return 0;
}

// Pushes the key of an item.
bool push_key(qvVmState *L, const qvSerialKey &key) {
  if (key.kind == QV_SERIAL_NUMBER && key.data != nullptr) {
    double d = *static_cast<const double *>(key.data);
    if (std::isnan(d)) return false;
    vm_push_number(L, d);
    return true;
  }
  // A null pointer is accepted for a string key only when its length is 0, which is the empty key.
  if (key.kind == QV_SERIAL_STRING && (key.data != nullptr || key.length == 0)) {
    vm_push_bytes(L, static_cast<const char *>(key.data), key.length);
    return true;
  }
  return false;
}

// Fills the table on the top of the stack until its closing item, or until
// the serializer reports the end (for the root).
int32_t read_table(qvWalk &w, bool root) {
  qvVmState *L = w.L;
  if (!vm_check_stack(L, 4)) return ERR_STACK;
  int t = vm_get_top(L);
  for (;;) {
    qvSerialKey key{};
    qvSerialValue value{};
    int done = 0;
    // The two ways to finish are not interchangeable. The root ends when the serializer reports
    // done, and a closing item there is an error; a nested table ends at its closing item, and
    // done there means that the data stopped early.
    if (!w.serializer->read_item(w.handle, &key, &value, &done, 0)) return ERR_DESERIALIZE;
    if (done) return root ? 0 : ERR_DESERIALIZE;
    if (value.kind == QV_SERIAL_TABLE && value.length == 0) return root ? ERR_DESERIALIZE : 0;
    if (!push_key(L, key)) return ERR_DESERIALIZE;
    int32_t error = 0;
    switch (value.kind) {
      case QV_SERIAL_NUMBER:
        if (value.data == nullptr)
          error = ERR_DESERIALIZE;
        else
          vm_push_number(L, *static_cast<const double *>(value.data));
        break;
      case QV_SERIAL_STRING:
        vm_push_bytes(L, static_cast<const char *>(value.data), value.length);
        break;
      case QV_SERIAL_FUNCTION:
        error = dos_load_function(L, static_cast<const uint8_t *>(value.data), value.length);
        break;
      case QV_SERIAL_TABLE:
        vm_new_table(L);
        // The new table stays on the stack as the value of the pending key, and the nested call
        // fills it in place.
        error = read_table(w, false);
        break;
      default:
        error = ERR_DESERIALIZE;
    }
    if (error != 0) {
      // Drops the key and whatever was pushed for the value, leaving just the table at t for the
      // caller to deal with.
      vm_set_top(L, t);
      return error;
    }
    // Pops key and value. A key that arrives twice keeps the later value.
    vm_raw_set(L, t);
  }
}

}  // namespace

int32_t dos_serialize_with_adapter(qvVmState *L, int idx, qvVfsFile *stream, std::vector<uint8_t> *memory,
                                   const char *adapter, int file_encoding) {
  qvSerializer serializer;
  if (int32_t error = find_serializer(adapter, &serializer)) return error;
  // Made absolute before the walk pushes anything: with five values on the stack, -2 becomes 4.
  // Indices at or below VM_REGISTRY_INDEX are not stack positions and stay as they are.
  if (idx < 0 && idx > VM_REGISTRY_INDEX) idx = vm_get_top(L) + idx + 1;
  if (stream == nullptr) memory->clear();
  // The serializer works with the address of io, so io has to live until free has returned.
  qvSerialIo io{stream, memory, nullptr, 0, 0};
  std::vector<qvTagItem> tags = encoding_tags(file_encoding, true);
  void *handle = serializer.init(write_callback, nullptr, &io, tags.data());
  if (handle == nullptr) return ERR_SERIALIZE;
  qvWalk walk{L, &serializer, handle};
  int32_t error = write_table(walk, idx);
  // free runs whether or not the walk succeeded, since the handle must be given back. Its own
  // failure counts only when the walk had none, so the first error is the one reported.
  bool closed = serializer.free(handle) != 0;
  if (error == 0 && !closed) error = ERR_SERIALIZE;
  // Memory output is emptied on failure; bytes already written to a stream stay there.
  if (error != 0 && stream == nullptr) memory->clear();
  return error;
}

int32_t dos_deserialize_with_adapter(qvVmState *L, qvVfsFile *stream, const uint8_t *data, size_t length,
                                     const char *adapter, int file_encoding) {
  qvSerializer serializer;
  if (int32_t error = find_serializer(adapter, &serializer)) return error;
  if (!vm_check_stack(L, 1)) return ERR_STACK;
  qvSerialIo io{stream, nullptr, data, length, 0};
  std::vector<qvTagItem> tags = encoding_tags(file_encoding, false);
  void *handle = serializer.init(nullptr, read_callback, &io, tags.data());
  if (handle == nullptr) return ERR_DESERIALIZE;
  qvWalk walk{L, &serializer, handle};
  vm_new_table(L);
  int32_t error = read_table(walk, true);
  bool closed = serializer.free(handle) != 0;
  if (error == 0 && !closed) error = ERR_SERIALIZE;
  // read_table leaves only the root table behind on an error, so one pop restores the caller's
  // stack.
  if (error != 0) vm_pop(L, 1);
  return error;
}
