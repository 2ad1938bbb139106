// The file names that declared resources are loaded from: linked data inside
// the applet is reached through a ":::chunk" name.
#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "runtime/options/config.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Builds the names under which declared data is opened. The chunk helper takes the given
// container, or config->applet_path when that is NULL or empty, and lets vfs_make_chunk_name
// combine it with name, offset, size and the run's linked offset; only a result of 1 counts as
// success. Two public functions fill the caller's buffer, the third stores the name in a table on
// the VM stack.
bool chunk_name(const qvConfig *config, const char *container, const char *name, int32_t offset, int32_t size,
                char *buffer, size_t buffer_size) {
  const char *holder = container != nullptr && container[0] != '\0' ? container : config->applet_path;
  return vfs_make_chunk_name(name != nullptr ? name : "", buffer, buffer_size, offset, static_cast<uint64_t>(size),
                             rt_run_options()->linked_offset, holder) == 1;
}

}  // namespace

bool rt_linked_file_name(const qvConfig *config, const qvResourceDecl *decl, char *buffer, size_t size) {
  return chunk_name(config, decl->container, decl->file_name, decl->data_offset, decl->data_size, buffer, size);
}

bool rt_linked_image_name(const qvConfig *config, const qvResourceDecl *decl, const qvImageRef *image, char *buffer,
                          size_t size) {
  return chunk_name(config, decl->container, image->name, image->data_offset, image->data_size, buffer, size);
}

int32_t rt_linked_resource_name(qvVmState *state, const char *key, const qvImageRef *image, const qvConfig *config) {
  char chunk[OS_PATH_SIZE];
  const char *file = image->name != nullptr ? image->name : "";
  if (image->linked) {
    // Failure returns before anything is pushed, so the VM stack stays as the caller left it.
    if (!chunk_name(config, nullptr, image->name, image->data_offset, image->data_size, chunk, sizeof chunk))
      return ERR_MEM;
    file = chunk;
  }
  vm_push_string(state, key);
  vm_push_string(state, file);
  vm_set_table(state, -3);
  return 0;
}
