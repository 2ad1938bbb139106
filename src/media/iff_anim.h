// IFF "FORM" "ANIM" animations: the reader behind the anim reader handle
// (a first ILBM picture, then delta frames of the byte, short and long
// vertical operations 5, 7 and 8 and the system's own word-run operations
// 100 and 101, double-buffered, with an optional field mode) and the writer
// of the anim savers (a ByteRun1 first picture, then operation-5 deltas
// against the frame two back).
//
// Bit-planes are kept in the layout of media/ilbm_codec.h: plane p's row r
// at (p x height + r) x row bytes.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvImage;
struct qvVfsFile;
struct qvIffAnimReader;
struct qvIffAnimWriter;

// ---------------------------------------------------------------- reading

// Reads from the file's start; the reader owns the file from here on and
// closes it when the file is refused (NULL): not an ANIM of this kind, no
// BMHD or no BODY before the first frame ends, a side of 0, no planes or
// more than 8, HAM with load_palette, a first picture that does not fit the
// readers' byte bound, no frame after the first picture, a frame count
// below 1, or a first delta of an operation other than 5, 7, 8, 100, 101.
qvIffAnimReader *codec_iff_anim_open(qvVfsFile *file, bool deinterlace, bool load_palette, bool load_transparency,
                                     int32_t *out_width, int32_t *out_height, int32_t *out_frames);
// Frame 0 .. frames - 1 as a new array (free it) of width x height pens
// with load_palette, else of ARGB words; NULL when a delta on the way
// cannot be read or decoded (the reader stays usable: the next read
// starts again from frame 0). With load_palette *out_palette gets a new
// copy of the 256-entry palette (free it), else NULL. *out_pen: -1 none,
// the transparent pen of palette pixels, -2 when the transparency went
// into the alpha bytes (ARGB words carry alpha 0 otherwise).
void *codec_iff_anim_read_frame(qvIffAnimReader *reader, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                                int32_t *out_pen);
// As codec_iff_anim_read_frame, the pixels lent: the reader's own, valid
// until its next read or its close, not to be freed.
const void *codec_iff_anim_lend_frame(qvIffAnimReader *reader, int32_t frame, uint32_t **out_palette,
                                      int32_t *out_depth, int32_t *out_pen);
// The frame's relative time in milliseconds, 0 for a frame not yet
// decoded or out of range.
int32_t codec_iff_anim_frame_delay(qvIffAnimReader *reader, int32_t frame);
void codec_iff_anim_close(qvIffAnimReader *reader);
// Back to frame 0: its planes into both work buffers, its palette, and the
// file at frame 1.
void codec_iff_anim_reset(qvIffAnimReader *reader);
// Applies the next delta: the work buffer now holding that frame's planes,
// or NULL (the work buffers are then spoilt until the next reset).
const uint8_t *codec_iff_anim_decode_delta(qvIffAnimReader *reader);

// Test seam: deltas decoded since the reader was opened (the reader
// record is private; the count shows that a seek reused the delta chain).
int64_t codec_iff_anim_deltas_decoded(const qvIffAnimReader *reader);

// ---------------------------------------------------------------- writing

// Opens the file to replace (the old one stays until a successful finish).
// 0; ERR_WRONGUSAGE (a side of 0 or less or above 65535, before anything
// is opened); ERR_MEM; ERR_WRITEFILE with the name recorded.
int32_t codec_iff_anim_begin(const char *file, int32_t width, int32_t height, qvIffAnimWriter **out_writer);
// One frame: the image's palette pixels (the writer's size), its palette
// (NULL: black), depth 1-8 (fixed by the first frame) and transparent pen.
// 0; ERR_WRONGUSAGE (a depth above 8 or other than the first frame's, a
// size other than the writer's, or a first frame taller than 32,385 rows,
// which operation 5 cannot describe); ERR_LOCKBMAP; ERR_MEM; ERR_WRITE.
// After an error every later frame answers the same error unwritten.
int32_t codec_iff_anim_write_frame(qvIffAnimWriter *writer, const qvImage &frame, int32_t delay_ms);
// Completes the file, closes it and frees the writer: 0, ERR_WRITE or
// ERR_CLOSEFILE, the error of a failed frame, or ERR_SAVEANIM when no frame
// was written. On any error the new file is discarded and a file it was to
// replace stays as it was.
int32_t codec_iff_anim_finish(qvIffAnimWriter *writer);
// Gives a writer up without finishing: the new file is discarded.
void codec_iff_anim_abandon(qvIffAnimWriter *writer);
