// The GIF writer: GIF89a files of palette frames, each with its own colour
// table, looping for ever; in delta mode a frame shrinks to the rectangle
// that changed since the previous one, its unchanged pixels transparent.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvBitmap;
struct qvGifWriter;

// 0, ERR_WRONGUSAGE (a side above 65535, before the file is opened),
// ERR_MEM or ERR_WRITEFILE (the name recorded).
int32_t codec_gif_begin(const char *file, int32_t width, int32_t height, qvGifWriter **out_writer);
// pens: a screen-sized palette bitmap; palette: 256 colours 0x00RRGGBB;
// depth 1-8; pen -1 or the transparent pen. Pens are masked to the depth.
// 0, ERR_LOCKBMAP, ERR_MEM or ERR_WRITE (a short write, here or earlier).
int32_t codec_gif_write_frame(qvGifWriter *writer, qvBitmap *pens, int32_t delay_ms, const uint32_t *palette,
                              int32_t depth, int32_t pen, bool delta, bool transparency);
// Writes the trailer, closes the file and frees the writer: 0, ERR_WRITE
// or ERR_CLOSEFILE; after a failed frame, that frame's error, and
// ERR_SAVEANIM when no frame was written (in both cases the new file is
// discarded and the file it was to replace stays as it was).
int32_t codec_gif_finish(qvGifWriter *writer);
// Gives a writer up without finishing: the new file is discarded and a
// file it was to replace stays as it was.
void codec_gif_abandon(qvGifWriter *writer);
