// The audio server thread and the fill it feeds the video's sound channel
// from: decoded sound of the audio queue, silence while paused or when the
// sound runs out, the audio clock moved on by what was decoded.
#include <algorithm>
#include <cstring>

#include "video/video_engine.h"

namespace {

void note_span(qvVideoEngine *e) { e->audio_span = e->audio_fill - e->audio_read; }

void drop_packet(qvVideoEngine *e) {
  video_node_free(e->audio_packet, e->driver);
  e->audio_packet = nullptr;
  e->need_packet = 1;
}

// Whether the end of the sound has gone to the device after the pictures
// ended: the channel can stop then without cutting what was decoded.
bool sound_played_out(qvVideoEngine *e) {
  return e->ended.load() && e->sound_done.load() && e->audio_buffer->consumed.load() >= e->sound_end_mark;
}

}  // namespace

void *video_audio_thread(void *argument) {
  qvThread *thread = nullptr;
  qvVideoEngine *e = video_attach_worker(argument, &thread);
  e->sound_done = 0;
  e->sound_end_mark = 0;
  e->audio_buffer = snd_video_new_buffer(&e->sound, thread);
  if (e->audio_buffer == nullptr) {
    os_thread_report_exit(thread, 1);
    return nullptr;
  }
  os_thread_report_ready(thread);
  while (snd_video_feed(thread, e->audio_buffer, &e->sound) >= 0) {
    if (!e->sound_stopped.load() && sound_played_out(e)) {
      e->sound_stopped = 1;
      snd_video_stop_channel(e->audio_buffer);
    }
  }
  os_thread_wait_stop(thread);
  return nullptr;
}

int32_t video_fill_audio(void *engine, uint8_t *out, int32_t bytes, qvThread *thread) {
  auto *e = static_cast<qvVideoEngine *>(engine);
  int32_t done = 0;
  const auto silence = [&] {
    const int32_t n = std::min(bytes - done, VIDEO_AUDIO_BUFFER_BYTES);
    std::memset(out + done, 0, static_cast<size_t>(n));
    done += n;
  };
  while (done < bytes) {
    const int32_t left = e->audio_fill - e->audio_read;
    if (left > 0) {
      const int32_t n = std::min(left, bytes - done);
      std::memcpy(out + done, e->audio_data + e->audio_read, static_cast<size_t>(n));
      e->audio_read += n;
      done += n;
      note_span(e);
      int32_t flushed = 2;
      e->audio_seek_state.compare_exchange_strong(flushed, 0);
      continue;
    }
    if (e->need_packet) {
      if (e->paused.load()) {
        silence();
        continue;
      }
      qvVideoPacketNode *node = nullptr;
      const int32_t r = video_queue_get(thread, &e->audio_queue, &node, true, nullptr);
      if (r == VIDEO_QUEUE_QUIT) return -1;
      if (r != VIDEO_QUEUE_GOT) {
        if (!e->sound_done.load()) {
          // The sound ends where this piece's silence begins.
          e->sound_end_mark = e->audio_buffer->appended.load() + done;
          e->sound_done = 1;
        }
        silence();
        continue;
      }
      // The read-ahead may have run down to its refill mark.
      video_packet_taken(e);
      if (node->packet == nullptr) {
        video_node_free(node, e->driver);
        video_drv_flush_audio(e->driver);
        e->audio_seek_state = 2;
        continue;
      }
      e->sound_done = 0;
      e->audio_packet = node;
      e->need_packet = 0;
      if (node->time != -1) e->audio_clock = node->time;
    }
    qvVideoAudioOut decoded{};
    decoded.buffer = e->audio_data;
    decoded.capacity = VIDEO_AUDIO_BUFFER_BYTES;
    video_drv_decode_audio(e->driver, e->audio_packet->packet, &decoded);
    const int32_t produced = decoded.produced;
    if (decoded.finished || produced <= 0) drop_packet(e);
    if (produced == 0) continue;
    if (produced == -1) return -1;
    if (produced < 0) {
      silence();
      continue;
    }
    e->audio_clock = e->audio_clock.load() + static_cast<double>(produced) / (e->audio_channels * 2.0 * e->audio_rate);
    e->audio_fill = produced;
    e->audio_read = 0;
    note_span(e);
  }
  return 0;
}
