// GetAttribute of open files and directories.
#include "libs/dos/files/dos_directory.h"
#include "libs/dos/files/dos_file.h"
#include "libs/dos/lib_dos.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_lock.h"
#include "vm/vm.h"

namespace {

// Answers attribute queries on open files and directories. dos_install_attributes gives the
// runtime one handler per object type, and each handler first turns the query's reference into its
// object, so a bad reference is reported before an unknown attribute. A successful query pushes
// one value and returns 1. Where no adapter name is available the answer is "inbuilt", which also
// covers a file that has no stream.
int32_t file_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvFile *file = nullptr;
  if (int32_t rc = dos_get_file(rt_arg_object_ref(L, q.ref_index), &file)) return rc;
  switch (q.attribute) {
    case ATTR_ADAPTER: {
      const char *name = file->stream != nullptr ? vfs_adapter_name(file->stream) : nullptr;
      vm_push_string(L, name != nullptr ? name : "inbuilt");
      return 1;
    }
    case ATTR_ENCODING:
      vm_push_number(L, file->encoding);
      return 1;
    case ATTR_MODE:
      vm_push_number(L, file->mode);
      return 1;
    default:
      return ERR_UNKNOWNATTR;
  }
}

// Only a directory held through a lock has an adapter; a linked directory
// or a monitor has none to name.
int32_t directory_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvDirectory *dir = nullptr;
  if (int32_t rc = dos_get_directory(rt_arg_object_ref(L, q.ref_index), &dir)) return rc;
  if (q.attribute != ATTR_ADAPTER) return ERR_UNKNOWNATTR;
  if (dir->lock == nullptr) return ERR_WRONGUSAGE;
  const char *name = vfs_lock_adapter_name(dir->lock);
  vm_push_string(L, name != nullptr ? name : "inbuilt");
  return 1;
}

}  // namespace

// Called from dos_register. The two handlers are kept apart by object type, so neither sees
// references to the other's objects.
void dos_install_attributes(void) {
  rt_set_attribute_handler(ATTR_TYPE_FILE, file_attribute);
  rt_set_attribute_handler(DOS_OBJECT_DIRECTORY, directory_attribute);
}
