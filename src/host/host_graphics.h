// The graphics table's slots that live outside host_graphics.cpp: the
// pixel-buffer and bitmap services (host_pixels.cpp). Argument shapes are
// those of include/quorvanta/plugin.h.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

// Slot 21. Plugins call these functions through the table, so argument order and types are part of
// the plugin interface and cannot change here alone.
int32_t host_copy_rect(const qvPluginPixels *src, int32_t sx, int32_t sy, const qvPluginPixels *dst, int32_t dx,
                       int32_t dy, int32_t width, int32_t height, int32_t mode, uint32_t key);
int32_t host_fill_rect(const qvPluginPixels *dst, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb);
// Slot 23. Unlike slot 22 it has no parameter for the target buffer.
int32_t host_fill_rect_tags(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb, const qvTagItem *tags);
int32_t host_line(const qvPluginPixels *dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb);
uint32_t *host_bitmap_argb(void *rgb, int32_t x, int32_t y, int32_t width, int32_t height, const qvTagItem *tags);
intptr_t host_bitmap_attr(void *bitmap, int32_t id);
// Slot 7, next to the brush array slot in the table.
void host_free_array(void *array);
void *host_scale_pixels(const qvPluginScale *job);
// Slot 37. The source pixels are const, while pens, palette and colours are writable through their
// pointers.
int32_t host_reduce_to_palette(const uint32_t *argb, int32_t width, int32_t height, uint8_t *pens, uint32_t *palette,
                               int32_t *colours, const qvTagItem *tags);
int32_t host_special_coordinate(int32_t coordinate, int32_t size, int32_t reference, int32_t is_y);
