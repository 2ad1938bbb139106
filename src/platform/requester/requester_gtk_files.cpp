// The GTK file and folder choosers. They run on the GTK thread.
#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "platform/requester/requester_block.h"
#include "platform/requester/requester_gtk.h"

#include "quorvanta/error_codes.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using qvg::Widget;

// The limit counts the closing null byte, so preselect cuts a longer path to 1023 bytes.
constexpr size_t kPathSize = 1024;
constexpr int kMessageAll = 517;     // "All"
constexpr int kMessageFilter = 518;  // "Filter"

Widget *chooser_of(Widget *dialog) { return x11_gtk_cast(dialog, qvg::gtk_file_chooser_get_type); }

// A filter named `name` over a pattern string of '|'-separated extensions.
qvg::FileFilter *make_filter(const char *name, const char *pattern) {
  qvg::FileFilter *filter = qvg::gtk_file_filter_new();
  if (filter == nullptr) return nullptr;
  qvGtkText label(name);
  qvg::gtk_file_filter_set_name(filter, label.get());
  // The plain star also covers names without a dot, such as "Makefile", which "*.*" alone would
  // leave out.
  if (os_is_match_all_pattern(pattern)) {
    qvg::gtk_file_filter_add_pattern(filter, "*");
    qvg::gtk_file_filter_add_pattern(filter, "*.*");
    return filter;
  }
  for (const std::string &part : x11_split_bar_list(pattern)) {
    // The leading dot is optional in a part, so ".png|jpg" gives the patterns "*.png" and "*.jpg".
    std::string extension = !part.empty() && part[0] == '.' ? part.substr(1) : part;
    qvGtkText converted(("*." + extension).c_str());
    qvg::gtk_file_filter_add_pattern(filter, converted.get());
  }
  return filter;
}

// False when a filter could not be made.
bool add_filters(Widget *chooser, const qvRequestBlock *block) {
  // A filter list takes precedence, and the single pattern is then ignored. With neither, the
  // chooser gets no filter and that still counts as success.
  if (block->filters != nullptr) {
    for (const qvFileFilter *node = block->filters; node != nullptr; node = node->next) {
      qvg::FileFilter *filter = make_filter(node->name, node->pattern);
      if (filter == nullptr) return false;
      qvg::gtk_file_chooser_add_filter(chooser, filter);
    }
    return true;
  }
  if (block->pattern == nullptr || block->pattern[0] == '\0') return true;
  qvg::FileFilter *all = make_filter(os_services()->message(kMessageAll), "*");
  qvg::FileFilter *chosen = make_filter(os_services()->message(kMessageFilter), block->pattern);
  if (all == nullptr || chosen == nullptr) return false;
  qvg::gtk_file_chooser_add_filter(chooser, all);
  qvg::gtk_file_chooser_add_filter(chooser, chosen);
  // The pattern's own filter is active at first, and the user can switch to the one matching all
  // files.
  qvg::gtk_file_chooser_set_filter(chooser, chosen);
  return true;
}

// The initial folder, or the initial file in it, preselected.
void preselect(Widget *chooser, const qvRequestBlock *block) {
  const char *directory = block->initial_dir != nullptr ? block->initial_dir : "";
  const char *file = block->initial_file != nullptr ? block->initial_file : "";
  std::string path = directory;
  if (file[0] != '\0') {
    // The slash is added just where it is missing: "/home/a" and "b.txt" give "/home/a/b.txt", as
    // does "/home/a/". With no folder, the file name is used as it stands.
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
  }
  if (path.empty()) return;
  if (path.size() >= kPathSize) path.resize(kPathSize - 1);
  qvGtkText converted(path.c_str());
  if (file[0] != '\0') {
    qvg::gtk_file_chooser_set_filename(chooser, converted.get());
  } else {
    qvg::gtk_file_chooser_set_current_folder(chooser, converted.get());
  }
}

// The chosen files in the script's encoding: folder of the first, file
// parts and count. -1 for no name or no memory.
void take_files(qvRequestBlock *block, const std::vector<std::string> &chosen) {
  if (chosen.empty()) {
    block->result = -1;
    return;
  }
  // For "/d/a.txt" and "/d/b.txt" the folder becomes "/d/" and the names become "a.txt" and
  // "b.txt", each closed by a null byte, with one more null byte ending the list: 13 bytes in all,
  // and a count of 2.
  std::string names;
  std::string directory;
  for (size_t i = 0; i < chosen.size(); ++i) {
    char *converted = x11_from_gtk_text(chosen[i].c_str());
    if (converted == nullptr) {
      block->error = ERR_MEM;
      block->result = -1;
      return;
    }
    // The text is copied into a string so that the converted buffer can be released at once,
    // before the next file.
    std::string name = converted;
    os_free(converted);
    size_t slash = name.rfind('/');
    // The folder keeps its trailing slash, so folder and name can be joined directly. It is taken
    // from the first file alone; later files add just their last part.
    if (i == 0) directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    names += slash == std::string::npos ? name : name.substr(slash + 1);
    names.push_back('\0');
  }
  names.push_back('\0');
  // The folder needs one more byte for its terminator, while the names already contain theirs.
  block->directory = static_cast<char *>(os_alloc(directory.size() + 1, 0));
  block->names = static_cast<char *>(os_alloc(names.size(), 0));
  if (block->directory == nullptr || block->names == nullptr) {
    // The block receives both buffers or neither. Resetting the pointers keeps the caller from
    // using or freeing released memory.
    os_free(block->directory);
    os_free(block->names);
    block->directory = nullptr;
    block->names = nullptr;
    block->error = ERR_MEM;
    block->result = -1;
    return;
  }
  std::memcpy(block->directory, directory.c_str(), directory.size() + 1);
  std::memcpy(block->names, names.data(), names.size());
  block->count = static_cast<int32_t>(chosen.size());
  block->result = 1;
}

// Any response but accept gives the result 0 and leaves names and folder alone. Otherwise the
// names are gathered and take_files sets the result.
void read_files(Widget *dialog, int response, void *context) {
  auto *block = static_cast<qvRequestBlock *>(context);
  if (response != qvg::RESPONSE_ACCEPT) {
    block->result = 0;
    return;
  }
  Widget *chooser = chooser_of(dialog);
  std::vector<std::string> chosen;
  if (block->multiple) {
    // GTK hands over both the list and the strings in it, so each string is freed after copying
    // and the list cells are freed afterwards.
    qvg::GSList *list = qvg::gtk_file_chooser_get_filenames(chooser);
    for (qvg::GSList *node = list; node != nullptr; node = node->next) {
      if (node->data == nullptr) continue;
      chosen.emplace_back(static_cast<const char *>(node->data));
      qvg::g_free(node->data);
    }
    if (list != nullptr) qvg::g_slist_free(list);
  } else if (char *name = qvg::gtk_file_chooser_get_filename(chooser)) {
    chosen.emplace_back(name);
    qvg::g_free(name);
  }
  // GTK's memory is already released at this point, so the early exits of take_files have none of
  // it to clean up.
  take_files(block, chosen);
}

// The result tells three cases apart: 0 for a cancelled dialog, 1 for a folder in text_result, and
// -1 for an accepted dialog without a usable name. ERR_MEM is added when the conversion failed.
void read_folder(Widget *dialog, int response, void *context) {
  auto *block = static_cast<qvRequestBlock *>(context);
  block->result = 0;
  if (response != qvg::RESPONSE_ACCEPT) return;
  char *name = qvg::gtk_file_chooser_get_filename(chooser_of(dialog));
  if (name == nullptr) {
    block->result = -1;
    return;
  }
  block->text_result = x11_from_gtk_text(name);
  // The name comes from GLib's allocator, unlike the converted text. Freeing it before the null
  // test covers both outcomes.
  qvg::g_free(name);
  if (block->text_result == nullptr) {
    block->error = ERR_MEM;
    block->result = -1;
    return;
  }
  block->result = 1;
}

}  // namespace

// The block itself is the reader's context, so read_files stores the outcome and nothing is left
// to do after the run. The code here sets a result just for the failures before it.
void x11_gtk_file_dialog(qvRequestBlock *block) {
  qvGtkText title(block->title);
  int action = block->save ? qvg::FILE_CHOOSER_SAVE : qvg::FILE_CHOOSER_OPEN;
  Widget *dialog =
      qvg::gtk_file_chooser_dialog_new(title.get(), action, "gtk-cancel", block->save ? "gtk-save" : "gtk-open");
  if (dialog == nullptr) {
    block->result = -1;
    return;
  }
  Widget *chooser = chooser_of(dialog);
  if (block->multiple) qvg::gtk_file_chooser_set_select_multiple(chooser, 1);
  // GTK then asks before accepting the name of an existing file, so the block carries no sign of
  // an overwrite.
  if (block->save) qvg::gtk_file_chooser_set_do_overwrite_confirmation(chooser, 1);
  preselect(chooser, block);
  if (!add_filters(chooser, block)) {
    // The dialog is not yet in the hands of x11_run_dialog, so it has to be destroyed here.
    qvg::gtk_widget_destroy(dialog);
    block->result = -1;
    return;
  }
  x11_run_dialog(dialog, read_files, block, false);
}

void x11_gtk_path_dialog(qvRequestBlock *block) {
  qvGtkText title(block->title);
  // The create action lets the user name a new folder, while the select action picks an existing
  // one. Both report through read_folder.
  int action = block->mode == X11_PATH_CREATE ? qvg::FILE_CHOOSER_CREATE_FOLDER : qvg::FILE_CHOOSER_SELECT_FOLDER;
  Widget *dialog = qvg::gtk_file_chooser_dialog_new(title.get(), action, "gtk-cancel", "gtk-open");
  if (dialog == nullptr) {
    block->result = -1;
    return;
  }
  // An empty or null folder leaves the starting place to the chooser.
  if (block->initial_dir != nullptr && block->initial_dir[0] != '\0') {
    qvGtkText folder(block->initial_dir);
    qvg::gtk_file_chooser_set_current_folder(chooser_of(dialog), folder.get());
  }
  x11_run_dialog(dialog, read_folder, block, false);
}
