// Video drivers: one open stream's driver instance and the operations the
// playback engine reaches every driver through, whether a video plugin
// (entries OpenVideo to GetVideoFormat) or the built-in CDXL driver. The
// dispatchers clear what a driver fills in each record before the call, so
// that a plugin sees zeros in every field it does not set.
//
// Main thread or one worker at a time per instance: nothing here locks.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

enum { VIDEO_DRV_PLUGIN = 1, VIDEO_DRV_INBUILT = 2 };

// The eleven operations, in the order of the plugin entries.
struct qvVideoDriverOps {
  qvOpenVideoFn open;
  qvCloseVideoFn close;
  qvNextPacketFn next_packet;
  qvFreePacketFn free_packet;
  qvDecodeVideoFrameFn decode_video;
  qvDecodeAudioFrameFn decode_audio;
  qvSeekVideoFn seek;
  qvFlushAudioFn flush_audio;
  qvFlushVideoFn flush_video;
  qvGetVideoFramesFn frame_count;
  qvGetVideoFormatFn format_name;
};

struct qvVideoDriverInstance {
  qvPluginBase *plugin;  // NULL for the built-in driver
  void *handle;          // the driver's stream
  int32_t kind;          // VIDEO_DRV_PLUGIN or VIDEO_DRV_INBUILT
  qvVideoDriverOps ops;
  // From the stream record: which plane slots the driver fills, how
  // positions are given, and the sound's frame size.
  int32_t frame_kind;
  int32_t byte_seek;
  int32_t audio_channels;
};

// Opens the file with one back end: a video plugin's record, or the CDXL
// driver (record NULL). The stream record is cleared, its stream size
// preset and its adapter list set before the driver fills it. NULL when
// the driver does not take the file, or (plugins) describes a stream the
// host cannot play: a side below 1, channels outside 0-2, sound without a
// rate, an unknown frame kind. A plugin of the foreign calling kind is
// called through the platform's bridge, which opens nothing here.
qvVideoDriverInstance *video_drv_open_backend(qvPluginBase *record, const char *name, const char *adapters,
                                              qvVideoStreamInfo *info);
// The back-end walk over the loader list (plugins in turn, "inbuilt" the
// CDXL driver, "native" nothing on this platform): the first instance
// that opens, or NULL.
qvVideoDriverInstance *video_drv_open(const char *name, const char *loaders, const char *adapters,
                                      qvVideoStreamInfo *info);
// CloseVideo, then frees the instance (NULL: nothing).
void video_drv_close(qvVideoDriverInstance *driver);

// NextPacket into a cleared record: 0, -1 end or read error, -2 out of memory.
int32_t video_drv_next_packet(qvVideoDriverInstance *driver, qvVideoPacketInfo *packet);
// DecodeVideoFrame: frame->planes and frame->pitches point at arrays of
// four; for 32-bit frames planes[0] is the caller's buffer. The pitches,
// the driver's plane slots and the out fields are cleared first. 0 when a
// frame was produced.
int32_t video_drv_decode_video(qvVideoDriverInstance *driver, void *packet, qvVideoFrameInfo *frame);
// DecodeAudioFrame into out->buffer of out->capacity bytes: the out fields
// are cleared first, and a count of bytes above the capacity is cut to the
// whole sample frames that fit.
int32_t video_drv_decode_audio(qvVideoDriverInstance *driver, void *packet, qvVideoAudioOut *out);
void video_drv_free_packet(qvVideoDriverInstance *driver, void *packet);
// SeekVideo: position in milliseconds, or bytes when byte_seek is set. 0 ok.
int32_t video_drv_seek(qvVideoDriverInstance *driver, int64_t position, int32_t byte_seek);
void video_drv_flush_audio(qvVideoDriverInstance *driver);
void video_drv_flush_video(qvVideoDriverInstance *driver);
// Back to the start: SeekVideo to 0 (milliseconds, or byte 0 with byte
// seeking), FlushVideo, FlushAudio. The seek's result.
int32_t video_drv_reset(qvVideoDriverInstance *driver);
int32_t video_frame_count(qvVideoDriverInstance *driver);
const char *video_format_name(qvVideoDriverInstance *driver);
