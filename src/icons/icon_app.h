// Application icons: the twenty slots an applet's icon declarations fill,
// the application image list built from them at start-up, the image
// services of the host table and the tray icon.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "quorvanta/plugin_types.h"

struct qvApplet;
struct qvConfig;

constexpr int ICON_APP_SLOTS = 20;

struct qvAppIconSlot {
  const char *file;  // the applet icon table's path (owned there), or NULL
  const char *name;
  int32_t width, height;
  int32_t code;  // 52.. for the normal slots, -1 for the selected ones
  int32_t standard;
  intptr_t reserved;
  const uint32_t *pixels;  // borrowed from the start-up icon list
};

qvAppIconSlot *icon_app_slots(void);

// Start-up: points the slots at the applet icon table's files, then reads
// the applet's icon file (declaration kind 17), when there is one, into
// the slots in their place.
int32_t icon_load_applet_icons(qvApplet *applet, const qvConfig *config);
// Preload: the slots into the application image list, which the window
// icons then take. ERR_ICONDIMS naming the slot size, a loader's error,
// ERR_MEM.
int32_t icon_build_app_images(int32_t print_progress);
// The X11 driver's applet_icon service: the application list's normal
// 32-bit image of a size.
const uint32_t *(*icon_applet_icon_service(void))(int width, int height);
void icon_set_app_images(qvIconImage *images);
void icon_free_startup_entries(void);

void icon_clear_app_icons(void);
// Frees the application image list and clears the slots (shutdown).
void icon_free_app_state(void);
const qvIconImage *icon_app_images(void);

// Host-table services.
qvIconImage *icon_copy_app_images(void);
// The image of an icon for a scale (NULL: the desktop's). Flags: 1 the
// selected image, 2 the nearest size as it is, 4 only an exact size,
// 8 smooth scaling. NULL when there is none.
qvIconImage *icon_get_scaled_image(int32_t id, void *handle, const double *scale, uint32_t flags, intptr_t unused);
void icon_free_image(qvIconImage *image);

// SetTrayIcon's worker after the argument checks: pixels NULL removes it.
int32_t icon_set_tray(const uint32_t *pixels, int32_t width, int32_t height, const char *tooltip);
bool icon_tray_set(void);
void icon_reset_app_state(void);
