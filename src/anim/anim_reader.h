// The anim reader handle: every anim read from a file is read through one
// qvAnimReader, whatever reads it (an anim-loader plugin, the built-in GIF,
// AVI or IFF ANIM reader, or the native back end, which reads nothing
// here). The handle is shared by reference count between the loader, a
// disk-based anim, its copies and sprites.
//
// Main thread only: the count is a plain integer.
#pragma once

#include <cstdint>

struct qvImageSource;

// Reader kinds (qvAnimReaderOps.kind).
enum {
  ANIM_READER_GIF = 0,
  ANIM_READER_AVI = 1,
  ANIM_READER_IFF = 2,
  ANIM_READER_NATIVE = 3,
  ANIM_READER_PLUGIN = 4,
};

// The loader word of the native back end; a plugin reader's is its record
// and a built-in reader's 0 (plugin_loader_name names all three).
constexpr uintptr_t ANIM_READER_NATIVE_MARKER = 1;

struct qvAnimReader;

// What a back end's frame operation hands back beside the pixels. The
// handle clears it first (no palette, depth 0, pen -1, no source) and hands
// each field to the caller that asked for it.
struct qvAnimReaderFrame {
  uint32_t *palette;  // a new 256-entry copy, or NULL
  int32_t depth;
  int32_t pen;  // -1 none, -2 the transparency is in the alpha bytes
  qvImageSource *source;
  bool want_source;  // in: the caller takes a picture source (vector frames need one)
  bool lent;         // the pixels are the back end's own, lent until its next read
};

// One back end behind the handle: a row of these per reader kind, chosen
// when the file opens, and the handle calls through it alone.
struct qvAnimReaderOps {
  int32_t kind;  // ANIM_READER_*
  // Closes the back end's state (the handle is freed by the caller).
  void (*close)(qvAnimReader *reader);
  // The pixels of frame `index` (in range), or NULL. With `lend` the back
  // end may lend pixels of its own (sets frame->lent); otherwise they are
  // new and go back through free_frame.
  void *(*frame)(qvAnimReader *reader, int32_t index, bool load_alpha, bool lend, qvAnimReaderFrame *frame);
  // The frame's delay in milliseconds.
  int32_t (*delay)(qvAnimReader *reader, int32_t index);
  // Gives back pixels of `frame`.
  void (*free_frame)(qvAnimReader *reader, void *pixels);
  // NULL, or: frame `index` (in range) as ARGB words with no transparency
  // written into the caller's rows of `pitch` words, as `frame` would give
  // them without load options; false when it cannot be read. `previous`:
  // NULL, or rows of the same pitch that the call just before wrote frame
  // index - 1 into, unchanged since (a back end may draw over them).
  bool (*frame_into)(qvAnimReader *reader, int32_t index, uint32_t *pixels, int32_t pitch, const uint32_t *previous);
};

struct qvAnimReader {
  void *state;     // the back end's own handle of the open file
  int32_t vector;  // 1: frames are render-on-demand picture sources (plugins only)
  const qvAnimReaderOps *ops;
  int32_t width;  // the frames' natural size
  int32_t height;
  int32_t load_palette;  // given at open, used for every frame
  int32_t load_transparency;
  int32_t references;
  uintptr_t loader;  // the plugin record (kind 4), ANIM_READER_NATIVE_MARKER (kind 3) or 0
  // Frames the back end reported (at least 1): a frame number outside them
  // reaches no back end.
  int32_t frames;
  // 1: opened by anim_reader_open_to_load, a GIF whose frames' codes are
  // checked as each frame is decoded.
  int32_t checks_on_read;
};

// Opens an anim file through the first back end of the loader list ("|"
// separated; NULL gives "plugin|inbuilt|native") that takes it; `adapter`
// is the file-adapter list of vfs_open. Every out pointer may be NULL; the
// loader out is the handle's loader word. 0, ERR_MEM, ERR_OPENANIM2 (a
// readable file nothing recognised) or ERR_READFILE, both with the file
// name recorded. A back end that reports a frame count or a side below 1
// counts as refusing the file, and the walk goes on.
int32_t anim_reader_open(const char *file, const char *loaders, const char *adapter, bool deinterlace,
                         bool load_palette, bool load_transparency, qvAnimReader **out_reader, int32_t *out_width,
                         int32_t *out_height, int32_t *out_frames, int32_t *out_has_alpha, int32_t *out_vector,
                         uintptr_t *out_loader);
// anim_reader_open for a load that decodes every frame at once: the GIF
// reader then checks each frame's codes as it decodes the frame, not all
// of them at the open as well (the handle's checks_on_read is 1). A frame
// of such a handle that fails to decode may be one of a file that
// anim_reader_open refuses: the load then starts again from
// anim_reader_open.
int32_t anim_reader_open_to_load(const char *file, const char *loaders, const char *adapter, bool deinterlace,
                                 bool load_palette, bool load_transparency, qvAnimReader **out_reader,
                                 int32_t *out_width, int32_t *out_height, int32_t *out_frames, int32_t *out_has_alpha,
                                 int32_t *out_vector, uintptr_t *out_loader);
// Adds a reference; anim_reader_release drops one and frees the handle
// with the last.
void anim_reader_retain(qvAnimReader *reader);
void anim_reader_release(qvAnimReader *reader);
// Closes the back end's state and frees the handle, whatever its count.
void anim_reader_free(qvAnimReader *reader);

// The pixels of frame `index` (0-based), width x height of them, or NULL:
// 8-bit pens with *out_palette a new 256-entry copy (free it) for a
// load-palette handle whose back end gives pens, else ARGB words. Give them
// back with anim_reader_free_frame_data. The outs are cleared first (no
// palette, depth 0, pen -1, no source); a pen of -2 means the transparency
// is in the alpha bytes. For a vector anim *out_source is the frame's new
// picture source (the caller releases it), which owns the pixels rendered
// at the natural size and renders the frame again at any other; a vector
// frame needs out_source.
void *anim_reader_get_frame(qvAnimReader *reader, int32_t index, bool load_alpha, uint32_t **out_palette,
                            int32_t *out_depth, int32_t *out_pen, qvImageSource **out_source);
// As anim_reader_get_frame, for a caller that copies the pixels before it
// reads the handle again: *out_lent is true when they are the back end's
// own (the GIF reader's canvas, the IFF ANIM reader's frame), lent until
// that next read or the handle's close and not given back; otherwise they
// are handed out as anim_reader_get_frame hands them out.
const void *anim_reader_lend_frame(qvAnimReader *reader, int32_t index, bool load_alpha, uint32_t **out_palette,
                                   int32_t *out_depth, int32_t *out_pen, qvImageSource **out_source, bool *out_lent);
// Whether the handle's back end writes frames into the caller's rows, and
// that writing: frame `index` as anim_reader_get_frame of a handle opened
// without load options gives its ARGB words (pen -1, no palette), into
// rows of `pitch` words. False outside the frames or when the frame cannot
// be read (the rows may then hold part of it). `previous` as in
// qvAnimReaderOps::frame_into.
bool anim_reader_writes_into(const qvAnimReader *reader);
bool anim_reader_frame_into(qvAnimReader *reader, int32_t index, uint32_t *pixels, int32_t pitch,
                            const uint32_t *previous = nullptr);
// Milliseconds, as the back end reports them; 0 for the native back end.
int32_t anim_reader_frame_delay(qvAnimReader *reader, int32_t index);
// Gives back pixels of anim_reader_get_frame: a plugin's to its FreeFrame
// entry (a vector frame's stay with their source), the others to free.
void anim_reader_free_frame_data(qvAnimReader *reader, void *pixels);

// IsAnim: true when the file opens, with no load options, and is not a GIF
// of a single frame.
bool anim_reader_probe(const char *file, const char *loaders, const char *adapter);
// An IFF ANIM handle (the loader's "skiploopframes" option).
bool anim_reader_is_iff(const qvAnimReader *reader);
// The GIF reader's flags for the two load options.
uint32_t anim_reader_gif_flags(bool load_palette, bool load_transparency);
