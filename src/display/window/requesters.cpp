/*
 * Asks the user for a button, file, path, text, list entry, font or colour, through the adapter
 * when it announces that requester and through the built-in X11 one otherwise. The disp_ request
 * functions share one path: adapter_for picks the way, a qvTags list carries the optional
 * arguments, and `call` enters the adapter. Text answers from the adapter are copied, and its
 * buffer is then given back through disp_free_request with the kind it came from. A request closed
 * without an answer returns 0, so callers have to look at the output as well as the return code.
 * disp_request_applet and disp_error_requester are built on top of these functions.
 */
#include "display/window/requesters.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/window/display.h"
#include "display/window/display_route.h"
#include "gfx/store/adapter_view.h"
#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "platform/requester/requester.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_names.h"

namespace {

constexpr int kMsgOkCancel = 217, kMsgYes = 338, kMsgNo = 339, kMsgCancel = 307, kMsgSelectApplet = 781;

using qvSystemRequestFn = intptr_t (*)(void *, const char *, const char *, uint32_t, int32_t *, const qvTagItem *);
using qvFileRequestFn = intptr_t (*)(void *, const char *, int32_t, char **, const qvTagItem *);
using qvPathRequestFn = intptr_t (*)(void *, const char *, int32_t, char **, const qvTagItem *);
using qvStringRequestFn = intptr_t (*)(void *, const char *, const char *, uint32_t, char **, const qvTagItem *);
using qvListRequestFn = intptr_t (*)(void *, const char *, const char *, const char *, intptr_t, int32_t *,
                                     const qvTagItem *);
using qvFontRequestFn = intptr_t (*)(void *, const char *, intptr_t, char **, uint32_t *, const qvTagItem *);
using qvColorRequestFn = intptr_t (*)(void *, const char *, intptr_t, int32_t *, const qvTagItem *);
using qvFreeRequestFn = intptr_t (*)(uint32_t, void *);

// The adapter when it announces the requester.
const qvPluginBase *adapter_for(uint32_t bit) {
  // NULL covers both a missing adapter and one without this requester's bit, and sends the caller
  // on to the X11 requester.
  const qvPluginBase *adapter = req_adapter();
  if (adapter == nullptr || (adapter->w[QVPW_REQUESTER_ADAPTER_FLAGS] & bit) == 0) return nullptr;
  return adapter;
}

// Calls an adapter entry point (the foreign kind through the platform's
// stub, which answers 0).
template <class Fn, class... A>
intptr_t call(const qvPluginBase *adapter, int word, A... args) {
  // An empty entry word gives 0, which callers take for success. With the result pointer still
  // NULL, it looks like a request closed without an answer.
  if (adapter->w[word] == 0) return 0;
  void *entry = reinterpret_cast<void *>(adapter->w[word]);
  if (plugin_is_foreign(adapter))
    return os_call_foreign_plugin_fn(entry, static_cast<int>(sizeof...(A)), to_adapter_word(args)...);
  return reinterpret_cast<Fn>(entry)(args...);
}

void *window_of(const qvDisplay *display) { return display != nullptr ? display->x11.window : nullptr; }

// A tag list beginning with tag 1, ended by tag 0 when taken.
struct qvTags {
  // Pointers are stored as plain words and not copied, so what they point at has to live until the
  // adapter call returns.
  std::vector<qvTagItem> items;
  explicit qvTags(int32_t flag) { items.push_back({1, static_cast<uintptr_t>(flag)}); }
  void add(uint32_t tag, uintptr_t value) { items.push_back({tag, value}); }
  // Has to come last: a later add would land behind the end tag and could move the array the
  // returned pointer refers to.
  const qvTagItem *done() {
    items.push_back({0, 0});
    return items.data();
  }
};

bool same_text(const char *a, const std::string &b) { return strcasecmp(a, b.c_str()) == 0; }

// A new os_alloc copy of `length` bytes, terminated.
char *copy_bytes(const char *text, size_t length) {
  char *copy = static_cast<char *>(os_alloc(length + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The adapter's text answer copied, and its buffer given back.
int32_t take_text(uint32_t kind, char *result, char **out) {
  *out = nullptr;
  if (result == nullptr) return 0;
  *out = copy_bytes(result, std::strlen(result));
  // The buffer goes back after the copy has been made from it, and also when that copy failed.
  disp_free_request(kind, result);
  return *out != nullptr ? 0 : ERR_MEM;
}

// The adapter's file answer: NUL-separated full paths.
int32_t take_files(char *result, int32_t mode, qvFileChoice *out) {
  // Stops at the first NUL, so with several files this is the first path, and the folder is taken
  // from that one alone.
  std::string path = result;
  const char *file = rt_file_part(result);
  // The folder keeps everything in front of the file part, including the separator. With `file` at
  // "x.png" in "/home/a/x.png" the offset is 8 and the folder is "/home/a/", which
  // disp_request_applet can join to the name directly.
  std::string folder = path.substr(0, static_cast<size_t>(file - result));
  std::string names;
  int32_t count = 0;
  if (mode == X11_FILE_OPEN_MULTIPLE) {
    // An empty string ends the adapter's list, so the step goes over one path and its NUL to the
    // next.
    for (const char *p = result; *p != '\0'; p += std::strlen(p) + 1) {
      names.append(vfs_display_name(p));
      names.push_back('\0');
      ++count;
    }
  } else {
    names.append(file);
    names.push_back('\0');
    count = 1;
  }
  // `file` and the loop above point into the adapter's buffer, so it can go back once the folder
  // and names are in strings of their own.
  disp_free_request(REQ_ADAPTER_FILE, result);
  out->path = copy_bytes(folder.data(), folder.size());
  // The copy adds one more NUL behind the last name's own, so the list ends with an empty name.
  // "a.png" and "b.png" take 12 bytes with their NULs, and the copy has 13.
  out->files = copy_bytes(names.data(), names.size());
  if (out->path == nullptr || out->files == nullptr) {
    // One of the two copies may have worked, so both are released and the caller gets an empty
    // choice, not half an answer.
    os_free(out->path);
    os_free(out->files);
    *out = qvFileChoice{};
    return ERR_MEM;
  }
  out->count = count;
  out->chosen = 1;
  return 0;
}

// Both ends of the range are included, and the answer is the bit's number, not its mask. When
// several bits are set the lowest wins.
int32_t lowest_bit(uint32_t flags, int first, int last) {
  for (int bit = first; bit <= last; ++bit)
    if ((flags & (1u << bit)) != 0) return bit;
  return -1;
}

// Unpacks the adapter's style word: bits 0 to 10 pick a weight, 11 to 13 a slant, and 14 to 17 are
// switches. For 0x11040, bit 6 gives weight 180, bit 12 gives slant 100 and bit 16 gives bold.
// Without a weight or slant bit the caller's value stays, while the four switches are overwritten
// in any case.
void apply_font_style(uint32_t style, qvFontChoice *out) {
  static constexpr int32_t kWeights[] = {0, 40, 50, 75, 80, 100, 180, 200, 205, 210, 215};
  static constexpr int32_t kSlants[] = {0, 100, 110};
  const int32_t weight = lowest_bit(style, 0, 10);
  if (weight >= 0) out->weight = kWeights[weight];
  const int32_t slant = lowest_bit(style, 11, 13);
  if (slant >= 0) out->slant = kSlants[slant - 11];
  out->underline = (style >> 14) & 1;
  out->strikeout = (style >> 15) & 1;
  out->bold = (style >> 16) & 1;
  out->italic = (style >> 17) & 1;
}

}  // namespace

// Compares the whole button text without case, against the English words and against the message
// texts, so a translated standard set is still recognised. No text at all means a single OK.
uint32_t req_system_flags(const char *buttons, int32_t icon) {
  uint32_t kind = REQ_BUTTONS_OK;
  if (buttons != nullptr) {
    const std::string yes = rt_get_message(kMsgYes), no = rt_get_message(kMsgNo);
    const std::string yes_no = yes + "|" + no;
    if (same_text(buttons, "OK"))
      kind = REQ_BUTTONS_OK;
    else if (same_text(buttons, "OK|Cancel") || same_text(buttons, rt_get_message(kMsgOkCancel)))
      kind = REQ_BUTTONS_OK_CANCEL;
    else if (same_text(buttons, "Yes|No") || same_text(buttons, yes_no))
      kind = REQ_BUTTONS_YES_NO;
    else if (same_text(buttons, "Yes|No|Cancel") || same_text(buttons, yes_no + "|" + rt_get_message(kMsgCancel)))
      kind = REQ_BUTTONS_YES_NO_CANCEL;
    else
      kind = REQ_BUTTONS_CUSTOM;
  }
  // Icons 0 to 4 become bits 0x20 to 0x200, so icon 2 adds 0x80. Other numbers add no bit.
  if (icon >= 0 && icon <= 4) kind |= 0x20u << icon;
  return kind;
}

int32_t disp_system_request(qvVmState *L, qvDisplay *display, const char *title, const char *text, const char *buttons,
                            int32_t icon, int32_t flag, int32_t *choice) {
  *choice = 0;
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_SYSTEM)) {
    const uint32_t flags = req_system_flags(buttons, icon);
    qvTags tags(flag);
    // The standard sets are told by their flag alone; other button texts have to travel along in
    // tag 2.
    if ((flags & REQ_BUTTONS_CUSTOM) != 0) tags.add(2, reinterpret_cast<uintptr_t>(buttons));
    return static_cast<int32_t>(call<qvSystemRequestFn>(adapter, QVPW_SystemRequest, window_of(display), title, text,
                                                        flags, choice, tags.done()));
  }
  qvSystemRequest request{};
  request.buttons = buttons;
  request.icon = icon;
  const int rc = x11_system_request(L, display, title, text, &request);
  *choice = request.result;
  return rc;
}

int32_t disp_file_request(qvVmState *L, qvDisplay *display, const char *title, const char *pattern, int32_t mode,
                          const char *initial_file, const char *initial_dir, const qvFileFilter *filters, int32_t flag,
                          qvFileChoice *out) {
  *out = qvFileChoice{};
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_FILE)) {
    qvTags tags(flag);
    std::vector<qvAdapterFileFilter> list;
    // A filter list takes precedence, and `pattern` is then not sent. A pattern that matches
    // everything is left out, as it would filter nothing.
    if (filters != nullptr) {
      for (const qvFileFilter *f = filters; f != nullptr; f = f->next)
        list.push_back({f->pattern, f->name, static_cast<uintptr_t>(f->hide != 0 ? 1 : 0)});
      // The end entry goes in before data() is taken, because a push_back may move the array.
      // `list` is declared outside this block so that it still exists during the call.
      list.push_back({nullptr, nullptr, 0});
      tags.add(5, reinterpret_cast<uintptr_t>(list.data()));
    } else if (pattern != nullptr && !os_is_match_all_pattern(pattern)) {
      tags.add(2, reinterpret_cast<uintptr_t>(pattern));
    }
    if (initial_file != nullptr) tags.add(3, reinterpret_cast<uintptr_t>(initial_file));
    if (initial_dir != nullptr) tags.add(4, reinterpret_cast<uintptr_t>(initial_dir));
    // Modes other than multiple and save reach the adapter as a plain open, and take_files then
    // reads the answer by the same mode.
    const int32_t how = mode == X11_FILE_OPEN_MULTIPLE || mode == X11_FILE_SAVE ? mode : X11_FILE_OPEN;
    char *result = nullptr;
    if (int32_t rc = static_cast<int32_t>(
            call<qvFileRequestFn>(adapter, QVPW_FileRequest, window_of(display), title, how, &result, tags.done())))
      return rc;
    if (result == nullptr) return 0;
    return take_files(result, how, out);
  }
  // The built-in requester's directory and name pointers are handed on as they are, so the caller
  // frees them as it does the copies made for the adapter.
  qvFileResult result{};
  if (int rc = x11_file_request(L, display, title, pattern, mode, initial_dir, initial_file, filters, nullptr, nullptr,
                                nullptr, &result))
    return rc;
  *out = qvFileChoice{result.directory, result.names, result.count, result.ok};
  return 0;
}

int32_t disp_path_request(qvVmState *L, qvDisplay *display, const char *title, int32_t mode, const char *initial_path,
                          int32_t flag, char **out) {
  *out = nullptr;
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_PATH)) {
    qvTags tags(flag);
    if (initial_path != nullptr) tags.add(2, reinterpret_cast<uintptr_t>(initial_path));
    char *result = nullptr;
    // Mode 2 is sent as 1 and other modes as 0.
    if (int32_t rc = static_cast<int32_t>(call<qvPathRequestFn>(adapter, QVPW_PathRequest, window_of(display), title,
                                                                mode == 2 ? 1 : 0, &result, tags.done())))
      return rc;
    return take_text(REQ_ADAPTER_PATH, result, out);
  }
  return x11_path_request(L, display, title, mode, initial_path, nullptr, nullptr, out);
}

int32_t disp_string_request(qvVmState *L, qvDisplay *display, const char *title, const char *body,
                            const char *default_text, int32_t type, int32_t max_chars, int32_t password, int32_t flag,
                            char **out) {
  *out = nullptr;
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_STRING)) {
    // Types 1 to 4 become bits 0 to 3 and other types give 0. Type 3 with a password gives 4 +
    // 0x10 = 0x14.
    uint32_t flags = type >= 1 && type <= 4 ? 1u << (type - 1) : 0;
    if (password != 0) flags |= 0x10;
    qvTags tags(flag);
    if (default_text != nullptr) tags.add(2, reinterpret_cast<uintptr_t>(default_text));
    if (max_chars != 0) tags.add(3, static_cast<uintptr_t>(max_chars));
    char *result = nullptr;
    if (int32_t rc = static_cast<int32_t>(call<qvStringRequestFn>(adapter, QVPW_StringRequest, window_of(display),
                                                                  title, body, flags, &result, tags.done())))
      return rc;
    return take_text(REQ_ADAPTER_STRING, result, out);
  }
  return x11_string_request(L, display, title, body, default_text, type, max_chars, password, nullptr, nullptr, out);
}

int32_t disp_list_request(qvVmState *L, qvDisplay *display, const char *title, const char *body, const char *choices,
                          int32_t active, int32_t flag, int32_t *index) {
  *index = -1;
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_LIST)) {
    qvTags tags(flag);
    // An `active` of -1 means no entry is preselected, so the tag is left out and -1 is not sent
    // as an index.
    if (active != -1) tags.add(2, static_cast<uintptr_t>(active));
    return static_cast<int32_t>(call<qvListRequestFn>(adapter, QVPW_ListRequest, window_of(display), title, body,
                                                      choices, intptr_t{0}, index, tags.done()));
  }
  return x11_list_request(L, display, title, body, choices, active, nullptr, nullptr, index);
}

// Unlike the other requests, this one does not clear its output first: when no font is chosen,
// `out` keeps what the caller put in.
int32_t disp_font_request(qvVmState *L, qvDisplay *display, const char *title, const char *family, int32_t size,
                          int32_t flag, qvFontChoice *out) {
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_FONT)) {
    qvTags tags(flag);
    if (family != nullptr && family[0] != '\0') tags.add(2, reinterpret_cast<uintptr_t>(family));
    if (size != 0) tags.add(3, static_cast<uintptr_t>(size));
    char *result = nullptr;
    uint32_t style = 0;
    if (int32_t rc = static_cast<int32_t>(call<qvFontRequestFn>(adapter, QVPW_FontRequest, window_of(display), title,
                                                                intptr_t{0}, &result, &style, tags.done())))
      return rc;
    if (result == nullptr) return 0;
    // The answer has the form family|size|colour, and the parts after the family may be missing.
    // "Sans|12|255" gives a family length of 4, copied with a limit of 5 for the terminator, then
    // size 12 and colour 255.
    const char *bar = std::strchr(result, '|');
    const size_t length = bar != nullptr ? static_cast<size_t>(bar - result) : std::strlen(result);
    rt_copy_string(out->family, length + 1 < sizeof out->family ? length + 1 : sizeof out->family, result);
    if (bar != nullptr) {
      char *end = nullptr;
      out->size = static_cast<int32_t>(std::strtol(bar + 1, &end, 10));
      // strtol leaves `end` at the character behind the size, so a colour is read when a second
      // bar stands there. Otherwise the caller's colour stays.
      if (end != nullptr && *end == '|') out->color = static_cast<int32_t>(std::strtoll(end + 1, nullptr, 10));
    }
    apply_font_style(style, out);
    // `bar` and `end` point into this buffer, so it goes back after the last part has been read.
    disp_free_request(REQ_ADAPTER_FONT, result);
    return 0;
  }
  qvFontResult result{};
  x11_font_request(L, display, title, family, size, nullptr, nullptr, &result);
  // An empty name is how the built-in requester shows that no font was chosen. When there is one,
  // colour, underline and strikeout are not filled in on this path.
  if (result.name[0] == '\0') return 0;
  rt_copy_string(out->family, sizeof out->family, result.name);
  out->size = result.size;
  out->weight = result.weight;
  out->slant = result.slant;
  out->bold = result.bold;
  out->italic = result.italic;
  return 0;
}

int32_t disp_color_request(qvVmState *L, qvDisplay *display, const char *title, int32_t initial, int32_t flag,
                           int32_t *colour) {
  *colour = -1;
  if (const qvPluginBase *adapter = adapter_for(REQ_ADAPTER_COLOR)) {
    qvTags tags(flag);
    // Going through uint32_t keeps a negative value from being sign-extended to 64 bits: -2 is
    // sent as 0xFFFFFFFE. -1 means no initial colour and sends no tag.
    if (initial != -1) tags.add(2, static_cast<uintptr_t>(static_cast<uint32_t>(initial)));
    return static_cast<int32_t>(call<qvColorRequestFn>(adapter, QVPW_ColorRequest, window_of(display), title,
                                                       intptr_t{0}, colour, tags.done()));
  }
  x11_color_request(L, display, title, initial, nullptr, nullptr, colour);
  return 0;
}

void disp_free_request(uint32_t kind, void *result) {
  const qvPluginBase *adapter = req_adapter();
  if (adapter == nullptr || result == nullptr) return;
  call<qvFreeRequestFn>(adapter, QVPW_FreeRequest, kind, result);
}

int32_t disp_request_applet(char *path, size_t size) {
  qvFileFilter all{nullptr, "*", "*", 0};
  // `applets` links to `all`, so the list offers "qva" first and "*" second. Both live on this
  // stack frame, which lasts for the whole request.
  qvFileFilter applets{&all, "qva", "qva", 0};
  qvFileChoice choice{};
  if (int32_t rc = disp_file_request(nullptr, nullptr, rt_get_message(kMsgSelectApplet), "qva", X11_FILE_OPEN, nullptr,
                                     nullptr, &applets, 1, &choice))
    return rc;
  // Closing the requester is an error for this caller, although disp_file_request returns 0 for
  // it. `path` is then left unwritten.
  int32_t rc = ERR_USERABORT;
  if (choice.chosen != 0 && choice.files != nullptr && choice.files[0] != '\0') {
    std::string full = choice.path != nullptr ? choice.path : "";
    full += choice.files;
    rt_copy_string(path, size, full.c_str());
    rc = 0;
  }
  // The choice owns both texts, so they are freed on the abort path as well as after a selection.
  os_free(choice.path);
  os_free(choice.files);
  return rc;
}

// A requester that could not be shown and one closed with choice 0 give the same answer, 0. No
// display is passed, so the adapter gets a NULL window.
int disp_error_requester(qvVmState *L, const char *title, const char *text, const char *buttons, int32_t icon) {
  int32_t choice = 0;
  if (disp_system_request(L, nullptr, title, text, buttons, icon, 0, &choice) != 0) return 0;
  return choice;
}
