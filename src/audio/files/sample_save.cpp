// Saving samples: the RIFF WAVE writer and the hand-over to sample-saver
// plugins for every other format id.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/channels/sample_buffer.h"
#include "audio/files/wave_header.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Saves a sample either as a RIFF WAVE file or through a plugin found by its format id. The WAVE
// path does its size check and conversion first and opens the output last, so those errors leave
// an existing file alone. The plugin path hands over the samples unconverted, with flags
// describing them.
bool is_stereo(int32_t format) {
  return format == SND_FMT_U8_STEREO || format == SND_FMT_S8_STEREO || format == SND_FMT_S16_STEREO;
}

int32_t save_wave(const qvSampleBuffer *b, int32_t pitch, const char *name) {
  size_t bytes = snd_frame_bytes(b->length, b->bytes_per_frame);
  // The margin keeps padded + 36 within the header's 32-bit field after rounding up by at most 3.
  if (bytes == SIZE_MAX || bytes > UINT32_MAX - 36 - 3) return ERR_MEM;
  // Rounds up to a multiple of 4: 10 data bytes give 12, so the header gets 48 and 10, and two
  // zero bytes follow the data.
  size_t padded = (bytes + 3) & ~size_t{3};
  uint32_t channels = is_stereo(b->format) ? 2 : 1;
  uint32_t bits = b->format >= SND_FMT_S16_MONO ? 16 : 8;

  uint8_t header[SND_WAVE_HEADER_BYTES];
  snd_wave_header(header, channels, bits, static_cast<uint32_t>(pitch), static_cast<uint32_t>(padded + 36),
                  static_cast<uint32_t>(bytes));

  // Written little-endian and unsigned: big-endian 16-bit and signed 8-bit
  // data go through a converted copy, made before the file is touched.
  const uint8_t *data = b->data;
  std::vector<uint8_t> copy;
  bool swap = bits == 16 && (b->flags & SND_FLAG_BIG_ENDIAN);
  bool sign = bits == 8 && (b->flags & SND_FLAG_SIGNED);
  if (swap || sign) {
    try {
      copy.assign(data, data + bytes);
    } catch (const std::bad_alloc &) {
      return ERR_MEM;
    }
    for (size_t i = 0; i < bytes; i += swap ? 2 : 1) {
      if (swap)
        std::swap(copy[i], copy[i + 1]);
      else
        copy[i] = static_cast<uint8_t>(copy[i] - 128);
    }
    data = copy.data();
  }

  qvVfsFile *file = vfs_open(name, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (file == nullptr) {
    rt_set_error_name(name);
    return ERR_WRITEFILE;
  }
  static const uint8_t kZeros[4] = {};
  if (vfs_write(file, header, SND_WAVE_HEADER_BYTES) != SND_WAVE_HEADER_BYTES ||
      (bytes > 0 && vfs_write(file, data, bytes) != bytes) ||
      (padded > bytes && vfs_write(file, kZeros, padded - bytes) != padded - bytes)) {
    vfs_discard(file);
    return ERR_WRITE;
  }
  return vfs_close(file) ? 0 : ERR_CLOSEFILE;
}

int32_t save_plugin(const qvSampleBuffer *b, int32_t pitch, const char *name, int32_t format_id) {
  qvPluginBase *record = plugin_find_saver(format_id, PLUGINCAPS_SAVESAMPLE, nullptr);
  if (record == nullptr) return ERR_UNKNOWNSMPOUT;
  auto save = plugin_entry<qvSaveSampleFn>(record, QVPW_SaveSample);
  qvSampleSaveInfo info = {};
  info.data = b->data;
  info.frames = b->length;
  info.channels = is_stereo(b->format) ? 2 : 1;
  info.bits = b->bits;
  info.rate = pitch;
  // The comparison relies on the signed format ids following the unsigned ones; byte order comes
  // from the buffer's flags.
  info.flags = (b->format >= SND_FMT_S8_MONO ? QV_SAMPLE_SIGNED : 0u) |
               (b->flags & SND_FLAG_BIG_ENDIAN ? QV_SAMPLE_BIG_ENDIAN : 0u);
  info.formatid = format_id;
  // The order matters: the entry is called only once it is known to exist and the record is not
  // foreign. A plugin reports failure by returning 0.
  if (save == nullptr || plugin_is_foreign(record) || save(name, &info) == 0) return ERR_SAVESAMPLE;
  return 0;
}

}  // namespace

int32_t snd_save_sample(const qvSampleBuffer *buffer, int32_t pitch, const char *name, int32_t format_id) {
  return format_id == SND_SAVE_WAVE ? save_wave(buffer, pitch, name) : save_plugin(buffer, pitch, name, format_id);
}
