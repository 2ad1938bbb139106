// Anim objects (object type 4): a sequence of equally sized frames that
// live in memory as images, or, for a disk-based anim, are decoded from the
// file through the anim's reader handle each time one is needed. Layers show
// anims by reference through the registry's image slot of type 4: an anim
// they show is copied for them before it changes, and kept for them (with
// no id) when the script frees it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvAnimReader;
struct qvDisplayOptions;
struct qvDisplayStyle;
struct qvImageSource;
struct qvLayer;
struct qvShownImage;
struct qvVmState;

enum : int32_t {
  ANIMTYPE_RASTER = 0,
  ANIMTYPE_VECTOR = 1,
};

enum : int32_t {
  DEINTERLACE_DEFAULT = 0,
  DEINTERLACE_DOUBLE = 1,
};

constexpr int32_t ANIM_TYPE = 4;
constexpr int32_t ANIM_ADAPTER_SIZE = 256;

// One frame. A new frame array starts cleared except for the transparent
// colour and the delay, which are -1 (anim_init_frames).
struct qvAnimFrame {
  // RGB pixels or palette pixels, mask, alpha channel and the frame's own
  // palette (256 entries, present with palette pixels).
  qvImage image;
  // ARGB pixels (rows of exactly width) kept instead of bitmaps while their
  // making is deferred: the reader's, given back to it, or a plain
  // allocation when the anim has no reader.
  uint32_t *deferred;
  // Renders the frame again at another size (vector frames, pictures of a
  // plugin); shared by reference count.
  qvImageSource *source;
  // The colour (0xRRGGBB) the mask was made from, or the transparent pen of
  // palette pixels; -1 none.
  int32_t transparent;
  int32_t depth;  // 24, 32 with mask or alpha, 1-8 palette pixels
  int32_t delay;  // milliseconds; -1 not set
};

// A frame a disk-based anim decoded for the layers that show it: kept until
// the anim is scaled or freed, so that a composition decodes each shown
// frame once.
struct qvAnimShownFrame {
  int32_t index;
  qvAnimFrame frame;
};

struct qvAnim {
  qvObjectHeader header;  // the lock count is the header's
  qvAnimFrame *frames;    // count of them, owned
  int32_t kind;           // ANIMTYPE_
  int32_t width, height;  // the current size, what frames are shown at
  int32_t count;
  int32_t disk;                           // frames are decoded from the file on demand
  int32_t natural_width, natural_height;  // what the reader delivers
  int32_t smooth;                         // bilinear scaling
  int32_t detached;                       // kept for the layers that still show it
  int32_t load_alpha, load_palette, load_transparency;
  int32_t palette;                      // the frames are palette pixels
  qvAnimReader *reader;                 // one reference; disk-based, vector or deferred anims
  char *file_name;                      // disk-based anims
  int32_t deinterlace;                  // DEINTERLACE_
  uintptr_t loader;                     // the reader's loader word
  char adapter[ANIM_ADAPTER_SIZE];      // the file adapter the file was opened with
  qvAnimFrame cache;                    // what the last disk decode left: its palette, pen, depth
  int32_t scaled;                       // set by ScaleAnim
  std::deque<qvAnimShownFrame> *shown;  // frames decoded for layers (they stay in place), or NULL
};

// What anim_insert fills a new anim with besides its reference.
struct qvAnimFields {
  int32_t kind;
  int32_t width, height;
  qvAnimFrame *frames;  // taken over
  int32_t count;
  int32_t palette;
  int32_t load_alpha, load_palette, load_transparency;
  int32_t disk;
  int32_t deinterlace;
  int32_t scaled;
  char *file_name;       // taken over (malloc'd)
  const char *adapter;   // copied, or NULL
  qvAnimReader *reader;  // its reference taken over
  uintptr_t loader;
};

// ------------------------------------------------------------ records and list

// The list's head for rt_register_object_list, and its first record.
qvAnim **anim_list_head(void);
qvAnim *anim_first(void);

// Finds an anim by reference. Flags (OBJGET_): MODIFY refuses a locked anim
// (ERR_LOCKEDOBJ) and first copies it for the layers that show it (not with
// NO_COPY); DETACHED finds anims kept for layers too. ERR_FINDARRAY for a
// handle that matches nothing, else ERR_FINDANIM with the id.
int32_t anim_get(qvVmState *L, qvObjectRef ref, qvAnim **out, int32_t flags);
// Allocates and appends an anim (natural size = size); a reference with a
// handle gets the record's address in it. Takes the frames, file name and
// reader reference over, also on failure (ERR_MEM).
int32_t anim_insert(qvVmState *L, qvObjectRef *ref, const qvAnimFields &fields, qvAnim **out);
// Frees the anim, or keeps it for the layers that still show it (no id,
// freed by anim_collect_detached). ERR_MODIFYAANIM when one of its frames
// is the drawing target. A lookup failure is returned with `report` set, or
// when it is ERR_LOCKEDOBJ.
int32_t anim_free_by_id(qvVmState *L, qvObjectRef ref, bool report);
// Unlinks and frees: 0, or anim_get's error.
int32_t anim_unlink_and_free(qvVmState *L, qvObjectRef ref);
// Frees what the anim holds (not the record, not its list link).
void anim_free_contents(qvVmState *L, qvAnim *anim);
// Frees every kept-for-layers anim no layer shows any more.
void anim_collect_detached(qvVmState *L);
// Frees every anim, detached ones too, locked ones too, then completes and
// frees every open anim stream (shutdown).
void anim_shutdown(qvVmState *L);

// The registry's image slot of type 4: frame `frame` of the anim.
int32_t anim_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
// Frees the frames a disk-based anim decoded for its layers (its size
// changes, or the anim goes); the next composition decodes them anew.
void anim_drop_shown_frames(qvAnim *anim);
// The copy callback of the layers' copy-on-write: a detached copy.
int32_t anim_copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t flag, void **out);

// ------------------------------------------------------------ frames

void anim_free_frames(qvAnimReader *reader, qvAnimFrame *frames, int32_t count);
void anim_free_frame(qvAnimReader *reader, qvAnimFrame *frame);
// Clears the image words (planes, palette, deferred pixels, source).
void anim_frame_clear(qvAnimFrame *frame);
// Transparent colour and delay -1 for each frame.
void anim_init_frames(qvAnimFrame *frames, int32_t count);
// A cleared frame array of `count` records (anim_init_frames applied), or
// NULL (ERR_MEM for the caller) when the count is below 1, the array would
// pass 256 MiB, or memory runs out.
qvAnimFrame *anim_alloc_frames(int64_t count);

// Frame `index` (0-based): ERR_ANIMFRAME outside the frames. Without copy an
// in-memory anim lends its frame's image (the caller must not free it);
// with copy, and always for a disk-based anim, *out is the caller's
// (img_free). Unless unscaled, a disk-based anim's frame comes at the
// current size. Every out may be NULL.
int32_t anim_get_frame(qvVmState *L, qvAnim *anim, int32_t index, bool copy, bool unscaled, qvImage *out,
                       int32_t *out_depth, int32_t *out_transparent, qvImageSource **out_source);
// The frame's delay: -1 asks a disk-based anim's reader, reads as 0 else.
int32_t anim_frame_delay(const qvAnim *anim, int32_t index);
// Fills one frame record from the reader at width x height. `previous`:
// NULL, or frame index - 1 as the call just before filled it from this
// reader, unchanged since (a back end that writes into the frame's bitmap
// may draw the frame over that one's).
int32_t anim_decode_frame(qvAnimReader *reader, int32_t index, qvAnimFrame *frame, int32_t width, int32_t height,
                          bool load_alpha, bool load_palette, bool load_transparency, const char *file_name, bool defer,
                          const qvAnimFrame *previous = nullptr);
// Brings a decoded frame from the natural to the current size, replacing
// *image (as anim_scale_image: a vector anim's frame is drawn anew by its
// picture source). 0 or the scaling's error, *image unchanged.
int32_t anim_scale_frame(qvVmState *L, const qvAnim *anim, qvImageSource *source, int32_t transparent, qvImage *image);
// A frame's image at width x height, new in *out: a frame with a picture
// source (pass one only for a vector anim's frames) and RGB pixels is drawn
// anew by the source at that size; any other is scaled as pixels (smooth:
// bilinear). Depth and pen stay the frame's. 0 or the error, *out empty.
int32_t anim_scale_image(const qvImage &from, qvImageSource *source, int32_t transparent, int32_t width, int32_t height,
                         bool smooth, qvImage *out);
// A vector frame drawn anew by its picture source under the options'
// matrix (taken relative to the frame's size) through the display
// routine's transformed copy, placed as a transformed copy of its pixels
// would be (*x, *y moved); the copy has the planes a decode gives the
// frame: an alpha channel only when the frame has one, a mask from the
// transparent colour when the frame has one. 0 or the error.
int32_t anim_render_frame(qvImageSource *source, const qvImage &frame, int32_t transparent, int32_t *x, int32_t *y,
                          const qvDisplayOptions &options, qvImage *out, int32_t *out_width, int32_t *out_height);

// How many frames were decoded from readers at the natural size (a count
// the tests read to see that nothing is decoded twice).
int64_t anim_decode_count(void);

// ------------------------------------------------------------ showing frames

// Shows frame `frame` (0-based) through the image display routine (as a
// layer when layers are on) with the default display options; a command
// with draw tags reads them in its library and calls the routine itself.
int32_t anim_display_frame(qvObjectRef ref, int32_t x, int32_t y, int32_t frame);
// A layer on the output picture that shows frame `frame` of the anim by
// reference (the frame is asked of the anim's image slot whenever the
// layer is drawn; a disk-based anim decodes each shown frame once and keeps
// it). Options NULL: the defaults. 0, the lookup's error or layer_new's.
int32_t anim_layer_new(qvVmState *L, qvObjectRef ref, int32_t frame, int32_t x, int32_t y,
                       const qvDisplayOptions *options, const qvDisplayStyle *style, qvLayer **out);
// Makes an anim layer show another frame and redraws it: 0,
// ERR_WRONGUSAGE for another kind of layer, ERR_ANIMFRAME outside the
// anim's frames, or the redraw's error.
int32_t anim_layer_set_frame(qvVmState *L, qvLayer *layer, int32_t frame);
// The layers' service slot of the frame count of an anim (anims kept for
// layers found too): 0 and *out, or anim_get's error.
int32_t anim_layer_frame_count(qvVmState *L, qvObjectRef ref, int32_t *out);

// ------------------------------------------------------------ scaling

// ScaleAnim: a disk-based anim changes only its current size (frames are
// decoded at the natural size and scaled when fetched); an in-memory anim
// scales every frame into new images first and replaces them only when
// all succeeded. Sets the scaled and smooth flags. 0, ERR_WRONGUSAGE for a
// size below 1, or the scaling's error with the anim unchanged.
int32_t anim_scale(qvVmState *L, qvAnim *anim, int32_t width, int32_t height, bool smooth);
// Test seam: the scaling of frame `frame` fails (-1: none).
void anim_scale_fail_at(int32_t frame);

// ------------------------------------------------------------ copies

// An independent copy under `ref` (a handle reference comes back holding
// the copy's record).
int32_t anim_copy(qvVmState *L, const qvAnim *anim, qvObjectRef *ref, qvAnim **out);

// ------------------------------------------------------------ frame edits

// Inserts (n > 0) or removes (n < 0) frames before / from frame `position`
// (1-based; 0 appends, or removes the last). ERR_ANIMDISK, ERR_VECTORANIM,
// ERR_WRONGUSAGE for n 0, a count that leaves no frame, a negative position
// or one past the end; allocation errors leave the anim unchanged. With
// for_layers the anim is looked up as the layers see it (no copy).
int32_t anim_modify_frames(qvVmState *L, qvObjectRef ref, int32_t n, int32_t position, bool for_layers);
// Makes the bitmaps of one deferred frame of width x height (mask from its
// transparent colour) and gives its pixels back to the reader (or frees
// them); nothing for a frame that is not deferred. On failure the frame
// stays deferred.
int32_t anim_make_deferred_frame(qvAnimReader *reader, qvAnimFrame *frame, int32_t width, int32_t height);
// Makes the bitmaps of every in-memory anim's deferred frames, then drops
// the reader of each that is not a vector anim; then the sprites' deferred
// frames (sprite_materialize_frames). The first failure is
// returned at once; every frame is then either made or still deferred.
int32_t anim_materialize_frames(void);
