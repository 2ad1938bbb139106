// IFF pictures: the reader of "ILBM" (bit-plane) and "PBM " (chunky)
// forms with ByteRun1, extra-half-brite, HAM6/HAM8, 24 planes, mask
// planes, transparent colours and colour-cycling ranges, the "ILBM"
// writer, and the bit-plane routines that the IFF animation formats share.
//
// Bit-planes in memory: plane p's row r at (p x height + r) x row bytes,
// row bytes = ((width + 15) / 16) x 2. Pictures of 24 planes and more keep
// each row's plane rows together instead: row r, plane p at
// (r x planes + p) x row bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct qvBitmap;
struct qvVfsFile;

// One colour-cycling range as the picture request holds it (6 bytes).
struct qvCycleRange {
  uint16_t rate, flags;
  uint8_t low, high;
};
static_assert(sizeof(qvCycleRange) == 6, "cycle range");
constexpr int32_t ILBM_MAX_CYCLES = 128;

struct qvIlbmLoad {
  uint32_t flags = 0;                                  // request flags
  bool pbm = false;                                    // a "PBM " form
  uint32_t *caller_palette = nullptr;                  // 256 entries, -1 unset; completed in place
  int32_t caller_colour = -1;                          // with PICREQ_COLOUR_VALID, else -1
  qvCycleRange *cycles = nullptr;                      // 128 entries, or NULL
  int32_t cycle_count = 0;                             // out
  int32_t pen = -1, width = 0, height = 0, depth = 0;  // out
  void *pixels = nullptr;                              // out: ARGB words or pen bytes (free it)
  uint32_t *palette = nullptr;                         // out with CODEC_WANT_PALETTE and depth <= 8 (free it)
};
// 0, ERR_MEM, ERR_LOADPICTURE2 or ERR_NOPALETTE; nothing handed out on failure.
int32_t codec_load_ilbm(qvVfsFile *file, qvIlbmLoad *load);

// Writes an "ILBM" of ARGB words (pens NULL: 24 planes) or of the pens of a
// palette bitmap at depth 1-8 with their palette; pen is the transparent
// pen (-1 none). 0, ERR_MEM, ERR_WRONGUSAGE (a side above 65535),
// ERR_WRITEFILE, ERR_WRITE, ERR_LOCKBMAP, ERR_CLOSEFILE.
int32_t codec_save_ilbm(const char *file, const uint32_t *argb, const uint32_t *palette, int32_t width, int32_t height,
                        qvBitmap *pens, int32_t depth, int32_t pen);

int32_t codec_ilbm_row_bytes(int32_t width);
// Plane p's row r in the layout above.
uint8_t *codec_ilbm_plane_row(uint8_t *planes, int32_t p, int32_t r, int32_t plane_count, int32_t height,
                              int32_t row_bytes);
// Read a BODY's bytes into planes (or, for "PBM ", width x height pens):
// uncompressed (false when a plane row is cut short) or ByteRun1 (false
// when a literal run is cut short; the end of the data ends the body). The
// destination is zero and sized for the layout above.
bool codec_ilbm_read_body(const uint8_t *data, size_t size, uint8_t *destination, int32_t width, int32_t height,
                          int32_t planes, int32_t masking, bool pbm);
bool codec_ilbm_unpack_body(const uint8_t *data, size_t size, uint8_t *destination, int32_t width, int32_t height,
                            int32_t planes, int32_t masking, bool pbm);
// One pen byte per pixel from 1-8 planes (destination zero), or 0x00RRGGBB
// words from 24 planes (planes 0-7 red, least significant first); other
// counts leave the destination alone. pitch in bytes.
void codec_planes_to_pixels(const uint8_t *planes, int32_t width, int32_t height, int32_t plane_count,
                            int32_t row_bytes, void *destination, intptr_t pitch);
// Row `row` of the pens from 1-8 planes of the layout above, written whole
// (the destination need not be zero): the pens codec_planes_to_pixels gives
// that row, made eight pixels at a time.
void codec_plane_row_to_pens(const uint8_t *planes, int32_t width, int32_t height, int32_t plane_count,
                             int32_t row_bytes, int32_t row, uint8_t *pens);
void codec_ham6_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width,
                        int32_t height);
void codec_ham8_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width,
                        int32_t height);
void codec_pens_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width,
                        int32_t height);
// Bit p of each pen (only the depth's bits) into plane p, leftmost pixel in
// the top bit; the planes are zeroed by the caller.
void codec_pixels_to_planes(const uint8_t *pens, intptr_t pitch, int32_t width, int32_t height, int32_t depth,
                            uint8_t *planes);
// Appends "BODY", its size, the ByteRun1 rows of every plane and a pad
// byte after an odd size. 0 or ERR_MEM.
int32_t codec_ilbm_write_body(std::vector<uint8_t> *out, const uint8_t *planes, int32_t width, int32_t height,
                              int32_t depth);
