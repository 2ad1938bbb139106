// The video playback engine: one open stream played on four worker threads
// (decoder, video server, refresh and, with sound, audio server), timed
// against the sound's clock or the wall clock, drawn through the display's
// pending window updates, with pause, resume, seek, resize, frame grabs and
// a dump mode.
//
// Only the main thread calls the operations; the workers exist from
// video_engine_start to video_engine_stop. Every wait of a worker is a
// timed wait that looks at the pause, seek and quit flags again: a rest of
// VIDEO_WAIT_MS while paused, else a wait on a condition that the setters
// of those flags signal, bounded by VIDEO_SIGNALLED_WAIT_MS. The
// main thread's polls for the workers give up after a second.
//
// Locks: each packet queue's mutex; the frame mutex before the
// picture-queue mutex; the display lock around drawing and position
// changes (the display's pending-update lock inside it); the refresh and
// flush-acknowledge mutexes.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/channels/video_sound.h"
#include "display/window/display_mailbox.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "runtime/commands.h"
#include "video/video_driver.h"
#include "video/video_queue.h"

struct qvBitmap;
struct qvDisplay;
struct qvVmState;
struct qvVideoEngine;

constexpr int32_t VIDEO_AUDIO_BUFFER_BYTES = QV_VIDEO_AUDIO_CAPACITY;
constexpr int32_t VIDEO_MAX_AUDIO_QUEUED = 81920;
constexpr int32_t VIDEO_MAX_VIDEO_QUEUED = 1310720;
constexpr double VIDEO_SKIP_FLOOR = 0.95;
// How long the main thread waits for the workers to answer a pause, a
// resume or a seek before it goes on as far as they got.
constexpr int32_t VIDEO_HANDSHAKE_MS = 1000;
// The rests of the workers' idle states (paused, read-ahead full, ended)
// and the main thread's polls for the workers.
constexpr uint32_t VIDEO_WAIT_MS = 10;
// The bound of a worker's wait for something whose maker signals it (a
// packet, a free picture slot, a seek's flush) or for a picture's due time.
constexpr uint32_t VIDEO_SIGNALLED_WAIT_MS = VIDEO_QUEUE_WAIT_BOUND_MS;

enum : int32_t { VIDEO_STATE_STOPPED = 0, VIDEO_STATE_PLAYING = 1, VIDEO_STATE_PAUSED = 2, VIDEO_STATE_ENDED = 4 };

struct qvVideoHandle {
  qvVideoEngine *engine;
  qvPluginBase *backend;  // NULL for the CDXL driver
};

// One decoded picture: 32-bit pixels whose bytes are A, R, G, B in memory,
// at the target size, or a 32-bit frame kept at its source size that the
// draw scales (nearest neighbour) as it converts it for the display.
struct qvVideoPicture {
  uint32_t *pixels;
  int32_t pitch;          // in pixels
  int32_t width, height;  // of the pixels held
  size_t capacity;        // the words the buffer holds
  double due;             // monotonic seconds
  double time;            // presentation time
  int32_t position;
};

// What the tests look at: pictures drawn, skipped by the skip factor,
// dropped by the refresh thread, the workers' waits while pictures are
// queued, and a hook for each drawn picture.
struct qvVideoCounters {
  std::atomic<int32_t> drawn{0};
  std::atomic<int32_t> skipped{0};
  std::atomic<int32_t> dropped{0};
  // Waits of the refresh thread and the video server while pictures are
  // queued: for the due time of the next, for a free slot.
  std::atomic<int32_t> queued_waits{0};
  // Called on the refresh thread after each draw with the time the
  // picture was taken up (NULL: none).
  void (*on_draw)(void *user, const qvVideoPicture &picture, double now);
  void *user;
};

// The owner's side: the video object's state word and the end hook (the
// video library sets them; the tests replace them).
using qvVideoStateFn = void (*)(void *owner, int32_t state);

struct qvVideoEngine {
  qvVideoDriverInstance *driver;
  int32_t x, y;
  int32_t source_width, source_height;
  int32_t target_width, target_height;
  int32_t duration;
  int32_t audio_channels;
  int32_t audio_rate;
  uint8_t *planes[4];
  int32_t pitches[4];
  qvVideoPacketQueue audio_queue, video_queue;
  double frame_duration;
  std::atomic<double> frame_timer;
  double last_pts;
  double last_delay;
  std::atomic<double> video_clock;
  std::atomic<double> audio_clock;
  std::atomic<double> shown_time;
  std::atomic<double> drift;
  std::atomic<int32_t> shown_position;
  qvVideoPicture slots[2];
  int32_t picture_count, read_index, write_index;  // under picture_mutex
  qvMutex *picture_mutex;
  qvCondition *picture_condition;
  qvCondition *refresh_condition;
  qvCondition *flush_ack_condition;
  uint32_t *decode_buffer;
  // Its words: the decode buffer and a slot's buffer trade places when a
  // 32-bit frame is handed over.
  size_t decode_capacity;
  qvThread *decoder_thread, *server_thread, *refresh_thread, *audio_thread;
  std::atomic<int32_t> refresh_passes;
  // Sound.
  qvVideoAudioBuffer *audio_buffer;
  qvVideoSoundLink sound;
  std::atomic<int32_t> sound_stopped;
  int32_t frames_per_fill;
  int32_t bytes_per_frame;
  qvVideoPacketNode *audio_packet;  // audio server only
  // The sound ran out: the channel is stopped once the bytes fed up to
  // here have gone to the device and the pictures have ended.
  std::atomic<int32_t> sound_done;
  int64_t sound_end_mark;
  int32_t need_packet;
  int32_t audio_read, audio_fill;   // audio server; the clock reads them
  std::atomic<int64_t> audio_span;  // fill - read, for the master clock
  uint8_t *audio_data;              // VIDEO_AUDIO_BUFFER_BYTES
  std::atomic<double> skip_factor;
  double skip_accumulator;
  qvDisplay *display;
  qvMutex *frame_mutex;
  // Pause.
  std::atomic<int32_t> paused, pause_request, resume_request;
  std::atomic<int32_t> ack_server, ack_refresh, ack_decoder;
  uint32_t *pause_buffer;
  int32_t pause_pitch;
  uint32_t *keep_buffer;
  int32_t keep_width, keep_height, keep_pitch;
  int32_t start_position;
  std::atomic<int64_t> seek_target;
  std::atomic<int32_t> seek_request;
  std::atomic<int32_t> video_seek_state, audio_seek_state;
  uint32_t *grab_buffer;
  std::atomic<int32_t> presenting;
  std::atomic<int32_t> server_busy;  // the video server holds a packet
  std::atomic<int32_t> end_of_stream;
  std::atomic<int32_t> ended;
  std::atomic<int32_t> end_position;
  qvObjectRef reference;
  int64_t stream_size;
  int32_t current_slot;
  qvMutex *display_lock;
  std::atomic<int32_t> suspended;
  int32_t paused_position_valid;
  int32_t paused_position;
  // The position reported: the origin (where the play or the last seek
  // began) until a picture of it is shown, then the master clock, never
  // below the highest value reported since the origin was set. The wall
  // clock of a silent stream means nothing before its first picture, and
  // a late picture or a sound chunk on its way to the device would
  // otherwise make the position step back.
  qvMutex *clock_mutex;
  double clock_origin, clock_floor;  // seconds, under clock_mutex
  std::atomic<int32_t> clock_running;
  std::atomic<int32_t> seek_ms;  // the milliseconds of the last seek
  // Odd while a seek rebuilds the packet queues: the refresh thread
  // declares no end from what it saw across a change of this count.
  std::atomic<uint32_t> queue_epoch;
  int32_t last_position;
  int32_t volume;
  int32_t reset_before_grab;
  int32_t next_grab;
  int32_t grab_moved_driver;
  qvTimeVal last_draw;
  int32_t byte_seek, byte_rate, rgb_frames, no_audio, seekable;
  std::atomic<int32_t> smooth;  // set by the main thread, read by the server's scaling
  uint32_t *yuv_scratch;
  qvMutex *refresh_mutex;
  qvMutex *flush_ack_mutex;
  // The decoder's rest while the read-ahead is full or the stream has
  // ended: taking a packet, a pause, a seek and the stop signal it.
  qvMutex *decoder_mutex;
  qvCondition *decoder_condition;
  std::atomic<int32_t> flush_request;  // the resize flush the refresh thread answers
  void *layer;
  void *sprite_link;
  // The refresh thread's pictures on their way to the pump.
  qvFrameMailbox mailbox;
  qvVideoHandle *handle;
  qvVmState *vm;
  std::atomic<int32_t> playing;  // between start and stop
  std::atomic<int32_t> state;
  qvVideoStateFn on_state;
  void *state_owner;
  qvVideoCounters counters;
};

// ---------------------------------------------------------------- lifetime

int32_t video_engine_open(const char *name, const char *loaders, const char *adapters, qvVideoHandle **out,
                          int32_t *out_width, int32_t *out_height, int32_t *out_duration, int32_t *out_seekable,
                          qvPluginBase **out_backend);
bool video_probe(const char *name, const char *loaders, const char *adapters);
void video_engine_free(qvVideoHandle *handle);
int32_t video_engine_start(qvVmState *L, qvVideoHandle *handle, qvObjectRef reference, qvDisplay *display, int32_t x,
                           int32_t y, int32_t width, int32_t height, int32_t volume, int32_t smooth, int32_t channel,
                           void *layer);
void video_engine_stop(qvVideoHandle *handle, bool clear_layer);

// ---------------------------------------------------------------- controls

void video_engine_pause(qvVideoHandle *handle);
void video_engine_resume(qvVideoHandle *handle);
int32_t video_engine_seek(qvVideoHandle *handle, int32_t ms);
int32_t video_engine_set_geometry(qvVideoHandle *handle, qvDisplay *display, int32_t x, int32_t y, int32_t width,
                                  int32_t height, int32_t smooth);
void video_engine_set_volume(qvVideoHandle *handle, int32_t volume, int32_t channel);
int32_t video_engine_grab_frame(qvVideoHandle *handle, int32_t index, bool by_time, int32_t skip, bool keep,
                                uint32_t **out_pixels, int32_t *out_width, int32_t *out_height, int32_t *out_pitch);
int32_t video_position_ms(qvVideoHandle *handle);
// Reads the stream to its end, drawing each frame at x, y on the display
// and, with a base name, saving it as "<base><n>.<extension>" in the image
// format and the sound as "<base>.wav". 0 or an error code.
int32_t video_engine_dump(qvVmState *L, qvVideoHandle *handle, qvDisplay *display, int32_t x, int32_t y,
                          const char *base, int32_t format, const char *extension);

// ---------------------------------------------------------------- links

void video_set_layer_link(qvVideoHandle *handle, void *layer);
void *video_get_layer_link(qvVideoHandle *handle);
void video_set_sprite_link(qvVideoHandle *handle, void *record);
qvVideoEngine *video_engine_of(qvVideoHandle *handle);
// The owner's state word setter, called with 4 when the video ends.
void video_set_state_hook(qvVideoHandle *handle, qvVideoStateFn hook, void *owner);

// ---------------------------------------------------------------- inside the engine

// A worker's start: the thread block and the engine it serves.
qvVideoEngine *video_attach_worker(void *argument, qvThread **out_thread);
// The worker threads' entries.
void *video_decoder_thread(void *argument);
void *video_server_thread(void *argument);
void *video_refresh_thread(void *argument);
void *video_audio_thread(void *argument);
int32_t video_fill_audio(void *engine, uint8_t *buffer, int32_t bytes, qvThread *thread);

double video_now(void);
double video_master_clock(qvVideoEngine *e);
// The position in seconds as reported (see clock_origin).
double video_position_clock(qvVideoEngine *e);
// Reports `origin` seconds until the next picture is shown.
void video_restart_clock(qvVideoEngine *e, double origin);
// Wakes the refresh thread from its wait, to look at the picture queue
// again.
void video_wake_refresh(qvVideoEngine *e);
// Wakes the decoder thread from its rest, to look at the read-ahead, the
// pause and the seek request again.
void video_wake_decoder(qvVideoEngine *e);
// Whether the read-ahead ran down to its refill mark (half of either
// queue's bound), where the decoder reads again until it is full.
bool video_read_ahead_low(qvVideoEngine *e);
// After a packet left a queue: wakes the decoder once the read-ahead is
// low.
void video_packet_taken(qvVideoEngine *e);
// A seek's flush of both packet queues, each left holding the flush
// marker, with the end-of-stream flag cleared first.
void video_rebuild_queues(qvVideoEngine *e);
int64_t video_time_to_bytepos(qvVideoEngine *e, int32_t ms);

// Pictures: into a slot at the target size, and from a slot onto the
// display (or into the layer's pending update).
void video_store_picture(qvVideoEngine *e, int32_t slot, bool from_server);
void video_draw_picture(qvVideoEngine *e, qvDisplay *display, int32_t slot, bool from_thread);
// A new RGB bitmap with the pixels (slot byte order) in its own format.
qvBitmap *video_bitmap_of(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height);
// Copies the last decoded frame (source size) into `out` of pitch
// source width + 64; `swapped`: a 32-bit frame went into the write slot
// just now (else the last one went into the slot before it).
void video_copy_last_frame(qvVideoEngine *e, uint32_t *out, bool swapped);
// Scales or copies a source-size frame into a slot at the target size.
void video_frame_to_slot(qvVideoEngine *e, const uint32_t *frame, int32_t pitch, int32_t width, int32_t height,
                         int32_t slot);
// Removes this engine's pending window updates from its display.
void video_drop_updates(qvVideoEngine *e);
// (Re)allocates the two slots at the target size: 0 or ERR_MEM.
int32_t video_alloc_slots(qvVideoEngine *e);
void video_free_slots(qvVideoEngine *e);
// Reads packets on the main thread (sound packets are dropped) until one
// video frame decodes into the engine's planes, 32-bit frames into
// `rgb_target` (pitch source width + 64): 0, or ERR_VIDEOFRAME when the
// stream ends or keeps failing.
int32_t video_decode_next_frame(qvVideoEngine *e, uint32_t *rgb_target);
// The owner's state word.
void video_set_state_by_engine(qvVideoEngine *e, int32_t state);
// Clears the clocks and the audio buffer positions (a driver reset).
void video_reset_clocks(qvVideoEngine *e);
