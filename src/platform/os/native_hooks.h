// The platform's native back ends and start-up and shutdown steps, which the
// back-end choice ("plugin|inbuilt|native") and the runtime call. On this
// platform none exists: each hook answers as noted and does nothing else.
#pragma once

#include <cstdint>

// Fonts: close and size hand their font back; the rest answer 0.
void *os_native_font_close(void *font);
int os_native_font_init(void);
void os_native_font_shutdown(void);
int os_native_font_render(void *font, const char *text, void *target);
int os_native_font_style(void *font, int style);
int os_native_font_extent(void *font, const char *text, int *out_width, int *out_height);
void *os_native_font_size(void *font, int size);
int os_native_font_kerning(void *font, uint32_t first, uint32_t second);
int os_bitmap_font_kerning(void *font, uint32_t first, uint32_t second);

// Anims: nothing is an anim here.
void *os_native_anim_open(const char *file, void *options);
void *os_native_anim_frame(void *anim, int frame);
int os_native_anim_delay(void *anim, int frame);
void *os_native_anim_close(void *anim);

// Pictures: 1358 for every file.
int os_native_picture_load(const char *file, void *options, void **out_picture);
void *os_native_picture_free(void *picture);
void *os_native_picture_data(void *picture);

// Videos: 1450 with the file name recorded; drawing 1055.
int os_native_video_open(const char *file, void *options, void **out_video);
int os_native_video_draw(void *video, void *target);
// The other fourteen entry points of the native video driver, by number.
enum {
  OS_NATIVE_VIDEO_CLOSE = 0,
  OS_NATIVE_VIDEO_FORMAT_NAME = 1,  // none
  OS_NATIVE_VIDEO_FRAME_COUNT = 2,  // none
  OS_NATIVE_VIDEO_POSITION = 3,     // 0
  OS_NATIVE_VIDEO_STEP_A = 4,       // 0
  OS_NATIVE_VIDEO_STEP_B = 5,       // 0
  OS_NATIVE_VIDEO_STEP_C = 6,       // 0
  OS_NATIVE_VIDEO_ENTRIES = 14,     // 7 to 13 answer their first argument, as close does
};
intptr_t os_native_video_entry(int entry, intptr_t first_argument);

// Start-up and shutdown steps.
void *os_debug_device_hook(void *device);
int os_applet_loaded_hook(void);
int os_poll_user_abort(void);
void *os_shutdown_hook(void *argument);
int os_display_startup_hook(void);  // 1: go on
int x11_pre_open_hook(void);
