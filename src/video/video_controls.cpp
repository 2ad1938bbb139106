// The controls of a video: pause and resume through flags the workers
// answer, seeks carried out by the decoder while playing or at once while
// paused or ended, resizing, volume, and grabbing single frames.
#include <cstring>

#include "display/layers/layer.h"
#include "display/window/display.h"
#include "gfx/kernels/yuv.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "video/video_engine.h"

namespace {

// NextPacket results other than the end are retried this often by the
// main thread's reads before the stream counts as broken.
constexpr int32_t kReadRetries = 1000;

// Polls every 10 ms until `done` holds, at most the handshake's second.
template <class Done>
void poll_until(Done done) {
  for (int32_t waited = 0; !done() && waited < VIDEO_HANDSHAKE_MS; waited += static_cast<int32_t>(VIDEO_WAIT_MS))
    os_sleep_ms(VIDEO_WAIT_MS);
}

uint32_t *alloc_frame(int32_t width, int32_t height, int zero) {
  return static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width + 64) * static_cast<size_t>(height) * 4, zero));
}

bool playing_normally(const qvVideoEngine *e) { return e->playing.load() && !e->paused.load() && !e->ended.load(); }

// Shows a source-size frame in the current slot at once (main thread).
void show_frame(qvVideoEngine *e, const uint32_t *frame, int32_t pitch, int32_t width, int32_t height) {
  video_frame_to_slot(e, frame, pitch, width, height, e->current_slot);
  os_lock_mutex(e->display_lock);
  video_draw_picture(e, e->display, e->current_slot, false);
  os_unlock_mutex(e->display_lock);
}

// The decoded frame in the engine's planes as 32-bit pixels of the slots'
// byte order, into `out` (pitch source width + 64).
void frame_pixels(qvVideoEngine *e, uint32_t *out) {
  if (e->rgb_frames) {
    const int32_t pitch = e->pitches[0] > 0 ? e->pitches[0] / 4 : e->source_width;
    if (out != e->decode_buffer || pitch != e->source_width + 64)
      for (int32_t y = 0; y < e->source_height; y++)
        std::memmove(out + static_cast<size_t>(y) * (e->source_width + 64),
                     e->decode_buffer + static_cast<size_t>(y) * pitch, static_cast<size_t>(e->source_width) * 4);
    return;
  }
  video_copy_last_frame(e, out, false);
}

// The seek of a paused or ended video: the target frame is read and shown
// on the main thread while the workers stand still.
int32_t seek_now(qvVideoEngine *e, int64_t target) {
  if (video_drv_seek(e->driver, target, e->byte_seek) != 0) return ERR_SEEKRANGE;
  video_drv_flush_video(e->driver);
  if (!e->no_audio) video_drv_flush_audio(e->driver);
  // The packets queued before the seek are not played after the resume.
  if (e->paused.load()) video_rebuild_queues(e);
  if (video_decode_next_frame(e, e->decode_buffer) != 0) return 0;
  const int32_t sw = e->source_width, sh = e->source_height;
  uint32_t *&copy = e->paused.load() ? e->pause_buffer : e->keep_buffer;
  if (copy == nullptr || (!e->paused.load() && (e->keep_width != sw || e->keep_height != sh))) {
    os_free(copy);
    copy = alloc_frame(sw, sh, 1);
    if (copy == nullptr) return ERR_MEM;
  }
  frame_pixels(e, copy);
  if (!e->paused.load()) {
    e->keep_width = sw;
    e->keep_height = sh;
    e->keep_pitch = sw + 64;
  }
  show_frame(e, copy, sw + 64, sw, sh);
  return 0;
}

// The display whose picture holds the layer, or NULL.
qvDisplay *display_showing(const void *layer) {
  for (qvDisplay &d : disp_globals().list) {
    if (d.bgpic == nullptr) continue;
    for (const qvLayer &l : layer_walk(d.bgpic))
      if (&l == layer) return &d;
  }
  return nullptr;
}

// The seek of a stopped video that a layer shows: the layer shows the
// target frame at once, through one slot at the source size made for it,
// and the next start begins there.
int32_t seek_stopped_layer(qvVideoEngine *e, int32_t ms) {
  e->target_width = e->source_width;
  e->target_height = e->source_height;
  qvVideoPicture &slot = e->slots[0];
  slot.pixels = alloc_frame(e->source_width, e->source_height, 1);
  if (slot.pixels == nullptr) return ERR_MEM;
  slot.pitch = e->source_width + 64;
  slot.width = e->source_width;
  slot.height = e->source_height;
  e->current_slot = 0;
  qvDisplay *const display = display_showing(e->layer);
  int32_t result = ERR_INTERNAL;
  if (display != nullptr) {
    const int64_t target = e->byte_seek ? video_time_to_bytepos(e, ms) : ms;
    result = ERR_SEEKRANGE;
    if (video_drv_seek(e->driver, target, e->byte_seek) == 0) {
      result = 0;
      video_drv_flush_video(e->driver);
      if (!e->no_audio) video_drv_flush_audio(e->driver);
      if (video_decode_next_frame(e, e->decode_buffer) == 0) {
        frame_pixels(e, slot.pixels);
        os_lock_mutex(e->display_lock);
        video_draw_picture(e, display, 0, false);
        os_unlock_mutex(e->display_lock);
      }
      e->start_position = ms;
    }
  }
  os_free(slot.pixels);
  slot.pixels = nullptr;
  return result;
}

}  // namespace

int32_t video_decode_next_frame(qvVideoEngine *e, uint32_t *rgb_target) {
  for (int32_t failures = 0; failures < kReadRetries;) {
    qvVideoPacketInfo packet;
    const int32_t r = video_drv_next_packet(e->driver, &packet);
    if (r == -1) return ERR_VIDEOFRAME;
    if (r < 0 || packet.packet == nullptr) {
      failures++;
      continue;
    }
    if (packet.audio) {
      video_drv_free_packet(e->driver, packet.packet);
      continue;
    }
    uint8_t *planes[4] = {};
    int32_t pitches[4] = {};
    if (e->rgb_frames) planes[0] = reinterpret_cast<uint8_t *>(rgb_target);
    qvVideoFrameInfo frame{};
    frame.planes = planes;
    frame.pitches = pitches;
    const int32_t decoded = video_drv_decode_video(e->driver, packet.packet, &frame);
    video_drv_free_packet(e->driver, packet.packet);
    if (decoded != 0) continue;
    for (int i = 0; i < 4; i++) {
      e->planes[i] = planes[i];
      e->pitches[i] = pitches[i];
    }
    return 0;
  }
  return ERR_VIDEOFRAME;
}

void video_engine_pause(qvVideoHandle *handle) {
  qvVideoEngine *e = handle->engine;
  if (!e->playing.load() || e->paused.load()) return;
  if (e->pause_buffer == nullptr) {
    e->pause_buffer = alloc_frame(e->source_width, e->source_height, 1);
    if (e->pause_buffer == nullptr) return;
  }
  e->paused_position_valid = 0;
  e->ack_server = e->ack_refresh = e->ack_decoder = 0;
  e->pause_request = 1;
  // The video server may be waiting for a packet that never comes (after
  // the last one): the request ends that wait.
  video_queue_wake(&e->video_queue);
  poll_until([e] { return e->ack_server.load() && e->ack_refresh.load() && e->ack_decoder.load(); });
  e->state = VIDEO_STATE_PAUSED;
  video_drop_updates(e);
}

void video_engine_resume(qvVideoHandle *handle) {
  qvVideoEngine *e = handle->engine;
  if (!e->playing.load() || (!e->paused.load() && !e->pause_request.load())) return;
  const double now = video_now();
  e->frame_timer = e->frame_timer.load() + (now + e->drift.load()) - e->shown_time.load();
  e->drift = e->shown_time.load() - now;
  e->resume_request = 1;
  e->pause_request = 0;
  e->paused = 0;
  e->paused_position_valid = 0;
  poll_until([e] { return e->resume_request.load() == 0; });
  e->state = e->ended.load() ? VIDEO_STATE_ENDED : VIDEO_STATE_PLAYING;
}

int32_t video_engine_seek(qvVideoHandle *handle, int32_t ms) {
  qvVideoEngine *e = handle->engine;
  e->grab_moved_driver = 0;
  if (!e->playing.load() && e->layer != nullptr) return seek_stopped_layer(e, ms);
  if (!e->playing.load()) {
    e->start_position = ms;
    e->last_position = ms;
    return 0;
  }
  if (playing_normally(e))
    poll_until([e] {
      return e->end_of_stream.load() ||
             (e->video_seek_state.load() == 0 && e->audio_seek_state.load() == 0 && e->refresh_passes.load() >= 10);
    });
  const int64_t target = e->byte_seek ? video_time_to_bytepos(e, ms) : ms;
  int32_t result = 0;
  e->seek_ms = ms;
  if (playing_normally(e)) {
    e->seek_target = target;
    e->video_seek_state = 1;
    e->audio_seek_state = e->no_audio ? 0 : 1;
    e->seek_request = 1;
    video_wake_decoder(e);
  } else {
    result = seek_now(e, target);
    if (e->paused.load()) {
      e->paused_position = ms;
      e->paused_position_valid = 1;
      // After the resume the position goes on from the target.
      video_restart_clock(e, ms / 1000.0);
    } else {
      e->end_position = ms;
      e->start_position = ms;
      video_restart_clock(e, ms / 1000.0);
    }
  }
  if (e->layer == nullptr) video_drop_updates(e);
  return result;
}

int32_t video_engine_set_geometry(qvVideoHandle *handle, qvDisplay *display, int32_t x, int32_t y, int32_t width,
                                  int32_t height, int32_t smooth) {
  qvVideoEngine *e = handle->engine;
  if (width <= 0) width = e->source_width;
  if (height <= 0) height = e->source_height;
  e->smooth = smooth;
  if (width == e->target_width && height == e->target_height) {
    os_lock_mutex(e->display_lock);
    e->x = x;
    e->y = y;
    os_unlock_mutex(e->display_lock);
    video_drop_updates(e);
    return 0;
  }
  if (!e->playing.load()) {
    e->x = x;
    e->y = y;
    e->target_width = width;
    e->target_height = height;
    return 0;
  }
  const bool normal = playing_normally(e);
  if (normal) {
    os_lock_mutex(e->frame_mutex);
    os_lock_mutex(e->refresh_mutex);
    e->flush_request = 1;
    os_signal_condition(e->refresh_condition);
    os_unlock_mutex(e->refresh_mutex);
    poll_until([e] { return e->flush_request.load() == 0; });
  } else if (e->ended.load() && e->keep_buffer == nullptr) {
    // The picture on screen, kept at its present size.
    const qvVideoPicture &p = e->slots[e->current_slot];
    e->keep_buffer = alloc_frame(p.width, p.height, 1);
    if (e->keep_buffer != nullptr && p.pixels != nullptr) {
      for (int32_t row = 0; row < p.height; row++)
        std::memcpy(e->keep_buffer + static_cast<size_t>(row) * (p.width + 64),
                    p.pixels + static_cast<size_t>(row) * p.pitch, static_cast<size_t>(p.width) * 4);
      e->keep_width = p.width;
      e->keep_height = p.height;
      e->keep_pitch = p.width + 64;
    }
  }
  os_lock_mutex(e->display_lock);
  e->display = display != nullptr ? display : e->display;
  e->x = x;
  e->y = y;
  e->target_width = width;
  e->target_height = height;
  // The video server's flush after a seek clears the slots' due times
  // under the picture-queue mutex alone.
  os_lock_mutex(e->picture_mutex);
  const int32_t error = video_alloc_slots(e);
  os_unlock_mutex(e->picture_mutex);
  os_unlock_mutex(e->display_lock);
  if (error == 0 && !normal) {
    e->current_slot = 0;
    if (e->paused.load() && e->pause_buffer != nullptr)
      show_frame(e, e->pause_buffer, e->source_width + 64, e->source_width, e->source_height);
    else if (e->keep_buffer != nullptr)
      show_frame(e, e->keep_buffer, e->keep_pitch, e->keep_width, e->keep_height);
  }
  if (normal) os_unlock_mutex(e->frame_mutex);
  video_drop_updates(e);
  return error;
}

void video_engine_set_volume(qvVideoHandle *handle, int32_t volume, int32_t channel) {
  qvVideoEngine *e = handle->engine;
  e->volume = volume;
  if (e->no_audio) return;
  snd_video_set_volume(&e->sound, volume, channel);
}

int32_t video_engine_grab_frame(qvVideoHandle *handle, int32_t index, bool by_time, int32_t skip, bool keep,
                                uint32_t **out_pixels, int32_t *out_width, int32_t *out_height, int32_t *out_pitch) {
  qvVideoEngine *e = handle->engine;
  // The workers read the driver while the video plays.
  if (e->playing.load()) return ERR_VIDEOFRAME;
  const int32_t sw = e->source_width, sh = e->source_height;
  if (e->grab_buffer == nullptr) {
    e->grab_buffer = alloc_frame(sw, sh, 1);
    if (e->grab_buffer == nullptr) return ERR_MEM;
  }
  // Frame n (from 0) is the (n + 1)th read since the start: an earlier
  // one than the last grabbed rewinds.
  if (e->reset_before_grab || index + 1 < e->next_grab) {
    video_drv_reset(e->driver);
    e->next_grab = 0;
    e->reset_before_grab = 0;
  }
  // From here on the driver is somewhere past the start. A grab that fails
  // may have read it to the end: the next start must not begin there, kept
  // or not, or the video would end at once.
  const int32_t moved_before = e->grab_moved_driver;
  e->grab_moved_driver = 1;
  int32_t wanted = index + 1;
  if (by_time) {
    video_drv_reset(e->driver);
    video_reset_clocks(e);
    const int64_t position = e->byte_seek ? video_time_to_bytepos(e, index) : index;
    if (video_drv_seek(e->driver, position, e->byte_seek) != 0) return ERR_SEEKRANGE;
    e->next_grab = 0;
    // By time the first frame read after the seek is passed over.
    wanted = index > 0 ? skip + 1 : 2;
  }
  while (e->next_grab < wanted) {
    if (video_decode_next_frame(e, e->grab_buffer) != 0) {
      // Where the driver stopped is not a frame the counter can name.
      e->next_grab = INT32_MAX;
      return ERR_VIDEOFRAME;
    }
    e->next_grab++;
  }
  const int32_t pitch = sw + 64;
  if (e->rgb_frames) {
    // The driver decoded into the grab buffer (or its own, planes[0]) at
    // its pitch: the rows move to the buffer's pitch, in the order that
    // reads each row before it is written over.
    const auto *from = reinterpret_cast<const uint32_t *>(e->planes[0]);
    const int32_t from_pitch = e->pitches[0] > 0 ? e->pitches[0] / 4 : sw;
    if (from != nullptr && (from != e->grab_buffer || from_pitch != pitch)) {
      const bool upward = from != e->grab_buffer || from_pitch > pitch;
      for (int32_t i = 0; i < sh; i++) {
        const int32_t y = upward ? i : sh - 1 - i;
        std::memmove(e->grab_buffer + static_cast<size_t>(y) * pitch, from + static_cast<size_t>(y) * from_pitch,
                     static_cast<size_t>(sw) * 4);
      }
    }
    for (int32_t y = 0; y < sh; y++)
      for (int32_t x = 0; x < sw; x++) {
        uint32_t &p = e->grab_buffer[static_cast<size_t>(y) * pitch + x];
        p = __builtin_bswap32(p);
      }
  } else {
    const qvYuvPlanes planes{e->planes[0], e->planes[1], e->planes[2], e->pitches[0], e->pitches[1], e->pitches[2]};
    gfx_yuv420_to_rgb(planes, e->grab_buffer, pitch, PIXFMT_ARGB32, 4, sw, sh);
  }
  // Kept there, the next start reads on from the grabbed frame; else it
  // reads from the beginning again.
  if (keep) e->grab_moved_driver = moved_before;
  *out_pixels = e->grab_buffer;
  *out_width = sw;
  *out_height = sh;
  *out_pitch = pitch;
  return 0;
}
