// Anim saving and anim streams: writing anims, or frames one by one, as
// GIF, Motion-JPEG AVI, IFF ANIM or any format a saver plugin lists. Both
// paths share one writer record and one per-frame conversion: GIF and IFF
// ANIM take palette frames, so true-colour frames are colour-reduced first;
// AVI and true-colour plugin formats take ARGB frames.
//
// Every built-in writer writes beside the target and replaces it only with
// a complete file: a save or stream that fails anywhere leaves the old file
// as it was and nothing beside it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvPluginBase;
struct qvVmState;

enum : int32_t {
  ANMFMT_GIF = 0,
  ANMFMT_MJPEG = 1,
  ANMFMT_IFF = 2,
};

constexpr int32_t ANIMSTREAM_TYPE = 52;

// The colour-reduction options of SaveAnim and WriteAnimFrame.
struct qvAnimQuantize {
  bool dither = false;
  int32_t depth = 8;       // of reduced frames, 1-8
  bool optimize = true;    // GIF, RGB frames without mask and alpha: delta frames, the last pen kept free
  int32_t fillcolor = -1;  // 0xRRGGBB, -1 none
};

// One file being written: a built-in writer, or a saver plugin's stream,
// which opens at the first frame (its palette mode depends on that frame).
struct qvAnimWriter {
  int32_t format;
  std::string file;  // kept whole
  int32_t width, height;
  int32_t quality, fps;
  bool palette_mode;     // frames go to the writer as palette pixels
  void *handle;          // qvGifWriter, qvAviWriter, qvIffAnimWriter or the plugin's stream; NULL before
  qvPluginBase *plugin;  // plugin formats, once opened
  int32_t format_index;  // in that plugin's format list
  int32_t error;         // the first failed frame's: the file is given up at the close
};

// An anim file being written frame by frame (object type ANIMSTREAM).
struct qvAnimStream {
  qvObjectHeader header;
  qvAnimWriter writer;
};

// ------------------------------------------------------------ writers

// Fills the writer and opens a built-in format's file at once: GIF and IFF
// ANIM in palette mode, AVI with the file part of the name as its title.
// Other ids wait for anim_open_saver_stream. The writers' errors as they
// are (ERR_WRONGUSAGE for a frame rate the AVI writer refuses).
int32_t anim_writer_open(int32_t format, const char *file, int32_t width, int32_t height, int32_t quality, int32_t fps,
                         qvAnimWriter *out);
// Begins the stream of the first enabled plugin, in the loaded-plugin
// order, whose format list holds the writer's id. Palette mode when the
// format takes no true-colour frames, or the first frame is palette pixels
// and the format takes them. ERR_UNKNOWNANMOUT when no plugin lists the id;
// ERR_SAVEANIM when the plugin refuses (or is of the foreign kind).
int32_t anim_open_saver_stream(qvAnimWriter *writer, bool palette_frame);
// Writes one frame of the writer's size: RGB pixels (with mask or alpha
// channel) or palette pixels with palette, depth and transparent pen
// (-1 none). An RGB frame takes the depth option and no pen. The first
// error is kept in the writer and returned; the writers' errors as they
// are, ERR_SAVEANIM for a plugin's refusal, ERR_SAVERALPHA for a
// transparent frame to a plugin format without alpha.
int32_t anim_write_frame(qvAnimWriter *writer, const qvImage &frame, int32_t depth, int32_t pen, int32_t delay,
                         const qvAnimQuantize &options);
// Completes the file and frees the writer. After a failed frame the new
// file is given up and that frame's error returned; a writer that received
// no frame makes no file (the old one stays) and gives ERR_SAVEANIM, also
// a plugin's stream that never opened; else the finish's error.
int32_t anim_writer_close(qvAnimWriter *writer);

// SaveAnim: every frame of the anim (a disk-based one decoded frame by
// frame, at its current size) in order. The first frame's error, else the
// close's; the writer is always closed.
int32_t anim_save(qvVmState *L, qvObjectRef ref, const char *file, int32_t format, int32_t quality, int32_t fps,
                  const qvAnimQuantize &options);

// ------------------------------------------------------------ streams

// The stream list's head for rt_register_object_list, and its first record.
qvAnimStream **anim_stream_list_head(void);
qvAnimStream *anim_stream_first(void);
// BeginAnimStream: ERR_WRONGUSAGE for an empty name or a side below 1; a
// stream holding a numeric id is finished and freed first; then the writer
// opens (its errors leave no stream). A reference with a handle comes back
// holding the new record.
int32_t anim_stream_begin(qvVmState *L, qvObjectRef *ref, const char *file, int32_t width, int32_t height,
                          int32_t format, int32_t quality, int32_t fps);
// Finds a stream by reference: ERR_FINDARRAY for a handle that matches
// nothing, else ERR_FINDANIMSTREAM with the id.
int32_t anim_stream_get(qvObjectRef ref, qvAnimStream **out);
// WriteAnimFrame: the image (its depth and pen with it) placed at (x, y)
// (special coordinates against the stream's size) on a frame of the
// stream's size, composed when it lies elsewhere or has another size:
// black or the fill colour, transparent outside the image when the image
// carries transparency. A plugin stream opens here at its first frame. The
// allocation errors, then anim_open_saver_stream's and anim_write_frame's.
int32_t anim_stream_write(qvAnimStream *stream, const qvImage &image, int32_t x, int32_t y, int32_t delay,
                          const qvAnimQuantize &options);
// FinishAnimStream: unlinks the stream, closes its writer and frees it.
// ERR_FINDARRAY / ERR_FINDANIMSTREAM, else the close's result (ERR_SAVEANIM
// for a stream that received no frame: the file it was to replace stays).
int32_t anim_stream_free_by_id(qvVmState *L, qvObjectRef ref);
// Completes and frees every open stream (the stream half of shutdown).
void anim_stream_shutdown(qvVmState *L);
