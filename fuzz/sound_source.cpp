// libFuzzer target for the sound file readers: any bytes, as a ":::memory"
// file, are detected and opened or refused; an opened source is read in
// uneven pieces to its end, and the same bytes are loaded whole as a
// sample. ASan checks that no read leaves the file or the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/channels/sample_buffer.h"
#include "audio/files/sound_source.h"
#include "runtime/vfs/vfs_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, data, static_cast<uint32_t>(size));
  const char *file = reinterpret_cast<const char *>(&name);

  qvSoundSource *s = nullptr;
  if (snd_open_source(file, "inbuilt", nullptr, 1, &s, nullptr) == 0) {
    std::vector<uint8_t> buffer(4 * 4096);
    static const int64_t kPieces[] = {1, 7, 4096, 3, 1000};
    size_t step = 0;
    for (int32_t end = 0; !end;) {
      int64_t n = snd_source_read(s, buffer.data(), kPieces[step++ % 5], &end);
      if (n <= 0) break;
      if (n > 4096) __builtin_trap();
    }
    snd_source_seek(s, s->length / 2);
    int32_t end = 0;
    snd_source_read(s, buffer.data(), 17, &end);
    snd_close_source(s);
  }
  qvSampleBuffer *b = nullptr;
  if (snd_load_sample_buffer(file, "inbuilt", nullptr, &b, nullptr, nullptr, nullptr, nullptr) == 0) {
    if (b->length <= 0 || static_cast<size_t>(b->length * b->bytes_per_frame) > size) __builtin_trap();
    snd_free_sample_buffer(b);
  }
  return 0;
}
