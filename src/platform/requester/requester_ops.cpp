// The requester operations of the display operation set: each fills the
// request block, lets the GTK thread show its dialog when GTK can be used
// and the console ask otherwise, and hands the result back.
#include "platform/os/os_system.h"
#include "platform/requester/requester_block.h"

#include "quorvanta/error_codes.h"

#include <cstring>

namespace {

// A fresh block with the fields every request has.
qvRequestBlock *new_request(const char *title, const char *text, const qvRequesterGeometry *geometry) {
  qvRequestBlock *block = &x11_requester.block;
  *block = qvRequestBlock{};
  block->title = title;
  block->text = text;
  if (geometry != nullptr) block->geometry = *geometry;
  return block;
}

bool has_button(const char *buttons) {
  for (const std::string &part : x11_split_bar_list(buttons)) {
    if (!part.empty()) return true;
  }
  return false;
}

// The button-set type: a standard set, a custom one, or "OK" for none. A
// custom text that makes no button at all would leave a dialog nobody can
// answer: it shows "OK" instead.
int button_type(const char **buttons) {
  int type = 3;
  if (*buttons == nullptr) return type;
  if (os_standard_button_kind(buttons, &type)) return type;
  if (!has_button(*buttons)) {
    *buttons = nullptr;
    return 3;
  }
  return 4;
}

// GTK when it can be used, else the console: true when GTK answered.
bool run_with_gtk(int kind) {
  if (!x11_start_gtk_thread()) return false;
  x11_run_requester(kind);
  return true;
}

}  // namespace

int x11_system_request(void *, void *, const char *title, const char *text, qvSystemRequest *request) {
  qvRequestBlock *block = new_request(title, text, nullptr);
  const char *buttons = request->buttons;
  block->button_type = button_type(&buttons);
  block->buttons = buttons;
  block->icon = request->icon;
  if (run_with_gtk(X11_REQUEST_SYSTEM)) {
    if (block->result != -1) {
      request->result = block->index;
      return 0;
    }
    // No dialog could be made: the text at least reaches the console.
    os_console_printf("%s\n", text != nullptr ? text : "");
    request->result = 0;
    return 0;
  }
  x11_console_system_request(block);
  request->result = block->index;
  return 0;
}

int x11_file_request(void *, void *, const char *title, const char *pattern, int mode, const char *initial_dir,
                     const char *initial_file, const qvFileFilter *filters, void *, const qvRequesterGeometry *geometry,
                     void *, qvFileResult *out) {
  *out = qvFileResult{};
  qvRequestBlock *block = new_request(title, nullptr, geometry);
  block->pattern = pattern;
  block->initial_dir = initial_dir;
  block->initial_file = initial_file;
  block->filters = filters;
  block->save = mode == X11_FILE_SAVE ? 1 : 0;
  block->multiple = mode == X11_FILE_OPEN_MULTIPLE ? 1 : 0;
  int error = 0;
  if (run_with_gtk(X11_REQUEST_FILE)) {
    error = block->error;
  } else {
    error = x11_console_file_request(block, false);
  }
  if (error == 0 && block->result == 1) {
    out->directory = block->directory;
    out->names = block->names;
    out->count = block->count;
    out->ok = 1;
    return 0;
  }
  os_free(block->directory);
  os_free(block->names);
  return error;
}

int x11_path_request(void *, void *, const char *title, int mode, const char *initial_dir,
                     const qvRequesterGeometry *geometry, void *, char **out_path) {
  *out_path = nullptr;
  qvRequestBlock *block = new_request(title, nullptr, geometry);
  block->mode = mode;
  block->initial_dir = initial_dir;
  int error = run_with_gtk(X11_REQUEST_PATH) ? block->error : x11_console_file_request(block, true);
  if (error == 0 && block->result == 1) {
    *out_path = block->text_result;
    return 0;
  }
  os_free(block->text_result);
  return error;
}

int x11_string_request(void *, void *, const char *title, const char *text, const char *default_text, int type,
                       int max_chars, int hidden, const qvRequesterGeometry *geometry, void *, char **out_text) {
  *out_text = nullptr;
  qvRequestBlock *block = new_request(title, text, geometry);
  block->default_text = default_text;
  block->string_type = type;
  block->max_chars = max_chars;
  block->hidden = hidden;
  int error = run_with_gtk(X11_REQUEST_STRING) ? block->error : x11_console_string_request(block);
  if (error == 0 && block->result == 1) {
    *out_text = block->text_result;
    return 0;
  }
  os_free(block->text_result);
  return error;
}

int x11_list_request(void *, void *, const char *title, const char *text, const char *choices, int selected,
                     const qvRequesterGeometry *geometry, void *, int *out_index) {
  qvRequestBlock *block = new_request(title, text, geometry);
  block->choices = choices;
  block->selected = selected;
  block->index = -1;
  if (!run_with_gtk(X11_REQUEST_LIST)) x11_console_list_request(block);
  *out_index = block->result == 1 ? block->index : -1;
  return 0;
}

void x11_font_request(void *, void *, const char *title, const char *font_name, int size,
                      const qvRequesterGeometry *geometry, void *, qvFontResult *out) {
  *out = qvFontResult{};
  qvRequestBlock *block = new_request(title, nullptr, geometry);
  block->font_name = font_name;
  block->font_size = size;
  block->font_result = out;
  if (!run_with_gtk(X11_REQUEST_FONT)) x11_console_font_request(block);
}

void x11_color_request(void *, void *, const char *title, int32_t initial, const qvRequesterGeometry *geometry, void *,
                       int32_t *out_color) {
  qvRequestBlock *block = new_request(title, nullptr, geometry);
  block->initial_color = initial;
  block->color = -1;
  if (!run_with_gtk(X11_REQUEST_COLOR)) x11_console_color_request(block);
  *out_color = block->result == 1 ? block->color : -1;
}
