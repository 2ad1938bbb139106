// Binding the optional libraries with dlopen/dlsym.
#include "platform/dynlib/desktop_libs.h"

#include "platform/os/os_system.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

qvOptionalLibraries dynlib_optional{};

namespace {

struct qvLibSymbol {
  const char *name;
  int silent;
  void *slot;  // the API record's member; a pointer's worth of bytes
};

// What one ensure function binds: GTK stands for GTK, GLib and GObject.
enum qvLibUnit {
  UNIT_GTK,
  UNIT_PANGO,
  UNIT_ALSA,
  UNIT_XFIXES,
  UNIT_XEXT,
  UNIT_XI,
  UNIT_XCURSOR,
  UNIT_XVIDMODE,
  UNIT_XSS,
  UNIT_XRANDR,
  UNIT_NOTIFY,
  UNIT_COUNT
};

// A unit's binding state: off until start-up arms it (and again after the
// unbinding), armed until its first user binds it, then done.
enum qvUnitState { UNIT_OFF, UNIT_ARMED, UNIT_DONE };

struct qvLibGroup {
  qvLibUnit unit;
  void **handle;
  const char *group;  // named in the warnings; NULL for XRandR (all silent)
  const qvLibSymbol *symbols;
  size_t count;
};

#define QV_DYNLIB_SYMBOL(record, name, silent) {#name, silent, &(record).name},

#define QV_GTK(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.gtk_api, name, silent)
#define QV_GLIB(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.glib_api, name, silent)
#define QV_GOBJECT(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.gobject_api, name, silent)
#define QV_PANGO(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.pango_api, name, silent)
#define QV_ALSA(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.alsa_api, name, silent)
#define QV_XFIXES(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xfixes_api, name, silent)
#define QV_XEXT(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xext_api, name, silent)
#define QV_XI(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xi_api, name, silent)
#define QV_XCURSOR(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xcursor_api, name, silent)
#define QV_XVIDMODE(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xvidmode_api, name, silent)
#define QV_XSS(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xss_api, name, silent)
#define QV_XRANDR(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.xrandr_api, name, silent)
#define QV_NOTIFY(name, silent) QV_DYNLIB_SYMBOL(dynlib_optional.notify_api, name, silent)

const qvLibSymbol kGtkSymbols[] = {QV_DYNLIB_GTK_SYMBOLS(QV_GTK)};
const qvLibSymbol kGlibSymbols[] = {QV_DYNLIB_GLIB_SYMBOLS(QV_GLIB)};
const qvLibSymbol kGobjectSymbols[] = {QV_DYNLIB_GOBJECT_SYMBOLS(QV_GOBJECT)};
const qvLibSymbol kPangoSymbols[] = {QV_DYNLIB_PANGO_SYMBOLS(QV_PANGO)};
const qvLibSymbol kAlsaSymbols[] = {QV_DYNLIB_ALSA_SYMBOLS(QV_ALSA)};
const qvLibSymbol kXfixesSymbols[] = {QV_DYNLIB_XFIXES_SYMBOLS(QV_XFIXES)};
const qvLibSymbol kXextSymbols[] = {QV_DYNLIB_XEXT_SYMBOLS(QV_XEXT)};
const qvLibSymbol kXiSymbols[] = {QV_DYNLIB_XI_SYMBOLS(QV_XI)};
const qvLibSymbol kXcursorSymbols[] = {QV_DYNLIB_XCURSOR_SYMBOLS(QV_XCURSOR)};
const qvLibSymbol kXvidmodeSymbols[] = {QV_DYNLIB_XVIDMODE_SYMBOLS(QV_XVIDMODE)};
const qvLibSymbol kXssSymbols[] = {QV_DYNLIB_XSS_SYMBOLS(QV_XSS)};
const qvLibSymbol kXrandrSymbols[] = {QV_DYNLIB_XRANDR_SYMBOLS(QV_XRANDR)};
const qvLibSymbol kNotifySymbols[] = {QV_DYNLIB_NOTIFY_SYMBOLS(QV_NOTIFY)};

static_assert(sizeof kGtkSymbols / sizeof kGtkSymbols[0] == 92, "92 GTK functions");
static_assert(sizeof kAlsaSymbols / sizeof kAlsaSymbols[0] == 28, "28 ALSA functions");
static_assert(sizeof kXrandrSymbols / sizeof kXrandrSymbols[0] == 10, "10 XRandR functions");

#define QV_GROUP(unit, handle, name, table) \
  { unit, &dynlib_optional.handle, name, table, sizeof table / sizeof table[0] }

// Lookup order; the first three make up the GTK unit.
const qvLibGroup kGroups[] = {
    QV_GROUP(UNIT_GTK, gtk, "gtk_base", kGtkSymbols),
    QV_GROUP(UNIT_GTK, glib, "glib_base", kGlibSymbols),
    QV_GROUP(UNIT_GTK, gobject, "gobject_base", kGobjectSymbols),
    QV_GROUP(UNIT_PANGO, pango, "pango_base", kPangoSymbols),
    QV_GROUP(UNIT_ALSA, alsa, "alsa_base", kAlsaSymbols),
    QV_GROUP(UNIT_XFIXES, xfixes, "xfixes_base", kXfixesSymbols),
    QV_GROUP(UNIT_XEXT, xext, "xext_base", kXextSymbols),
    QV_GROUP(UNIT_XI, xi, "xi_base", kXiSymbols),
    QV_GROUP(UNIT_XCURSOR, xcursor, "xcursor_base", kXcursorSymbols),
    QV_GROUP(UNIT_XVIDMODE, xvidmode, "xvidmode_base", kXvidmodeSymbols),
    QV_GROUP(UNIT_XSS, xss, "xscrnsaver_base", kXssSymbols),
    QV_GROUP(UNIT_XRANDR, xrandr, nullptr, kXrandrSymbols),
    QV_GROUP(UNIT_NOTIFY, notify, "notify_base", kNotifySymbols),
};

// Opening order: the first five names come from one table, the rest follow.
// Libraries that register types with GLib's type system (GTK and what it
// loads, Pango, notify) are never unmapped: a later binding, or GLib itself,
// would find its registry pointing into code that is gone.
struct qvLibFile {
  qvLibUnit unit;
  const char *file;
  void **handle;
  int keep_loaded;
};
const qvLibFile kFiles[] = {
    {UNIT_ALSA, "libasound.so.2", &dynlib_optional.alsa, 0},
    {UNIT_XFIXES, "libXfixes.so.3", &dynlib_optional.xfixes, 0},
    {UNIT_XCURSOR, "libXcursor.so.1", &dynlib_optional.xcursor, 0},
    {UNIT_XVIDMODE, "libXxf86vm.so.1", &dynlib_optional.xvidmode, 0},
    {UNIT_PANGO, "libpango-1.0.so.0", &dynlib_optional.pango, 1},
    {UNIT_XRANDR, "libXrandr.so.2", &dynlib_optional.xrandr, 0},
    {UNIT_XSS, "libXss.so.1", &dynlib_optional.xss, 0},
    {UNIT_NOTIFY, "libnotify.so.4", &dynlib_optional.notify, 1},
    {UNIT_XEXT, "libXext.so.6", &dynlib_optional.xext, 0},
    // Kept mapped: a display that selected its events holds libXi's close
    // hook, which runs when that display closes.
    {UNIT_XI, "libXi.so.6", &dynlib_optional.xi, 1},
    {UNIT_GTK, "libgtk-x11-2.0.so.0", &dynlib_optional.gtk, 1},
    {UNIT_GTK, "libglib-2.0.so.0", &dynlib_optional.glib, 1},
    {UNIT_GTK, "libgobject-2.0.so.0", &dynlib_optional.gobject, 1},
};

// Guards every write to dynlib_optional and the states. A state turns done only
// after its unit's part is written (release), and the ensure functions read it
// with acquire, so a caller that saw done reads the part without the lock.
std::mutex g_bind_mutex;
std::atomic<int> g_unit_state[UNIT_COUNT];

void set_slot(void *slot, void *address) { std::memcpy(slot, &address, sizeof address); }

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

bool all_found(const qvLibGroup &group) {
  for (size_t i = 0; i < group.count; ++i) {
    void *address = nullptr;
    std::memcpy(&address, group.symbols[i].slot, sizeof address);
    if (address == nullptr) return false;
  }
  return true;
}

void open_unit(qvLibUnit unit) {
  for (const qvLibFile &file : kFiles) {
    if (file.unit != unit) continue;
    *file.handle = dlopen(file.file, RTLD_LAZY | (file.keep_loaded ? RTLD_NODELETE : 0));
  }
}

// Looks up the functions of a unit whose files are open; true when a
// required function was missing (already reported by name).
bool look_up_unit(qvLibUnit unit) {
  if (unit == UNIT_GTK) {
    // GTK is of use only with GLib and GObject beside it.
    if (dynlib_optional.gtk != nullptr && dynlib_optional.glib != nullptr && dynlib_optional.gobject != nullptr) {
      dynlib_optional.gtk_available = 1;
    } else {
      close_handle(&dynlib_optional.gtk);
      close_handle(&dynlib_optional.glib);
      close_handle(&dynlib_optional.gobject);
    }
  }

  bool something_missing = false;
  bool gtk_complete = true;
  for (const qvLibGroup &group : kGroups) {
    if (group.unit != unit || *group.handle == nullptr) continue;
    bool complete = bind_group(group);
    if (unit == UNIT_XRANDR) {
      // All ten or none: without them the screen modes use XF86VidMode.
      dynlib_optional.xrandr_usable = all_found(group) ? 1 : 0;
      if (!dynlib_optional.xrandr_usable) drop_group(group);
      continue;
    }
    if (complete) continue;
    something_missing = true;
    if (unit == UNIT_GTK) {
      gtk_complete = false;
    } else {
      drop_group(group);
    }
  }
  if (!gtk_complete) {
    drop_group(kGroups[0]);
    drop_group(kGroups[1]);
    drop_group(kGroups[2]);
    dynlib_optional.gtk_available = 0;
  }
  return something_missing;
}

void report_missing(void) { os_console_printf("WARNING: Could not import all symbols -- Quorvanta might crash!\n"); }

void unbind_locked(int next_state) {
  for (const qvLibGroup &group : kGroups) drop_group(group);
  dynlib_optional.gtk_available = 0;
  dynlib_optional.xrandr_usable = 0;
  for (std::atomic<int> &state : g_unit_state) state.store(next_state, std::memory_order_release);
}

// Binds the unit when it is armed; a second caller waits on the lock for the
// first one's result instead of binding again.
void ensure_unit(qvLibUnit unit) {
  if (g_unit_state[unit].load(std::memory_order_acquire) != UNIT_ARMED) return;
  std::lock_guard<std::mutex> lock(g_bind_mutex);
  if (g_unit_state[unit].load(std::memory_order_relaxed) != UNIT_ARMED) return;
  open_unit(unit);
  if (look_up_unit(unit)) report_missing();
  g_unit_state[unit].store(UNIT_DONE, std::memory_order_release);
}

}  // namespace

void os_bind_optional_libraries(void) {
  std::lock_guard<std::mutex> lock(g_bind_mutex);
  // A unit already bound stays as it is: another thread (the X start-up
  // thread asking XRandR for the monitors, say) may be calling into it
  // without the lock, and dropping it would null or unmap the function
  // under that call.
  bool something_missing = false;
  for (int unit = 0; unit < UNIT_COUNT; ++unit) {
    const auto which = static_cast<qvLibUnit>(unit);
    if (g_unit_state[unit].load(std::memory_order_relaxed) == UNIT_DONE) continue;
    open_unit(which);
    if (look_up_unit(which)) something_missing = true;
    g_unit_state[unit].store(UNIT_DONE, std::memory_order_release);
  }
  if (something_missing) report_missing();
}

void os_defer_optional_libraries(void) {
  std::lock_guard<std::mutex> lock(g_bind_mutex);
  unbind_locked(UNIT_ARMED);
}

void os_unbind_optional_libraries(void) {
  std::lock_guard<std::mutex> lock(g_bind_mutex);
  unbind_locked(UNIT_OFF);
}

int os_ensure_gtk_bound(void) {
  ensure_unit(UNIT_GTK);
  return dynlib_optional.gtk_available;
}

int os_ensure_pango_bound(void) {
  ensure_unit(UNIT_PANGO);
  return dynlib_optional.pango != nullptr ? 1 : 0;
}

int os_ensure_alsa_bound(void) {
  ensure_unit(UNIT_ALSA);
  return dynlib_optional.alsa != nullptr ? 1 : 0;
}

int os_ensure_xfixes_bound(void) {
  ensure_unit(UNIT_XFIXES);
  return dynlib_optional.xfixes != nullptr ? 1 : 0;
}

int os_ensure_xext_bound(void) {
  ensure_unit(UNIT_XEXT);
  return dynlib_optional.xext != nullptr ? 1 : 0;
}

int os_ensure_xi_bound(void) {
  ensure_unit(UNIT_XI);
  return dynlib_optional.xi != nullptr ? 1 : 0;
}

int os_ensure_xcursor_bound(void) {
  ensure_unit(UNIT_XCURSOR);
  return dynlib_optional.xcursor != nullptr ? 1 : 0;
}

int os_ensure_xvidmode_bound(void) {
  ensure_unit(UNIT_XVIDMODE);
  return dynlib_optional.xvidmode != nullptr ? 1 : 0;
}

int os_ensure_xss_bound(void) {
  ensure_unit(UNIT_XSS);
  return dynlib_optional.xss != nullptr ? 1 : 0;
}

int os_ensure_xrandr_bound(void) {
  ensure_unit(UNIT_XRANDR);
  return dynlib_optional.xrandr_usable;
}

int os_ensure_notify_bound(void) {
  ensure_unit(UNIT_NOTIFY);
  return dynlib_optional.notify != nullptr ? 1 : 0;
}
