// Mapping file names to the chunk names of files linked into the applet.
#include "runtime/vfs/vfs_linked.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Finds the linked file behind a name by walking the list that the installed source fills in, and
// stops at the first entry that matches. The wanted name is normalised once, for plain or font
// mode, and compared only with entries of that kind. A hit is written by vfs_make_chunk_name into
// one static buffer, so the next hit overwrites it. With no source, no applet or no match, the
// caller gets its own pointer back.
constexpr char kFontPrefix[] = "::font:";
constexpr size_t kFontPrefixLength = sizeof kFontPrefix - 1;

qvVfsLinkedSource g_linked_source = nullptr;

bool ends_with_nocase(const std::string &text, const char *suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

std::string with_slashes(const char *text) {
  std::string out(text);
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

void vfs_set_linked_source(qvVfsLinkedSource source) { g_linked_source = source; }
qvVfsLinkedSource vfs_linked_source(void) { return g_linked_source; }

const char *vfs_resolve_linked_file(qvVmState *state, const char *name, int font_mode, int *out_is_font) {
  static char result[OS_PATH_SIZE];
  if (out_is_font != nullptr) *out_is_font = 0;
  qvVfsLinkedSet set{};
  if (name == nullptr || g_linked_source == nullptr || !g_linked_source(state, &set)) return name;

  std::string wanted(name);
  // Names of four characters or fewer are looked up as plain files even in font mode, so "Sans"
  // never reaches the font entries.
  bool font = font_mode && wanted.size() > 4 && !ends_with_nocase(wanted, ".ttf") && !ends_with_nocase(wanted, ".otf");
  // "Arial.font" is compared as "Arial"; a bare ".font" is exactly five characters and stays
  // whole.
  if (font && wanted.size() > 5 && ends_with_nocase(wanted, ".font")) wanted.resize(wanted.size() - 5);
  if (!font) wanted = with_slashes(name);

  for (const qvLinkedFile *entry = set.first; entry != nullptr; entry = entry->next) {
    bool is_font_entry = std::strncmp(entry->name, kFontPrefix, kFontPrefixLength) == 0;
    if (is_font_entry != font) continue;
    const char *inner = font ? entry->name + kFontPrefixLength : entry->name;
    bool match =
        font ? rt_stricmp(inner, wanted.c_str()) == 0 : rt_stricmp(with_slashes(inner).c_str(), wanted.c_str()) == 0;
    if (!match) continue;
    const char *container = entry->container[0] != '\0' ? entry->container : set.program_path;
    if (container == nullptr) container = "";
    // A chunk name that does not fit counts as no match, and *out_is_font is still 0 at this
    // point.
    if (!vfs_make_chunk_name(inner, result, sizeof result, entry->offset, static_cast<uint64_t>(entry->size),
                             set.base_offset, container))
      return name;
    if (out_is_font != nullptr) *out_is_font = font ? 1 : 0;
    return result;
  }
  return name;
}

const char *vfs_resolve_linked_arg(qvVmState *state, int narg, int font_mode, int *out_is_font) {
  return vfs_resolve_linked_file(state, vm_check_string(state, narg, nullptr), font_mode, out_is_font);
}
