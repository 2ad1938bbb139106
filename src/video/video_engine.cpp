// The engine's lifetime: opening a stream through the back-end walk,
// starting and stopping the four workers, freeing everything, and the
// links through which the video objects reach their engine.
#include "video/video_engine.h"

#include <cstring>
#include <new>

#include "audio/channels/sound_channel.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Creates a video engine around an opened driver, runs its playback on worker threads and takes it
// down again. video_engine_open gets a driver from the back-end walk, and set_up copies the
// stream's description and allocates what lasts as long as the engine. video_engine_start
// positions the driver, resets the playback state, opens the sound channel and queues, and starts
// the workers last, since they share the engine. video_engine_stop joins them before it frees what
// they used, and leaves the engine ready for another start. video_engine_free stops first and then
// destroys.
constexpr const char *kDefaultLoaders = "plugin|inbuilt|native";
// Sound frames per fill when no audio adapter is set.
constexpr int32_t kFramesPerFill = 1024;

// Takes the address of the pointer so that it can be cleared: keep_buffer is freed by
// video_engine_stop and again by destroy, which must then find null.
void free_buffer(uint32_t **buffer) {
  os_free(*buffer);
  *buffer = nullptr;
}

// The workers must have been joined, as their locks go here. It also runs after a set_up that
// failed halfway, when some of these members are still null.
void destroy(qvVideoEngine *e) {
  disp_detach_mailbox(&e->mailbox);
  video_drv_close(e->driver);
  e->driver = nullptr;
  os_free_mutex(e->picture_mutex);
  os_free_mutex(e->frame_mutex);
  os_free_mutex(e->display_lock);
  os_free_mutex(e->refresh_mutex);
  os_free_mutex(e->flush_ack_mutex);
  os_free_mutex(e->clock_mutex);
  os_free_mutex(e->decoder_mutex);
  os_free_condition(e->flush_ack_condition);
  os_free_condition(e->decoder_condition);
  os_free_condition(e->picture_condition);
  os_free_condition(e->refresh_condition);
  free_buffer(&e->decode_buffer);
  free_buffer(&e->pause_buffer);
  free_buffer(&e->keep_buffer);
  free_buffer(&e->grab_buffer);
  free_buffer(&e->yuv_scratch);
  os_free(e->audio_data);
  delete e;
}

// The stream size a byte-seeking driver left unset: the file's, through
// the file layer.
int64_t stream_size_of(const char *name, const char *adapters) {
  // The adapters are the ones the driver was given, so a file reached through an adapter is
  // measured the same way.
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, adapters);
  if (file == nullptr) return -1;
  const int64_t size = vfs_size(file);
  vfs_close(file);
  return size >= 0 ? size : -1;
}

// On failure nothing is undone here: the caller runs destroy, which frees whatever had been made
// by then.
int32_t set_up(qvVideoEngine *e, const qvVideoStreamInfo &info, const char *name, const char *adapters) {
  e->source_width = info.width;
  e->source_height = info.height;
  e->duration = info.duration;
  e->audio_rate = info.audio_rate;
  e->audio_channels = info.audio_channels;
  e->frame_duration = info.frame_duration;
  e->byte_seek = info.byte_seek;
  e->byte_rate = info.bytes_per_second;
  e->rgb_frames = info.frame_kind == QV_VIDEO_FRAMES_RGB32;
  e->seekable = (info.flags & QV_VIDEO_SEEKABLE) != 0;
  e->stream_size = info.stream_size;
  // Three cases: a size the driver reported is kept, a byte-seeking stream without one is measured
  // from the file, and the rest get -1 for unknown.
  if (e->stream_size == QV_VIDEO_SIZE_UNSET) e->stream_size = e->byte_seek ? stream_size_of(name, adapters) : -1;
  e->no_audio = e->audio_channels == 0;
  e->picture_mutex = os_new_mutex();
  e->frame_mutex = os_new_mutex();
  e->display_lock = os_new_mutex();
  e->refresh_mutex = os_new_mutex();
  e->flush_ack_mutex = os_new_mutex();
  e->clock_mutex = os_new_mutex();
  e->flush_ack_condition = os_new_condition();
  e->picture_condition = os_new_condition();
  e->refresh_condition = os_new_condition();
  e->decoder_mutex = os_new_mutex();
  e->decoder_condition = os_new_condition();
  // All are created first and tested together; those that did succeed are freed by destroy.
  if (e->picture_mutex == nullptr || e->frame_mutex == nullptr || e->display_lock == nullptr ||
      e->refresh_mutex == nullptr || e->flush_ack_mutex == nullptr || e->clock_mutex == nullptr ||
      e->flush_ack_condition == nullptr || e->picture_condition == nullptr || e->refresh_condition == nullptr ||
      e->decoder_mutex == nullptr || e->decoder_condition == nullptr)
    return ERR_SEMAPHORE;
  if (e->rgb_frames) {
    // Counted in pixels, with 64 spare ones per row: 640 by 480 gives 704 * 480 = 337920 pixels,
    // hence 1351680 bytes.
    e->decode_capacity = static_cast<size_t>(e->source_width + 64) * static_cast<size_t>(e->source_height);
    e->decode_buffer = static_cast<uint32_t *>(os_alloc(e->decode_capacity * 4, 1));
    if (e->decode_buffer == nullptr) return ERR_MEM;
  }
  // Allocated for silent streams as well.
  e->audio_data = static_cast<uint8_t *>(os_alloc(VIDEO_AUDIO_BUFFER_BYTES, 1));
  if (e->audio_data == nullptr) return ERR_MEM;
  // -1 means that no frame has been shown yet; 0 would be a real position.
  e->shown_position = -1;
  e->volume = 64;
  e->skip_factor = 1.0;
  e->need_packet = 1;
  return 0;
}

// The engine travels as the thread's user data, and video_attach_worker hands it back inside the
// new thread.
qvThread *start_worker(qvVideoEngine *e, const char *name, qvThreadEntry entry, size_t stack, int priority) {
  return os_start_thread(name, entry, e, nullptr, stack, priority);
}

// Asks a worker to quit and wakes it from the condition and the packet
// queue it may wait on (NULL: none), then joins it.
void stop_worker(qvThread **thread, qvMutex *mutex, qvCondition *condition, qvVideoPacketQueue *queue = nullptr) {
  if (*thread == nullptr) return;
  // The quit request must precede the wake-up, or the worker could wake, find nothing to do and
  // wait again, and the join would never return.
  os_request_thread_quit(*thread);
  if (mutex != nullptr && condition != nullptr) {
    // Signalling under the mutex closes the gap for a worker that tests for quit while holding it:
    // it either sees the request or is already waiting when the signal comes.
    os_lock_mutex(mutex);
    os_signal_condition(condition);
    os_unlock_mutex(mutex);
  }
  if (queue != nullptr) video_queue_wake(queue);
  os_stop_thread(*thread);
  *thread = nullptr;
}

}  // namespace

// Returns 0 and the new handle, or an error code with *out null. The other out pointers may be
// null and are written only on success.
int32_t video_engine_open(const char *name, const char *loaders, const char *adapters, qvVideoHandle **out,
                          int32_t *out_width, int32_t *out_height, int32_t *out_duration, int32_t *out_seekable,
                          qvPluginBase **out_backend) {
  *out = nullptr;
  qvVideoStreamInfo info{};
  qvVideoDriverInstance *driver = video_drv_open(name, loaders != nullptr ? loaders : kDefaultLoaders, adapters, &info);
  if (driver == nullptr) {
    rt_set_error_name(name);
    // A file that exists but that no back end took is a load error; one that cannot be found is a
    // read error.
    return vfs_exists(name, adapters) ? ERR_LOADVIDEO : ERR_READFILE;
  }
  auto *e = new (std::nothrow) qvVideoEngine{};
  auto *handle = new (std::nothrow) qvVideoHandle{};
  if (e == nullptr || handle == nullptr) {
    // The engine does not own the driver yet, so it is closed by hand; after the next assignment
    // destroy does it.
    video_drv_close(driver);
    delete e;
    delete handle;
    return ERR_MEM;
  }
  e->driver = driver;
  if (int32_t error = set_up(e, info, name, adapters)) {
    destroy(e);
    delete handle;
    return error;
  }
  handle->engine = e;
  handle->backend = driver->plugin;
  e->handle = handle;
  *out = handle;
  if (out_width != nullptr) *out_width = e->source_width;
  if (out_height != nullptr) *out_height = e->source_height;
  if (out_duration != nullptr) *out_duration = e->duration;
  if (out_seekable != nullptr) *out_seekable = e->seekable;
  // Null when the built-in driver opened the stream.
  if (out_backend != nullptr) *out_backend = handle->backend;
  return 0;
}

bool video_probe(const char *name, const char *loaders, const char *adapters) {
  qvVideoHandle *handle = nullptr;
  // A full open, with buffers and locks, so a true answer means that the engine could be set up as
  // well.
  if (video_engine_open(name, loaders, adapters, &handle, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return false;
  video_engine_free(handle);
  return true;
}

void video_engine_free(qvVideoHandle *handle) {
  if (handle == nullptr) return;
  if (handle->engine != nullptr) {
    // Stopping comes first, because destroy frees the locks and buffers that running workers use.
    video_engine_stop(handle, true);
    destroy(handle->engine);
  }
  delete handle;
}

// Resets only the engine's side; callers pair it with video_drv_reset so that clocks and driver
// agree on the position.
void video_reset_clocks(qvVideoEngine *e) {
  e->video_clock = 0;
  e->audio_clock = 0;
  e->shown_time = 0;
  e->drift = 0;
  e->audio_read = e->audio_fill = 0;
  e->audio_span = 0;
  e->shown_position = -1;
}

int32_t video_engine_start(qvVmState *L, qvVideoHandle *handle, qvObjectRef reference, qvDisplay *display, int32_t x,
                           int32_t y, int32_t width, int32_t height, int32_t volume, int32_t smooth, int32_t channel,
                           void *layer) {
  qvVideoEngine *e = handle->engine;
  if (e->playing.load()) video_engine_stop(handle, false);
  e->x = x;
  e->y = y;
  // A width or height of 0 or less means the source's own size.
  e->target_width = width > 0 ? width : e->source_width;
  e->target_height = height > 0 ? height : e->source_height;
  e->vm = L;
  e->smooth = smooth;
  e->layer = layer;
  if (!e->no_audio) {
    if (int32_t error = snd_open_audio(L)) return error;
  }
  // Saved now because start_position is cleared below, while the clock and seek_ms still need the
  // value.
  const int32_t origin = e->start_position > 0 ? e->start_position : 0;
  if (e->start_position > 0) {
    video_drv_reset(e->driver);
    video_reset_clocks(e);
    // start_position is in milliseconds, so a byte-seeking driver needs it converted first.
    const int64_t position = e->byte_seek ? video_time_to_bytepos(e, e->start_position) : e->start_position;
    if (video_drv_seek(e->driver, position, e->byte_seek) != 0) {
      video_engine_stop(handle, false);
      return ERR_SEEKRANGE;
    }
    // The start position serves one start only; the next one begins at 0 unless it is set again.
    e->start_position = 0;
  } else if (e->grab_moved_driver) {
    video_drv_reset(e->driver);
    video_reset_clocks(e);
  }
  e->grab_moved_driver = 0;
  e->display = display;
  if (display != nullptr) disp_attach_mailbox(&e->mailbox, display);
  e->reference = reference;
  e->reset_before_grab = 1;
  // Set before the channel, queues and threads are made, because video_engine_stop cleans up only
  // while playing is set.
  e->playing = 1;
  e->sound_stopped = 0;
  if (!e->no_audio) {
    e->audio_read = e->audio_fill = 0;
    e->audio_span = 0;
    const qvPluginBase *adapter = snd_state().adapter;
    e->frames_per_fill =
        adapter != nullptr ? static_cast<int32_t>(adapter->w[QVPW_AUDIO_ADAPTER_VALUE]) : kFramesPerFill;
    // 16-bit samples: 4 bytes for a stereo frame, 2 for mono.
    e->bytes_per_frame = e->audio_channels == 2 ? 4 : 2;
    e->volume = volume;
    e->sound.owner = reference;
    e->sound.channel_index = channel;
    e->sound.rate = e->audio_rate;
    e->sound.channels = e->audio_channels;
    e->sound.volume = volume;
    e->sound.frames_per_chunk = e->frames_per_fill;
    e->sound.bytes_per_frame = e->bytes_per_frame;
    e->sound.stop_sound = 0;
    // The channel gets its samples through video_fill_audio, with the engine passed along in the
    // next field.
    e->sound.fill = video_fill_audio;
    e->sound.engine = e;
    if (int32_t error = snd_video_open_channel(L, &e->sound)) {
      video_engine_stop(handle, false);
      return error;
    }
  }
  // A silent stream has no audio queue, so only the video queue is made.
  if (video_queue_init(&e->video_queue) != 0 || (!e->no_audio && video_queue_init(&e->audio_queue) != 0)) {
    video_engine_stop(handle, false);
    return ERR_SEMAPHORE;
  }
  e->server_busy = 0;
  e->video_queue.taken = &e->server_busy;
  e->last_pts = -10000;
  e->last_delay = 0;
  e->video_clock = 0;
  e->shown_time = 0;
  e->drift = 0;
  e->shown_position = -1;
  e->frame_timer = video_now();
  e->paused = e->pause_request = e->resume_request = 0;
  e->ack_server = e->ack_refresh = e->ack_decoder = 0;
  e->seek_request = 0;
  e->video_seek_state = e->audio_seek_state = 0;
  e->end_of_stream = 0;
  e->ended = 0;
  e->end_position = 0;
  e->current_slot = 0;
  e->last_position = 0;
  e->paused_position_valid = 0;
  e->skip_factor = 1.0;
  e->skip_accumulator = 0;
  e->picture_count = e->read_index = e->write_index = 0;
  e->refresh_passes = 0;
  e->need_packet = 1;
  e->presenting = 0;
  e->flush_request = 0;
  e->seek_ms = origin;
  e->queue_epoch = 0;
  // Milliseconds to seconds: an origin of 2500 starts the clock at 2.5, in line with the driver's
  // position.
  video_restart_clock(e, origin / 1000.0);
  if (video_alloc_slots(e) != 0) {
    video_engine_stop(handle, false);
    return ERR_MEM;
  }
  e->state = VIDEO_STATE_PLAYING;
  // Each worker starts only if those before it did, so a null refresh_thread at the end stands for
  // a failure anywhere in the chain. The playback state above must be complete by now, since a
  // worker may run at once.
  e->server_thread = start_worker(e, "Quorvanta video server", video_server_thread, 200000, 0);
  if (e->server_thread != nullptr && !e->no_audio)
    e->audio_thread = start_worker(e, "Quorvanta audio server", video_audio_thread, 200000, 100);
  if (e->server_thread != nullptr && (e->no_audio || e->audio_thread != nullptr))
    e->decoder_thread = start_worker(e, "Quorvanta video decoder", video_decoder_thread, 200000, 0);
  if (e->decoder_thread != nullptr)
    e->refresh_thread = start_worker(e, "Quorvanta video refresh", video_refresh_thread, 16384, 0);
  if (e->refresh_thread == nullptr) {
    video_engine_stop(handle, false);
    return ERR_THREAD;
  }
  return 0;
}

// Joins the workers, releases what belongs to one playback and rewinds the driver. With
// clear_layer the link to the layer is dropped too, even if nothing was playing.
void video_engine_stop(qvVideoHandle *handle, bool clear_layer) {
  qvVideoEngine *e = handle->engine;
  if (!e->playing.load()) {
    if (clear_layer) e->layer = nullptr;
    return;
  }
  // Read while the clocks still run; video_reset_clocks below would lose the position.
  e->last_position = video_position_ms(handle);
  stop_worker(&e->refresh_thread, e->refresh_mutex, e->refresh_condition);
  stop_worker(&e->decoder_thread, e->decoder_mutex, e->decoder_condition);
  // The server may be waiting for room among the pictures or on the video queue, so both are
  // woken.
  stop_worker(&e->server_thread, e->picture_mutex, e->picture_condition, &e->video_queue);
  stop_worker(&e->audio_thread, e->audio_queue.mutex, e->audio_queue.condition);
  // A packet the audio worker had taken from its queue but not finished is no longer in the queue,
  // so destroying the queue would not free it.
  if (e->audio_packet != nullptr) {
    video_node_free(e->audio_packet, e->driver);
    e->audio_packet = nullptr;
  }
  // Freed here rather than by the audio server: the channel lock it takes
  // may be held by the main thread that stops the video.
  snd_video_free_buffer(e->audio_buffer);
  e->audio_buffer = nullptr;
  e->sound.channel = nullptr;
  video_free_slots(e);
  free_buffer(&e->keep_buffer);
  video_drop_updates(e);
  // The refresh thread is gone: nothing posts any more.
  disp_detach_mailbox(&e->mailbox);
  // The remaining packets go back to the driver that made them, so this needs an open driver and
  // no worker still using the queues.
  video_queue_destroy(&e->video_queue, e->driver);
  video_queue_destroy(&e->audio_queue, e->driver);
  // Rewinds the driver so that the next start without a start position plays from the beginning.
  video_drv_reset(e->driver);
  video_reset_clocks(e);
  if (clear_layer) e->layer = nullptr;
  e->display = nullptr;
  // Cleared last, after the teardown that it guards.
  e->playing = 0;
  e->paused = 0;
  e->state = VIDEO_STATE_STOPPED;
}

// The worker's half of start_worker: it attaches the calling thread and returns the engine given
// at the start. The thread is passed out as well, for the worker's own use.
qvVideoEngine *video_attach_worker(void *argument, qvThread **out_thread) {
  qvThread *thread = os_thread_from_arg(argument);
  os_thread_attach(thread);
  *out_thread = thread;
  return static_cast<qvVideoEngine *>(os_thread_user_data(thread));
}

void video_set_layer_link(qvVideoHandle *handle, void *layer) { handle->engine->layer = layer; }

void *video_get_layer_link(qvVideoHandle *handle) { return handle->engine->layer; }

void video_set_sprite_link(qvVideoHandle *handle, void *record) { handle->engine->sprite_link = record; }

qvVideoEngine *video_engine_of(qvVideoHandle *handle) { return handle->engine; }

void video_set_state_hook(qvVideoHandle *handle, qvVideoStateFn hook, void *owner) {
  handle->engine->on_state = hook;
  handle->engine->state_owner = owner;
}

// Stores the state before the hook runs, so a hook that reads it sees the new value. The hook runs
// on the calling thread. video_engine_start and video_engine_stop write the state directly and do
// not call the hook.
void video_set_state_by_engine(qvVideoEngine *e, int32_t state) {
  e->state.store(state);
  if (e->on_state != nullptr) e->on_state(e->state_owner, state);
}
