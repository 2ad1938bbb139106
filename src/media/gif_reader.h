// The GIF reader: one composited canvas of the logical screen on which
// every frame is built (transparency and disposal honoured), and a frame
// index of key frames made when the file is opened, so that a frame asked
// for out of order is decoded from the nearest frame that repaints the
// whole screen.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVfsFile;

// Reader flags besides the picture request's 0x02, 0x04, 0x80, 0x100, 0x400.
constexpr uint32_t GIF_ZERO_CANVAS = 0x800;  // with 0x02: start from a zero canvas
constexpr uint32_t GIF_KEEP_FILE = 0x4000;   // the caller closes the file
// The open checks the file's blocks but leaves each frame's codes to the
// frame's decoding, which checks them alike: for a caller that reads every
// frame at once and takes a frame that fails to read for a file the open
// refuses without this flag.
constexpr uint32_t GIF_CHECK_ON_READ = 0x8000;

struct qvGifFrameEntry {
  int32_t delay;     // hundredths of a second
  int32_t key;       // repaints the whole screen opaquely
  int64_t position;  // the frame's first block, its extensions included
};

struct qvGifReader;

// Reads from the file's start. NULL on failure, and always with the probe
// flag (0x80, the outputs filled).
qvGifReader *codec_gif_open(qvVfsFile *file, uint32_t flags, int32_t *out_width, int32_t *out_height,
                            int32_t *out_depth, int32_t *out_frames);
// A new screen-sized array of 1 or 4 bytes a pixel (free it), or NULL on
// failure, for a frame number outside the file, and always with flag 0x400.
// *out_palette (flag 0x100): a new 256-entry copy of the frame's palette.
// *out_pen: -1, the transparent index (palette pixels with 0x02) or -2
// (ARGB with 0x02: the transparency is in the alpha bytes).
void *codec_gif_read_frame(qvGifReader *reader, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                           int32_t *out_pen);
// The same frame on the reader's own canvas, for a caller that copies it
// at once: lent until the next read or the close (the frame's disposal
// waits for that next read), never freed by the caller. The outs are as
// above; NULL when codec_gif_read_frame would give NULL.
const void *codec_gif_lend_frame(qvGifReader *reader, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                                 int32_t *out_pen);
// The same frame's ARGB words (a reader without 0x100) written into the
// caller's rows of `pitch` words. `previous`, when not NULL, names rows of
// the same pitch that the call just before wrote frame - 1 into, unchanged
// since: the frame is then drawn over them, each row written once, and
// the reader's canvas is passed by (a read after starts afresh from a key
// frame). False when the frame cannot be read (the rows may then hold
// part of it) or the pitch is short of the width.
bool codec_gif_read_frame_into(qvGifReader *reader, int32_t frame, uint32_t *pixels, int32_t pitch,
                               const uint32_t *previous);
// Milliseconds; 0 for a frame number outside the file.
int32_t codec_gif_frame_delay(qvGifReader *reader, int32_t frame);
void codec_gif_close(qvGifReader *reader);

// Test seam: the frame index's capacity in entries (the reader record is
// private to the reader, so its growth is read through here).
int32_t codec_gif_index_capacity(const qvGifReader *reader);
// The loader's GIF branch (the readers table): frame 0 of the file.
struct qvPictureRequest;
struct qvLoadedPicture;
int32_t codec_gif_load_picture(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *out_width,
                               int32_t *out_height);
