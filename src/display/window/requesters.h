// The requester front ends: every requester the runtime and the script
// commands show goes to the requester adapter plugin when it announces
// that requester, else to the platform's requester of the same kind. The
// front ends build the adapter's tag list (tag 1 the caller's flag: 1 from
// script commands, 0 from the runtime's error requester), call it on the
// window of the display the request belongs to (none without a display),
// copy its answer into memory of their own and give its buffers back
// through FreeRequest.
//
// Main thread; each blocks until its requester closes.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvDisplay;
struct qvFileFilter;
struct qvVmState;

// Requester adapter feature bits.
enum : uint32_t {
  REQ_ADAPTER_SYSTEM = 0x2,
  REQ_ADAPTER_FILE = 0x4,
  REQ_ADAPTER_PATH = 0x8,
  REQ_ADAPTER_STRING = 0x10,
  REQ_ADAPTER_LIST = 0x20,
  REQ_ADAPTER_FONT = 0x40,
  REQ_ADAPTER_COLOR = 0x80,
};

// The system requester's flag word for the adapter: button-set kinds and
// icon bits.
enum : uint32_t {
  REQ_BUTTONS_OK = 1,
  REQ_BUTTONS_OK_CANCEL = 2,
  REQ_BUTTONS_YES_NO = 4,
  REQ_BUTTONS_YES_NO_CANCEL = 8,
  REQ_BUTTONS_CUSTOM = 16,
};

// A file request's answer (os_alloc'ed texts, the caller's to os_free).
struct qvFileChoice {
  char *path;   // the folder of the first chosen file
  char *files;  // the file parts, NUL-separated; an extra NUL ends a multi-select list
  int32_t count;
  int32_t chosen;  // 1 chosen, 0 cancelled
};

struct qvFontChoice {
  char family[256];
  int32_t size;
  int32_t weight;  // the caller presets 80
  int32_t slant;
  int32_t underline, strikeout, bold, italic;
  int32_t color;
};

// One entry of the filter list handed to the adapter in tag 5; a NULL
// pattern ends the list.
struct qvAdapterFileFilter {
  const char *pattern;
  const char *description;
  uintptr_t flags;  // bit 0: hidden
};

// The adapter's flag word of a button string (NULL: "OK") and icon kind.
uint32_t req_system_flags(const char *buttons, int32_t icon);

int32_t disp_system_request(qvVmState *L, qvDisplay *display, const char *title, const char *text, const char *buttons,
                            int32_t icon, int32_t flag, int32_t *choice);
int32_t disp_file_request(qvVmState *L, qvDisplay *display, const char *title, const char *pattern, int32_t mode,
                          const char *initial_file, const char *initial_dir, const qvFileFilter *filters, int32_t flag,
                          qvFileChoice *out);
int32_t disp_path_request(qvVmState *L, qvDisplay *display, const char *title, int32_t mode, const char *initial_path,
                          int32_t flag, char **out);
int32_t disp_string_request(qvVmState *L, qvDisplay *display, const char *title, const char *body,
                            const char *default_text, int32_t type, int32_t max_chars, int32_t password, int32_t flag,
                            char **out);
// `choices`: NUL-separated, ended by an empty one; -1 for no active entry
// and no choice.
int32_t disp_list_request(qvVmState *L, qvDisplay *display, const char *title, const char *body, const char *choices,
                          int32_t active, int32_t flag, int32_t *index);
// A cancelled request leaves the choice untouched.
int32_t disp_font_request(qvVmState *L, qvDisplay *display, const char *title, const char *family, int32_t size,
                          int32_t flag, qvFontChoice *out);
// -1 for no initial colour; the answer -1 when cancelled.
int32_t disp_color_request(qvVmState *L, qvDisplay *display, const char *title, int32_t initial, int32_t flag,
                           int32_t *colour);
// Gives an adapter's answer back (FreeRequest with the requester's bit).
void disp_free_request(uint32_t kind, void *result);

// The applet requester of a start without an applet: a file request for
// "*.qva" files under catalog message 781. 0, ERR_USERABORT or an error.
int32_t disp_request_applet(char *path, size_t size);
// The runtime's error requester through the system front end (flag 0, no
// display); installs itself in the runtime while the library lives.
int disp_error_requester(qvVmState *L, const char *title, const char *text, const char *buttons, int32_t icon);
