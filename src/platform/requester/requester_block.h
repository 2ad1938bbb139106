// The request block shared by the main thread and the GTK thread, and the
// dialogs and console fallbacks that serve it. Internal to the requesters.
//
// The main thread writes the request fields and then stores the kind
// (release); the GTK thread loads the kind (acquire), runs the dialog,
// writes the results and stores 0 (release); the main thread reads the
// results after it has loaded 0 (acquire). No lock is needed.
#pragma once

#include "platform/os/os_thread.h"
#include "platform/requester/requester.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct qvRequestBlock {
  // Written by the main thread before it sets the kind.
  const char *title;
  const char *text;
  const char *initial_dir;
  const char *initial_file;
  const char *pattern;
  const qvFileFilter *filters;
  qvRequesterGeometry geometry;
  int32_t save;
  int32_t multiple;
  int32_t mode;         // path requests: X11_PATH_CREATE lets the user make a folder
  int32_t button_type;  // system requests: 0 OK|Cancel, 1 Yes|No, 2 Yes|No|Cancel, 3 OK, 4 custom
  int32_t icon;
  const char *buttons;       // custom buttons
  const char *default_text;  // string requests
  int32_t string_type;
  int32_t max_chars;
  int32_t hidden;
  const char *choices;
  int32_t selected;
  int32_t initial_color;
  const char *font_name;
  int32_t font_size;
  qvFontResult *font_result;
  // Written by the GTK thread.
  int32_t result;  // 1 done, 0 cancelled, -1 failed
  int32_t error;   // 1000 when a result could not be copied
  char *directory;
  char *names;
  int32_t count;
  char *text_result;  // path or string
  int32_t index;
  int32_t color;
};

struct qvRequesterState {
  std::atomic<int32_t> kind{X11_REQUEST_NONE};
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> last_response{0};
  qvThreadHandle thread{};
  bool running = false;
  // The transient parent: the focused display's window, or none.
  Window parent_window = 0;
  Display *parent_display = nullptr;
  qvRequestBlock block{};
};

extern qvRequesterState x11_requester;

// Runs the block's dialog of a kind on the GTK thread.
void x11_gtk_system_dialog(qvRequestBlock *block);
void x11_gtk_file_dialog(qvRequestBlock *block);
void x11_gtk_path_dialog(qvRequestBlock *block);
void x11_gtk_string_dialog(qvRequestBlock *block);
void x11_gtk_list_dialog(qvRequestBlock *block);
void x11_gtk_font_dialog(qvRequestBlock *block);
void x11_gtk_color_dialog(qvRequestBlock *block);

// The console versions, on the main thread; same fields, same results.
void x11_console_system_request(qvRequestBlock *block);
int x11_console_file_request(qvRequestBlock *block, bool path_request);
int x11_console_string_request(qvRequestBlock *block);
void x11_console_list_request(qvRequestBlock *block);
void x11_console_font_request(qvRequestBlock *block);
void x11_console_color_request(qvRequestBlock *block);

// Splits a chosen file name into its folder (with the trailing '/') and
// file part: 0 or 1000 (both os_alloc'ed, names NUL-terminated twice).
int x11_split_file_name(const char *name, char **out_directory, char **out_names);
// The '|'-separated parts of a button or extension list, empty ones kept.
std::vector<std::string> x11_split_bar_list(const char *text);
