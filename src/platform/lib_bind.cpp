// Binding the optional libraries with dlopen/dlsym.
#include "platform/lib_bind.h"

#include "platform/os_system.h"

#include <dlfcn.h>

#include <cstring>

// Zeroed at start, so before the first binding every handle and function pointer is null and both
// availability flags are 0.
qvOptionalLibraries lib_optional{};

namespace {

// One function to look up. The slot is untyped so that a single loop can fill members of many
// different function pointer types.
struct qvLibSymbol {
  const char *name;
  int silent;
  void *slot;  // the API record's member; a pointer's worth of bytes
};

// One library's functions, bound and dropped together. It holds the address of the handle, not its
// value, because the handle changes each time the library is opened or closed while this table
// stays constant.
struct qvLibGroup {
  void **handle;
  const char *group;  // named in the warnings; NULL for XRandR (all silent)
  const qvLibSymbol *symbols;
  size_t count;
};

// With glib_api, g_free and 0 this gives {"g_free", 0, &(lib_optional.glib_api).g_free}, and the
// trailing comma lets the entries follow one another in a table.
#define QV_LIB_SYMBOL(record, name, silent) {#name, silent, &(record).name},

// A symbol list passes just a name and its silent flag, so each record needs its own wrapper to
// supply the record's place.
#define QV_GTK(name, silent) QV_LIB_SYMBOL(lib_optional.gtk_api, name, silent)
#define QV_GLIB(name, silent) QV_LIB_SYMBOL(lib_optional.glib_api, name, silent)
#define QV_GOBJECT(name, silent) QV_LIB_SYMBOL(lib_optional.gobject_api, name, silent)
#define QV_PANGO(name, silent) QV_LIB_SYMBOL(lib_optional.pango_api, name, silent)
#define QV_ALSA(name, silent) QV_LIB_SYMBOL(lib_optional.alsa_api, name, silent)
#define QV_XFIXES(name, silent) QV_LIB_SYMBOL(lib_optional.xfixes_api, name, silent)
#define QV_XCURSOR(name, silent) QV_LIB_SYMBOL(lib_optional.xcursor_api, name, silent)
#define QV_XVIDMODE(name, silent) QV_LIB_SYMBOL(lib_optional.xvidmode_api, name, silent)
#define QV_XSS(name, silent) QV_LIB_SYMBOL(lib_optional.xss_api, name, silent)
#define QV_XRANDR(name, silent) QV_LIB_SYMBOL(lib_optional.xrandr_api, name, silent)
#define QV_NOTIFY(name, silent) QV_LIB_SYMBOL(lib_optional.notify_api, name, silent)

const qvLibSymbol kGtkSymbols[] = {QV_LIB_GTK_SYMBOLS(QV_GTK)};
const qvLibSymbol kGlibSymbols[] = {QV_LIB_GLIB_SYMBOLS(QV_GLIB)};
const qvLibSymbol kGobjectSymbols[] = {QV_LIB_GOBJECT_SYMBOLS(QV_GOBJECT)};
const qvLibSymbol kPangoSymbols[] = {QV_LIB_PANGO_SYMBOLS(QV_PANGO)};
const qvLibSymbol kAlsaSymbols[] = {QV_LIB_ALSA_SYMBOLS(QV_ALSA)};
const qvLibSymbol kXfixesSymbols[] = {QV_LIB_XFIXES_SYMBOLS(QV_XFIXES)};
const qvLibSymbol kXcursorSymbols[] = {QV_LIB_XCURSOR_SYMBOLS(QV_XCURSOR)};
const qvLibSymbol kXvidmodeSymbols[] = {QV_LIB_XVIDMODE_SYMBOLS(QV_XVIDMODE)};
const qvLibSymbol kXssSymbols[] = {QV_LIB_XSS_SYMBOLS(QV_XSS)};
const qvLibSymbol kXrandrSymbols[] = {QV_LIB_XRANDR_SYMBOLS(QV_XRANDR)};
const qvLibSymbol kNotifySymbols[] = {QV_LIB_NOTIFY_SYMBOLS(QV_NOTIFY)};

// The count is kept by hand: adding or removing a GTK symbol stops the build until this number
// changes too.
static_assert(sizeof kGtkSymbols / sizeof kGtkSymbols[0] == 92, "92 GTK functions");
static_assert(sizeof kAlsaSymbols / sizeof kAlsaSymbols[0] == 26, "26 ALSA functions");
static_assert(sizeof kXrandrSymbols / sizeof kXrandrSymbols[0] == 10, "10 XRandR functions");

#define QV_GROUP(handle, name, table) {&lib_optional.handle, name, table, sizeof table / sizeof table[0]}

// Lookup order.
const qvLibGroup kGroups[] = {
    QV_GROUP(gtk, "gtk_base", kGtkSymbols),
    QV_GROUP(glib, "glib_base", kGlibSymbols),
    QV_GROUP(gobject, "gobject_base", kGobjectSymbols),
    QV_GROUP(pango, "pango_base", kPangoSymbols),
    QV_GROUP(alsa, "alsa_base", kAlsaSymbols),
    QV_GROUP(xfixes, "xfixes_base", kXfixesSymbols),
    QV_GROUP(xcursor, "xcursor_base", kXcursorSymbols),
    QV_GROUP(xvidmode, "xvidmode_base", kXvidmodeSymbols),
    QV_GROUP(xss, "xscrnsaver_base", kXssSymbols),
    QV_GROUP(xrandr, nullptr, kXrandrSymbols),
    QV_GROUP(notify, "notify_base", kNotifySymbols),
};

// Opening order: the first five names come from one table, the rest follow.
// Libraries that register types with GLib's type system (GTK and what it
// loads, Pango, notify) are never unmapped: a later binding, or GLib itself,
// would find its registry pointing into code that is gone.
struct qvLibFile {
  const char *file;
  void **handle;
  // Nonzero adds RTLD_NODELETE on opening; dlclose then still gives up the handle but the code
  // stays mapped.
  int keep_loaded;
};
const qvLibFile kFiles[] = {
    {"libasound.so.2", &lib_optional.alsa, 0},        {"libXfixes.so.3", &lib_optional.xfixes, 0},
    {"libXcursor.so.1", &lib_optional.xcursor, 0},    {"libXxf86vm.so.1", &lib_optional.xvidmode, 0},
    {"libpango-1.0.so.0", &lib_optional.pango, 1},    {"libXrandr.so.2", &lib_optional.xrandr, 0},
    {"libXss.so.1", &lib_optional.xss, 0},            {"libnotify.so.4", &lib_optional.notify, 1},
    {"libgtk-x11-2.0.so.0", &lib_optional.gtk, 1},    {"libglib-2.0.so.0", &lib_optional.glib, 1},
    {"libgobject-2.0.so.0", &lib_optional.gobject, 1},
};

// Copies the bytes of the address because the slot really holds a typed function pointer, which
// must not be written through a void ** lvalue.
void set_slot(void *slot, void *address) { std::memcpy(slot, &address, sizeof address); }

// Accepts a handle that is already null, and nulls it after closing, so dropping a group twice
// does no harm.
void close_handle(void **handle) {
  if (*handle != nullptr) dlclose(*handle);
  *handle = nullptr;
}

// Drops a group's library and every pointer bound from it.
void drop_group(const qvLibGroup &group) {
  close_handle(group.handle);
  for (size_t i = 0; i < group.count; ++i) set_slot(group.symbols[i].slot, nullptr);
}

// Binds one group; true when every required function was found. Missing
// required functions are reported by name.
bool bind_group(const qvLibGroup &group) {
  // The loop doesn't stop at the first gap, so one run names every missing required function.
  // Slots of missing functions are set to null, which also holds for silent ones.
  bool complete = true;
  for (size_t i = 0; i < group.count; ++i) {
    const qvLibSymbol &symbol = group.symbols[i];
    void *address = dlsym(*group.handle, symbol.name);
    set_slot(symbol.slot, address);
    if (address != nullptr || symbol.silent) continue;
    os_console_printf("WARNING: Library function %s not found in %s!\n", symbol.name, group.group);
    complete = false;
  }
  return complete;
}

// Unlike bind_group's result, this counts silent symbols as well. XRandR needs that, because its
// group would pass as complete with nothing found.
bool all_found(const qvLibGroup &group) {
  for (size_t i = 0; i < group.count; ++i) {
    void *address = nullptr;
    std::memcpy(&address, group.symbols[i].slot, sizeof address);
    if (address == nullptr) return false;
  }
  return true;
}

}  // namespace

void os_bind_optional_libraries(void) {
  // Starting from a clean state lets this be called again without leaking handles, and leaves null
  // pointers for any library that fails to open this time.
  os_unbind_optional_libraries();
  for (const qvLibFile &file : kFiles) {
    *file.handle = dlopen(file.file, RTLD_LAZY | (file.keep_loaded ? RTLD_NODELETE : 0));
  }

  // GTK is of use only with GLib and GObject beside it.
  if (lib_optional.gtk != nullptr && lib_optional.glib != nullptr && lib_optional.gobject != nullptr) {
    lib_optional.gtk_available = 1;
  } else {
    // If GObject alone is missing, GTK and GLib are closed too. Their handles become null, so the
    // loop below skips all three groups.
    close_handle(&lib_optional.gtk);
    close_handle(&lib_optional.glib);
    close_handle(&lib_optional.gobject);
  }

  bool something_missing = false;
  bool gtk_complete = true;
  for (const qvLibGroup &group : kGroups) {
    // A library that isn't installed is no error: it gives no warning and its pointers are already
    // null.
    if (*group.handle == nullptr) continue;
    bool complete = bind_group(group);
    if (group.handle == &lib_optional.xrandr) {
      // All ten or none: without them the screen modes use XF86VidMode.
      lib_optional.xrandr_usable = all_found(group) ? 1 : 0;
      if (!lib_optional.xrandr_usable) drop_group(group);
      continue;
    }
    if (complete) continue;
    something_missing = true;
    bool gtk_part = group.handle == &lib_optional.gtk || group.handle == &lib_optional.glib ||
                    group.handle == &lib_optional.gobject;
    if (gtk_part) {
      // The GTK trio is dropped after the loop rather than here, so the remaining groups are still
      // looked up and all their missing functions get reported.
      gtk_complete = false;
    } else {
      drop_group(group);
    }
  }
  if (!gtk_complete) {
    // Relies on GTK, GLib and GObject being the first three entries of kGroups; reorder that table
    // and these indexes must follow.
    drop_group(kGroups[0]);
    drop_group(kGroups[1]);
    drop_group(kGroups[2]);
    lib_optional.gtk_available = 0;
  }
  if (something_missing) os_console_printf("WARNING: Could not import all symbols -- Quorvanta might crash!\n");
}

// Function pointers taken from lib_optional earlier must not be used after this, since closing may
// unmap their code.
void os_unbind_optional_libraries(void) {
  for (const qvLibGroup &group : kGroups) drop_group(group);
  lib_optional.gtk_available = 0;
  lib_optional.xrandr_usable = 0;
}
