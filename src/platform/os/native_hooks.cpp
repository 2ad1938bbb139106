// The empty native hooks of this platform.
#include "platform/os/native_hooks.h"

#include "platform/platform_services.h"

#include "quorvanta/error_codes.h"

// Answers each native hook with a fixed result and keeps no state between calls. Close, size and
// free hooks hand back the pointer they were given, while queries and drawing steps mostly give 0
// or null. Loading a picture or opening a video fails with an error code after clearing the output
// pointer.
void *os_native_font_close(void *font) { return font; }
int os_native_font_init(void) { return 0; }
void os_native_font_shutdown(void) {}
int os_native_font_render(void *, const char *, void *) { return 0; }
int os_native_font_style(void *, int) { return 0; }
int os_native_font_extent(void *, const char *, int *, int *) { return 0; }
void *os_native_font_size(void *font, int) { return font; }
int os_native_font_kerning(void *, uint32_t, uint32_t) { return 0; }
int os_bitmap_font_kerning(void *, uint32_t, uint32_t) { return 0; }

void *os_native_anim_open(const char *, void *) { return nullptr; }
void *os_native_anim_frame(void *, int) { return nullptr; }
int os_native_anim_delay(void *, int) { return 0; }
void *os_native_anim_close(void *anim) { return anim; }

int os_native_picture_load(const char *, void *, void **out_picture) {
  // Cleared before the error return, so a caller that looks at the output anyway finds null, not
  // an uninitialised pointer.
  if (out_picture != nullptr) *out_picture = nullptr;
  return ERR_LOADPICTURE2;
}
void *os_native_picture_free(void *picture) { return picture; }
void *os_native_picture_data(void *) { return nullptr; }

int os_native_video_open(const char *file, void *, void **out_video) {
  if (out_video != nullptr) *out_video = nullptr;
  // A null file becomes empty text, so os_set_error_name always gets a real string.
  os_set_error_name(file != nullptr ? file : "");
  return ERR_LOADVIDEO;
}
int os_native_video_draw(void *, void *) { return ERR_WRONGUSAGE; }

intptr_t os_native_video_entry(int entry, intptr_t first_argument) {
  switch (entry) {
    case OS_NATIVE_VIDEO_FORMAT_NAME:
    case OS_NATIVE_VIDEO_FRAME_COUNT:
    case OS_NATIVE_VIDEO_POSITION:
    case OS_NATIVE_VIDEO_STEP_A:
    case OS_NATIVE_VIDEO_STEP_B:
    case OS_NATIVE_VIDEO_STEP_C:
      return 0;
    // Close (0) has no case of its own and lands here with 7 to 13: entry 0 returns its argument,
    // entry 3 returns 0.
    default:
      return first_argument;
  }
}

void *os_debug_device_hook(void *device) { return device; }
int os_applet_loaded_hook(void) { return 0; }
int os_poll_user_abort(void) { return 0; }
void *os_shutdown_hook(void *argument) { return argument; }
int os_display_startup_hook(void) { return 1; }
int x11_pre_open_hook(void) { return 0; }
