// Background pictures from picture files (LoadBGPic's core): the request
// with its option rules, the load through the picture loader, and the RGB
// and palette paths that render the fill style under the picture.
#pragma once

#include <cstdint>

#include "display/pictures/fill_style.h"

struct qvBGPic;
struct qvVmState;

struct qvBGPicLoadRequest {
  const char *file;
  const char *loader;   // NULL: the default list
  const char *adapter;  // NULL: the default list
  int32_t load_alpha, load_transparency, load_palette;
  int32_t transparent_given;
  uint32_t transparent;  // RGB pictures
  int32_t transparent_pen_given;
  int32_t transparent_pen;  // palette pictures
  int32_t fill_pen_given;
  int32_t fill_pen;
  qvFillStyle fill;                   // the request's copy; the picture takes it over
  int32_t scale_width, scale_height;  // 0 natural, -N percent
  int32_t smooth;
};

// The option combinations LoadBGPic refuses: 0, ERR_WRONGUSAGE or
// ERR_MASKNALPHA.
int32_t bgpic_check_load_request(const qvBGPicLoadRequest &r);
// Loads the picture and enters it under the id (freed first unless nil).
// 0 or the loader's, the renderer's or the list's error; the fill's
// texture copies are taken over or freed.
int32_t bgpic_load(qvVmState *L, qvBGPicLoadRequest &r, int32_t id, bool nil, qvBGPic **out);
