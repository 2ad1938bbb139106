// The JPEG codec on libjpeg-turbo: decoding from a file or memory into ARGB
// words (EXIF orientation applied, CMYK converted), and encoding ARGB rows
// into a JPEG stream in memory.
#pragma once

#include <cstddef>
#include <cstdint>

// With memory_length 0 the source is an open qvVfsFile at the stream's
// start, else a memory buffer of that length. 0, ERR_MEM, ERR_LOADPICTURE2
// or ERR_OPENLIB (libjpeg cannot be bound). The pixels are 0x00RRGGBB words, width x height, for
// the caller to free; none with header_only. The sides are exchanged for
// orientations 5-8 of colour (not CMYK) streams.
int32_t codec_decode_jpeg(const void *source, size_t memory_length, bool header_only, int32_t orientation,
                          int32_t *out_width, int32_t *out_height, uint32_t **out_pixels);

// A stream in memory decoded as codec_decode_jpeg decodes it (no turn)
// into the caller's rows, `pitch` words apart: 0, ERR_MEM, ERR_OPENLIB, or
// ERR_LOADPICTURE2 also for a stream of another size than width x height,
// which writes nothing. A stream that fails part-way leaves the rows it
// wrote.
int32_t codec_decode_jpeg_into(const void *source, size_t memory_length, int32_t width, int32_t height,
                               uint32_t *pixels, intptr_t pitch);

// The longest side the encoder takes (libjpeg's JPEG_MAX_DIMENSION): a
// frame with a longer one fails as "out of memory".
constexpr int32_t CODEC_JPEG_MAX_SIDE = 65500;

struct qvJpegData {
  uint8_t *data;
  size_t size;
};

struct qvJpegEncodeJob {
  const void *pixels;  // the first row
  intptr_t pitch;      // row pitch in bytes
  int32_t width, height;
  int32_t quality;     // 0-100
  int32_t byte_order;  // 0: native words 0xAARRGGBB; 1: the bytes A, R, G, B
  qvJpegData *result;  // out
  uint8_t *data;       // out
  size_t size;         // out
  int32_t error;       // out: 0, ERR_MEM or ERR_OPENLIB
};
void codec_encode_jpeg(qvJpegEncodeJob *job);
void codec_free_jpeg_data(qvJpegData *result);
