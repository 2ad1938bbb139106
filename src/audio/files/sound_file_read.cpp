// Reading frames from the built-in formats. A read delivers only the whole
// frames the file gave and sets the end flag when the data ran out, so a
// file that is shorter than its header says (or was cut while open) never
// yields bytes that were not read.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/files/sound_readers.h"
#include "audio/output/pcm_kernels.h"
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

// Stereo IFF data are two blocks, left then right. The temporary buffer
// holds a window of both (a header, then the left block's frames, then the
// right block's), so that reads in small pieces cost two positioned file
// reads per window instead of two seeks and reads per call.
struct StereoWindow {
  int64_t first;   // frame
  int64_t frames;  // frames of both blocks in the window
};
constexpr int64_t kWindowFrames = 16384;

bool fill_window(qvSoundSource *s, StereoWindow *w, int64_t frame, size_t unit) {
  uint8_t *left = s->temp.data + sizeof(StereoWindow);
  size_t bytes = static_cast<size_t>(std::min(kWindowFrames, s->length - frame)) * unit;
  size_t got = bytes;
  for (int block = 0; block < 2; block++) {
    int64_t base = block == 0 ? s->data_offset : snd_iff_right_block(s);
    uint8_t *to = left + block * kWindowFrames * static_cast<int64_t>(unit);
    got = std::min(got, vfs_read_at(s->handle.file, base + frame * static_cast<int64_t>(unit), to, bytes));
  }
  w->first = frame;
  w->frames = static_cast<int64_t>(got / unit);
  return w->frames > 0;
}

// Interleaves `count` frames from the blocks into the output: the frames
// both blocks gave, or -1 when the temporary buffer cannot be allocated.
int64_t read_stereo_blocks(qvSoundSource *s, uint8_t *out, int64_t count) {
  size_t unit = static_cast<size_t>(s->bits / 8);
  size_t need = sizeof(StereoWindow) + 2 * static_cast<size_t>(kWindowFrames) * unit;
  bool fresh = s->temp.size < need;
  if (!reserve_temp(s, need)) return -1;
  StereoWindow w;
  if (fresh)
    w = {0, 0};
  else
    std::memcpy(&w, s->temp.data, sizeof w);
  const uint8_t *left = s->temp.data + sizeof(StereoWindow);
  const uint8_t *right = left + kWindowFrames * static_cast<int64_t>(unit);
  int64_t done = 0;
  while (done < count) {
    int64_t frame = s->position + done;
    if ((frame < w.first || frame >= w.first + w.frames) && !fill_window(s, &w, frame, unit)) break;
    int64_t k = std::min(count - done, w.first + w.frames - frame);
    size_t at = static_cast<size_t>(frame - w.first);
    uint8_t *to = out + done * 2 * static_cast<int64_t>(unit);
    if (unit == 1)
      snd_interleave_s8_unsigned(to, left + at, right + at, static_cast<size_t>(k));
    else
      snd_interleave_16(to, left + at * 2, right + at * 2, static_cast<size_t>(k));
    done += k;
  }
  std::memcpy(s->temp.data, &w, sizeof w);
  return done;
}

}  // namespace

// Unbuffered: every read follows a seek, which would drop the file's
// read-ahead each time (and reading two blocks alternately would refill it
// twice a call).
size_t snd_read_at(qvVfsFile *file, int64_t offset, void *buffer, size_t count) {
  if (vfs_seek(file, offset, VFS_SEEK_BEGIN) < 0) return 0;
  size_t done = 0;
  auto *to = static_cast<uint8_t *>(buffer);
  while (done < count) {
    size_t n = vfs_read_bytes(file, to + done, count - done);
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
    // One positioned read straight into the caller's buffer: a host file
    // gives it with one system call, where a buffered stream would split
    // it in two whenever the data do not start on a block boundary.
    size_t bpf = static_cast<size_t>(s->bytes_per_frame);
    size_t done = vfs_read_at(s->handle.file, s->data_offset + s->position * s->bytes_per_frame, out,
                              static_cast<size_t>(count) * bpf);
    got = static_cast<int64_t>(done / bpf);
  }
  if (s->kind == SND_KIND_8SVX && s->channels == 1) to_unsigned(out, static_cast<size_t>(got));
  if (got < count) ended = true;
  if (ended) *end = 1;
  s->frames_delivered = got;
  s->bytes_delivered = got * s->bytes_per_frame;
  s->position += got;
  return got;
}
