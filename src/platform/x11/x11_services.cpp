// The driver's table of upward calls and its defaults.
#include "platform/x11/x11_services.h"

#include "platform/os/os_file.h"
#include "platform/platform_services.h"
#include "platform/requester/requester.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_modes.h"
#include "platform/x11/x11_selection.h"

#include "quorvanta/error_codes.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------- display layer defaults

qvDisplay *no_display(void) { return nullptr; }
qvDisplay *no_next_display(qvDisplay *) { return nullptr; }
// Gives NULL for each display, so code that reaches the fields through the table has to test the
// result, as store_new_size and clear_input_state do.
qvX11DisplayFields *no_fields(qvDisplay *) { return nullptr; }
int nothing_to_flush(qvVmState *) { return 0; }
int open_nothing(qvVmState *, qvDisplay *, int) { return 0; }

// Fetches the fields through the table in force, not through no_fields, so a program that fills
// the fields slot but leaves resize_display NULL still gets its sizes stored. Position, smoothing
// and flags are ignored, and a display without fields still gives 0.
int store_new_size(qvVmState *, qvDisplay *display, int, int, int width, int height, int, int, int, int) {
  if (qvX11DisplayFields *fields = x11_display_layer().fields(display)) {
    fields->width = width;
    fields->height = height;
  }
  return 0;
}

int monitor_always_free(qvDisplay *) { return 1; }

void clear_input_state(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields == nullptr) return;
  x11_clear_keys(fields);
  fields->left_button = 0;
  fields->right_button = 0;
  fields->middle_button = 0;
  fields->mouse_moved = 0;
}

// Doubles as a marker: x11_display_layer_runs_scripts compares the slot with this function's
// address, so the run_script default must stay this very function.
int run_nothing(qvVmState *) { return 0; }
int driver_quit_flag(void) { return x11_driver.quit; }
// Sets the same flag that driver_quit_flag reads. A table that fills just one of the two slots
// splits them, and a quit set through one is not seen through the other.
void set_driver_quit_flag(void) { x11_driver.quit = 1; }

// The entries are matched to slots by position, so they must follow the member order of
// qvX11DisplayLayer. nothing_to_flush and run_nothing have the same signature, so swapping them
// would still compile.
constexpr qvX11DisplayLayer kDisplayLayerDefaults = {
    no_display,          no_next_display,   no_fields,   nothing_to_flush, open_nothing,         store_new_size,
    monitor_always_free, clear_input_state, run_nothing, driver_quit_flag, set_driver_quit_flag,
};

// ---------------------------------------------------------------- graphics core defaults

void refresh_nothing(qvVmState *, qvDisplay *, int) {}

int lock_pixel_buffer(void *bitmap, qvX11PixelLock *out) {
  return x11_lock_buffer(static_cast<qvX11Buffer *>(bitmap), out);
}

void unlock_pixel_buffer(void *bitmap) { x11_unlock_buffer(static_cast<qvX11Buffer *>(bitmap)); }

// Copies the plane's description, not its pixels, and ignores the kind. NULL gives 1000 and leaves
// the output untouched.
int lock_plain_plane(void *plane, int, qvX11Plane *out) {
  if (plane == nullptr) return 1000;
  *out = *static_cast<const qvX11Plane *>(plane);
  return 0;
}

// Nothing to undo, because lock_plain_plane takes no lock.
void unlock_plain_plane(void *, int) {}

int no_adapter_flags(int) { return 0; }

constexpr qvX11GraphicsCore kGraphicsDefaults = {
    refresh_nothing,    lock_pixel_buffer,         unlock_pixel_buffer, lock_plain_plane,
    unlock_plain_plane, x11_default_argb_to_pixel, no_adapter_flags,
};

// ---------------------------------------------------------------- other defaults

void reap_nothing(void) {}
int no_loop_info(void *, qvTimerRef *, int32_t *, int32_t *) { return 0; }
int no_videos(qvDisplay *, qvX11RectVisitor, void *) { return 0; }
const uint32_t *no_applet_icon(int, int) { return nullptr; }

// Monitors, selections and requesters are the driver's own.
constexpr qvX11Neighbours kNeighbourDefaults = {
    reap_nothing,        no_loop_info,       no_videos,           no_applet_icon,          x11_monitor_rect,
    x11_selection_event, x11_drop_clipboard, x11_stop_gtk_thread, x11_close_notifications, os_program_host_path,
};

// ---------------------------------------------------------------- requester and clipboard defaults

const char *no_applet_title(void) { return nullptr; }

int refuse_png(const qvClipboardData *, const char *) { return ERR_SAVEPNG; }

// Leaves the caller's record unfilled; the recorded name is the path it was given, which for a
// clipboard read is the temporary file.
int refuse_picture(qvVmState *, const char *path, qvClipboardData *) {
  os_set_error_name(path);
  return ERR_LOADPICTURE2;
}

constexpr qvX11Services kDefaults = {
    kDisplayLayerDefaults,                             // display
    kGraphicsDefaults,                                 // graphics
    kNeighbourDefaults,                                // neighbours
    {no_applet_title, x11_default_program_arguments},  // requester
    {refuse_png, refuse_picture},                      // clipboard
};

// Expects a local named `given` where it is used. A NULL slot leaves the default in place.
#define QV_TAKE(part, slot) \
  if (given.part.slot != nullptr) x11_services_table.part.slot = given.part.slot

}  // namespace

qvX11Services x11_services_table = kDefaults;

void x11_services_take(const qvX11Services *table) {
  // A copy first: the caller may hand in the table in force.
  const qvX11Services given = table != nullptr ? *table : qvX11Services{};
  // Starting from the defaults means calls do not add up: if one call fills save_png and the next
  // only load_picture, save_png is refuse_png again.
  x11_services_table = kDefaults;
  // Each slot needs its own line here; one added to a struct but not to this list would keep its
  // default whatever the caller hands in.
  QV_TAKE(display, first_display);
  // Slots are taken singly, so related ones should be filled together: with first_display filled
  // and next_display NULL, a walk of the list stops after one display.
  QV_TAKE(display, next_display);
  QV_TAKE(display, fields);
  QV_TAKE(display, flush_async_updates);
  QV_TAKE(display, open_display);
  QV_TAKE(display, resize_display);
  QV_TAKE(display, monitor_is_free);
  QV_TAKE(display, reset_input_state);
  QV_TAKE(display, run_script);
  QV_TAKE(display, quit_flag);
  QV_TAKE(display, set_quit_flag);
  QV_TAKE(graphics, refresh_display);
  QV_TAKE(graphics, lock_bitmap);
  // A lock_bitmap filled without its unlock leaves unlock_pixel_buffer in force, which casts the
  // bitmap to qvX11Buffer whatever it really is.
  QV_TAKE(graphics, unlock_bitmap);
  QV_TAKE(graphics, lock_plane);
  QV_TAKE(graphics, unlock_plane);
  QV_TAKE(graphics, argb_to_pixel);
  QV_TAKE(graphics, resolve_adapter_bitmap_flags);
  QV_TAKE(neighbours, reap_sound_channels);
  QV_TAKE(neighbours, sound_loop_info);
  QV_TAKE(neighbours, each_video_rect);
  QV_TAKE(neighbours, applet_icon);
  QV_TAKE(neighbours, monitor_rect);
  QV_TAKE(neighbours, selection_event);
  QV_TAKE(neighbours, drop_clipboard);
  QV_TAKE(neighbours, stop_requester_thread);
  QV_TAKE(neighbours, close_notifications);
  QV_TAKE(neighbours, program_path);
  QV_TAKE(requester, applet_title);
  QV_TAKE(requester, program_arguments);
  QV_TAKE(clipboard, save_png);
  QV_TAKE(clipboard, load_picture);
}

#undef QV_TAKE

// Handing the table in force back in passes run_nothing as a filled slot, and the answer is still
// false.
bool x11_display_layer_runs_scripts(void) { return x11_services_table.display.run_script != run_nothing; }
