// Shared ground for the virtual file layer's tests: a fresh temporary
// directory per test, a fake file adapter and a fake directory adapter whose
// entry points are plain C functions over in-memory files (with a log of
// what the layer asked of them), and a writable virtual string file.
#pragma once

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"
#include "runtime/registry/tag_item.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/backend_list.h"
#include "runtime/vfs/vfs_backend.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_linked.h"
#include "runtime/vfs/vfs_names.h"
#include "support/file_backends.h"
#include "support/temp_dir.h"

namespace vfs_test {

inline std::string pattern_bytes(size_t n, unsigned seed = 7) {
  std::string bytes(n, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 7, byte 0 is 0
  // but byte 256 is (1792 + 1) & 0xFF = 1. A read from the wrong block therefore shows up.
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>((i * seed + i / 251) & 0xFF);
  return bytes;
}

// ---------------------------------------------------------------- fake file adapter

struct FakeFile {
  std::string data;
  bool stream = false;        // flags itself as a stream that cannot seek
  bool unknown_size = false;  // FStat reports -1
  // The default -2 means no claim; 0 is a valid claim. unknown_size takes precedence over this.
  int64_t claimed_size = -2;  // FStat reports this when >= 0 (a lying adapter)
};

struct FakeHandle {
  // Points at the value inside FakeState::files. A std::map keeps its elements in place when
  // others are added, so the pointer holds until the entry is erased or the state replaced.
  FakeFile *file;
  int64_t position;
};

// Everything the fake serves and everything it was asked.
struct FakeState {
  std::map<std::string, FakeFile> files;
  std::vector<int64_t> reads;                  // counts of FRead calls
  std::vector<std::pair<int64_t, int>> seeks;  // FSeek calls
  std::string last_name;
  int32_t last_mode = 0;
  // Copied without the terminating zero tag. Pointers held in the values are not followed, so they
  // may be stale once the open has returned.
  std::vector<qvTagItem> last_tags;
  std::string last_container;  // the text behind VFS_TAG_CONTAINER, valid only during FOpen
  int calls = 0;               // every entry point counts
  std::string comment = "fake comment";
};

inline FakeState &fake() {
  static FakeState state;
  return state;
}

inline FakeHandle *fh(void *handle) { return static_cast<FakeHandle *>(handle); }

// Logs the request before looking the name up, so refused opens leave a trace as well. The tag
// list must not be null and must end with a zero tag.
inline void *fake_open(const char *name, int32_t mode, const qvTagItem *tags) {
  FakeState &s = fake();
  s.calls++;
  s.last_name = name;
  s.last_mode = mode;
  s.last_tags.clear();
  for (const qvTagItem *t = tags; t->tag != 0; t++) s.last_tags.push_back(*t);
  const char *container = reinterpret_cast<const char *>(rt_get_tag_value(tags, VFS_TAG_CONTAINER, 0));
  s.last_container = container != nullptr ? container : "";
  auto it = s.files.find(name);
  if (it == s.files.end()) {
    // Only write mode creates a missing file; any other mode reports failure by null.
    if (mode != VFS_ADAPTER_WRITE) return nullptr;
    it = s.files.emplace(name, FakeFile{}).first;
  }
  // Opening for writing also empties an existing file.
  if (mode == VFS_ADAPTER_WRITE) it->second.data.clear();
  if (it->second.stream) {
    // The tag's value is the address of the caller's flag word. The stream bit is or-ed in, so
    // bits already set there survive.
    auto *flags = reinterpret_cast<int32_t *>(rt_get_tag_value(tags, VFS_TAG_ADAPTER_FLAGS, 0));
    if (flags != nullptr) *flags |= VFS_ADAPTER_STREAM;
  }
  return new FakeHandle{&it->second, 0};
}

inline int fake_close(void *handle) {
  fake().calls++;
  delete fh(handle);
  return 1;
}

// Returns what is left when less than the request remains: with 10 bytes, position 8 and count 5
// it gives 2, and the next read gives 0. The log keeps the requested count, not the delivered one.
inline int64_t fake_read(void *handle, void *buffer, int64_t count) {
  fake().calls++;
  fake().reads.push_back(count);
  FakeHandle *h = fh(handle);
  int64_t left = static_cast<int64_t>(h->file->data.size()) - h->position;
  int64_t n = left < count ? left : count;
  // Also covers a position that a seek has put beyond the end, where the remainder is negative.
  if (n <= 0) return 0;
  std::memcpy(buffer, h->file->data.data() + h->position, static_cast<size_t>(n));
  h->position += n;
  return n;
}

inline int fake_getc(void *handle) {
  fake().calls++;
  FakeHandle *h = fh(handle);
  if (h->position >= static_cast<int64_t>(h->file->data.size())) return -1;
  // The cast keeps byte 0xFF as 255, distinct from the -1 that marks the end.
  return static_cast<unsigned char>(h->file->data[static_cast<size_t>(h->position++)]);
}

// Writes at the handle's position, overwriting first and growing the data only as needed. After a
// seek past the end the gap is filled with zeros: 3 bytes, position 5 and count 2 give 7 bytes
// with two zeros between.
inline int64_t fake_write(void *handle, const void *buffer, int64_t count) {
  fake().calls++;
  FakeHandle *h = fh(handle);
  std::string &data = h->file->data;
  size_t end = static_cast<size_t>(h->position + count);
  if (data.size() < end) data.resize(end);
  std::memcpy(data.data() + h->position, buffer, static_cast<size_t>(count));
  h->position += count;
  return count;
}

inline int fake_putc(void *handle, int byte) {
  char c = static_cast<char>(byte);
  // Goes through fake_write, which counts the call, so one byte put adds one to the counter and
  // not two.
  return fake_write(handle, &c, 1) == 1 ? 1 : 0;
}

// Mode 0 counts from the current position, 1 from the start, and any other from the end. It
// returns the position before the move: with 10 bytes at position 4, offset -3 from the end moves
// to 7 and returns 4. Nothing is range-checked, so the result may lie outside the data.
inline int64_t fake_seek(void *handle, int64_t offset, int mode) {
  fake().calls++;
  fake().seeks.emplace_back(offset, mode);
  FakeHandle *h = fh(handle);
  int64_t base = mode == 0 ? h->position : mode == 1 ? 0 : static_cast<int64_t>(h->file->data.size());
  int64_t previous = h->position;
  h->position = base + offset;
  return previous;
}

inline int fake_flush(void *) {
  fake().calls++;
  return 1;
}

// True as soon as the position reaches the end, without a failed read first, unlike feof in the C
// library.
inline int fake_eof(void *handle) {
  fake().calls++;
  FakeHandle *h = fh(handle);
  return h->position >= static_cast<int64_t>(h->file->data.size()) ? 1 : 0;
}

// Leaves fields it does not name as the caller preset them, which the tests on default times rely
// on.
inline void fill_stat(const std::string &name, const FakeFile &file, qvAdapterStat *stat) {
  // Static because the stat record only borrows the pointer; the next call overwrites the text, so
  // callers must copy it before then.
  static std::string held_name;
  held_name = "fake:/" + name;
  stat->type = 0;
  stat->size = file.unknown_size        ? -1
               : file.claimed_size >= 0 ? file.claimed_size
                                        : static_cast<int64_t>(file.data.size());
  stat->protection = 0x1 | 0x2;
  stat->name = held_name.c_str();
  stat->comment = fake().comment.c_str();
  stat->extra[0] = 11;
  stat->extra[1] = 22;
}

inline int fake_fstat(void *handle, qvAdapterStat *stat) {
  fake().calls++;
  FakeHandle *h = fh(handle);
  // A handle does not know its name, so the map is searched for the entry at the same address.
  for (auto &[name, file] : fake().files)
    if (&file == h->file) fill_stat(name, file, stat);
  return 1;
}

inline int fake_stat(const char *name, qvAdapterStat *stat) {
  fake().calls++;
  auto it = fake().files.find(name);
  // A missing name returns 0 and leaves the record untouched.
  if (it == fake().files.end()) return 0;
  fill_stat(name, it->second, stat);
  return 1;
}

inline qvVfsAdapter make_file_adapter(const char *module_name, uint32_t file_flags = VFS_ADAPTER_ACCEPTS_VIRTUAL) {
  // Zero-initialised, so the directory entry points stay null and the adapter offers files only.
  qvVfsAdapter a{};
  a.module_name = module_name;
  a.file_flags = file_flags;
  a.file_open = fake_open;
  a.file_close = fake_close;
  a.file_read = fake_read;
  a.file_getc = fake_getc;
  a.file_write = fake_write;
  a.file_putc = fake_putc;
  a.file_seek = fake_seek;
  a.file_flush = fake_flush;
  a.file_eof = fake_eof;
  a.file_stat = fake_fstat;
  a.stat = fake_stat;
  return a;
}

// The fake file system as most cases install it.
inline const qvVfsAdapter kFake = make_file_adapter("fakefs");

// ---------------------------------------------------------------- fake directory adapter

struct FakeDirEntry {
  std::string name;
  int type;  // 1 directory
};

struct FakeDirState {
  std::map<std::string, std::vector<FakeDirEntry>> dirs;
  // What fake_rewind_dir returns; set it to 0 to play a failing rewind.
  int rewind_result = 1;
  int closes = 0;
};

inline FakeDirState &fake_dirs() {
  static FakeDirState state;
  return state;
}

struct FakeDirHandle {
  // Borrowed from FakeDirState::dirs, so that listing must outlive the handle.
  std::vector<FakeDirEntry> *entries;
  size_t next;
  // Kept in the handle because fake_stat_dir hands out a pointer to its characters.
  std::string full_name;
};

inline void *fake_open_dir(const char *name) {
  auto it = fake_dirs().dirs.find(name);
  if (it == fake_dirs().dirs.end()) return nullptr;
  // The "archive:" prefix makes the reported full name differ from the requested one, so tests can
  // tell which of the two the layer used.
  return new FakeDirHandle{&it->second, 0, std::string("archive:") + name};
}

inline void fake_close_dir(void *handle) {
  fake_dirs().closes++;
  delete static_cast<FakeDirHandle *>(handle);
}

// Any non-null result means an entry was delivered, so the handle itself is returned. The size is
// 123 for every entry, and the name is borrowed from the listing.
inline void *fake_next_dir_entry(void *handle, qvAdapterStat *stat) {
  auto *h = static_cast<FakeDirHandle *>(handle);
  if (h->next >= h->entries->size()) return nullptr;
  const FakeDirEntry &entry = (*h->entries)[h->next++];
  stat->type = entry.type;
  stat->size = 123;
  stat->name = entry.name.c_str();
  return handle;
}

inline int fake_rewind_dir(void *handle) {
  // Moves back even when the configured result says failure.
  static_cast<FakeDirHandle *>(handle)->next = 0;
  return fake_dirs().rewind_result;
}

// Fills in name and protection only; the dates keep whatever the layer preset.
inline int fake_stat_dir(void *handle, qvAdapterStat *stat) {
  stat->name = static_cast<FakeDirHandle *>(handle)->full_name.c_str();
  stat->protection = 0x7;
  return 1;
}

inline qvVfsAdapter make_dir_adapter(const char *module_name, bool with_rewind, bool with_stat_dir) {
  qvVfsAdapter a{};
  a.module_name = module_name;
  a.open_dir = fake_open_dir;
  a.close_dir = fake_close_dir;
  a.next_dir_entry = fake_next_dir_entry;
  // A null entry point is how an adapter says it lacks the operation.
  if (with_rewind) a.rewind_dir = fake_rewind_dir;
  if (with_stat_dir) a.stat_dir = fake_stat_dir;
  return a;
}

// ---------------------------------------------------------------- string files

// A virtual string file of the dos library, reachable as ":::chunkS<ref>".
struct StringFiles {
  // Owns the files: add_string_file enters them and TearDown frees them.
  std::map<int32_t, qvVirtualStringFile *> by_reference;
};

inline StringFiles &string_files() {
  static StringFiles files;
  return files;
}

inline qvVirtualStringFile *lookup_string_file(int32_t reference) {
  auto it = string_files().by_reference.find(reference);
  return it == string_files().by_reference.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- back ends

// The file layer's tests stand in for the plugin manager: adapters entered
// with add_backend are yielded by a walk installed in the runtime services'
// `file_backends` slot, where the program installs the manager's walk.
// "plugin" yields every adapter of the capability in turn; any other entry
// that is not a built-in word yields the first adapter it admits.
struct FakeBackends {
  // Borrowed pointers in order of entry, which is also the order of the walk; the adapters must
  // outlive the case.
  std::vector<const qvVfsAdapter *> file, dir;
};

inline FakeBackends &fake_backends() {
  static FakeBackends backends;
  return backends;
}

inline std::vector<const qvVfsAdapter *> *fake_candidates(uint32_t capability) {
  if (capability == VFS_CAP_FILEADAPTER) return &fake_backends().file;
  if (capability == VFS_CAP_DIRADAPTER) return &fake_backends().dir;
  return nullptr;
}

// backend_state[0]: the next candidate while a "plugin" entry is walked, or -1.
inline void fake_walk_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability) {
  std::memset(walk, 0, sizeof *walk);
  walk->capability = capability;
  rt_copy_string(walk->default_list, sizeof walk->default_list, RT_DEFAULT_BACKEND_LIST);
  // For a default list this points into the walk itself, so a copied walk would still refer to the
  // original. Otherwise the caller's text is borrowed and must last as long as the walk.
  walk->list = rt_backend_list_is_default(list) ? walk->default_list : list;
  // The memset left 0, which would count as a valid index and yield the first adapter before any
  // entry had been read.
  walk->backend_state[0] = -1;
}

// Yields one candidate per call, first finishing a running "plugin" entry and then reading on in
// the list. With adapters A and B and the entries "plugin" and "inbuilt", the calls give A, B, the
// built-in back end and then the end.
inline int fake_walk_next(qvVfsBackendWalk *walk) {
  const auto *list = fake_candidates(walk->capability);
  // A reference, so each change is kept in the walk for the next call.
  intptr_t &resume = walk->backend_state[0];
  if (list != nullptr && resume >= 0 && static_cast<size_t>(resume) < list->size()) {
    walk->current = (*list)[static_cast<size_t>(resume++)];
    return VFS_BACKEND_ADAPTER;
  }
  resume = -1;
  std::string entry;
  while (!walk->finished) {
    rt_backend_list_take(&walk->list, &walk->finished, &entry);
    if (rt_backend_entry_begins(entry, "inbuilt")) return VFS_BACKEND_INBUILT;
    if (rt_backend_entry_begins(entry, "native")) return VFS_BACKEND_NATIVE;
    // No adapters exist for this capability, so the entry is passed over and the next one tried.
    if (list == nullptr) continue;
    const bool generic = rt_stricmp(entry.c_str(), "plugin") == 0;
    for (size_t i = 0; i < list->size(); i++) {
      if (!generic && !rt_backend_list_allows(entry.c_str(), (*list)[i]->module_name, true)) continue;
      walk->current = (*list)[i];
      // Only "plugin" resumes; an entry naming a module stops at its first match.
      if (generic) resume = static_cast<intptr_t>(i + 1);
      return VFS_BACKEND_ADAPTER;
    }
  }
  return VFS_BACKEND_END;
}

// Enters an adapter for one capability and installs the walk: 0, or
// ERR_WRONGUSAGE for another capability.
inline int add_backend(const qvVfsAdapter *adapter, uint32_t capability) {
  auto *list = fake_candidates(capability);
  if (list == nullptr) return ERR_WRONGUSAGE;
  list->push_back(adapter);
  // The walk reads the adapter lists as it runs, so adapters entered later are seen too.
  qv_test_set_file_backends({fake_walk_init, fake_walk_next});
  return 0;
}

inline void reset_backends() {
  fake_backends() = FakeBackends{};
  qv_test_reset_file_backends();
}

// ---------------------------------------------------------------- fixture

class VfsTest : public ::testing::Test {
 protected:
  // Clears the shared state before the case as well as after it, so whatever ran earlier in the
  // program cannot leak in.
  void SetUp() override {
    rt_set_text_mode(RT_ENCODING_UTF8);
    os_services_reset();
    rt_reset_error_state();
    rt_reset_input_queue();
    ASSERT_EQ(rt_init_input_queue(), 0);  // the runtime's start date
    reset_backends();
    vfs_set_linked_source(nullptr);
    {
      // Works on a copy of the current table and changes a single slot, because installing
      // replaces the table as a whole and the other services must stay.
      qvRuntimeServices services = *rt_services();
      services.string_file = lookup_string_file;
      rt_install_services(&services);
    }
    fake() = FakeState{};
    fake_dirs() = FakeDirState{};
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
  }

  // Frees the string files before the services are reset, then puts the shared state back to its
  // defaults for other tests in the program.
  void TearDown() override {
    for (auto &[reference, file] : string_files().by_reference) {
      // The data came from os_alloc and the record from new, so each is released by its own
      // counterpart.
      os_free(file->data);
      delete file;
    }
    string_files().by_reference.clear();
    tmp_.remove();
    reset_backends();
    vfs_set_linked_source(nullptr);
    rt_services_reset();
    rt_reset_input_queue();
    rt_reset_error_state();
    os_services_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
  }

  std::string path(const std::string &name) const { return tmp_.file(name); }

  void write_file(const std::string &name, const std::string &bytes) const { tmp_.write(name, bytes); }

  std::string read_file(const std::string &name) const { return tmp_.read(name); }

  // A writable string file with `capacity` bytes allocated holding `bytes`;
  // its ":::chunkS" name.
  std::string add_string_file(int32_t reference, const std::string &bytes, int64_t capacity, bool writable = true) {
    // The bytes must fit in the capacity, since the copy below does not check. Use a fresh
    // reference for each file in a case: a second one under the same number replaces the map's
    // pointer, and TearDown frees only what the map holds.
    auto *file = new qvVirtualStringFile{};
    file->writable = writable ? 1 : 0;
    file->capacity = capacity;
    file->data = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(capacity), 1));
    if (!bytes.empty()) std::memcpy(file->data, bytes.data(), bytes.size());
    file->size = static_cast<int64_t>(bytes.size());
    std::strcpy(file->name_text, "strfile");
    // Points into the same record, so the record must be used in place and not copied.
    file->name = file->name_text;
    string_files().by_reference[reference] = file;
    char name[256];
    // The -1 selects the string form, so reference 12 with twelve bytes gives
    // ":::chunkS12:12*str.txt?unused".
    EXPECT_EQ(vfs_make_chunk_name("str.txt", name, sizeof name, -1, bytes.size(), reference, "unused"), 1);
    return name;
  }

  // Reads from the current position until a read returns 0. Appending by count keeps zero bytes,
  // so binary data compares correctly.
  static std::string read_all(qvVfsFile *file) {
    std::string out;
    char buffer[1000];
    size_t n;
    while ((n = vfs_read(file, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return out;
  }

  static std::string error_name() { return rt_error_args().name; }

  qvTempDir tmp_;
  std::string dir_;
};

}  // namespace vfs_test
