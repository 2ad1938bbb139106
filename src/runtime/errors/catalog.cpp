// The catalog reader: finding a catalog for the user's language, reading
// it, looking texts up with their text-mode conversion, the runtime's own
// catalog as the source of message replacements, and the platform hooks.
#include "runtime/errors/catalog.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "runtime/errors/catalog_internal.h"
#include "runtime/errors/error_messages.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_util.h"

namespace {

// Run-wide catalog state: the runtime's own catalog.
struct qvCatalogState {
  // Owned here and released by rt_close_runtime_catalog; NULL while no catalog is open.
  qvCatalog *runtime;
};

qvCatalogState rt_catalog_state;

// Catalogs are searched under both spellings of these folders.
constexpr const char *kFolders[] = {"Catalogs", "catalogs"};
// Room for a virtual file name from the tree lookup.
constexpr size_t kNameSize = 2048;

struct FileCloser {
  void operator()(qvVfsFile *file) const { vfs_close(file); }
};
using FileHandle = std::unique_ptr<qvVfsFile, FileCloser>;

// For blocks that have to go back through os_free, such as converted texts and whole-file reads;
// the default deleter would be the wrong match.
struct OsFree {
  void operator()(void *block) const { os_free(block); }
};

FileHandle open_from_tree(qvVmState *state, const qvDirEntry *tree, const char *name, const std::string *dirs,
                          int dir_count);
FileHandle open_from_folders(const char *name, const std::string *dirs, int dir_count);
FileHandle open_read(const std::string &path);
qvCatalog *read_catalog(qvVfsFile *file);
std::string script_text_from_utf8(const char *text);
const char *cache_text(qvCatalog *catalog, uint64_t key, std::string text);

}  // namespace

// ---------------------------------------------------------------- opening and closing

qvCatalog *rt_catalog_open(qvVmState *state, const char *name, const qvDirEntry *tree) {
  if (name == nullptr) return nullptr;
  // The built-in texts are English: there is nothing to translate to.
  int language = os_get_language_id();
  const char *english = os_get_language_english_name(language);
  // NULL is also the normal answer for an English system, so callers cannot take it as a sign of
  // failure.
  if (english == nullptr || language == os_language_id_of_code("en")) return nullptr;
  try {
    const char *native = os_get_language_native_name(language);
    // Without a native name the second slot repeats the English one. The tree search is then told
    // to use one slot, while the folder search can always read both.
    std::string dirs[2] = {english, native != nullptr ? script_text_from_utf8(native) : english};
    FileHandle file = tree != nullptr ? open_from_tree(state, tree, name, dirs, native != nullptr ? 2 : 1)
                                      : open_from_folders(name, dirs, 2);
    if (file == nullptr) return nullptr;
    return read_catalog(file.get());
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

qvCatalog *rt_catalog_from_memory(const uint8_t *data, size_t length) {
  std::unique_ptr<qvCatalog> catalog(new (std::nothrow) qvCatalog{});
  if (catalog == nullptr) return nullptr;
  try {
    // read_catalog frees its bytes as soon as this function returns, so the decoded catalog must
    // not keep pointers into the data.
    if (!rt_catalog_decode(catalog.get(), data, length)) return nullptr;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  // Ownership passes to the caller, who ends it with rt_catalog_close.
  return catalog.release();
}

void rt_catalog_close(qvCatalog *catalog) { delete catalog; }

// ---------------------------------------------------------------- lookup

const char *rt_catalog_get(qvCatalog *catalog, int id, const char *fallback) {
  if (catalog == nullptr || id < 0) return fallback;
  int mode = rt_text_mode();
  // The text mode is part of the key, so a text cached in one mode is not handed out after a
  // switch to the other. Apart from the fallback, the returned pointers lead into the catalog and
  // end with it.
  uint64_t key = catalog_cache_key(static_cast<uint32_t>(id), mode);
  auto cached = catalog->cache.find(key);
  if (cached != catalog->cache.end()) return cached->second.c_str();
  try {
    if (catalog->iff) {
      const char *raw;
      size_t length;
      if (!rt_catalog_iff_entry(catalog, static_cast<uint32_t>(id), &raw, &length)) return fallback;
      // Within the stated length: the text need not end in a NUL there.
      length = strnlen(raw, length);
      // Entries of this format are taken as Latin-1, so only UTF-8 mode converts them. When the
      // conversion yields NULL, the raw bytes are cached and returned.
      if (mode == RT_ENCODING_UTF8 && length > 0) {
        std::unique_ptr<char, OsFree> converted(rt_latin1_to_utf8_dup(raw, length));
        if (converted != nullptr) return cache_text(catalog, key, converted.get());
      }
      return cache_text(catalog, key, std::string(raw, length));
    }
    if (static_cast<size_t>(id) >= catalog->offsets.size()) return fallback;
    const char *text = catalog->decoded.c_str() + catalog->offsets[static_cast<size_t>(id)];
    // An empty text counts as missing here, unlike in the branch above, where an entry that is
    // found but empty is returned as "".
    if (*text == '\0') return fallback;
    if (mode == RT_ENCODING_UTF8) return text;
    std::unique_ptr<char, OsFree> converted(rt_utf8_to_latin1_dup(text, 0));
    // If the conversion yields NULL, the UTF-8 text is returned without being cached, so the next
    // lookup tries again.
    return converted != nullptr ? cache_text(catalog, key, converted.get()) : text;
  } catch (const std::bad_alloc &) {
    return fallback;
  }
}

// ---------------------------------------------------------------- the runtime catalog

int rt_open_runtime_catalog(qvVmState *state) {
  // Closing first also drops the replacements taken from the earlier catalog, so they do not
  // linger when no new one is found.
  rt_close_runtime_catalog();
  rt_catalog_state.runtime = rt_catalog_open(state, RT_RUNTIME_CATALOG_NAME, nullptr);
  if (rt_catalog_state.runtime == nullptr) return 0;
  rt_apply_catalog_messages(rt_catalog_state.runtime);
  return 1;
}

qvCatalog *rt_runtime_catalog(void) { return rt_catalog_state.runtime; }

int rt_apply_catalog_messages(qvCatalog *catalog) {
  // Recognised by its address, not its content: a lookup that returns this very array found
  // nothing, while an empty text from the catalog has another address and goes on to the override
  // check.
  static const char absent[] = "";
  int taken = 0;
  for (int id = 0; id < RT_MESSAGE_COUNT; id++) {
    const char *text = rt_catalog_get(catalog, id, absent);
    // The message table takes the text only when its conversion specifiers
    // match the built-in text's; otherwise the built-in text stays.
    if (text != absent && rt_set_message_override(id, text)) taken++;
  }
  return taken;
}

void rt_refresh_runtime_catalog(void) {
  // Cleared first, so a message whose text is no longer accepted falls back to the built-in one.
  // The lookups that follow use the text mode in force now.
  rt_clear_message_overrides();
  if (rt_catalog_state.runtime != nullptr) rt_apply_catalog_messages(rt_catalog_state.runtime);
}

void rt_close_runtime_catalog(void) {
  if (rt_catalog_state.runtime == nullptr) return;
  // The overrides go before the catalog that supplied their texts is deleted.
  rt_clear_message_overrides();
  rt_catalog_close(rt_catalog_state.runtime);
  rt_catalog_state.runtime = nullptr;
}

void rt_reset_catalog_state(void) {
  rt_close_runtime_catalog();
  // The close returns early when no runtime catalog is open, so this call still removes overrides
  // that came from elsewhere, such as another catalog given to rt_apply_catalog_messages.
  rt_clear_message_overrides();
}

// ---------------------------------------------------------------- platform slots

void *rt_platform_catalog_open(qvVmState *state, const char *name, void *tree) {
  return rt_catalog_open(state, name, static_cast<const qvDirEntry *>(tree));
}

const char *rt_platform_catalog_string(void *catalog, int id, const char *fallback) {
  return rt_catalog_get(static_cast<qvCatalog *>(catalog), id, fallback);
}

void rt_platform_catalog_close(void *catalog) { rt_catalog_close(static_cast<qvCatalog *>(catalog)); }

// ---------------------------------------------------------------- helpers

namespace {

FileHandle open_from_tree(qvVmState *state, const qvDirEntry *tree, const char *name, const std::string *dirs,
                          int dir_count) {
  qvCatalogTreeLookup lookup = rt_services()->catalog_tree_lookup;
  char virtual_name[kNameSize];
  for (int i = 0; i < dir_count; i++) {
    std::string path = dirs[i] + "/" + name;
    // 0 means found. A name that is found but cannot be opened does not end the search; the next
    // language folder is tried.
    if (lookup(state, tree, path.c_str(), virtual_name, sizeof virtual_name) != 0) continue;
    virtual_name[sizeof virtual_name - 1] = '\0';
    if (FileHandle file = open_read(virtual_name)) return file;
  }
  return nullptr;
}

FileHandle open_from_folders(const char *name, const std::string *dirs, int dir_count) {
  // The empty first base makes paths relative to the current directory, which is therefore
  // searched before the program's own.
  std::string bases[2] = {""};
  int base_count = 1;
  char program_dir[OS_PATH_SIZE];
  if (os_get_program_dir(program_dir, sizeof program_dir, 0) && program_dir[0] != '\0') {
    bases[1] = program_dir;
    if (bases[1].back() != '/') bases[1] += '/';
    base_count = 2;
  }
  for (int b = 0; b < base_count; b++) {
    for (const char *folder : kFolders) {
      for (int d = 0; d < dir_count; d++) {
        // With German as the language, the order within a base is Catalogs/German,
        // Catalogs/Deutsch, catalogs/German, catalogs/Deutsch. Two bases make at most eight
        // attempts, and the first file that opens wins, even if it then fails to decode.
        if (FileHandle file = open_read(bases[b] + folder + "/" + dirs[d] + "/" + name)) return file;
      }
    }
  }
  return nullptr;
}

FileHandle open_read(const std::string &path) {
  return FileHandle(vfs_open(path.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr));
}

qvCatalog *read_catalog(qvVfsFile *file) {
  uint8_t *bytes = nullptr;
  size_t length = 0;
  // The open file is passed without its name, so a failed read records
  // nothing: opening a catalog never touches the error record.
  if (vfs_read_whole_file(nullptr, nullptr, file, &bytes, &length, 0, 0) != 0) return nullptr;
  std::unique_ptr<uint8_t, OsFree> data(bytes);
  return rt_catalog_from_memory(data.get(), length);
}

// Language names are UTF-8; paths are in the script's text mode.
std::string script_text_from_utf8(const char *text) {
  if (rt_text_mode() == RT_ENCODING_UTF8) return text;
  std::unique_ptr<char, OsFree> converted(rt_utf8_to_latin1_dup(text, 0));
  // Caught in rt_catalog_open, which then reports no catalog.
  if (converted == nullptr) throw std::bad_alloc();
  return converted.get();
}

const char *cache_text(qvCatalog *catalog, uint64_t key, std::string text) {
  // emplace leaves an existing entry for the key in place, and the pointer is taken from the
  // stored string, not from the argument, which dies on return.
  return catalog->cache.emplace(key, std::move(text)).first->second.c_str();
}

}  // namespace
