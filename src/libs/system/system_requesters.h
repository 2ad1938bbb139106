// The requesters, the desktop and the console as the system library's
// commands reach them: one table of requester, notification and brush calls
// (the desktop slot of the libraries' services table, where the program's
// wiring puts the brush library's calls; its defaults go straight to the
// platform's requesters and notifications, and refuse pictures), the directory and
// file the requesters remember, and the small cores the commands share.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/requester/requester.h"
#include "platform/x11/x11_selection.h"
#include "runtime/registry/registry.h"

struct qvVmState;

// Request modes (REQ_HIDEICONS is a flag added to a mode).
enum : int32_t {
  SYS_REQ_NORMAL = 0,
  SYS_REQ_MULTISELECT = 1,
  SYS_REQ_SAVEMODE = 2,
  SYS_REQ_HIDEICONS = 65536,
};

// Memory kinds of GetMemoryInfo.
enum : int32_t {
  SYS_CHIPMEMORY = 0,
  SYS_FASTMEMORY = 1,
};

// Notification time-outs that stand for the desktop's usual lengths.
enum : int32_t {
  SYS_DURATION_LONG = -2,
  SYS_DURATION_SHORT = -1,
};
constexpr int32_t SYS_DURATION_LONG_MS = 3500;
constexpr int32_t SYS_DURATION_SHORT_MS = 2000;

// "x" and "y" when the script gives no position.
constexpr int32_t SYS_REQUESTER_NO_POSITION = 200000;

// Clipboard kinds as the scripts see them.
enum : int32_t {
  SYS_CLIPBOARD_EMPTY = 0,
  SYS_CLIPBOARD_TEXT = 1,
  SYS_CLIPBOARD_IMAGE = 2,
  SYS_CLIPBOARD_SOUND = 3,
  SYS_CLIPBOARD_UNKNOWN = 4,
};

// The calls behind the requester, notification and clipboard-image
// commands. Results allocated by a call (texts, file results) are os_alloc'ed
// and freed by the caller with os_free.
struct qvSysDesktopCalls {
  int (*system_request)(qvVmState *L, const char *title, const char *text, qvSystemRequest *request);
  int (*string_request)(qvVmState *L, const char *title, const char *text, const char *default_text, int type,
                        int max_chars, int hidden, const qvRequesterGeometry *geometry, char **out_text);
  // `choices`: NUL-terminated texts ended by an empty one.
  int (*list_request)(qvVmState *L, const char *title, const char *text, const char *choices, int selected,
                      const qvRequesterGeometry *geometry, int *out_index);
  int (*file_request)(qvVmState *L, const char *title, const char *pattern, int mode, const char *initial_dir,
                      const char *initial_file, const qvFileFilter *filters, const qvRequesterGeometry *geometry,
                      qvFileResult *out);
  int (*path_request)(qvVmState *L, const char *title, int mode, const char *initial_dir,
                      const qvRequesterGeometry *geometry, char **out_path);
  int (*font_request)(qvVmState *L, const char *title, const char *font_name, int size,
                      const qvRequesterGeometry *geometry, qvFontResult *out);
  int (*color_request)(qvVmState *L, const char *title, int32_t initial, const qvRequesterGeometry *geometry,
                       int32_t *out_color);
  int (*show_notification)(const char *title, const char *text, int icon, int timeout_ms);
  // Makes a brush with an automatic id from the image parts, which it takes
  // over (and frees on its own error path): 0 and the new brush's reference.
  // Default: no brush library, 1358 with "clipboard" as the error's name.
  int (*brush_insert)(qvVmState *L, const qvClipboardData *image, qvObjectRef *out_brush);
  // The image parts of a brush (still the brush's): 0, or the brush lookup's
  // error. Default: no brush library, 1277.
  int (*brush_image)(qvVmState *L, qvObjectRef brush, qvClipboardData *out);
};

// The calls are the desktop slot of the libraries' services table
// (libs/system/library_services.h). Its defaults: the platform's requesters
// and notifications, no brushes.
const qvSysDesktopCalls *sys_desktop_defaults(void);
// True while the brush slots are the defaults.
bool sys_brush_calls_missing(void);

// The directory last chosen in a PathRequest and the path last chosen in a
// FileRequest, both empty at start.
const std::string &sys_last_directory(void);
const std::string &sys_last_file(void);
void sys_remember_directory(const char *path);
void sys_remember_file(const char *path);
// Forgets both (shutdown, tests).
void sys_reset_requesters(void);

// FontRequest's "name": the family, then one word for a weight other than
// 80, then one word for a slant other than 0 (the first word the weight
// table gives that value; none for a value the table lacks).
std::string sys_font_display_name(const char *family, int32_t weight, int32_t slant);

// Cuts a default text to at most `max_chars` characters (UTF-8 characters
// in UTF-8 mode, bytes otherwise), never inside a character.
size_t sys_cut_to_chars(const char *text, size_t bytes, size_t max_chars, bool utf8);
