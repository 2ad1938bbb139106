// The RIFF WAVE reader: uncompressed PCM of 8 (unsigned) or 16 (signed)
// bits. Files that declare more than two channels are read as mono, every
// byte in file order.
#include <algorithm>
#include <cstring>

#include "audio/files/sound_readers.h"

int snd_wave_open(qvSoundSource *s) {
  qvVfsFile *file = s->handle.file;
  int64_t file_size = snd_file_size(file);
  int32_t bits = 0, channels = 0, rate = 0;
  auto visit = [&](const uint8_t *id, int64_t body, uint32_t size) {
    if (std::memcmp(id, "fmt ", 4) != 0) return true;
    if (size != 16 && size != 18 && size != 40) return false;
    uint8_t fmt[16];
    if (snd_read_at(file, body, fmt, sizeof fmt) != sizeof fmt) return false;
    if (snd_le16(fmt) != 1) return false;
    channels = snd_le16(fmt + 2) == 2 ? 2 : 1;
    rate = static_cast<int32_t>(std::min<uint32_t>(snd_le32(fmt + 4), INT32_MAX));
    bits = snd_le16(fmt + 14);
    return true;
  };
  if (!snd_walk_chunks(file, 12, false, "data", visit, &s->data_offset, &s->data_size)) return 0;
  if ((bits != 8 && bits != 16) || rate == 0) return 0;

  // A streaming writer's 0xFFFFFFFF reads as the rest of the file.
  if (file_size >= 0) s->data_size = std::clamp<int64_t>(file_size - s->data_offset, 0, s->data_size);
  s->kind = SND_KIND_WAVE;
  s->bits = bits;
  s->channels = channels;
  s->rate = rate;
  s->flags = bits == 16 ? SND_FLAG_SIGNED : 0;
  s->bytes_per_frame = bits * channels / 8;
  s->length = s->data_size / s->bytes_per_frame;
  return 1;
}
