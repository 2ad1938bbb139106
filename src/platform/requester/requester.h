// The built-in requesters of the display operations (system, file, path,
// string, list, font and colour requests) and desktop notifications. With
// GTK 2, GLib and GObject bound and an X server in reach the requesters are
// GTK dialogs, run on a thread of their own while the calling main thread
// keeps its windows alive; otherwise they talk to the user on standard
// input and output. Notifications go through libnotify. Entry points are
// called on the main thread.
#pragma once

#include <cstdint>

struct qvVmState;

// Requester kinds: the request word shared with the GTK thread (0 = none).
enum {
  X11_REQUEST_NONE = 0,
  X11_REQUEST_SYSTEM = 1,
  X11_REQUEST_FILE = 2,
  X11_REQUEST_PATH = 3,
  X11_REQUEST_STRING = 4,
  X11_REQUEST_LIST = 5,
  X11_REQUEST_FONT = 6,
  X11_REQUEST_COLOR = 7,
};

// File request modes.
enum {
  X11_FILE_OPEN = 0,
  X11_FILE_OPEN_MULTIPLE = 1,
  X11_FILE_SAVE = 2,
};

// Path request mode 2 lets the user create a folder.
constexpr int X11_PATH_CREATE = 2;
// String request type 3 accepts numbers only.
constexpr int X11_STRING_NUMBERS = 3;

// Icon kinds of system requests and notifications.
enum {
  X11_ICON_NONE = 0,
  X11_ICON_INFORMATION = 1,
  X11_ICON_ERROR = 2,
  X11_ICON_WARNING = 3,
  X11_ICON_QUESTION = 4,
};

struct qvRequesterGeometry {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// A node of a file filter list: a pattern string is a list of extensions
// separated by '|' ("", "*" and "#?" match every file).
struct qvFileFilter {
  qvFileFilter *next;
  const char *name;
  const char *pattern;
  int32_t hide;
};

// What a file request hands back (allocations for the caller to os_free).
struct qvFileResult {
  char *directory;  // the chosen files' folder, with its trailing '/'
  char *names;      // the file parts, each NUL-terminated
  int32_t count;
  int32_t ok;  // 1 only when files were chosen
};

// Font weights and slants use the fontconfig numbers.
struct qvFontResult {
  char name[256];
  int32_t size;
  int32_t weight;  // 0 thin ... 80 regular ... 200 bold ... 215 extra black
  int32_t slant;   // 0 roman, 100 italic, 110 oblique
  int32_t reserved1;
  int32_t reserved2;
  int32_t bold;
  int32_t italic;
  int32_t reserved3;
};

// A system request's buttons and answer.
struct qvSystemRequest {
  const char *buttons;  // "OK", "OK|Cancel", "Yes|No", "Yes|No|Cancel" or a custom "A|B|C"; NULL: "OK"
  int32_t icon;         // X11_ICON_*
  int32_t reserved;
  int32_t result;  // the chosen button's value
};

// ---------------------------------------------------------------- requesters

// The display layer's SystemRequest: 0, the chosen button's value in the
// record.
int x11_system_request(void *state, void *display, const char *title, const char *text, qvSystemRequest *request);
// FileRequest in mode 0 open, 1 open several, 2 save: 0, the result (ok 0
// when cancelled) in the record.
int x11_file_request(void *state, void *display, const char *title, const char *pattern, int mode,
                     const char *initial_dir, const char *initial_file, const qvFileFilter *filters, void *reserved,
                     const qvRequesterGeometry *geometry, void *reserved2, qvFileResult *out);
// PathRequest: 0 with the path (os_alloc'ed) or NULL when cancelled; 1000.
int x11_path_request(void *state, void *display, const char *title, int mode, const char *initial_dir,
                     const qvRequesterGeometry *geometry, void *reserved, char **out_path);
// StringRequest: 0 with the text (os_alloc'ed) or NULL when cancelled; 1000.
int x11_string_request(void *state, void *display, const char *title, const char *text, const char *default_text,
                       int type, int max_chars, int hidden, const qvRequesterGeometry *geometry, void *reserved,
                       char **out_text);
// ListRequest over NUL-separated choices ended by an empty one: 0 with the
// 0-based index, or -1 for none.
int x11_list_request(void *state, void *display, const char *title, const char *text, const char *choices, int selected,
                     const qvRequesterGeometry *geometry, void *reserved, int *out_index);
// FontRequest: the record is cleared and, when a font was chosen, filled.
void x11_font_request(void *state, void *display, const char *title, const char *font_name, int size,
                      const qvRequesterGeometry *geometry, void *reserved, qvFontResult *out);
// ColorRequest (initial -1 for none): 0xRRGGBB, or -1 when cancelled.
void x11_color_request(void *state, void *display, const char *title, int32_t initial,
                       const qvRequesterGeometry *geometry, void *reserved, int32_t *out_color);

// ---------------------------------------------------------------- the GTK side

// 1 when GTK requesters can be shown (the GTK thread is started the first
// time), 0 when the requesters talk on the console.
int x11_start_gtk_thread(void);
// Stops and joins the GTK thread (shutdown).
void x11_stop_gtk_thread(void);
// Whether the GTK thread runs (started and not stopped yet).
bool x11_gtk_thread_running(void);
// Hands the request block to the GTK thread and pumps events every 20 ms
// until it has answered.
void x11_run_requester(int kind);
// A new UTF-8 copy for GTK (g_free it; NULL when memory runs out), and a new
// os_alloc'ed copy of GTK's UTF-8 in the script's encoding.
char *x11_to_gtk_text(const char *text);
char *x11_from_gtk_text(const char *text);
// The GTK response that ended the last dialog (-4 for a window close).
int x11_last_dialog_response(void);

// ---------------------------------------------------------------- notifications

// ShowNotification: icon kinds 1-3 set icon and urgency; a time-out of 0
// takes the server's default. 0, or 1000 when libnotify cannot be set up or
// the notification cannot be made. Without GTK or libnotify: nothing, 0.
int x11_show_notification(const char *title, const char *text, int icon, int timeout_ms);
// Uninitialises libnotify once it was set up (shutdown).
void x11_close_notifications(void);

// ---------------------------------------------------------------- hooks

struct qvProgramArguments {
  int *argc;
  char ***argv;
};

// What the requesters ask of the runtime: a part of the X11 driver's table
// (x11_services.h), installed with the platform's services table.
struct qvRequesterHooks {
  // The applet's title, or NULL when it has none. Default: none.
  const char *(*applet_title)(void);
  // The addresses of the argument count and vector the program entry kept,
  // for gtk_init. Default: a count of 1 and the program's name.
  qvProgramArguments (*program_arguments)(void);
};
// The stand-in of program_arguments: a count of 1 and the program's name.
qvProgramArguments x11_default_program_arguments(void);
