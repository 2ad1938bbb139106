// The single-pixel commands' cores: a point drawn into, read from, and the
// whole output cleared, on the display or a selected RGB picture, mask,
// alpha channel or palette picture.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

// Plot: the colour's top byte is its transparency (0 in pen mode on a
// palette output). 0, ERR_LAYERSUPPORT2 with layers on, or the target
// preparation's error; a point outside the output or its clip draws
// nothing.
int32_t draw_plot(qvVmState *L, int32_t x, int32_t y, uint32_t colour, int32_t palette_mode, uint32_t draw_pen);

// ReadPixel: the colour (display, pictures), the mask bit or the alpha
// byte of the point. 0, ERR_PIXELRANGE outside the output or its clip,
// ERR_WRONGUSAGE for a picture without RGB pixels or a hardware bitmap.
int32_t draw_read_pixel(int32_t x, int32_t y, uint32_t *value);

// Cls of a selected picture, mask or alpha channel: the RGB pixels take
// the colour, the alpha channel 255 beside RGB pixels (else the alpha
// intensity), palette pixels the colour's pen, the mask all visible beside
// RGB pixels (else changed by the mask mode). 0 or the preparation's error.
int32_t draw_clear_target(qvVmState *L, uint32_t colour, int32_t palette_mode, uint32_t draw_pen);
