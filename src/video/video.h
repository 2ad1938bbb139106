// Video objects: one record a video the script opened (or a private second
// instance a layer or a frame grab opened), each owning one playback
// engine, with its place, size, volume and state; the operations behind the
// video library's commands and the layers' video commands; and the hooks
// through which displays, layers and the sound side reach the videos (the
// program's wiring puts them into those layers' services tables).
//
// Threads: the main thread runs everything here and alone links and
// unlinks records, always under the video-list mutex. A video's refresh
// thread sets the state word at the end of the stream (atomic); the overlay
// mask is built under the mutex inside the display's present. The mutex is
// never held while a video's workers are joined.
#pragma once

#include <atomic>
#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"
#include "video/video_engine.h"

struct qvBGPic;
struct qvBitmap;
struct qvDisplay;
struct qvDisplayOptions;
struct qvDisplayStyle;
struct qvLayer;
struct qvScreenSprite;
struct qvVideoOutput;

constexpr int32_t VIDEO_TYPE = 50;
constexpr int32_t VIDEO_STATE_SUSPENDED = 3;
constexpr size_t VIDEO_FILE_MAX = 1024;
constexpr size_t VIDEO_LIST_MAX = 256;

// Flags of video_get.
enum : int32_t { VIDEO_GET_DETACHED = 2 };

struct qvVideo {
  qvObjectHeader header;
  qvVideoHandle *engine;
  // The latest picture a display adapter composes, handed to the engine.
  qvVideoOutput *adapter_frame;
  int32_t x, y;
  int32_t resolved_x, resolved_y;
  int32_t source_width, source_height;
  int32_t requested_width, requested_height;
  int32_t shown_width, shown_height;
  int32_t smooth;
  int32_t duration;
  std::atomic<int32_t> state;
  int32_t saved_state;
  qvDisplay *display;
  int32_t volume;
  int32_t seekable;
  int32_t layer;
  int32_t detached;
  char file[VIDEO_FILE_MAX + 1];
  char adapters[VIDEO_LIST_MAX];
  qvPluginBase *backend;
  qvScreenSprite *sprite;
  // What the registry's image slot lends: the placeholder of a layer that
  // waits for its first frame, or the frame a frame layer shows.
  qvImage picture;
};

// ---------------------------------------------------------------- records (video.cpp)

// The list mutex: 0 or ERR_SEMAPHORE.
int32_t video_init(void);
qvVideo *video_first(void);
qvVideo **video_list_head(void);
// The loader preference ("" for the back end's default walk).
const char *video_loader_preference(void);
void video_set_loader_preference(const char *loaders);
// By reference (id and handle must both match); detached ones only with
// VIDEO_GET_DETACHED. ERR_FINDARRAY for a handle, else ERR_FINDVIDEO with
// the id recorded.
int32_t video_get(qvObjectRef ref, qvVideo **out, int32_t flags);
// Opens a video under the reference (an id in use closes the old one
// first; Nil: the record is its own handle): 0 or the engine's error, and
// nothing is left behind after one.
int32_t video_open(qvVmState *L, qvObjectRef ref, const char *file, const char *loaders, const char *adapters,
                   bool detached, qvVideo **out);
// CloseVideo: a video a layer still shows is detached, else freed.
int32_t video_close(qvVmState *L, qvObjectRef ref);
// Stops (joining the workers), unlinks and frees one record.
void video_free(qvVmState *L, qvVideo *video);
int32_t video_free_by_id(qvVmState *L, qvObjectRef ref);
// Frees the detached videos that no layer shows any more.
void video_free_detached(qvVmState *L);
// Shutdown (the library's video_free_all): every video and the mutex,
// each video stopped first.
void video_shutdown(qvVmState *L);
// Whether a layer of any picture shows the video (other than `skip`).
bool video_shown_by_layer(const qvVideo *video, const qvLayer *skip = nullptr, qvLayer **out = nullptr);
// The video a layer shows (its reference, or the engine linked to it), or NULL.
qvVideo *video_of_layer(const qvLayer *layer);
// The engine's state hook: the state word at the end of the stream, set
// from the refresh thread.
void video_state_hook(void *owner, int32_t state);
// One answer of GetAttribute for a video (the VIDEO row, and the rows of
// video layers): a number, or a text when `text` is set.
struct qvVideoAttribute {
  double number;
  const char *text;
};
// 0 or ERR_UNKNOWNATTR.
int32_t video_attribute(qvVideo *video, int32_t attribute, qvVideoAttribute *out);
// The registry's image slot of type 50.
int32_t video_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
// The list mutex (display hooks).
void video_lock(void);
void video_unlock(void);
bool video_is_active(const qvVideo *video);

// ---------------------------------------------------------------- playback (video_play.cpp)

struct qvVideoPlay {
  int32_t x, y;
  bool x_given, y_given;
  bool use_layer;
  int32_t channel;  // 0-based, -1 any
  // Layer play: the options the layer gets (NULL: the defaults).
  const qvDisplayOptions *options;
  const qvDisplayStyle *style;
};

// Refuses drawing targets that are not the display or a picture: 0,
// ERR_SELECTBRUSH, ERR_SELECTANIM, ERR_SELECTMASK or ERR_SELECTALPHACHANNEL.
int32_t video_check_target(void);
// Plays the video (NULL: the one the layer shows) directly or as a layer.
int32_t video_play(qvVmState *L, qvVideo *video, const qvVideoPlay &play, qvLayer *layer);
void video_compute_geometry(const qvDisplay *display, qvVideo *video, bool size, bool position);
bool video_display_scaled(const qvDisplay *display);
int32_t video_stop(qvVmState *L, qvVideo *video, bool refresh, bool clear_layer, qvLayer *layer);
int32_t video_pause(qvVideo *video, qvLayer *layer);
int32_t video_resume(qvVideo *video, qvLayer *layer);
int32_t video_seek(qvVideo *video, uint32_t ms, qvLayer *layer);
int32_t video_set_volume(qvVideo *video, int32_t volume, qvLayer *layer, int32_t channel);
int32_t video_set_size(qvVmState *L, qvVideo *video, int32_t width, int32_t height, int32_t smooth);
int32_t video_set_position(qvVmState *L, qvVideo *video, int32_t x, int32_t y);
// GetVideoFrame: a new image (RGB, frame size) of frame n (mode 0, from 1)
// or of the frame at n ms (mode 1).
int32_t video_grab_frame(qvVideo *video, int32_t n, int32_t mode, int32_t skip, qvImage *out);
// DisplayVideoFrame: a new VIDEO layer showing the frame at `ms`, drawn
// at once unless `flags` (DISPOBJ_) say otherwise; the layer in *out when
// given.
int32_t video_display_frame(qvVmState *L, qvVideo *video, int32_t x, int32_t y, int32_t ms,
                            const qvDisplayOptions *options, const qvDisplayStyle *style, uint32_t flags = 0,
                            qvLayer **out = nullptr);
// InsertLayer of a video (the layers' insert_video_frame slot): the first
// frame as a layer at the insert position, not drawn.
int32_t video_insert_frame_layer(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t position, bool hidden,
                                 qvLayer **out);
// DumpVideo: format 0..4.
int32_t video_dump(qvVmState *L, qvVideo *video, int32_t x, int32_t y, const char *base, int32_t format);
// The engine's position, or the stopped video's start.
int32_t video_position(qvVideo *video);

// ---------------------------------------------------------------- display hooks (video_display_hooks.cpp)

void video_stop_all(qvVmState *L, qvDisplay *display);
int32_t video_display_changed(qvVmState *L, qvDisplay *display, uint32_t flags, bool geometry_only);
int32_t video_refresh_display(qvDisplay *display);
void video_suspend_display(qvDisplay *display);
void video_resume_display(qvDisplay *display);
bool video_display_busy(const qvDisplay *display, bool direct_only, bool layers_too);
bool video_hit_test(const qvDisplay *display, int32_t x, int32_t y);
// Every bit set, the shown rectangles of the display's direct videos
// cleared; NULL when none plays on it.
qvBitmap *video_build_overlay_mask(qvBitmap *like, qvDisplay *display);
// The overlay_mask slot's sense: set exactly where videos play.
qvBitmap *video_overlay_mask(qvBGPic *pic, qvDisplay *display);
bool video_is_playing_ref(const qvLayer *layer);
// The x11 driver's walk of the videos playing straight on a display.
int video_each_rect(qvDisplay *display, void (*visit)(void *context, int x, int y, int width, int height),
                    void *context);
// The sound library's hooks.
void video_sound_stop_all(qvVmState *L);
void video_sound_stop_by_ref(qvVmState *L, qvObjectRef ref);
void video_sound_set_volume(qvVmState *L, qvObjectRef ref, int32_t volume, int32_t channel);
// The layers' stop of a removed video layer.
void video_stop_layer(qvVmState *L, qvLayer *layer);
