// Virtual string files and the file layer's lookup of their names.
#include "libs/dos/files/dos_vfile.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Empty writable files start with room to grow into.
constexpr size_t kEmptyCapacity = 65536;
// Fills the container argument of vfs_make_chunk_name. A string file is found again by the number
// in its name, so nothing here reads this text back.
constexpr char kContainer[] = "unused";

// Head of the list that owns the defined records, newest first. A record joins it only once it is
// complete and has its file name.
qvDosStringFile *g_files = nullptr;

qvVirtualStringFile *lookup_reference(int32_t reference) {
  for (qvDosStringFile *f = g_files; f != nullptr; f = f->next)
    if (f->self_ref == reference) return &f->file;
  return nullptr;
}

// Frees a record that is already off the list or never got on it. A null L skips the registry and
// frees memory only. Viewed data is left alone, since it belongs to the script's string.
void release(qvVmState *L, qvDosStringFile *record) {
  if (record->file.writable) os_free(record->file.data);
  if (L != nullptr) {
    vm_unref_value(L, VM_REGISTRY_INDEX, record->string_ref);
    vm_unref_value(L, VM_REGISTRY_INDEX, record->self_ref);
  }
  std::free(record);
}

}  // namespace

qvVfsStringFileLookup dos_string_file_lookup(void) { return lookup_reference; }

qvDosStringFile *dos_define_virtual_string_file(qvVmState *L, const char *name, bool writable, const void *data,
                                                size_t length, int string_idx, char *name_out) {
  size_t name_length = std::strlen(name);
  // One zeroed block holds the record and, right behind it, the name with its ending zero, so a
  // single free drops both and the counts start at 0.
  auto *record = static_cast<qvDosStringFile *>(std::calloc(1, sizeof(qvDosStringFile) + name_length + 1));
  if (record == nullptr) return nullptr;
  char *name_copy = reinterpret_cast<char *>(record + 1);
  std::memcpy(name_copy, name, name_length + 1);
  record->file.name = name_copy;
  record->string_ref = VM_NO_REF;
  record->self_ref = VM_NO_REF;
  record->file.writable = writable ? 1 : 0;
  if (writable) {
    size_t capacity = length > 0 ? length : kEmptyCapacity;
    record->file.data = static_cast<uint8_t *>(os_alloc(capacity, 0));
    if (record->file.data == nullptr) {
      std::free(record);
      return nullptr;
    }
    if (length > 0) std::memcpy(record->file.data, data, length);
    record->file.capacity = static_cast<int64_t>(capacity);
  } else {
    // Makes a relative index absolute: with three values on the stack, -1 becomes 3 - 1 + 1 = 3.
    // The registry index and anything below it stay as they are.
    if (string_idx < 0 && string_idx > VM_REGISTRY_INDEX) string_idx = vm_get_top(L) + string_idx + 1;
    vm_push_copy(L, string_idx);
    record->string_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
    record->file.data = reinterpret_cast<uint8_t *>(const_cast<void *>(data));
    record->file.capacity = static_cast<int64_t>(length);
  }
  record->file.size = static_cast<int64_t>(length);
  // The registry number given to this pointer goes into the file name and is what lookup_reference
  // compares, so it stays held for as long as the record is defined.
  vm_push_pointer(L, record);
  record->self_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  if (!vfs_make_chunk_name(name, name_out, DOS_VFILE_NAME_SIZE, -1, 0, record->self_ref, kContainer)) {
    release(L, record);
    return nullptr;
  }
  record->next = g_files;
  g_files = record;
  return record;
}

bool dos_is_virtual_string_file(const qvDosStringFile *record) {
  for (qvDosStringFile *f = g_files; f != nullptr; f = f->next)
    if (f == record) return true;
  return false;
}

qvDosStringFile *dos_find_virtual_string_file(const char *name) {
  if (!vfs_is_chunk_name(name)) return nullptr;
  qvVirtualStringFile *memory = nullptr;
  if (!vfs_parse_chunk_name(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &memory)) return nullptr;
  // The cast back to the record relies on `file` being its first member.
  return reinterpret_cast<qvDosStringFile *>(memory);
}

int32_t dos_free_virtual_string_file(qvVmState *L, qvDosStringFile *record) {
  // Refused while a memory block borrows the data or any handle (a script's
  // file, FileLines, a plugin) has it open: they point into the record.
  if (record->borrowers > 0 || record->file.open_count > 0) return ERR_WRONGUSAGE;
  // Walks the links rather than the records, so the head and a later record are unlinked by the
  // same assignment.
  for (qvDosStringFile **p = &g_files; *p != nullptr; p = &(*p)->next) {
    if (*p == record) {
      *p = record->next;
      release(L, record);
      return 0;
    }
  }
  return ERR_WRONGUSAGE;
}

void dos_free_all_virtual_string_files(qvVmState *L) {
  while (g_files != nullptr) {
    qvDosStringFile *record = g_files;
    g_files = record->next;
    release(L, record);
  }
}
