// Pictures on the clipboard travel as PNG files: an image to own is saved
// to a temporary file and read back whole; PNG bytes from another owner are
// written to a temporary file and loaded by the picture loaders. The saver
// and the loader are the graphics core's (x11_selection_settings.images).
#include "platform/x11_selection.h"

#include "platform/os_file.h"
#include "platform/platform_services.h"
#include "runtime/vfs_file.h"
#include "runtime/vfs_util.h"

#include "quorvanta/error_codes.h"

namespace {

constexpr size_t kPathSize = 1024;

// A temporary file name is taken by creating the file; it is deleted on
// every way out.
struct TempFile {
  char path[kPathSize] = {};
  bool made = false;
  int make(void) {
    int error = vfs_temp_name_with_ext(path, sizeof path, "clipboard.png");
    made = error == 0;
    return error;
  }
  ~TempFile() {
    if (made) os_delete_file(path);
  }
};

}  // namespace

int x11_clipboard_image_to_png(const qvClipboardData *image, void **out_data, size_t *out_length) {
  *out_data = nullptr;
  *out_length = 0;
  TempFile file;
  int error = file.make();
  if (error != 0) return error;
  error = x11_selection_settings.images.save_png(image, file.path);
  if (error != 0) return error;
  uint8_t *data = nullptr;
  size_t length = 0;
  error = vfs_read_whole_file(file.path, nullptr, nullptr, &data, &length, 0, 0);
  if (error != 0) return error;
  *out_data = data;
  *out_length = length;
  return 0;
}

int x11_clipboard_png_to_image(qvVmState *state, const void *data, size_t length, qvClipboardData *out) {
  TempFile file;
  int error = file.make();
  if (error != 0) return error;
  qvVfsFile *handle = vfs_open(file.path, VFS_OPEN_WRITE, nullptr);
  if (handle == nullptr) {
    os_set_error_name(file.path);
    return ERR_WRITEFILE;
  }
  size_t written = length > 0 ? vfs_write(handle, data, length) : 0;
  int closed = vfs_close(handle);
  if (written != length || !closed) return ERR_WRITE;
  error = x11_selection_settings.images.load_picture(state, file.path, out);
  out->mask = nullptr;
  return error;
}
