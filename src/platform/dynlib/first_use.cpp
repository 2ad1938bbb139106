// Binding FreeType, libpng, libjpeg, zlib and Xlib with dlopen/dlsym on first use.
#include "platform/dynlib/first_use.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dynlib/first_use_freetype.h"
#include "platform/dynlib/first_use_jpeg.h"
#include "platform/dynlib/first_use_png.h"
#include "platform/dynlib/first_use_zlib.h"
#include "platform/x11/x11_library.h"
#include "quorvanta/error_codes.h"

qvFreetypeApi dynlib_freetype{};
qvPngApi dynlib_png{};
qvJpegApi dynlib_jpeg{};
qvZlibApi dynlib_zlib{};

namespace {

// A library's state: untried until its first use, then bound or failed.
enum qvBindState { BIND_UNTRIED, BIND_DONE, BIND_FAILED };

struct qvFirstUseSymbol {
  const char *name;
  size_t offset;  // of the member in the library's record
};

struct qvFirstUseFile {
  const char *soname;
  void *record;
  size_t record_size;
  const qvFirstUseSymbol *symbols;
  size_t count;
  void (*ready)(void);  // run under the lock once the record is filled, or NULL
};

#define QV_FT_SYMBOL(name) {#name, offsetof(qvFreetypeApi, name)},
#define QV_PNG_SYMBOL(name) {#name, offsetof(qvPngApi, name)},
#define QV_JPEG_SYMBOL(name) {#name, offsetof(qvJpegApi, name)},
#define QV_ZLIB_SYMBOL(name) {#name, offsetof(qvZlibApi, name)},
#define QV_XLIB_SYMBOL(name) {#name, offsetof(qvXlibApi, name)},

const qvFirstUseSymbol kFreetypeSymbols[] = {QV_DYNLIB_FREETYPE_SYMBOLS(QV_FT_SYMBOL)};
const qvFirstUseSymbol kPngSymbols[] = {QV_DYNLIB_PNG_SYMBOLS(QV_PNG_SYMBOL)};
const qvFirstUseSymbol kJpegSymbols[] = {QV_DYNLIB_JPEG_SYMBOLS(QV_JPEG_SYMBOL)};
const qvFirstUseSymbol kZlibSymbols[] = {QV_DYNLIB_ZLIB_SYMBOLS(QV_ZLIB_SYMBOL)};
const qvFirstUseSymbol kXlibSymbols[] = {QV_X11_XLIB_SYMBOLS(QV_XLIB_SYMBOL)};

// Every member of a record is a function pointer listed once.
static_assert(sizeof kFreetypeSymbols / sizeof kFreetypeSymbols[0] * sizeof(void *) == sizeof(qvFreetypeApi));
static_assert(sizeof kPngSymbols / sizeof kPngSymbols[0] * sizeof(void *) == sizeof(qvPngApi));
static_assert(sizeof kJpegSymbols / sizeof kJpegSymbols[0] * sizeof(void *) == sizeof(qvJpegApi));
static_assert(sizeof kZlibSymbols / sizeof kZlibSymbols[0] * sizeof(void *) == sizeof(qvZlibApi));
static_assert(sizeof kXlibSymbols / sizeof kXlibSymbols[0] * sizeof(void *) == sizeof(qvXlibApi));

#define QV_FILE(soname, record, table, ready) \
  { soname, &record, sizeof record, table, sizeof table / sizeof table[0], ready }

// In the order of qvFirstUseLibrary.
const qvFirstUseFile kFiles[QV_DYNLIB_FIRST_USE_COUNT] = {
    QV_FILE("libfreetype.so.6", dynlib_freetype, kFreetypeSymbols, nullptr),
    QV_FILE("libpng16.so.16", dynlib_png, kPngSymbols, nullptr),
    QV_FILE("libjpeg.so.62", dynlib_jpeg, kJpegSymbols, nullptr),
    QV_FILE("libz.so.1", dynlib_zlib, kZlibSymbols, nullptr),
    QV_FILE("libX11.so.6", xlib, kXlibSymbols, x11_xlib_ready),
};

struct qvFirstUseState {
  std::mutex lock;  // guards binding, the records and `file`
  std::atomic<int> state[QV_DYNLIB_FIRST_USE_COUNT]{};
  std::string file[QV_DYNLIB_FIRST_USE_COUNT];  // tests: opened instead of the soname
};

qvFirstUseState &first_use() {
  static qvFirstUseState s;
  return s;
}

// Opens the library and fills its record; on failure the record is left as
// it was and *why says what went wrong. A bound library stays mapped for the
// rest of the run: the objects made through it (faces, streams) may outlive
// any owner we could name.
bool bind_file(const qvFirstUseFile &entry, const std::string &file, std::string *why) {
  void *handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *text = dlerror();
    *why = text != nullptr ? text : file;
    return false;
  }
  void *addresses[128];
  static_assert(sizeof addresses >= sizeof(qvFreetypeApi) && sizeof addresses >= sizeof(qvPngApi) &&
                sizeof addresses >= sizeof(qvXlibApi));
  for (size_t i = 0; i < entry.count; i++) {
    void *address = dlsym(handle, entry.symbols[i].name);
    if (address == nullptr) {
      *why = file + ": function " + entry.symbols[i].name + " not found";
      dlclose(handle);
      return false;
    }
    std::memcpy(reinterpret_cast<char *>(addresses) + entry.symbols[i].offset, &address, sizeof address);
  }
  std::memcpy(entry.record, addresses, entry.record_size);
  return true;
}

}  // namespace

int32_t os_ensure_library_bound(qvFirstUseLibrary library) {
  qvFirstUseState &s = first_use();
  std::atomic<int> &state = s.state[library];
  int now = state.load(std::memory_order_acquire);
  if (now == BIND_DONE) return 0;
  std::lock_guard<std::mutex> hold(s.lock);
  now = state.load(std::memory_order_relaxed);
  if (now == BIND_DONE) return 0;
  if (now == BIND_FAILED) return ERR_OPENLIB;
  const qvFirstUseFile &entry = kFiles[library];
  const std::string file = s.file[library].empty() ? entry.soname : s.file[library];
  std::string why;
  if (bind_file(entry, file, &why)) {
    if (entry.ready != nullptr) entry.ready();
    state.store(BIND_DONE, std::memory_order_release);
    return 0;
  }
  state.store(BIND_FAILED, std::memory_order_release);
  std::fprintf(stderr, "Cannot open library %s: %s\n", entry.soname, why.c_str());
  return ERR_OPENLIB;
}

bool os_library_bound(qvFirstUseLibrary library) {
  return first_use().state[library].load(std::memory_order_acquire) == BIND_DONE;
}

void os_first_use_library_file(qvFirstUseLibrary library, const char *file) {
  qvFirstUseState &s = first_use();
  std::lock_guard<std::mutex> hold(s.lock);
  s.file[library] = file != nullptr ? file : "";
  s.state[library].store(BIND_UNTRIED, std::memory_order_release);
}
