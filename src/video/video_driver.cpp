// Video drivers: opening through a back end, and the dispatch of the
// eleven operations over the instance's table.
#include "video/video_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/os/os_system.h"
#include "plugins/plugins.h"
#include "video/cdxl_driver.h"

namespace {

// Opens a video through the first back end that accepts it and then forwards each later operation
// to that back end. A back end is a table of eleven function pointers, read from a plugin's record
// or taken from the built-in CDXL table, and the instance keeps its own copy beside the driver's
// stream handle. video_drv_open walks the loader list and tries video_drv_open_backend on each
// candidate. That call refuses incomplete tables before anything opens, so the dispatchers below
// call their entries without a null check. Before a read or decode they clear the output fields,
// and after an audio decode they bound the byte count.
qvCdxlStream *cdxl(void *handle) { return static_cast<qvCdxlStream *>(handle); }

// The CDXL driver in the places of a plugin's entries.
const qvVideoDriverOps kCdxlOps = {
    [](const char *name, qvVideoStreamInfo *info) -> void * { return cdxl_open(name, info); },
    [](void *h) { cdxl_close(cdxl(h)); },
    [](void *h, qvVideoPacketInfo *p) { return cdxl_next_packet(cdxl(h), p); },
    cdxl_free_packet,
    [](void *h, void *packet, qvVideoFrameInfo *f) { return cdxl_decode_video(cdxl(h), packet, f); },
    [](void *h, void *packet, qvVideoAudioOut *o) { return cdxl_decode_audio(cdxl(h), packet, o); },
    // The CDXL driver never asks for byte seeking.
    [](void *h, int64_t position, int32_t) { return cdxl_seek(cdxl(h), position); },
    [](void *h) { cdxl_flush_audio(cdxl(h)); },
    [](void *h) { cdxl_flush_video(cdxl(h)); },
    [](void *h) { return cdxl_frame_count(cdxl(h)); },
    [](void *h) { return cdxl_format_name(cdxl(h)); },
};

// The initializers are positional, so their order must stay that of the members of
// qvVideoDriverOps, here and in kCdxlOps alike.
qvVideoDriverOps plugin_ops(const qvPluginBase *record) {
  return {
      plugin_entry<qvOpenVideoFn>(record, QVPW_OpenVideo),
      plugin_entry<qvCloseVideoFn>(record, QVPW_CloseVideo),
      plugin_entry<qvNextPacketFn>(record, QVPW_NextPacket),
      plugin_entry<qvFreePacketFn>(record, QVPW_FreePacket),
      plugin_entry<qvDecodeVideoFrameFn>(record, QVPW_DecodeVideoFrame),
      plugin_entry<qvDecodeAudioFrameFn>(record, QVPW_DecodeAudioFrame),
      plugin_entry<qvSeekVideoFn>(record, QVPW_SeekVideo),
      plugin_entry<qvFlushAudioFn>(record, QVPW_FlushAudio),
      plugin_entry<qvFlushVideoFn>(record, QVPW_FlushVideo),
      plugin_entry<qvGetVideoFramesFn>(record, QVPW_GetVideoFrames),
      plugin_entry<qvGetVideoFormatFn>(record, QVPW_GetVideoFormat),
  };
}

// One missing entry rejects the whole back end, since the dispatchers test no pointer before they
// call it. A member added to qvVideoDriverOps has to be added to this list too, or its absence
// goes unnoticed until the call.
bool every_entry(const qvVideoDriverOps &ops) {
  const void *entries[] = {
      reinterpret_cast<const void *>(ops.open),         reinterpret_cast<const void *>(ops.close),
      reinterpret_cast<const void *>(ops.next_packet),  reinterpret_cast<const void *>(ops.free_packet),
      reinterpret_cast<const void *>(ops.decode_video), reinterpret_cast<const void *>(ops.decode_audio),
      reinterpret_cast<const void *>(ops.seek),         reinterpret_cast<const void *>(ops.flush_audio),
      reinterpret_cast<const void *>(ops.flush_video),  reinterpret_cast<const void *>(ops.frame_count),
      reinterpret_cast<const void *>(ops.format_name),
  };
  return std::all_of(std::begin(entries), std::end(entries), [](const void *e) { return e != nullptr; });
}

// The engine sizes its buffers and clocks by the record: a stream outside
// what it can play is refused.
bool playable(const qvVideoStreamInfo &info) {
  // The rate matters only when there is sound: 0 channels with rate 0 passes, 2 channels with rate
  // 0 is refused.
  return info.width >= 1 && info.height >= 1 && info.audio_channels >= 0 && info.audio_channels <= 2 &&
         (info.audio_channels == 0 || info.audio_rate > 0) &&
         (info.frame_kind == QV_VIDEO_FRAMES_YUV420 || info.frame_kind == QV_VIDEO_FRAMES_RGB32);
}

// Pointer arguments cross the foreign call bridge as plain integers.
intptr_t word(const void *p) { return reinterpret_cast<intptr_t>(p); }

}  // namespace

qvVideoDriverInstance *video_drv_open_backend(qvPluginBase *record, const char *name, const char *adapters,
                                              qvVideoStreamInfo *info) {
  const qvVideoDriverOps ops = record != nullptr ? plugin_ops(record) : kCdxlOps;
  // Checked before the open, so a refusal here leaves no stream to close and the caller's record
  // untouched.
  if (!every_entry(ops)) return nullptr;
  // Clearing on each attempt keeps what a refused back end wrote from leaking into the next one's
  // description during the walk.
  std::memset(info, 0, sizeof *info);
  // The preset lets set_up in the engine tell a driver that left the size alone from one that
  // reported it.
  info->stream_size = QV_VIDEO_SIZE_UNSET;
  info->adapter = adapters;
  void *handle = nullptr;
  if (record != nullptr && plugin_is_foreign(record))
    handle = reinterpret_cast<void *>(
        os_call_foreign_plugin_fn(reinterpret_cast<void *>(ops.open), 2, word(name), word(info)));
  else
    handle = ops.open(name, info);
  if (handle == nullptr) return nullptr;
  auto *driver = new (std::nothrow) qvVideoDriverInstance{};
  // Only a plugin's description is checked; the built-in driver's is taken as it comes.
  if (driver == nullptr || (record != nullptr && !playable(*info))) {
    // The stream is already open at this point, so both failures have to close it; driver may be
    // null here, which delete accepts.
    ops.close(handle);
    delete driver;
    return nullptr;
  }
  driver->plugin = record;
  driver->handle = handle;
  driver->kind = record != nullptr ? VIDEO_DRV_PLUGIN : VIDEO_DRV_INBUILT;
  // The table is copied by value, so later calls do not read the plugin record again.
  driver->ops = ops;
  driver->frame_kind = info->frame_kind;
  driver->byte_seek = info->byte_seek;
  driver->audio_channels = info->audio_channels;
  return driver;
}

qvVideoDriverInstance *video_drv_open(const char *name, const char *loaders, const char *adapters,
                                      qvVideoStreamInfo *info) {
  qvBackendWalk walk;
  plugin_iter_init(&walk, loaders, PLUGINCAPS_VIDEO, 1);
  // A back end that refuses the file only moves the walk on, and so does a kind with no branch
  // here. The first instance ends it, so the order of the loader list decides between drivers that
  // could both open the file.
  for (int kind; (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    qvVideoDriverInstance *driver = nullptr;
    if (kind == PLUGIN_WALK_PLUGIN)
      driver = video_drv_open_backend(walk.current->record, name, adapters, info);
    else if (kind == PLUGIN_WALK_INBUILT)
      driver = video_drv_open_backend(nullptr, name, adapters, info);
    // The native back end never opens a video on this platform.
    if (driver != nullptr) return driver;
  }
  return nullptr;
}

void video_drv_close(qvVideoDriverInstance *driver) {
  if (driver == nullptr) return;
  // The driver closes its stream while the instance still holds the handle and the table; after
  // the delete both are gone.
  driver->ops.close(driver->handle);
  delete driver;
}

int32_t video_drv_next_packet(qvVideoDriverInstance *driver, qvVideoPacketInfo *packet) {
  // A driver that fails without touching the record leaves a null packet pointer, which the dump
  // loop tests for.
  std::memset(packet, 0, sizeof *packet);
  return driver->ops.next_packet(driver->handle, packet);
}

int32_t video_drv_decode_video(qvVideoDriverInstance *driver, void *packet, qvVideoFrameInfo *frame) {
  frame->repeat = 0;
  frame->position = 0;
  frame->packet_time = 0;
  frame->frame_time = 0;
  // Both arrays are optional, but one that is given must have room for four entries.
  if (frame->pitches != nullptr) std::fill_n(frame->pitches, 4, 0);
  // The caller's buffer stays in the first slot of 32-bit frames.
  if (frame->planes != nullptr)
    std::fill(frame->planes + (driver->frame_kind == QV_VIDEO_FRAMES_RGB32 ? 1 : 0), frame->planes + 4, nullptr);
  return driver->ops.decode_video(driver->handle, packet, frame);
}

int32_t video_drv_decode_audio(qvVideoDriverInstance *driver, void *packet, qvVideoAudioOut *out) {
  out->produced = 0;
  out->finished = 0;
  out->reserved = 0;
  // The result is passed on unchanged even when the count below is corrected, so callers should go
  // by produced for the number of bytes.
  const int32_t result = driver->ops.decode_audio(driver->handle, packet, out);
  // A driver that counts more than it was given room for would have the
  // caller read past the buffer.
  if (out->produced > out->capacity) {
    // Samples are 16 bits, so a frame is 2 bytes for mono and 4 for stereo. With a capacity of
    // 1001 and two channels the count becomes 1001 / 4 * 4 = 1000. A negative capacity gives 0.
    const int32_t frame = 2 * std::max(driver->audio_channels, 1);
    out->produced = std::max(out->capacity, 0) / frame * frame;
  }
  return result;
}

// The entry takes the packet alone, without the stream handle, unlike the other operations on an
// open stream.
void video_drv_free_packet(qvVideoDriverInstance *driver, void *packet) { driver->ops.free_packet(packet); }

int32_t video_drv_seek(qvVideoDriverInstance *driver, int64_t position, int32_t byte_seek) {
  return driver->ops.seek(driver->handle, position, byte_seek);
}

void video_drv_flush_audio(qvVideoDriverInstance *driver) { driver->ops.flush_audio(driver->handle); }

void video_drv_flush_video(qvVideoDriverInstance *driver) { driver->ops.flush_video(driver->handle); }

int32_t video_drv_reset(qvVideoDriverInstance *driver) {
  // The seek comes first and the flushes run even if it fails, so decoder state from the old
  // position is dropped either way.
  const int32_t result = video_drv_seek(driver, 0, driver->byte_seek);
  video_drv_flush_video(driver);
  video_drv_flush_audio(driver);
  return result;
}

int32_t video_frame_count(qvVideoDriverInstance *driver) { return driver->ops.frame_count(driver->handle); }

const char *video_format_name(qvVideoDriverInstance *driver) { return driver->ops.format_name(driver->handle); }
