// The TrueType kind of the font dispatch: TrueType and OpenType faces
// through FreeType, sized in pixels or points, with their own bold, italic
// and scale factors, and a cache of rendered glyphs for character codes
// below 256. Also the one FreeType library instance of the process, which
// the built-in vector engine shares. Its first user starts it (binding
// FreeType then, so that runs without TrueType text or vector drawing never
// load it) and the text library's clean-up ends it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dynlib/first_use_freetype.h"

#include "text/fonts/font.h"

struct qvVfsFile;

// Starts the instance: 0, ERR_OPENLIB when FreeType cannot be bound, or
// ERR_FT2 when it cannot start. A second call while it runs changes nothing.
int32_t font_tt_init(void);
// Ends the instance (nothing when it is not running).
void font_tt_done(void);
// The running instance, or NULL.
FT_Library font_tt_library(void);
// The instance, started when it is not running; NULL when it cannot start.
FT_Library font_tt_start(void);
// How often the instance was ended since the process started (tests).
int32_t font_tt_done_count(void);

// Where a face's stream reads: the open file, the face's offset in it and
// its size (a member never reads its neighbour).
struct qvTrueTypeStream {
  qvVfsFile *file;
  int64_t base;
  int64_t size;
};

// One cached glyph: rendered, with its advance (26.6).
struct qvTrueTypeCachedGlyph {
  FT_Glyph glyph;
  FT_Pos advance;
};

// A kerning pair looked up before (unscaled); left index 0 marks a free
// entry, as no pair with glyph 0 is ever looked up. The pairs are kept in
// sets of two, the one used last first.
struct qvTrueTypeKerningPair {
  FT_UInt left, right;
  FT_Pos value;
};
constexpr int kTrueTypeKerningSets = 512;  // the top 9 bits of the pair's hash

// The driver record of a kind-4 font; zero-filled.
struct qvTrueTypeFace {
  FT_StreamRec stream;
  qvTrueTypeStream descriptor;
  FT_Face face;
  qvVfsFile *file;
  int32_t dpi_x, dpi_y;
  int32_t pixel_size;  // what advances are computed from
  char temp_name[1024];
  int32_t temporary;  // temp_name is deleted with the face
  int32_t cache;
  qvTrueTypeCachedGlyph aa_cache[256];
  qvTrueTypeCachedGlyph mono_cache[256];
  // The face's own size and transform, made current before every load and
  // measure: vector text sets a size of its own on the same face.
  FT_Size size;
  FT_Matrix matrix;
  // Every glyph of a run asks for its index and its kerning with the next:
  // the indices of codes below 256 (index + 1; 0 not looked up yet), valid
  // for the charmap they were looked up in, and the recent pairs.
  uint32_t char_index[256];
  FT_CharMap char_index_map;
  qvTrueTypeKerningPair kerning[kTrueTypeKerningSets][2];
};

// A glyph ready to draw: its bitmap (owned by the face's slot or cache),
// where it sits relative to the pen and baseline, and its advance (26.6).
struct qvTrueTypeGlyph {
  const FT_Bitmap *bitmap;
  int32_t left, top;
  FT_Pos advance;
};

// 1 when opened into `font`, else 0 with everything it made freed (the
// caller reports "Cannot open font").
int32_t font_tt_open(const char *name, int32_t size, int32_t cache, int32_t charmap, qvFont *font);
// Frees the face record (font_tt_free_face); the qvFont stays.
void font_tt_close(qvFont *font);
void font_tt_free_face(qvTrueTypeFace *face);
// With `measured`, also the run's extent, as font_tt_extent gives it.
int32_t font_tt_render(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                       uint32_t style, int32_t encoding, const qvClipRect *clip, int32_t colour,
                       qvTextExtent *measured);
int32_t font_tt_extent(qvFont *font, const char *text, size_t count, uint32_t style, int32_t encoding,
                       qvTextExtent *out);
// Applies the font's scale factors: the cache dropped, the transform set,
// the baseline measured anew.
void font_tt_set_scale(qvFont *font);
void font_tt_flush_glyph_cache(qvFont *font);
// The kerning in pixels between the two characters of `pair`; 0 unless it
// is exactly two characters of a face with kerning.
int32_t font_tt_kerning(qvFont *font, const char *pair, int32_t encoding);
// The FreeType face of a kind-4 font (vector text makes its handles from
// it), or NULL.
FT_Face font_tt_face(const qvFont *font);
// 0 and the glyph, or -1 when it cannot be loaded or rendered.
int32_t font_tt_load_glyph(qvTrueTypeFace *face, uint32_t code, FT_UInt index, uint32_t style, qvTrueTypeGlyph *out);
// The baseline for a line height, from the glyphs of 0x41, 0xA1, 0xC4, 0x71.
int32_t font_tt_baseline(qvTrueTypeFace *face, int32_t height);
// Makes the face's own size and transform current.
void font_tt_activate(qvTrueTypeFace *face);
// The advance in whole pixels of a glyph advance (26.6) plus an unscaled
// kerning, at the font's pixel size and horizontal scale.
int32_t font_tt_advance(const qvFont *font, FT_Pos advance, FT_Pos kerning);
// FreeType's read function over the virtual file layer.
unsigned long font_tt_stream_read(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count);
