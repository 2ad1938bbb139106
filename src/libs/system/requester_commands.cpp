// The requester commands: each reads its positional arguments or its
// options table, fills in the defaults (the applet's title, the remembered
// directory and file), hands the request to the desktop calls and shapes
// the answer. While a requester runs the current display is marked as
// showing one; afterwards its input state is reset, on every way out.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_requesters.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/commands.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Size in bytes of the buffer that joins a directory and a file, its ending NUL included;
// forward_slashes uses it as its limit too.
constexpr size_t kPathSize = 1024;

// Set for the whole command, so that an argument error or a failing
// requester clears the flag and resets the input state as an answer does.
struct RequesterFrame {
  // Each command declares its frame first, so the frame is destroyed last, after the answer's
  // texts have been freed.
  RequesterFrame() { rt_display_input_hooks()->set_requester_active(true); }
  ~RequesterFrame() {
    const qvDisplayInputHooks *hooks = rt_display_input_hooks();
    hooks->set_requester_active(false);
    hooks->reset_input_state();
  }
  // A copy would run the destructor a second time and clear the flag while the requester may still
  // be open.
  RequesterFrame(const RequesterFrame &) = delete;
  RequesterFrame &operator=(const RequesterFrame &) = delete;
};

// The desktop calls hand over their answers as memory of the os_ allocator, so it must go back
// through os_free and not through delete or free.
struct OsFree {
  void operator()(void *p) const { os_free(p); }
};
using OsText = std::unique_ptr<char, OsFree>;

// The title argument; an empty one becomes the applet's title.
std::string title_argument(qvVmState *L, int idx) {
  // Without an applet record the title stays empty.
  std::string title = vm_check_string(L, idx, nullptr);
  if (!title.empty()) return title;
  const qvApplet *applet = rt_get_applet_record(L);
  return applet != nullptr ? applet->title : "";
}

// The stack index of an options table at `idx`, or 0 when the argument is
// something else; a table must be the last argument.
int options_table(qvVmState *L, int idx) {
  // Stack positions start at 1, so 0 is free to mean "no options table". With a table at 2 and a
  // third argument present, the command raises ERR_TOOMANYARGS.
  if (vm_type_of(L, idx) != VM_TTABLE) return 0;
  if (vm_get_top(L) > idx) vm_raise_error(L, ERR_TOOMANYARGS);
  return idx;
}

// The positional form of a command passes 0 here and so cannot place or size its requester: it
// gets the starting values.
qvRequesterGeometry read_geometry(qvVmState *L, int options) {
  qvRequesterGeometry g{SYS_REQUESTER_NO_POSITION, SYS_REQUESTER_NO_POSITION, 0, 0};
  if (options == 0) return g;
  rt_get_option_int(L, options, "x", &g.x);
  rt_get_option_int(L, options, "y", &g.y);
  rt_get_option_int(L, options, "width", &g.width);
  rt_get_option_int(L, options, "height", &g.height);
  return g;
}

// The script's paths may use '\' as separator.
void forward_slashes(std::string *path) {
  // A path of 1024 bytes or more is passed on unchanged, backslashes included.
  if (path->size() >= kPathSize) return;
  for (char &c : *path)
    if (c == '\\') c = '/';
}

// A null directory counts as empty. The result never exceeds 1023 bytes, as snprintf cuts a longer
// directory and rt_add_path_part is given the buffer's size.
std::string joined_path(const char *directory, const char *file) {
  char path[kPathSize];
  std::snprintf(path, sizeof path, "%s", directory != nullptr ? directory : "");
  rt_add_path_part(path, file, sizeof path);
  return path;
}

// ---------------------------------------------------------------- file filters

// The filter list of FileRequest's "filters" table: every entry a table
// with "description", "filter" and the optional "hidefilter".
struct FilterList {
  // The nodes point into these strings and at each other, so neither vector may change after
  // read(), and the list must live until the requester has returned. A copy would still point into
  // the original.
  std::vector<std::string> texts;
  std::vector<qvFileFilter> nodes;

  // Works in two passes: the first collects the strings, the second links the nodes. Pointers
  // taken during the first would dangle once texts grows and moves its strings. The caller must
  // already have checked that "filters" is a table.
  int32_t read(qvVmState *L, int options) {
    vm_push_string(L, "filters");
    vm_get_table(L, options);
    const int table = vm_get_top(L);
    // Holds positions in texts rather than pointers, for they survive its growth.
    std::vector<std::pair<size_t, int32_t>> entries;
    // Entries count from 0 and the first nil ends the list, so whatever follows a gap is ignored.
    for (int i = 0;; i++) {
      vm_raw_get_index(L, table, i);
      if (vm_type_of(L, -1) == VM_TNIL) {
        vm_pop(L, 1);
        break;
      }
      if (vm_type_of(L, -1) != VM_TTABLE) {
        // Takes off both the entry and the filters table, so that the stack is as high as on
        // entry.
        vm_pop(L, 2);
        return ERR_TABLEORNIL;
      }
      const int entry = vm_get_top(L);
      int has_description = 0, has_filter = 0;
      std::string description, pattern;
      rt_get_option_text(L, entry, "description", SIZE_MAX, &description, &has_description);
      rt_get_option_text(L, entry, "filter", SIZE_MAX, &pattern, &has_filter);
      const int32_t hide = rt_get_option_flag(L, entry, "hidefilter", false);
      vm_pop(L, 1);
      // The entry is already popped here, so only the filters table is left to remove. When both
      // fields are missing, the error names "Description".
      if (!has_description || !has_filter) {
        vm_pop(L, 1);
        rt_set_error_name(!has_description ? "Description" : "filter");
        return ERR_MISSINGFIELD;
      }
      texts.push_back(std::move(description));
      texts.push_back(std::move(pattern));
      // The description's position; its pattern is the next one. After the third entry texts holds
      // 6 strings, so this stores 4, with the pattern at 5.
      entries.emplace_back(texts.size() - 2, hide);
    }
    vm_pop(L, 1);
    // Sized once before linking, because a later growth would move the nodes that the links point
    // at.
    nodes.resize(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
      nodes[i] = {i + 1 < entries.size() ? &nodes[i + 1] : nullptr, texts[entries[i].first].c_str(),
                  texts[entries[i].first + 1].c_str(), entries[i].second};
    }
    return 0;
  }

  // An empty filters table gives a null list, the same as no filters at all.
  const qvFileFilter *first() const { return nodes.empty() ? nullptr : nodes.data(); }
};

}  // namespace

// Returns the number of values pushed, or an error code with nothing pushed, as the other commands
// here do.
int32_t system_cmd_system_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 3, 4);
  const std::string title = title_argument(L, 1);
  const std::string text = vm_check_string(L, 2, nullptr);
  const std::string buttons = vm_check_string(L, 3, nullptr);
  // The request carries the answer back too: the desktop call writes request.result, which starts
  // at 0.
  qvSystemRequest request{buttons.c_str(), rt_opt_int(L, 4, X11_ICON_NONE), 0, 0};
  int32_t rc = lib_services()->desktop.system_request(L, title.c_str(), text.c_str(), &request);
  // 1003 (the requester was closed by the run's end) is still an answer.
  if (rc != 0 && rc != ERR_USERABORT) return rc;
  vm_push_number(L, request.result);
  return 1;
}

int32_t system_cmd_string_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 2, 6);
  const std::string title = title_argument(L, 1);
  const std::string text = vm_check_string(L, 2, nullptr);
  const int options = options_table(L, 3);
  std::string default_text;
  int32_t type = 0, max_length = 0, password = 0;
  if (options != 0) {
    rt_get_option_text(L, options, "text", SIZE_MAX, &default_text);
    rt_get_option_int(L, options, "type", &type);
    rt_get_option_int(L, options, "maxlength", &max_length);
    password = rt_get_option_flag(L, options, "password", false);
  } else {
    // Argument 3 has two roles: a table there holds all the options, anything else is the default
    // text, followed by type, length and password flag.
    default_text = vm_opt_string(L, 3, "", nullptr);
    type = rt_opt_int(L, 4, 0);
    max_length = rt_opt_int(L, 5, 0);
    password = rt_opt_flag(L, 6, false);
  }
  const qvRequesterGeometry geometry = read_geometry(L, options);
  if ((type != 0 && type != X11_STRING_NUMBERS) || max_length < 0) return ERR_WRONGUSAGE;
  // A length of 0 means no limit. The limit counts characters while resize takes bytes, hence the
  // conversion by text encoding. The cut comes before the number check, so "12abc" with a limit of
  // 2 becomes "12" and passes.
  if (max_length > 0) {
    const bool utf8 = rt_text_mode() == RT_ENCODING_UTF8;
    default_text.resize(sys_cut_to_chars(default_text.data(), default_text.size(), max_length, utf8));
  }
  if (type == X11_STRING_NUMBERS && !default_text.empty()) {
    char *end = nullptr;
    std::strtod(default_text.c_str(), &end);
    // The whole text must be a number: "abc" stops at its start and "12x" leaves a rest, so both
    // are refused, while "1e3" passes. An empty default skips the check.
    if (end == default_text.c_str() || *end != '\0') return ERR_WRONGUSAGE;
  }
  char *answer = nullptr;
  int32_t rc = lib_services()->desktop.string_request(L, title.c_str(), text.c_str(), default_text.c_str(), type,
                                                      max_length, password, &geometry, &answer);
  // Takes ownership before the code is tested, so that a text returned along with an error is
  // freed as well.
  OsText owned(answer);
  if (rc != 0) return rc;
  vm_push_string(L, answer != nullptr ? answer : "");
  // Tells an empty answer from a cancelled requester: both push "", but only a null answer pushes
  // false.
  vm_push_boolean(L, answer != nullptr);
  return 2;
}

int32_t system_cmd_list_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 3, 4);
  const std::string title = title_argument(L, 1);
  const std::string text = vm_check_string(L, 2, nullptr);
  vm_check_table(L, 3);
  const int options = options_table(L, 4);
  // -1 stands for no preselected entry.
  int32_t active = -1;
  if (options != 0)
    rt_get_option_int(L, options, "active", &active);
  else
    active = rt_opt_int(L, 4, -1);
  const qvRequesterGeometry geometry = read_geometry(L, options);
  // Packs the items into one block, each ended by a NUL, with one more NUL after the last. The
  // items "A", "" and "B" become A, NUL, blank, NUL, B, NUL, NUL.
  std::string choices;
  int count = 0;
  for (;; count++) {
    // Items count from 0 up to the first nil, the same counting that active and the returned index
    // use.
    vm_raw_get_index(L, 3, count);
    if (vm_type_of(L, -1) == VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    const char *item = vm_to_string(L, -1);
    // An empty item would end the list: it is shown as a blank.
    if (item == nullptr || item[0] == '\0')
      choices += ' ';
    else
      choices += item;
    choices += '\0';
    vm_pop(L, 1);
  }
  if (count == 0) return ERR_WRONGUSAGE;
  choices += '\0';
  // An index outside the list is no error but selects nothing: with three items 2 is kept and 3
  // becomes -1.
  if (active < -1 || active >= count) active = -1;
  int index = -1;
  int32_t rc =
      lib_services()->desktop.list_request(L, title.c_str(), text.c_str(), choices.data(), active, &geometry, &index);
  if (rc != 0) return rc;
  vm_push_number(L, index);
  return 1;
}

int32_t system_cmd_file_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 1, 5);
  const std::string title = title_argument(L, 1);
  const int options = options_table(L, 2);
  std::string pattern, path, file;
  int path_given = 0, file_given = 0;
  int32_t mode = SYS_REQ_NORMAL;
  FilterList filters;
  if (options != 0) {
    rt_get_option_int(L, options, "mode", &mode);
    rt_get_option_text(L, options, "path", SIZE_MAX, &path, &path_given);
    rt_get_option_text(L, options, "file", SIZE_MAX, &file, &file_given);
    // Looks at the type only and pops the value again, as the field may be a table of filters or a
    // single pattern string. filters.read() fetches the table anew.
    vm_push_string(L, "filters");
    vm_get_table(L, options);
    const int kind = vm_type_of(L, -1);
    vm_pop(L, 1);
    if (kind == VM_TTABLE) {
      if (int32_t rc = filters.read(L, options)) return rc;
    } else {
      rt_get_option_text(L, options, "filters", SIZE_MAX, &pattern);
    }
  } else {
    pattern = vm_opt_string(L, 2, "", nullptr);
    mode = rt_opt_int(L, 3, SYS_REQ_NORMAL);
    // Given means present and not nil, so a script that passes an empty string for path or file
    // keeps the remembered file from being filled in.
    path_given = vm_get_top(L) >= 4 && vm_type_of(L, 4) != VM_TNIL;
    file_given = vm_get_top(L) >= 5 && vm_type_of(L, 5) != VM_TNIL;
    path = vm_opt_string(L, 4, "", nullptr);
    file = vm_opt_string(L, 5, "", nullptr);
  }
  const qvRequesterGeometry geometry = read_geometry(L, options);
  // The flag is removed before the range check, so a script may set it, but it does not reach the
  // requester.
  mode &= ~SYS_REQ_HIDEICONS;
  if (mode < SYS_REQ_NORMAL || mode > SYS_REQ_SAVEMODE) return ERR_WRONGUSAGE;
  forward_slashes(&path);
  // The remembered file steps in only when both are missing; a path given alone leaves the file
  // name empty.
  if (!path_given && !file_given && !sys_last_file().empty()) {
    const std::string &last = sys_last_file();
    // Keeps everything before the file part: for "work/a.txt", with the file part at "a.txt", the
    // path is the first 5 bytes, "work/".
    path.assign(last, 0, static_cast<size_t>(rt_file_part(last.c_str()) - last.c_str()));
    file = vfs_display_name(last.c_str());
  }
  qvFileResult result{};
  // At most one of pattern and filter list is filled: the pattern is empty when "filters" is a
  // table, and the list is null otherwise.
  int32_t rc = lib_services()->desktop.file_request(L, title.c_str(), pattern.c_str(), mode, path.c_str(), file.c_str(),
                                                    filters.first(), &geometry, &result);
  // Both blocks are owned from here on, so every return below frees them, the error return
  // included.
  OsText directory(result.directory), names(result.names);
  if (rc != 0) return rc;
  const bool chosen = result.ok && result.count > 0 && result.names != nullptr;
  if (mode != SYS_REQ_MULTISELECT) {
    // Cancelling returns an empty string and leaves the remembered file as it was.
    if (!chosen) {
      vm_push_string(L, "");
      return 1;
    }
    const std::string full = joined_path(result.directory, result.names);
    sys_remember_file(full.c_str());
    vm_push_string(L, full.c_str());
    return 1;
  }
  vm_new_table(L);
  int i = 0;
  if (chosen) {
    const char *name = result.names;
    // The names lie one after another in a single block, each ended by a NUL, so the step is the
    // name's length plus 1: from "a" the next name starts 2 bytes on.
    for (; i < result.count; i++, name += std::strlen(name) + 1) {
      const std::string full = joined_path(result.directory, name);
      // Of several files only the first is remembered.
      if (i == 0) sys_remember_file(full.c_str());
      vm_push_string(L, full.c_str());
      vm_raw_set_index(L, -2, i);
    }
  }
  // An empty string closes the list: two files fill 0 and 1 and put "" at 2, and a cancelled
  // requester gives a table with "" at 0.
  vm_push_string(L, "");
  vm_raw_set_index(L, -2, i);
  return 1;
}

int32_t system_cmd_path_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 1, 3);
  const std::string title = title_argument(L, 1);
  const int options = options_table(L, 2);
  int32_t mode = SYS_REQ_NORMAL;
  std::string path;
  if (options != 0) {
    rt_get_option_int(L, options, "mode", &mode);
    rt_get_option_text(L, options, "path", SIZE_MAX, &path);
  } else if (vm_get_top(L) == 1) {
    // The remembered directory is used only when the title is the sole argument. An options table
    // without "path" starts from an empty path.
    path = sys_last_directory();
  } else {
    mode = rt_opt_int(L, 2, SYS_REQ_NORMAL);
    path = vm_opt_string(L, 3, "", nullptr);
  }
  const qvRequesterGeometry geometry = read_geometry(L, options);
  // Picking several is not offered for directories, so only the normal and the save mode pass.
  if (mode != SYS_REQ_NORMAL && mode != SYS_REQ_SAVEMODE) return ERR_WRONGUSAGE;
  forward_slashes(&path);
  char *chosen = nullptr;
  int32_t rc = lib_services()->desktop.path_request(L, title.c_str(), mode, path.c_str(), &geometry, &chosen);
  OsText owned(chosen);
  if (rc != 0) return rc;
  // chosen stays valid until the return because owned holds it. A cancelled requester pushes ""
  // and keeps the remembered directory.
  if (chosen != nullptr) sys_remember_directory(chosen);
  vm_push_string(L, chosen != nullptr ? chosen : "");
  return 1;
}

int32_t system_cmd_font_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 1, 3);
  const std::string title = title_argument(L, 1);
  const int options = options_table(L, 2);
  std::string font;
  int32_t size = 0;
  if (options != 0) {
    rt_get_option_text(L, options, "font", SIZE_MAX, &font);
    rt_get_option_int(L, options, "size", &size);
  } else {
    font = vm_opt_string(L, 2, "", nullptr);
    size = rt_opt_int(L, 3, 0);
  }
  const qvRequesterGeometry geometry = read_geometry(L, options);
  // Zeroed first, so that fields the requester does not fill read as empty or 0 in the table
  // below, which is returned in that case too.
  qvFontResult result{};
  int32_t rc = (lib_services()->desktop.font_request(L, title.c_str(), font.c_str(), size, &geometry, &result));
  if (rc != 0) return rc;
  // A record without a family reports no weight (0 would read as thin):
  // the regular one.
  const int32_t weight = result.name[0] != '\0' ? result.weight : 80;
  vm_new_table(L);
  // Built from the adjusted weight, so that the display name and the "weight" field agree.
  rt_set_field_string(L, "name", sys_font_display_name(result.name, weight, result.slant).c_str());
  rt_set_field_string(L, "family", result.name);
  rt_set_field_number(L, "size", result.size);
  rt_set_field_number(L, "weight", weight);
  rt_set_field_number(L, "slant", result.slant);
  // The record carries underline, strikeout and colour in its three reserved fields.
  rt_set_field_boolean(L, "underline", result.reserved1 != 0);
  rt_set_field_boolean(L, "strikeout", result.reserved2 != 0);
  rt_set_field_boolean(L, "bold", result.bold != 0);
  rt_set_field_boolean(L, "italic", result.italic != 0);
  rt_set_field_number(L, "color", result.reserved3);
  return 1;
}

int32_t system_cmd_color_request(qvVmState *L) {
  RequesterFrame frame;
  rt_check_args(L, 1, 2);
  const std::string title = title_argument(L, 1);
  const int options = options_table(L, 2);
  // -1 is passed on when the script names no starting colour.
  int32_t color = -1;
  if (options != 0)
    rt_get_option_int(L, options, "color", &color);
  else
    color = rt_opt_int(L, 2, -1);
  const qvRequesterGeometry geometry = read_geometry(L, options);
  // Stays -1 when the call succeeds without writing a colour, and the script then receives that
  // -1.
  int32_t chosen = -1;
  int32_t rc = lib_services()->desktop.color_request(L, title.c_str(), color, &geometry, &chosen);
  if (rc != 0) return rc;
  vm_push_number(L, chosen);
  return 1;
}
