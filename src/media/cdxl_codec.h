// CDXL chunks: the checked chunk header, the frame rate of a chunk size,
// and the conversions of a chunk's parts (palette of 0x0RGB words,
// bit-planes one after the other, signed 8-bit mono sound). Plain functions
// over bytes in memory; the video driver does the reading.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t CDXL_HEADER_BYTES = 32;
constexpr int32_t CDXL_MAX_PALETTE_BYTES = 512;  // 256 entries
constexpr int32_t CDXL_MAX_PLANES = 8;
constexpr int32_t CDXL_PALETTE_ENTRIES = 256;
constexpr int32_t CDXL_ENCODING_HAM = 1;

// A chunk header whose parts fit its chunk (codec_cdxl_read_header).
struct qvCdxlHeader {
  int32_t type = 0;
  int32_t encoding = 0;  // low 4 bits of the info byte
  uint32_t chunk_size = 0;
  int32_t width = 0, height = 0, planes = 0;
  int32_t palette_bytes = 0, sound_bytes = 0;
  int32_t row_bytes = 0;  // of one plane row
  int64_t image_bytes = 0;
  int64_t padding = 0;  // after the sound, up to the chunk size
};

// Reads the 32 bytes of a chunk header. False, with *out unspecified, for a
// chunk that cannot hold its header, palette, image and sound (a size of 0
// included), a palette of more than 256 entries, a width or height of 0, or
// a plane count of 0 or above 8.
bool codec_cdxl_read_header(const uint8_t *bytes, qvCdxlHeader *out);

// Frames per second of a stream of chunks of this size (not 0).
double codec_cdxl_frame_rate(uint32_t chunk_size);

// The palette's 0x0RGB entries (palette_bytes / 2 of them) as 0x00RRGGBB,
// each component x 17; the rest of the 256 entries 0.
void codec_cdxl_palette(const uint8_t *data, int32_t palette_bytes, uint32_t palette[CDXL_PALETTE_ENTRIES]);

// One frame: the bit-planes to one pen byte per pixel in `chunky` (width x
// height bytes, each written here), then to colours (HAM after the picture
// codec's rule, else the palette) stored as the bytes 0, RR, GG, BB per
// pixel into `destination`, width x 4 bytes a row. `level`: the vector
// build of the pen and palette steps (0 the plain loop, 1 AVX2 where the
// processor has it, -1 the widest it has).
void codec_cdxl_frame(const qvCdxlHeader &header, const uint8_t *planes, const uint32_t palette[CDXL_PALETTE_ENTRIES],
                      uint8_t *chunky, uint8_t *destination, int32_t level = -1);

// Signed 8-bit samples to 16-bit samples of value x 256.
void codec_cdxl_sound(const uint8_t *samples, size_t count, int16_t *out);
