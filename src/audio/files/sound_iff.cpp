// The IFF 8SVX and 16SV readers: one chunk walk from the voice header to
// the BODY. 8SVX data are converted to unsigned as they are read; 16SV data
// stay big-endian. Stereo data are two blocks, all left values, then all
// right ones.
#include <algorithm>
#include <cstring>

#include "audio/files/sound_readers.h"

namespace {

constexpr int64_t kVoiceHeader = 12;  // the VHDR chunk's id
constexpr int64_t kFirstChunk = 40;

}  // namespace

int snd_iff_open(qvSoundSource *s, int32_t kind) {
  qvVfsFile *file = s->handle.file;
  int64_t file_size = snd_file_size(file);
  uint8_t vhdr[28];
  if (snd_read_at(file, kVoiceHeader, vhdr, sizeof vhdr) != sizeof vhdr) return 0;
  if (snd_be32(vhdr + 4) != 20) return 0;
  int32_t rate = snd_be16(vhdr + 20);
  s->scratch = vhdr[23];
  if (s->scratch != 0) return 0;
  // Every position and duration later divides by the rate.
  if (rate == 0) return 0;

  int32_t channels = 1;
  auto visit = [&](const uint8_t *id, int64_t body, uint32_t size) {
    if (std::memcmp(id, "CHAN", 4) != 0) return true;
    uint8_t value[4];
    if (size < 4 || snd_read_at(file, body, value, 4) != 4) return false;
    channels = snd_be32(value) == 6 ? 2 : 1;
    return true;
  };
  if (!snd_walk_chunks(file, kFirstChunk, true, "BODY", visit, &s->data_offset, &s->data_size)) return 0;

  int64_t unit = kind == SND_KIND_16SV ? 2 : 1;
  int64_t present = s->data_size;
  if (file_size >= 0) present = std::clamp<int64_t>(file_size - s->data_offset, 0, s->data_size);
  if (channels == 2) {
    // The right block starts where half the declared BODY puts it; only the
    // frames whose right value is in the file count.
    int64_t block = s->data_size / (2 * unit);
    s->length = std::min(block, std::max<int64_t>(0, present - block * unit) / unit);
  } else {
    s->data_size = present;
    s->length = present / unit;
  }
  s->kind = kind;
  s->channels = channels;
  s->rate = rate;
  s->bits = kind == SND_KIND_16SV ? 16 : 8;
  s->flags = kind == SND_KIND_16SV ? SND_FLAG_SIGNED | SND_FLAG_BIG_ENDIAN : 0;
  s->bytes_per_frame = static_cast<int32_t>(unit) * channels;
  return 1;
}

int64_t snd_iff_right_block(const qvSoundSource *s) {
  int64_t unit = s->bits / 8;
  return s->data_offset + s->data_size / (2 * unit) * unit;
}
