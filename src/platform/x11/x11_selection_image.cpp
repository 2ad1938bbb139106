// Pictures on the clipboard travel as PNG files: an image to own is saved
// to a temporary file and read back whole; PNG bytes from another owner are
// written to a temporary file and loaded by the picture loaders. The saver
// and the loader are the graphics core's (x11_selection_settings.images).
#include "platform/x11/x11_selection.h"

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_services.h"

#include "quorvanta/error_codes.h"

namespace {

constexpr size_t kPathSize = 1024;

// A temporary file name is taken by creating the file; it is deleted on
// every way out.
struct TempFile {
  char path[kPathSize] = {};
  bool made = false;
  int make(void) {
    int error = os_make_temp_file(path, sizeof path, ".png");
    made = error == 0;
    return error;
  }
  ~TempFile() {
    if (made) os_delete_file(path);
  }
};

// Reads a whole file into a new os_alloc'ed block (NULL for an empty file):
// 0; ERR_READFILE with the name recorded, ERR_READ, or ERR_MEM.
int read_whole_file(const char *name, uint8_t **out_data, size_t *out_length) {
  qvOsFile *file = os_open_file(name, OS_OPEN_READ);
  if (file == nullptr) {
    os_set_error_name(name);
    return ERR_READFILE;
  }
  int64_t size = os_file_size(file);
  int error = size < 0 ? ERR_READ : 0;
  uint8_t *data = nullptr;
  if (error == 0 && size > 0) {
    data = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(size), 0));
    if (data == nullptr)
      error = ERR_MEM;
    else if (os_read(file, data, static_cast<size_t>(size)) != static_cast<size_t>(size))
      error = ERR_READ;
  }
  os_close_file(file);
  if (error != 0) {
    os_free(data);
    if (error == ERR_READ) os_set_error_name(name);
    return error;
  }
  *out_data = data;
  *out_length = static_cast<size_t>(size);
  return 0;
}

}  // namespace

int x11_clipboard_image_to_png(const qvClipboardData *image, void **out_data, size_t *out_length) {
  *out_data = nullptr;
  *out_length = 0;
  TempFile file;
  int error = file.make();
  if (error != 0) return error;
  error = x11_services_table.clipboard.save_png(image, file.path);
  if (error != 0) return error;
  uint8_t *data = nullptr;
  size_t length = 0;
  error = read_whole_file(file.path, &data, &length);
  if (error != 0) return error;
  *out_data = data;
  *out_length = length;
  return 0;
}

int x11_clipboard_png_to_image(qvVmState *state, const void *data, size_t length, qvClipboardData *out) {
  TempFile file;
  int error = file.make();
  if (error != 0) return error;
  qvOsFile *handle = os_open_file(file.path, OS_OPEN_WRITE);
  if (handle == nullptr) {
    os_set_error_name(file.path);
    return ERR_WRITEFILE;
  }
  size_t written = length > 0 ? os_write(handle, data, length) : 0;
  int closed = os_close_file(handle);
  if (written != length || !closed) return ERR_WRITE;
  error = x11_services_table.clipboard.load_picture(state, file.path, out);
  out->mask = nullptr;
  return error;
}
