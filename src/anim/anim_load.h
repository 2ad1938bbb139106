// Loading anims from files: an anim file through the reader handle, or a
// picture (whole, or a grid of frames cut from a strip) through the picture
// loader when no anim reader knows the file or frames are asked for. The
// load ends in the builder, so anims and sprites loaded from one file hold
// the same frames.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "anim/anim_build.h"

// One load, as the loading commands read it from their arguments.
struct qvAnimLoadRequest {
  qvObjectRef target;   // a handle asks for an automatic id
  int32_t target_type;  // ANIM_TARGET_*
  const char *file;
  const char *loader;   // back-end preference list, or NULL
  const char *adapter;  // file adapter, or NULL
  bool load_alpha, load_transparency, load_palette;
  int32_t transparent;                                  // "transparency" colour, or -1
  int32_t transparent_pen;                              // "transparentpen", or -1
  int32_t x, y, width, height, frames, frames_per_row;  // the grid; frames nonzero: a picture
  bool disk;                                            // "fromdisk" as given or the command's default
  bool skip_loop_frames;
  int32_t deinterlace;
  bool quiet;  // no progress message
  // The picture cache, while the applet's resources preload: the name a
  // decoded picture is kept under, with its alpha channel for the cache
  // only; the name a picture is taken from instead of the file. NULL none.
  const char *cache;
  const char *cached_load;
  bool cache_alpha;
};

// The option checks: ERR_WRONGUSAGE for options that exclude each other,
// ERR_MASKNALPHA for "loadalpha" with a transparent colour or pen.
int32_t anim_load_check(const qvAnimLoadRequest &request);
// Loads the file into the target (an anim of the same numeric id freed
// first): the builder's result (0, or 1 with the handle pushed) or an
// error code, the file named for the file's errors. Nothing stays behind
// on failure.
int32_t anim_load(qvVmState *L, const qvAnimLoadRequest &request);

// One frame (0-based) of an anim file, decoded into *out at the file's
// size (LoadAnimFrame): frame -1 is the last. ERR_ANIMFRAME outside the
// file's frames, the reader's and the decode's errors.
struct qvAnimFrameLoad {
  qvImage image;
  int32_t depth;
  int32_t transparent;
};
int32_t anim_load_frame(const qvAnimLoadRequest &request, int32_t frame, qvAnimFrameLoad *out);
