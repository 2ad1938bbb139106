// The display option parser and its key table.
#include "display/window/display_options.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/os_thread.h"
#include "platform/x11/x11_window.h"
#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"

#include "display/pictures/bgpic.h"
#include "display/pictures/fill_style.h"
#include "display/window/display.h"
#include "display/window/display_backfill.h"
#include "display/window/menu.h"
#include "gfx/store/adapter_view.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// Fills a display record from a script table. disp_parse_options reads the keys shared by creation
// and later changes, while disp_parse_create_options adds the creation keys and hands the mode
// keys to disp_parse_mode_options. The helpers above the flag table each take one group of keys,
// and a missing key generally leaves its field as it was. Errors return at once, so a failed parse
// can leave a record partly filled. Order matters: a picture can set the size, and percentage
// scales are resolved only once that size is final.
constexpr int32_t kMonitorSize = -110000;

// All four coordinates are required, and their absence is reported before bad values are. Each
// reader answer is added up, so 4 means that x, y, width and height were all found. A missing
// "type" counts as 14, the only kind accepted.
int32_t read_region(qvVmState *L, int idx, qvX11Region *out) {
  int32_t type = 14;
  rt_get_option_int_saturated(L, idx, "type", &type);
  int given = 0;
  given += rt_get_option_int_saturated(L, idx, "x", &out->x);
  given += rt_get_option_int_saturated(L, idx, "y", &out->y);
  given += rt_get_option_int_saturated(L, idx, "width", &out->width);
  given += rt_get_option_int_saturated(L, idx, "height", &out->height);
  if (given != 4) return ERR_MISSINGPARAMTR;
  if (type != 14 || out->x < 0 || out->y < 0 || out->width < 1 || out->height < 1) return ERR_WRONGUSAGE;
  out->kind = type;
  return 0;
}

// A list of region tables from index 0, up to 64 of them.
int32_t read_regions(qvVmState *L, int idx, const char *key, qvX11Region *scaled, qvX11Region *given, int32_t *count,
                     int32_t *set) {
  // The height is saved because every exit must drop the key's value and whatever the loop pushed.
  const int top = vm_get_top(L);
  vm_push_string(L, key);
  vm_get_table(L, idx);
  // Without the key the count and the set mark stay untouched, so regions from an earlier call
  // remain in force.
  if (vm_type_of(L, -1) == VM_TNIL) {
    vm_set_top(L, top);
    return 0;
  }
  int32_t rc = vm_type_of(L, -1) == VM_TTABLE ? 0 : ERR_WRONGUSAGE;
  int32_t n = 0;
  const int list = vm_get_top(L);
  // The first index that holds no table ends the list, and entries past X11_MAX_REGIONS are
  // ignored without an error.
  while (rc == 0 && n < X11_MAX_REGIONS) {
    vm_raw_get_index(L, list, n);
    if (vm_type_of(L, -1) != VM_TTABLE) break;
    qvX11Region region{};
    rc = read_region(L, vm_get_top(L), &region);
    vm_set_top(L, list);
    // Both arrays start with the same rectangle; n grows only after a valid region.
    if (rc == 0) scaled[n] = given[n] = region, ++n;
  }
  vm_set_top(L, top);
  // The count and the set mark change only when the whole list was valid. An empty table therefore
  // stores a count of 0 with the mark set, which differs from a missing key.
  if (rc != 0) return rc;
  *count = n;
  *set = 1;
  return 0;
}

// Applies the flag table, then notes in flags2 which scaling keys were present.
void read_flags(qvVmState *L, int idx, qvDisplay *display) {
  for (int i = 0; i < disp_flag_key_count; ++i) {
    const qvDisplayFlagKey &key = disp_flag_keys[i];
    int32_t on = 0;
    // An absent key skips the row, so only flags named in the table change.
    if (rt_get_option_int_saturated(L, idx, key.name, &on) == 0) continue;
    uint32_t &word = key.word == 0 ? display->x11.flags : display->flags2;
    word = on != 0 ? (word | key.bit) : (word & ~key.bit);
  }
  int32_t on = 0;
  // Presence is recorded here whatever the value: smoothscale given as 0 clears 0x80 in the flags
  // word but still sets 0x10 in flags2.
  if (rt_get_option_int_saturated(L, idx, "smoothscale", &on) != 0) display->flags2 |= 0x10;
  if (rt_get_option_int_saturated(L, idx, "keepproportions", &on) != 0) display->flags2 |= 0x8;
  // Bit 0x4 says the key was given and bit 0x2 holds its value: on gives 0x6, off gives 0x4 with
  // 0x2 cleared, so an explicit off differs from no key.
  if (rt_get_option_int_saturated(L, idx, "scaleswitch", &on) != 0)
    display->flags2 = (display->flags2 & ~0x2u) | (on != 0 ? 0x6u : 0x4u);
}

int32_t read_bgpic(qvVmState *L, int idx, qvDisplay *display, bool *given) {
  qvObjectRef ref{};
  if (rt_get_option_object(L, idx, "bgpic", &ref) == 0) return 0;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(ref, 0, &pic)) return rc;
  // A picture already on show is refused unless it is this display's own, so passing the current
  // picture again is no error.
  if (disp_shows_bgpic(pic) && display->bgpic != pic) return ERR_MULTIBGPIC;
  display->bgpic = pic;
  // The picture dictates size and fill colour here; the caller decides whether explicit keys may
  // still override them.
  display->x11.width = pic->shown->width;
  display->x11.height = pic->shown->height;
  display->fill_color = pic->fill_color;
  *given = true;
  return 0;
}

// "menu": a menu reference, or False for none (a Nil field cannot be told
// from a missing one).
int32_t read_menu(qvVmState *L, int idx, qvDisplay *display, int32_t *given) {
  vm_push_string(L, "menu");
  vm_get_table(L, idx);
  const int type = vm_type_of(L, -1);
  const bool none = type == VM_TBOOLEAN && vm_to_boolean(L, -1) == 0;
  vm_pop(L, 1);
  if (type == VM_TNIL) return 0;
  // Checked only once the key is known to be present, so tables without "menu" work with an
  // adapter that lacks menus. Even False is refused there.
  if (gfx_adapter() != nullptr && !gfx_adapter_has(DISP_ADAPTER_MENUS)) return ERR_DISPLAYADAPTERSUPPORT;
  *given = 1;
  if (none) {
    display->menu = nullptr;
    return 0;
  }
  qvObjectRef ref{};
  rt_get_option_object(L, idx, "menu", &ref);
  qvMenu *menu = nullptr;
  if (int32_t rc = menu_find(ref, &menu)) return rc;
  display->menu = menu;
  return 0;
}

// The gradient keys of a gradient fill, the texture keys of a texture fill.
int32_t read_fill_keys(qvVmState *L, int idx, qvDisplay *display) {
  // Depends on fill_type, which the caller must have stored first.
  if (display->fill_type == FILLGRADIENT) return bgpic_read_gradient_options(L, idx, &display->fill_gradient, 0, 1);
  if (display->fill_type != FILLTEXTURE) return 0;
  rt_get_option_object(L, idx, "texturebrush", &display->fill_texture);
  rt_get_option_int_saturated(L, idx, "texturex", &display->fill_texture_x);
  rt_get_option_int_saturated(L, idx, "texturey", &display->fill_texture_y);
  return 0;
}

// Turns a negative percentage into pixels of `size`; zero, positive values and kMonitorSize pass
// unchanged. For example, -50 with a size of 640 gives 640 * 50 / 100 = 320. Working in double
// keeps the product from overflowing 32 bits, and the cast drops the fraction.
int32_t scaled_size(int32_t value, int32_t size) {
  if (value >= 0 || value == kMonitorSize) return value;
  return static_cast<int32_t>(static_cast<double>(size) * -static_cast<double>(value) / 100.0);
}

}  // namespace

// Each row is name, bit and word, where word 0 is x11.flags and 1 is flags2. Bits need to be
// distinct only within one word: "borderless" and "nocyclermenu" both use 0x1.
const qvDisplayFlagKey disp_flag_keys[] = {
    {"borderless", 0x1, 0},
    {"sizeable", 0x2, 0},
    {"fixed", 0x4, 0},
    {"nohide", 0x20, 0},
    {"nomodeswitch", 0x8, 0},
    {"active", 0x400, 0},
    {"hidepointer", 0x10, 0},
    {"usequartz", 0x2000, 0},
    {"noclose", 0x4000, 0},
    {"fitscale", 0x10000, 0},
    {"keepscreenon", 0x40000, 0},
    {"hidefromtaskbar", 0x80000, 0},
    {"hideoptionsmenu", 0x100000, 0},
    {"nohardwarescale", 0x200000, 0},
    {"disableblanker", 0x1000000, 0},
    {"rememberposition", 0x8000000, 0},
    {"maximized", 0x10000000, 0},
    {"traprmb", 0x20000000, 0},
    {"noscaleengine", 0x40000000, 0},
    {"nativeunits", 0x80000000, 0},
    {"noliveresize", 0x20000, 0},
    {"alwaysontop", 0x400000, 0},
    {"singlemenu", 0x800000, 0},
    {"nocyclermenu", 0x1, 1},
    {"softwarerenderer", 0x20, 1},
    {"vsync", 0x40, 1},
    {"smoothscale", 0x80, 0},
    {"keepproportions", 0x8000, 0},
};
const int disp_flag_key_count = static_cast<int>(sizeof disp_flag_keys / sizeof disp_flag_keys[0]);

int32_t disp_parse_options(qvVmState *L, int idx, qvDisplay *display, bool creating, qvDisplayParsed *out) {
  *out = qvDisplayParsed{};
  qvX11DisplayFields &f = display->x11;
  // While recording, a call that does not create reads only the picture, size and fill keys, and
  // leaves the rest of the record alone.
  const bool all = creating || disp_globals().recording == 0;
  if (all) {
    if (int32_t rc = read_regions(L, idx, "dragregion", f.drag_regions, display->drag_regions_given,
                                  &f.drag_region_count, &display->drag_set))
      return rc;
    if (int32_t rc = read_regions(L, idx, "sizeregion", f.size_regions, display->size_regions_given,
                                  &f.size_region_count, &display->size_set))
      return rc;
    read_flags(L, idx, display);
    out->x_given = rt_get_option_int_saturated(L, idx, "x", &f.x);
    out->y_given = rt_get_option_int_saturated(L, idx, "y", &f.y);
    int32_t scale = 0;
    if (rt_get_option_int_percent(L, idx, "scalewidth", 0, &scale) != 0) {
      // Zero is refused as a size; scaling is switched off through "scalemode" 0 instead.
      if (scale == 0) return ERR_WRONGUSAGE;
      display->scale_width = scale;
      out->scale_given = 1;
    }
    if (rt_get_option_int_percent(L, idx, "scaleheight", 0, &scale) != 0) {
      if (scale == 0) return ERR_WRONGUSAGE;
      display->scale_height = scale;
      out->scale_given = 1;
    }
    int32_t mode = 0;
    if (rt_get_option_int_saturated(L, idx, "scalemode", &mode) != 0) {
      if (mode < 0 || mode > 2) return ERR_WRONGUSAGE;
      // Both bits are cleared first so that the modes exclude each other.
      f.flags &= ~(DISP_SCALE_AUTO | DISP_SCALE_LAYER);
      if (mode == 1) f.flags |= DISP_SCALE_AUTO;
      if (mode == 2) f.flags |= DISP_SCALE_LAYER;
      // Runs after the scale keys were read, so mode 0 also discards a scalewidth or scaleheight
      // from the same table.
      if (mode == 0) {
        display->scale_width = display->scale_height = 0;
        display->margin_left = display->margin_top = display->margin_right = display->margin_bottom = 0;
      }
    }
    out->orientation_given = rt_get_option_int_saturated(L, idx, "orientation", &display->orientation);
    rt_get_option_int_saturated(L, idx, "immersivemode", &display->immersive);
    int32_t monitor = 0;
    if (rt_get_option_int_saturated(L, idx, "monitor", &monitor) != 0) {
      if (monitor < 1) return ERR_MONITORRANGE;
      // Scripts count monitors from 1, the record from 0: monitor 2 is stored as 1.
      f.monitor = monitor - 1;
      out->monitor_given = 1;
    }
    if (int32_t rc = read_menu(L, idx, display, &out->menu_given)) return rc;
  }
  bool picture = false;
  if (int32_t rc = read_bgpic(L, idx, display, &picture)) return rc;
  out->bgpic_given = picture ? 1 : 0;
  // At creation a picture settles size and fill, so these keys are skipped. On a later change they
  // are read after the picture and override it.
  if (!(creating && picture)) {
    rt_get_option_int_saturated(L, idx, "width", &f.width);
    rt_get_option_int_saturated(L, idx, "height", &f.height);
    int32_t fill = 0;
    if (rt_get_option_int_saturated(L, idx, "fillstyle", &fill) != 0) {
      if (fill < 1 || fill > 3) return ERR_WRONGUSAGE;
      display->fill_type = fill;
      if (int32_t rc = read_fill_keys(L, idx, display)) return rc;
    }
    uint32_t color = 0;
    if (rt_get_option_uint(L, idx, "color", &color) != 0) display->fill_color = color;
  }
  // Tests the record's resulting size, whether it came from keys, the picture or earlier values.
  if ((f.width < 1 && f.width != kMonitorSize) || (f.height < 1 && f.height != kMonitorSize)) return ERR_WRONGUSAGE;
  if (!all) return 0;
  rt_get_option_string(L, idx, "title", f.title, DISP_TITLE_MAX + 1);
  rt_get_option_string(L, idx, "xserver", f.server_name, sizeof f.server_name);
  // Needs the final width and height. A percentage is replaced by pixels here, so a later size
  // change does not recompute it.
  display->scale_width = scaled_size(display->scale_width, f.width);
  display->scale_height = scaled_size(display->scale_height, f.height);
  f.smooth_scale = (f.flags & DISP_SMOOTHSCALE) != 0 ? 1 : 0;
  return 0;
}

namespace {

// A mode code that exists only during parsing: disp_parse_create_options replaces it with mode 1
// and a scale factor.
constexpr int32_t kModeSystemScale = 8;
constexpr size_t kPlacementMax = 4096;

}  // namespace

int32_t disp_parse_create_options(qvVmState *L, int idx, qvDisplay *display, qvDisplayCreate *create) {
  qvX11DisplayFields &f = display->x11;
  int32_t on = 0;
  // These two keys can only set their bits; a value of 0 leaves the flag as it is.
  if (rt_get_option_int_saturated(L, idx, "hidden", &on) != 0 && on != 0) f.flags |= DISP_HIDDEN;
  if (rt_get_option_int_saturated(L, idx, "layers", &on) != 0 && on != 0) f.flags |= DISP_LAYERS;
  double factor = 1.0;
  if (rt_get_option_number(L, idx, "scalefactor", &factor) != 0) {
    create->scalefactor_given = 1;
    // The user's factor is kept apart because the system scale may be multiplied into scale_factor
    // below.
    display->scale_factor = display->user_scale_factor = factor;
  }
  uint32_t pen = 0;
  // Shares fill_color with the "color" key and the picture, so whichever is read last wins.
  if (rt_get_option_uint(L, idx, "fillpen", &pen) != 0) display->fill_color = pen;
  // Fetched when the display makes its own picture, with the fill pen.
  rt_get_option_object(L, idx, "palette", &create->palette, &create->palette_given);
  if (rt_get_option_int_saturated(L, idx, "__backfill", &on) != 0) display->is_backfill = on != 0;
  if (rt_get_option_int_saturated(L, idx, "__resourcemonitor", &on) != 0) display->is_resource_monitor = on != 0;
  rt_get_option_int_saturated(L, idx, "__restorewidth", &display->restore_width);
  rt_get_option_int_saturated(L, idx, "__restoreheight", &display->restore_height);
  char *placement = nullptr;
  size_t length = 0;
  if (rt_get_option_strdup(L, idx, "__placement", 0, &placement, &length) != 0) {
    // The placement bytes come from saved preferences: keep a bounded copy.
    if (length > kPlacementMax) length = kPlacementMax;
    // The extra byte holds the terminator. The copy is made by length, so zero bytes inside
    // survive and placement_len gives the true size. The reader's buffer goes back through os_free
    // on both paths.
    display->placement = static_cast<char *>(std::malloc(length + 1));
    if (display->placement == nullptr) {
      os_free(placement);
      return ERR_MEM;
    }
    std::memcpy(display->placement, placement, length);
    display->placement[length] = '\0';
    display->placement_len = static_cast<int32_t>(length);
    os_free(placement);
  }
  if (int32_t rc = disp_parse_mode_options(L, idx, display)) return rc;
  // Runs after the mode keys and "scalefactor" are read, as it needs both. A user factor of 1.5 on
  // a system scale of 2 gives 3.0, and the factor then counts as given even without the key.
  if (display->mode.mode == kModeSystemScale) {
    display->scale_factor = display->user_scale_factor * x11_get_system_scale();
    display->mode.mode = 1;
    create->scalefactor_given = 1;
  }
  return 0;
}

int32_t disp_parse_mode_options(qvVmState *L, int idx, qvDisplay *display) {
  char mode[64] = "";
  if (rt_get_option_string(L, idx, "mode", mode, sizeof mode) != 0) {
    const int32_t code = disp_mode_code(mode);
    // A negative code marks an unknown name; the stored mode is left unchanged.
    if (code < 0) return ERR_WRONGUSAGE;
    display->mode.mode = code;
  }
  rt_get_option_int_saturated(L, idx, "scrwidth", &display->mode.screen_width);
  rt_get_option_int_saturated(L, idx, "scrheight", &display->mode.screen_height);
  rt_get_option_int_saturated(L, idx, "scrdepth", &display->mode.screen_depth);
  rt_get_option_int_saturated(L, idx, "desktop", &display->mode.desktop);
  // Reset before parsing, so backfill settings from an earlier call do not mix with the new ones.
  disp_init_backfill(&display->mode.backfill);
  return disp_parse_backfill(L, idx, &display->mode.backfill);
}
