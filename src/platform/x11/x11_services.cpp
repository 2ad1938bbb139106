// The driver's seams and their defaults.
#include "platform/x11/x11_services.h"

#include "platform/os/os_file.h"
#include "platform/requester/requester.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_modes.h"
#include "platform/x11/x11_selection.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------- display layer defaults

qvDisplay *no_display(void) { return nullptr; }
qvDisplay *no_next_display(qvDisplay *) { return nullptr; }
qvX11DisplayFields *no_fields(qvDisplay *) { return nullptr; }
int nothing_to_flush(qvVmState *) { return 0; }
int open_nothing(qvVmState *, qvDisplay *, int) { return 0; }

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

int run_nothing(qvVmState *) { return 0; }
int driver_quit_flag(void) { return x11_driver.quit; }
void set_driver_quit_flag(void) { x11_driver.quit = 1; }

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

int lock_plain_plane(void *plane, int, qvX11Plane *out) {
  if (plane == nullptr) return 1000;
  *out = *static_cast<const qvX11Plane *>(plane);
  return 0;
}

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
constexpr qvX11Services kServiceDefaults = {
    reap_nothing,        no_loop_info,       no_videos,           no_applet_icon,          x11_monitor_rect,
    x11_selection_event, x11_drop_clipboard, x11_stop_gtk_thread, x11_close_notifications, os_program_host_path,
};

#define QV_TAKE(slot) \
  if (given->slot != nullptr) target->slot = given->slot

}  // namespace

void x11_set_display_layer(const qvX11DisplayLayer *given) {
  qvX11DisplayLayer *target = &x11_display_layer_table;
  *target = kDisplayLayerDefaults;
  if (given == nullptr) return;
  QV_TAKE(first_display);
  QV_TAKE(next_display);
  QV_TAKE(fields);
  QV_TAKE(flush_async_updates);
  QV_TAKE(open_display);
  QV_TAKE(resize_display);
  QV_TAKE(monitor_is_free);
  QV_TAKE(reset_input_state);
  QV_TAKE(run_script);
  QV_TAKE(quit_flag);
  QV_TAKE(set_quit_flag);
}

bool x11_display_layer_runs_scripts(void) { return x11_display_layer_table.run_script != run_nothing; }

void x11_set_graphics_core(const qvX11GraphicsCore *given) {
  qvX11GraphicsCore *target = &x11_graphics_core_table;
  *target = kGraphicsDefaults;
  if (given == nullptr) return;
  QV_TAKE(refresh_display);
  QV_TAKE(lock_bitmap);
  QV_TAKE(unlock_bitmap);
  QV_TAKE(lock_plane);
  QV_TAKE(unlock_plane);
  QV_TAKE(argb_to_pixel);
  QV_TAKE(resolve_adapter_bitmap_flags);
}

void x11_set_services(const qvX11Services *given) {
  qvX11Services *target = &x11_services_table;
  *target = kServiceDefaults;
  if (given == nullptr) return;
  QV_TAKE(reap_sound_channels);
  QV_TAKE(sound_loop_info);
  QV_TAKE(each_video_rect);
  QV_TAKE(applet_icon);
  QV_TAKE(monitor_rect);
  QV_TAKE(selection_event);
  QV_TAKE(drop_clipboard);
  QV_TAKE(stop_requester_thread);
  QV_TAKE(close_notifications);
  QV_TAKE(program_path);
}

#undef QV_TAKE

qvX11DisplayLayer x11_display_layer_table = kDisplayLayerDefaults;
qvX11GraphicsCore x11_graphics_core_table = kGraphicsDefaults;
qvX11Services x11_services_table = kServiceDefaults;
void x11_reset_seams(void) {
  x11_display_layer_table = kDisplayLayerDefaults;
  x11_graphics_core_table = kGraphicsDefaults;
  x11_services_table = kServiceDefaults;
}
