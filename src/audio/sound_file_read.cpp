// Reading frames from the built-in formats. A read delivers only the whole
// frames the file gave and sets the end flag when the data ran out, so a
// file that is shorter than its header says (or was cut while open) never
// yields bytes that were not read.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/sound_readers.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Grows the temporary buffer (never shrinks it): false when memory ran out.
bool reserve_temp(qvSoundSource *s, size_t size) {
  if (s->temp.size >= size) return true;
  auto *grown = static_cast<uint8_t *>(std::realloc(s->temp.data, size));
  if (grown == nullptr) return false;
  s->temp.data = grown;
  s->temp.size = size;
  return true;
}

void to_unsigned(uint8_t *p, size_t count) {
  for (size_t i = 0; i < count; i++) p[i] = static_cast<uint8_t>(p[i] - 128);
}

// Two blocks, left then right, interleaved into the output. Returns the
// frames both blocks gave, or -1 when the temporary buffer is missing.
int64_t read_stereo_blocks(qvSoundSource *s, uint8_t *out, int64_t count) {
  size_t unit = static_cast<size_t>(s->bits / 8);
  size_t bytes = static_cast<size_t>(count) * unit;
  if (!reserve_temp(s, bytes)) return -1;
  int64_t got = count;
  for (int block = 0; block < 2; block++) {
    int64_t base = block == 0 ? s->data_offset : snd_iff_right_block(s);
    size_t n = snd_read_at(s->handle.file, base + s->position * static_cast<int64_t>(unit), s->temp.data, bytes);
    got = std::min<int64_t>(got, static_cast<int64_t>(n / unit));
    uint8_t *to = out + block * unit;
    for (int64_t i = 0; i < got; i++) std::memcpy(to + i * 2 * unit, s->temp.data + i * unit, unit);
  }
  return got;
}

}  // namespace

size_t snd_read_at(qvVfsFile *file, int64_t offset, void *buffer, size_t count) {
  if (vfs_seek(file, offset, VFS_SEEK_BEGIN) < 0) return 0;
  size_t done = 0;
  auto *to = static_cast<uint8_t *>(buffer);
  while (done < count) {
    size_t n = vfs_read(file, to + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t snd_file_size(qvVfsFile *file) { return vfs_size(file); }

int64_t snd_file_read(qvSoundSource *s, void *buffer, int64_t frames, int32_t *end) {
  int64_t count = std::clamp<int64_t>(s->length - s->position, 0, std::max<int64_t>(frames, 0));
  bool ended = count < frames;
  auto *out = static_cast<uint8_t *>(buffer);
  int64_t got;
  if (s->kind != SND_KIND_WAVE && s->channels == 2) {
    got = read_stereo_blocks(s, out, count);
    if (got < 0) {
      *end = 1;
      return -1;
    }
  } else {
    size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(s->bytes_per_frame);
    size_t n = snd_read_at(s->handle.file, s->data_offset + s->position * s->bytes_per_frame, out, bytes);
    got = static_cast<int64_t>(n / static_cast<size_t>(s->bytes_per_frame));
  }
  if (s->kind == SND_KIND_8SVX) to_unsigned(out, static_cast<size_t>(got) * static_cast<size_t>(s->channels));
  if (got < count) ended = true;
  if (ended) *end = 1;
  s->frames_delivered = got;
  s->bytes_delivered = got * s->bytes_per_frame;
  s->position += got;
  return got;
}
