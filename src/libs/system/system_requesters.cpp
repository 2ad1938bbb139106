// The desktop calls' defaults (the platform's requesters and notifications,
// no brushes), which the libraries' services table starts with; the
// remembered directory and file; and the font name words.
#include "libs/system/system_requesters.h"

#include "libs/system/library_services.h"

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

// These wrappers fit the platform's functions to the slots of the services table, passing null for
// the extra parameters that the slots do not have.
int platform_system_request(qvVmState *L, const char *title, const char *text, qvSystemRequest *request) {
  return x11_system_request(L, nullptr, title, text, request);
}

int platform_string_request(qvVmState *L, const char *title, const char *text, const char *default_text, int type,
                            int max_chars, int hidden, const qvRequesterGeometry *geometry, char **out_text) {
  return x11_string_request(L, nullptr, title, text, default_text, type, max_chars, hidden, geometry, nullptr,
                            out_text);
}

int platform_list_request(qvVmState *L, const char *title, const char *text, const char *choices, int selected,
                          const qvRequesterGeometry *geometry, int *out_index) {
  return x11_list_request(L, nullptr, title, text, choices, selected, geometry, nullptr, out_index);
}

int platform_file_request(qvVmState *L, const char *title, const char *pattern, int mode, const char *initial_dir,
                          const char *initial_file, const qvFileFilter *filters, const qvRequesterGeometry *geometry,
                          qvFileResult *out) {
  return x11_file_request(L, nullptr, title, pattern, mode, initial_dir, initial_file, filters, nullptr, geometry,
                          nullptr, out);
}

int platform_path_request(qvVmState *L, const char *title, int mode, const char *initial_dir,
                          const qvRequesterGeometry *geometry, char **out_path) {
  return x11_path_request(L, nullptr, title, mode, initial_dir, geometry, nullptr, out_path);
}

// Always answers 0, so the caller can learn the outcome only from out. The colour request below
// does the same.
int platform_font_request(qvVmState *L, const char *title, const char *font_name, int size,
                          const qvRequesterGeometry *geometry, qvFontResult *out) {
  x11_font_request(L, nullptr, title, font_name, size, geometry, nullptr, out);
  return 0;
}

int platform_color_request(qvVmState *L, const char *title, int32_t initial, const qvRequesterGeometry *geometry,
                           int32_t *out_color) {
  x11_color_request(L, nullptr, title, initial, geometry, nullptr, out_color);
  return 0;
}

// Without the brush library no picture is made or read; the loader's and
// saver's codes are the ones the unfilled picture seam answers. The
// refused picture is the clipboard's, and the message says so rather than
// naming whatever file an earlier error left behind.
int no_brush_insert(qvVmState *, const qvClipboardData *, qvObjectRef *) {
  rt_set_error_name("clipboard");
  return ERR_LOADPICTURE2;
}
// Records no error name and leaves the clipboard data untouched.
int no_brush_image(qvVmState *, qvObjectRef, qvClipboardData *) { return ERR_SAVEPNG; }

// The entries are positional and must follow the member order of qvSysDesktopCalls. The
// notification function fits its slot directly and needs no wrapper.
constexpr qvSysDesktopCalls kDefaults = {
    platform_system_request, platform_string_request, platform_list_request,  platform_file_request,
    platform_path_request,   platform_font_request,   platform_color_request, x11_show_notification,
    no_brush_insert,         no_brush_image,
};

// Both start empty, and empty also stands for nothing remembered.
std::string g_last_directory;
std::string g_last_file;

struct qvFontWord {
  const char *word;
  int32_t value;
};

// The first word of each value of the weight and slant tables.
constexpr qvFontWord kWeightWords[] = {
    {"Thin", 0},       {"Extralight", 40}, {"Light", 50},      {"Book", 75},   {"Normal", 80},      {"Medium", 100},
    {"Semibold", 180}, {"Bold", 200},      {"Extrabold", 205}, {"Heavy", 210}, {"Extrablack", 215},
};
constexpr qvFontWord kSlantWords[] = {{"Roman", 0}, {"Italic", 100}, {"Oblique", 110}};

// The table's size is deduced from the argument, so one routine serves both word tables. A value
// without an entry, such as weight 90, adds nothing.
template <size_t N>
void append_word(std::string *name, const qvFontWord (&words)[N], int32_t value) {
  for (const qvFontWord &w : words) {
    if (w.value != value) continue;
    *name += ' ';
    *name += w.word;
    // Stops at the first match, so at most one word is added.
    return;
  }
}

}  // namespace

// The table is a constant with static lifetime, so the pointer stays good for the whole run.
const qvSysDesktopCalls *sys_desktop_defaults(void) { return &kDefaults; }

// Compares the insert slot's address alone; a library that fills only the image slot still counts
// as missing.
bool sys_brush_calls_missing(void) { return lib_services()->desktop.brush_insert == no_brush_insert; }

// A reference to the stored string itself: a later remember or reset changes what the caller sees,
// so copy it to keep the old value.
const std::string &sys_last_directory(void) { return g_last_directory; }
const std::string &sys_last_file(void) { return g_last_file; }
// Null is stored as the empty string, since a std::string must not be assigned a null pointer.
void sys_remember_directory(const char *path) { g_last_directory = path != nullptr ? path : ""; }
void sys_remember_file(const char *path) { g_last_file = path != nullptr ? path : ""; }

void sys_reset_requesters(void) {
  g_last_directory.clear();
  g_last_file.clear();
  // Clearing keeps the allocated memory; this asks the string to give it back as well.
  g_last_directory.shrink_to_fit();
  g_last_file.shrink_to_fit();
}

std::string sys_font_display_name(const char *family, int32_t weight, int32_t slant) {
  std::string name = family != nullptr ? family : "";
  // Weight 80 and slant 0 are the plain values and stay unnamed, although the tables have words
  // for them. "Sans" with 200 and 100 gives "Sans Bold Italic"; with 80 and 0 it stays "Sans".
  if (weight != 80) append_word(&name, kWeightWords, weight);
  if (slant != 0) append_word(&name, kSlantWords, slant);
  return name;
}

// Returns a length in bytes, never more than the text has. Outside UTF-8 each byte is one
// character, so the smaller of the two limits is the answer.
size_t sys_cut_to_chars(const char *text, size_t bytes, size_t max_chars, bool utf8) {
  if (!utf8) return bytes < max_chars ? bytes : max_chars;
  size_t pos = 0;
  // Whole characters are stepped over, so the cut never splits a valid one. For "aéb", 4 bytes
  // long, a limit of 2 steps 1 and then 2 bytes and returns 3.
  for (size_t chars = 0; chars < max_chars && pos < bytes; chars++) {
    uint32_t c = 0;
    const int step = rt_utf8_decode(text + pos, text + bytes, &c);
    // A byte that cannot be decoded counts as one character and moves on by one, which keeps the
    // loop from standing still.
    pos += step > 0 ? static_cast<size_t>(step) : 1;
  }
  // Guards against a last step that reaches past the end of the text.
  return pos < bytes ? pos : bytes;
}
