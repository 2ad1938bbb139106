// The builder of anims: one build request, filled by the anim loader, CreateAnim
// and the sprite library, turned into frame records and an object. The
// source is a picture or brush (whole, or a grid of frames cut from it), an
// anim file being read, an anim, or a text object; anims and sprites made
// from one source hold the same frames.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "anim/anim.h"

// Source kinds and target types of a build request (object types).
enum : int32_t {
  ANIM_SOURCE_PICTURE = 3,
  ANIM_SOURCE_ANIM = 4,
  ANIM_SOURCE_TEXT = 8,
  ANIM_SOURCE_SPRITES = 32,
  ANIM_TARGET_ANIM = 4,
  ANIM_TARGET_DISK_PLAY = 20,  // an anim for disk playback, built like an anim
  ANIM_TARGET_SPRITE = 32,
};

// Argument modes: up to this many script arguments the source is one frame
// (or the reader's frames); from ANIM_ARGS_GRID on a grid is cut.
constexpr int32_t ANIM_ARGS_WHOLE = 3;
constexpr int32_t ANIM_ARGS_GRID = 7;

struct qvAnimBuildSpec {
  qvObjectRef target;  // a handle asks for an automatic id, pushed as the result
  qvObjectRef source;  // the brush, anim or text object; {0, NULL} for a loaded file
  int32_t source_kind;
  int32_t target_type;
  // The grid.
  int32_t frame_width, frame_height, frame_count, frames_per_row, x, y;
  // The loaded picture: its size and depth, and the pixels of a deferred
  // one (ARGB, `pitch` words a row), read, never taken over.
  int32_t pic_width, pic_height, pic_depth, pitch;
  const uint32_t *pixels;
  int32_t arg_mode;  // the creating command's argument count
  int32_t disk;      // frames are decoded from the file on demand
  int32_t scaled;
  int32_t transparent;  // colour or pen, -1 none
  // Taken over by the builder, also on failure: the reader reference and
  // the loaded picture's planes and palette.
  qvAnimReader *reader;
  qvImageSource *picture_source;
  qvImage image;
  const char *file_name;
  int32_t reader_vector;  // the reader reported a vector anim
  int32_t load_alpha;
  int32_t deinterlace;
  char adapter[ANIM_ADAPTER_SIZE];
  uintptr_t loader;  // the reader's loader word
  int32_t load_transparency;
  int32_t load_palette;
  // Source kind 32: the sprites a link sprite is made of, in order.
  const qvObjectRef *sprites;
  int32_t sprite_count;
};

// The most that the frames of one anim or sprite read into memory may take,
// in bytes: the machine's physical memory, or less where this process may
// hold less (its address-space limit, its control group's memory limit).
// Frames decoded from a file (or from a disk-based anim) are counted at the
// anim's size, 4 bytes a pixel (5 with an alpha channel; palette pixels 1,
// and 1,024 bytes a frame for the palette); a build that needs more fails
// with ERR_MEM before it decodes any. A disk-based anim (OpenAnim) reads such files.
// The environment variable QV_ANIM_MEMORY_BOUND (bytes) lowers it.
uint64_t anim_memory_bound(void);

// Builds the requested object: the number of results pushed on L (1 with the
// handle of an automatic id, else 0) or an error code; on failure nothing
// is created and everything the build request handed over is freed. The sprites
// source makes a link sprite and needs a sprite target (ERR_WRONGUSAGE).
int32_t anim_build(qvVmState *L, qvAnimBuildSpec &spec);
