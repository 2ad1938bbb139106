// Sound sources: the format table, detection over the back-end walk, and
// name, seek, read and close dispatched on the source's kind.
#include "audio/files/sound_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/files/sound_readers.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// An endless stream has no length of its own, so open_plugin gives it this nominal playing time:
// at 44,100 frames per second, 600 seconds make a play_length of 26,460,000 frames.
constexpr int32_t kEndlessSeconds = 600;

// The built-in readers: 1 when the file is one of theirs and opened.
int open_inbuilt(qvSoundSource *s, const char *name, const char *adapters) {
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS | VFS_OPEN_EMULATE_SEEK, adapters);
  if (file == nullptr) return 0;
  s->handle.file = file;
  // The zero fill lets the compares below run on a file shorter than the buffer: bytes that were
  // not read stay 0 and match no letter of an id.
  uint8_t head[SND_DETECT_BYTES] = {};
  size_t got = snd_read_at(file, 0, head, sizeof head);
  int ok = 0;
  if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "8SVX", 4) == 0) {
    ok = snd_iff_open(s, SND_KIND_8SVX);
  } else if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "16SV", 4) == 0) {
    ok = snd_iff_open(s, SND_KIND_16SV);
  } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    ok = snd_wave_open(s);
  } else if (got == SND_DETECT_BYTES && std::memcmp(head + 1080, "M.K.", 4) == 0) {
    // A module returns before any sample layout is set and keeps its file open in the handle. Its
    // bits stay 0, so snd_open_source gives it SND_FMT_UNSUPPORTED, and snd_source_read reports
    // the end at once.
    s->kind = SND_KIND_MODULE;
    s->seekable = 0;
    return 1;
  }
  if (!ok) {
    // The same record goes on to the next back end of the walk, so a refused file is closed here
    // and its handle cleared.
    vfs_close(file);
    s->handle.file = nullptr;
    return 0;
  }
  s->granularity = 1;
  if (vfs_is_stream(file)) s->seekable = 0;
  s->play_length = s->length;
  return 1;
}

// A sound-loader plugin's stream: 1 when the plugin took the file.
int open_plugin(qvSoundSource *s, qvPluginBase *record, const char *name, const char *adapters, int32_t subsong) {
  auto open = plugin_entry<qvOpenStreamFn>(record, QVPW_OpenStream);
  if (open == nullptr || plugin_is_foreign(record)) return 0;
  // The subsong count is preset to 1, which stands unless the plugin writes another.
  qvSoundStreamInfo info = {};
  info.subsongs = 1;
  info.subsong = subsong;
  info.adapter = adapters;
  void *handle = open(name, &info);
  if (handle == nullptr) return 0;
  // The host sizes the buffers it hands to StreamSamples by the channel
  // count, and the position clock divides by the rate: streams outside
  // these are refused.
  if (info.channels < 1 || info.channels > 2 || info.rate <= 0 || info.length < 0) {
    // The stream is already open but not yet stored in the source, so this is the last place that
    // can close it.
    auto close = plugin_entry<qvCloseStreamFn>(record, QVPW_CloseStream);
    if (close != nullptr) close(handle);
    return 0;
  }
  s->handle.stream = handle;
  s->plugin = record;
  s->kind = SND_KIND_PLUGIN;
  s->bits = info.bits;
  s->channels = info.channels;
  s->rate = info.rate;
  s->bitrate = info.bitrate;
  s->subsongs = info.subsongs;
  s->flags = (info.flags & QV_STREAM_BIG_ENDIAN ? SND_FLAG_BIG_ENDIAN : 0u) |
             (info.flags & QV_STREAM_SIGNED ? SND_FLAG_SIGNED : 0u);
  s->seekable = (info.flags & QV_STREAM_SEEKABLE) != 0;
  // Other bit counts take the 8-bit rows: such a stream is never read.
  s->bytes_per_frame = (info.bits == 16 ? 2 : 1) * info.channels;
  s->granularity = 1;
  if (info.flags & QV_STREAM_ENDLESS) {
    // The product is taken in 64 bits: rates above 3,579,139 would overflow 32.
    s->play_length = int64_t{kEndlessSeconds} * info.rate;
  } else {
    s->length = info.length;
    s->play_length = info.length;
    // A length whose byte count does not fit 64 bits is held at INT64_MAX instead of wrapping.
    if (__builtin_mul_overflow(info.length, int64_t{s->bytes_per_frame}, &s->data_size)) s->data_size = INT64_MAX;
  }
  return 1;
}

// Relies on s->format, which snd_open_source sets only after open_plugin has succeeded.
int64_t read_plugin(qvSoundSource *s, void *buffer, int64_t frames, int32_t *end) {
  auto stream = plugin_entry<qvStreamSamplesFn>(s->plugin, QVPW_StreamSamples);
  // A stream of an unsupported bit count would write wider frames than the
  // buffer holds.
  if (s->format == SND_FMT_UNSUPPORTED || stream == nullptr) {
    *end = 1;
    return 0;
  }
  // The plugin takes a 32-bit count, so a larger request is cut to INT32_MAX frames; that gives a
  // short read, not an end.
  int32_t asked = static_cast<int32_t>(std::clamp<int64_t>(frames, 0, INT32_MAX));
  int32_t done = 0;
  int32_t n = stream(s->handle.stream, buffer, asked, &done);
  // A negative count from the plugin is treated as the end of the stream with nothing delivered.
  if (n < 0) {
    n = 0;
    done = 1;
  }
  *end = done != 0;
  // A count above the request is cut, so the position and the delivered bytes never run ahead of
  // what was asked for.
  return std::min(n, asked);
}

}  // namespace

// The signed flag matters only for 8-bit data; 16-bit data map to the S16 formats with or without
// it. A 24-bit stream gives SND_FMT_UNSUPPORTED.
int32_t snd_source_format(int32_t bits, int32_t channels, uint32_t flags) {
  bool is_signed = (flags & SND_FLAG_SIGNED) != 0;
  if (bits == 16) return channels == 2 ? SND_FMT_S16_STEREO : SND_FMT_S16_MONO;
  if (bits != 8) return SND_FMT_UNSUPPORTED;
  if (channels == 2) return is_signed ? SND_FMT_S8_STEREO : SND_FMT_U8_STEREO;
  return is_signed ? SND_FMT_S8_MONO : SND_FMT_U8_MONO;
}

int32_t snd_bytes_per_frame(int32_t format) {
  // Indexed by the SND_FMT_ values, so a new format needs an entry here and a higher bound below.
  // SND_FMT_S16_STEREO is 5 and gives 4 bytes.
  static constexpr int32_t kBytes[] = {1, 2, 1, 2, 2, 4};
  return format >= 0 && format <= 5 ? kBytes[format] : 0;
}

int32_t snd_open_source(const char *name, const char *loaders, const char *adapters, int32_t subsong,
                        qvSoundSource **out, uintptr_t *out_loader) {
  *out = nullptr;
  if (out_loader != nullptr) *out_loader = SND_LOADER_INBUILT;
  auto *s = static_cast<qvSoundSource *>(std::calloc(1, sizeof(qvSoundSource)));
  if (s == nullptr) return ERR_MEM;
  s->seekable = 1;
  s->subsongs = 1;

  qvBackendWalk walk;
  plugin_iter_init(&walk, loaders, PLUGINCAPS_SOUND, 1);
  uintptr_t loader = 0;
  bool opened = false;
  // `opened` is tested before the walk advances, so the walk stops at the back end that took the
  // file.
  for (int kind; !opened && (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    switch (kind) {
      case PLUGIN_WALK_INBUILT:
        opened = open_inbuilt(s, name, adapters) != 0;
        loader = SND_LOADER_INBUILT;
        break;
      case PLUGIN_WALK_NATIVE:
        // No native sound opener on this platform.
        rt_set_error_name(name);
        break;
      case PLUGIN_WALK_PLUGIN:
        opened = open_plugin(s, walk.current->record, name, adapters, subsong) != 0;
        loader = reinterpret_cast<uintptr_t>(walk.current->record);
        break;
    }
  }
  if (!opened) {
    // Freeing the record is enough: each opener that refused has already closed what it opened.
    std::free(s);
    rt_set_error_name(name);
    return vfs_exists(name, adapters) ? ERR_OPENSOUND2 : ERR_READFILE;
  }
  // Derived once for all back ends, from the bits, channels and flags the opener stored.
  s->format = snd_source_format(s->bits, s->channels, s->flags);
  *out = s;
  if (out_loader != nullptr) *out_loader = loader;
  return 0;
}

const char *snd_source_name(const qvSoundSource *s) {
  switch (s->kind) {
    case SND_KIND_8SVX:
      return "IFF 8SVX";
    case SND_KIND_16SV:
      return "IFF 16SV";
    case SND_KIND_WAVE:
      return "RIFF WAVE";
    case SND_KIND_PLUGIN: {
      auto name = plugin_entry<qvGetFormatNameFn>(s->plugin, QVPW_GetFormatName);
      // The plugin is asked about the open stream, so this must run before snd_close_source.
      return name != nullptr ? name(s->handle.stream) : nullptr;
    }
    case SND_KIND_CUSTOM:
      return "Custom stream";
    case SND_KIND_MODULE:
      return "Protracker";
    default:
      return nullptr;
  }
}

void snd_source_seek(qvSoundSource *s, int64_t frame) {
  snd_source_seek_keeping_clock(s, frame);
  s->clock = {};
  // A source without a rate, such as a module, keeps a zero clock, which also avoids dividing by
  // zero. Frame 66,150 at 44,100 gives 1 second and 22,050 * 1,000,000 / 44,100 = 500,000
  // microseconds.
  if (s->rate > 0 && frame > 0) {
    s->clock.seconds = static_cast<uint32_t>(frame / s->rate);
    s->clock.microseconds = static_cast<uint32_t>(frame % s->rate * 1000000 / s->rate);
  }
  s->start_time = {};
}

void snd_source_seek_keeping_clock(qvSoundSource *s, int64_t frame) {
  switch (s->kind) {
    case SND_KIND_8SVX:
    case SND_KIND_16SV:
    case SND_KIND_WAVE:
      // File reads start from s->position, so storing the frame is the whole seek. A frame outside
      // the data, including one equal to the length, leaves the position as it was.
      if (frame >= 0 && frame < s->length) s->position = frame;
      break;
    case SND_KIND_PLUGIN:
      // Frame 0 is passed on even for a stream that is not seekable, so that it can be asked to
      // start over.
      if (s->seekable || frame == 0) {
        auto seek = plugin_entry<qvSeekStreamFn>(s->plugin, QVPW_SeekStream);
        if (seek != nullptr) seek(s->handle.stream, frame);
        s->position = frame;
      }
      break;
    default:
      break;
  }
}

int64_t snd_source_read(qvSoundSource *s, void *buffer, int64_t frames, int32_t *end) {
  int32_t ended = 0;
  int64_t n = 0;
  switch (s->kind) {
    case SND_KIND_8SVX:
    case SND_KIND_16SV:
    case SND_KIND_WAVE:
      n = snd_file_read(s, buffer, frames, &ended);
      break;
    case SND_KIND_PLUGIN:
      n = read_plugin(s, buffer, frames, &ended);
      // read_plugin leaves the source's counters alone, so they are updated here from the cut
      // count.
      s->frames_delivered = n;
      s->bytes_delivered = n * s->bytes_per_frame;
      s->position += n;
      break;
    case SND_KIND_CUSTOM:
      n = snd_custom_stream_read(s, buffer, frames, &ended);
      break;
    default:
      ended = 1;
      s->frames_delivered = 0;
      s->bytes_delivered = 0;
      break;
  }
  if (end != nullptr) *end = ended;
  return n;
}

void snd_close_source(qvSoundSource *s) {
  if (s == nullptr) return;
  // The handle is a union, so the kind decides whether it is closed as a plugin stream or as a
  // file.
  switch (s->kind) {
    case SND_KIND_PLUGIN: {
      auto close = plugin_entry<qvCloseStreamFn>(s->plugin, QVPW_CloseStream);
      if (close != nullptr) close(s->handle.stream);
      break;
    }
    case SND_KIND_CUSTOM:
      snd_custom_stream_free(s);
      break;
    default:
      // Built-in readers and modules both hold a file here.
      if (s->handle.file != nullptr) vfs_close(s->handle.file);
      break;
  }
  std::free(s->temp.data);
  std::free(s);
}
