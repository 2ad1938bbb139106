// Rendering a range of a sample into another format: every value is
// widened to 16 bits first.
#include <cstring>

#include "audio/channels/sample_buffer.h"
#include "audio/output/pcm_kernels.h"
#include "quorvanta/error_codes.h"

namespace {

// `index` counts single values, not frames: the right value of stereo frame 3 has index 7. The
// comparisons rely on the order of the format numbers, unsigned 8-bit, then signed 8-bit, then
// 16-bit.
inline void put(uint8_t *out, int32_t format, int64_t index, int32_t value) {
  if (format >= SND_FMT_S16_MONO) {
    auto v = static_cast<int16_t>(value);
    std::memcpy(out + index * 2, &v, 2);
  } else if (format >= SND_FMT_S8_MONO) {
    out[index] = static_cast<uint8_t>(value / 256);
  } else {
    // Shifts silence to 128: -32768 gives 0, 0 gives 128 and 32767 gives 255.
    out[index] = static_cast<uint8_t>(value / 256 + 128);
  }
}

}  // namespace

int32_t snd_render_sample_range(const qvSampleBuffer *src, const qvRenderOptions &o, void *out, int64_t frames,
                                int32_t out_format) {
  // An end of 0 means the whole length, so an empty source fails the check below, its start being
  // at or past the end.
  int64_t end = o.end == 0 ? src->length : o.end;
  if (o.offset < 0 || o.start < 0 || o.end < 0 || end > src->length || o.start >= end) return ERR_SMPRANGE;
  int64_t range = end - o.start;
  int out_channels =
      out_format == SND_FMT_U8_STEREO || out_format == SND_FMT_S8_STEREO || out_format == SND_FMT_S16_STEREO ? 2 : 1;
  auto *to = static_cast<uint8_t *>(out);
  int64_t offset = o.offset;
  for (int64_t i = 0; i < frames; i++, offset++) {
    // The offset counts from the start of the range. With start 100 and end 300, a looping offset
    // of 250 wraps to 50 and reads frame 150.
    if (offset >= range) {
      if (!o.loop) {
        // A widened 0 writes 128 in unsigned 8-bit and 0 otherwise.
        for (int c = 0; c < out_channels; c++) put(to, out_format, i * out_channels + c, 0);
        continue;
      }
      offset %= range;
    }
    int32_t frame[2];
    snd_widened_frame(src, o.start + offset, &frame[0], &frame[1]);
    // Mono output writes only the first of the two values.
    for (int c = 0; c < out_channels; c++) put(to, out_format, i * out_channels + c, frame[c]);
  }
  return 0;
}
