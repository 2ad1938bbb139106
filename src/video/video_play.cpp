// Playback of video objects: straight on the current display or as a
// layer of its picture, the state changes (stop, pause, resume, seek), the
// place, size and volume, and the frame grabs, frame layers and dumps.
#include <cstdlib>
#include <cstring>
#include <new>

#include "anim/sprite.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "display/window/double_buffer.h"
#include "display/window/picture_walk.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "video/video.h"

namespace {

constexpr uint32_t kPlaceholderLayer = 0x800;
constexpr uint32_t kRefreshFlags = 2;
constexpr int32_t kFrameSkip = 15;
// The format number of video_dump is the index here, so its range check of 0 to 4 has to change
// together with this list.
const char *const kDumpExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};

qvObjectRef ref_of(const qvVideo *video) { return qvObjectRef{video->header.id, video->header.handle}; }

// Display adapters compose a direct video from a screen-sprite entry; the
// built-in driver draws the frames into the window itself.
bool composed_by_adapter(void) { return gfx_adapter() != nullptr; }

// The walk covers each picture, not just the one play_direct added the entry to, and unlinks and
// frees the entries that name this video. A video that was never composed by an adapter has no
// entry and leaves at once.
void remove_screen_entries(qvVideo *video) {
  if (video->sprite == nullptr) return;
  bgpic_for_each_picture([&](qvBGPic *pic) {
    // Walking by the address of the link lets the head of the list be unlinked like any other
    // entry. After a removal the link stays where it is, because it already leads to the following
    // entry.
    for (qvScreenSprite **link = &pic->sprites; *link != nullptr;) {
      qvScreenSprite *s = *link;
      if (s->video == video) {
        *link = s->next;
        std::free(s);
      } else {
        link = &s->next;
      }
    }
    return false;
  });
  // The entry it pointed to is freed by now, and a null pointer is also what makes a second call
  // do nothing.
  video->sprite = nullptr;
}

// A grabbed frame (0xRRGGBB words, the engine's scratch buffer) as a
// bitmap, through the engine's own conversion of pictures in slot order.
qvBitmap *bitmap_of_grab(uint32_t *pixels, int32_t pitch, int32_t width, int32_t height) {
  // The swap happens in the engine's own buffer, so a second call on the same pixels would turn
  // them back. Example: the word 0x00112233 becomes 0x33221100, whose bytes in little-endian
  // memory are 00 11 22 33, the A, R, G, B order that video_bitmap_of expects.
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      uint32_t &p = pixels[static_cast<size_t>(y) * pitch + x];
      p = __builtin_bswap32(p);
    }
  return video_bitmap_of(pixels, pitch, width, height);
}

// A private instance of the same file with the same back end, for a layer
// or a frame grab that must not disturb the video.
int32_t open_second_instance(qvVmState *L, qvVideo *video, qvVideo **out) {
  // A video without a plugin back end is reopened with the built-in driver by name, so both
  // instances decode the same way.
  const char *loader =
      video->backend != nullptr ? plugin_loader_name(reinterpret_cast<uintptr_t>(video->backend)) : "inbuilt";
  if (int32_t rc = video_open(L, qvObjectRef{0, nullptr}, video->file, loader, video->adapters, true, out)) return rc;
  qvVideo *copy = *out;
  copy->requested_width = video->requested_width;
  copy->requested_height = video->requested_height;
  // The shown size is the requested one, without the display's scale, because play_as_layer also
  // hands the engine the unscaled size.
  copy->shown_width = video->requested_width;
  copy->shown_height = video->requested_height;
  copy->smooth = video->smooth;
  copy->volume = video->volume;
  copy->layer = video->layer;
  return 0;
}

// The layer shows the instance from now on.
void point_layer_at(qvLayer *layer, qvVideo *video) {
  // Both references move together, so the layer no longer names the earlier video in either. A
  // null layer is allowed: play_as_layer then inserts a new one.
  if (layer != nullptr) layer->object = layer->source = ref_of(video);
}

// A layer of type VIDEO showing the video's lent picture.
int32_t insert_video_layer(qvVideo *video, int32_t x, int32_t y, const qvDisplayOptions *options,
                           const qvDisplayStyle *style, uint32_t flags, qvLayer **out) {
  // The callers put the image into video->picture before they come here. The out pointer is
  // written only on success.
  void *made = nullptr;
  qvDisplayObject args{};
  args.kind = DISPOBJ_VIDEO;
  args.ref = ref_of(video);
  args.x = x;
  args.y = y;
  args.with_layers = 1;
  args.options = options;
  args.style = style;
  args.out_layer = &made;
  args.flags = kPlaceholderLayer | flags;
  if (int32_t rc = gfx_display_object(args)) return rc;
  *out = static_cast<qvLayer *>(made);
  return 0;
}

// With a layer given, only the engine is started for it, and play.x and play.y go unused. Without
// one, a black picture of the requested size is made first, so that the new layer has an image
// before the first frame is decoded. Each failure puts the state and the display pointer back.
int32_t play_as_layer(qvVmState *L, qvVideo *video, const qvVideoPlay &play, qvLayer *layer) {
  qvDisplay *display = disp_globals().current;
  video->layer = 1;
  video->display = display;
  // Set before the engine starts, because a worker can report the end through the state hook. A
  // store after the start could overwrite that report.
  video->state = VIDEO_STATE_PLAYING;
  if (layer == nullptr) {
    const int32_t w = video->requested_width, h = video->requested_height;
    qvBitmap *black = bmp_alloc_rgb(w, h, 0, nullptr);
    if (black == nullptr) {
      video->state = VIDEO_STATE_STOPPED;
      video->display = nullptr;
      return ERR_BITMAP;
    }
    bmp_fill_rect(black, 0, 0, w, h, 0);
    // The old picture goes only once the new bitmap exists, so a failed allocation leaves it in
    // place. From here on the video owns the black bitmap, even if the insertion below fails.
    img_free(&video->picture);
    video->picture.rgb = black;
    video->picture.width = w;
    video->picture.height = h;
    if (int32_t rc = insert_video_layer(video, play.x, play.y, play.options, play.style, 0, &layer)) {
      video->state = VIDEO_STATE_STOPPED;
      video->display = nullptr;
      return rc;
    }
  }
  // The place is 0, 0 because a picture for a layer is not clipped to the display: the engine
  // addresses its updates to the layer itself.
  const int32_t rc = video_engine_start(L, video->engine, ref_of(video), display, 0, 0, video->requested_width,
                                        video->requested_height, video->volume, video->smooth, play.channel, layer);
  if (rc != 0) {
    video->state = VIDEO_STATE_STOPPED;
    video->display = nullptr;
  }
  return rc;
}

// The state is tested before anything is changed, so a refused call keeps the video's position and
// display. The geometry has to be computed before the screen entry and the engine start, which
// both take the resolved values.
int32_t play_direct(qvVmState *L, qvVideo *video, const qvVideoPlay &play) {
  switch (video->state.load()) {
    case VIDEO_STATE_PLAYING:
      return ERR_VIDPLAYING;
    case VIDEO_STATE_PAUSED:
      return ERR_VIDPAUSED;
    default:
      break;
  }
  if (video_shown_by_layer(video)) return ERR_DBVIDEOLAYER;
  qvDisplay *display = disp_globals().current;
  // A coordinate that was not given keeps the value of the last play or of video_set_position.
  if (play.x_given) video->x = play.x;
  if (play.y_given) video->y = play.y;
  video->display = display;
  video_compute_geometry(display, video, true, true);
  // On a scaled display the display's own smoothing setting replaces the video's, and it stays
  // stored in the video afterwards.
  if (video_display_scaled(display)) video->smooth = display->x11.smooth_scale != 0 ? 1 : 0;
  if (composed_by_adapter()) {
    // Made once and kept for later plays; video_stop frees only the image inside it.
    if (video->adapter_frame == nullptr) video->adapter_frame = new (std::nothrow) qvVideoOutput{};
    if (video->adapter_frame == nullptr) return ERR_MEM;
    qvScreenSprite *entry = nullptr;
    if (int32_t rc =
            sprite_add_screen_instance(display->bgpic, video->resolved_x, video->resolved_y, video->shown_width,
                                       video->shown_height, 1, nullptr, video, -1, ref_of(video), &entry))
      return rc;
    video->sprite = entry;
    // Linked before the start, because the engine copies this pointer into each window update it
    // fills.
    video_set_sprite_link(video->engine, video->adapter_frame);
  }
  // Marks a direct play: video_stop redraws the window only for these, and video_set_size and
  // video_set_position refuse anything else.
  video->layer = 0;
  video->state = VIDEO_STATE_PLAYING;
  const int32_t rc =
      video_engine_start(L, video->engine, ref_of(video), display, video->resolved_x, video->resolved_y,
                         video->shown_width, video->shown_height, video->volume, video->smooth, play.channel, nullptr);
  if (rc != 0) {
    // The engine stopped itself: nothing of the play is left.
    video->state = VIDEO_STATE_STOPPED;
    remove_screen_entries(video);
    video->display = nullptr;
  }
  return rc;
}

// A given video wins over the layer. The result can be null, which the callers answer with
// ERR_FINDVIDEO.
qvVideo *resolve(qvVideo *video, qvLayer *layer) { return video != nullptr ? video : video_of_layer(layer); }

// Size and position are both computed again even if only one changed, since the position is
// resolved against the requested size. The engine gets the new rectangle before the refresh, so
// the redraw happens with the video already at its new place.
void apply_geometry(qvVmState *L, qvVideo *video) {
  video_compute_geometry(video->display, video, true, true);
  video_engine_set_geometry(video->engine, video->display, video->resolved_x, video->resolved_y, video->shown_width,
                            video->shown_height, video->smooth);
  if (video->display != nullptr) gfx_refresh_display(L, video->display, kRefreshFlags);
}

}  // namespace

// Two of the target errors, ERR_SELECTBG and ERR_ENDDOUBLEBUFFER, count as success here. So does
// having no display at all, and video_display_frame therefore tests for that itself.
int32_t video_check_target(void) {
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr) return 0;
  const int32_t rc = gfx_selected_target_error(display);
  return rc == ERR_SELECTBG || rc == ERR_ENDDOUBLEBUFFER ? 0 : rc;
}

// A scale size of zero or less means unscaled, whatever the flags say. Layer scaling counts in any
// case, auto scaling only while no adapter is installed.
bool video_display_scaled(const qvDisplay *display) {
  if (display == nullptr || display->scale_width <= 0 || display->scale_height <= 0) return false;
  if (display->scale_flags.layerscale != 0) return true;
  return display->scale_flags.autoscale != 0 && !composed_by_adapter();
}

// The position is resolved in unscaled coordinates with the requested size and scaled only then.
// With both factors at 1.5, a requested 320x240 is shown as 480x360, and a resolved x of 101
// becomes 151, as the cast drops the fraction. Without a display both factors are 1.0.
void video_compute_geometry(const qvDisplay *display, qvVideo *video, bool size, bool position) {
  const bool scaled = video_display_scaled(display);
  const double fx = scaled ? display->scale_x : 1.0, fy = scaled ? display->scale_y : 1.0;
  if (size) {
    video->shown_width = static_cast<int32_t>(video->requested_width * fx);
    video->shown_height = static_cast<int32_t>(video->requested_height * fy);
  }
  if (position) {
    const int32_t x = gfx_resolve_x(video->x, video->requested_width, 0, 0.0);
    const int32_t y = gfx_resolve_y(video->y, video->requested_height, 0, 0.0);
    video->resolved_x = static_cast<int32_t>(x * fx);
    video->resolved_y = static_cast<int32_t>(y * fy);
  }
}

int32_t video_play(qvVmState *L, qvVideo *video, const qvVideoPlay &play, qvLayer *layer) {
  video = resolve(video, layer);
  if (video == nullptr) return ERR_FINDVIDEO;
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  // These refusals apply only while layers are off. A closed display passes if it has listeners.
  if (display->layers_on == 0) {
    if (display->state == DISPSTATE_CLOSED && display->listeners == nullptr) return ERR_WRONGUSAGE;
    if (bgpic_has_transparency(display->bgpic)) return ERR_VIDEOTRANS;
    if (play.use_layer) return ERR_NOLAYERS;
  }
  if (disp_globals().recording != 0) return ERR_WRONGCMDRECVIDEO;
  // An ended video still has its worker threads, which exist until the engine is stopped. Stopping
  // it here also lets the state tests below find it stopped. No refresh is asked for, as a new
  // play follows.
  if (video->state.load() == VIDEO_STATE_ENDED) video_stop(L, video, false, false, nullptr);
  if (!play.use_layer) return play_direct(L, video, play);
  // The video itself is used only if it is stopped and not shown by a layer. Otherwise a second
  // instance plays, so that a running play keeps its engine, clock and position.
  const bool free_for_layer = video->state.load() == VIDEO_STATE_STOPPED && !video_shown_by_layer(video, layer);
  if (!free_for_layer) {
    qvVideo *copy = nullptr;
    if (int32_t rc = open_second_instance(L, video, &copy)) return rc;
    copy->layer = 1;
    // Done before the start, so the layer already names the instance whose frames it is about to
    // receive.
    point_layer_at(layer, copy);
    video = copy;
  }
  return play_as_layer(L, video, play, layer);
}

// An inactive video still has its layer link cleared on request, but the call reports
// ERR_VIDSTOPPED all the same.
int32_t video_stop(qvVmState *L, qvVideo *video, bool refresh, bool clear_layer, qvLayer *layer) {
  video = resolve(video, layer);
  if (video == nullptr) return ERR_FINDVIDEO;
  if (!video_is_active(video)) {
    if (clear_layer) video_engine_stop(video->engine, true);
    return ERR_VIDSTOPPED;
  }
  qvDisplay *display = video->display;
  // This has to come first: the workers end here, and until then their updates may still refer to
  // the adapter frame whose image is freed below.
  video_engine_stop(video->engine, clear_layer);
  // Stored after the engine has stopped, so an end reported by a worker in the meantime does not
  // remain as the state.
  video->state = VIDEO_STATE_STOPPED;
  if (video->sprite != nullptr) remove_screen_entries(video);
  if (video->adapter_frame != nullptr) img_free(&video->adapter_frame->frame);
  // The window shows the picture again where the video was.
  if (refresh && display != nullptr && video->layer == 0) gfx_refresh_display(L, display, kRefreshFlags);
  video->display = nullptr;
  return 0;
}

// An ended video is refused like a stopped one. The call can block for a while, because the engine
// waits up to VIDEO_HANDSHAKE_MS for its workers to answer.
int32_t video_pause(qvVideo *video, qvLayer *layer) {
  video = resolve(video, layer);
  if (video == nullptr) return ERR_FINDVIDEO;
  if (video->state.load() != VIDEO_STATE_PLAYING) return ERR_VIDNOTPLAYING;
  video_engine_pause(video->engine);
  video->state = VIDEO_STATE_PAUSED;
  return 0;
}

// Only a paused video is accepted. The engine is told first, and the state word changes once its
// wait for the workers is over.
int32_t video_resume(qvVideo *video, qvLayer *layer) {
  video = resolve(video, layer);
  if (video == nullptr) return ERR_FINDVIDEO;
  if (video->state.load() != VIDEO_STATE_PAUSED) return ERR_VIDNOTPAUSED;
  video_engine_resume(video->engine);
  video->state = VIDEO_STATE_PLAYING;
  return 0;
}

int32_t video_seek(qvVideo *video, uint32_t ms, qvLayer *layer) {
  video = resolve(video, layer);
  if (video == nullptr) return ERR_FINDVIDEO;
  if (video->seekable == 0) return ERR_SEEKFORMAT;
  // Compared in 64 bits, so that a huge unsigned value cannot turn negative and pass. With a
  // duration of 5000, 4999 is the last value accepted; with a duration of 0 even 0 is refused.
  // What passes fits the signed cast below.
  if (int64_t{ms} > int64_t{video->duration} - 1) return ERR_SEEKRANGE;
  return video_engine_seek(video->engine, static_cast<int32_t>(ms));
}

int32_t video_set_volume(qvVideo *video, int32_t volume, qvLayer *layer, int32_t channel) {
  video = resolve(video, layer);
  if (video == nullptr) return ERR_FINDVIDEO;
  // Clamped to 0 to 64, so 100 is stored as 64. The value is kept for an inactive video too, and
  // the next engine start uses it.
  video->volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
  if (video_is_active(video)) video_engine_set_volume(video->engine, video->volume, channel);
  return 0;
}

// It is the layer flag that refuses the call, not the state: video_stop leaves the flag as it was,
// and play_direct clears it.
int32_t video_set_size(qvVmState *L, qvVideo *video, int32_t width, int32_t height, int32_t smooth) {
  if (video->layer != 0) return ERR_VIDLAYERFUNC;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  // Unchanged values return early, which spares a running video the engine's resize and the window
  // refresh.
  if (width == video->requested_width && height == video->requested_height && smooth == video->smooth) return 0;
  video->requested_width = width;
  video->requested_height = height;
  video->smooth = smooth;
  // An inactive video only stores the values, and the next direct play computes its geometry from
  // them.
  if (video_is_active(video)) apply_geometry(L, video);
  return 0;
}

// The coordinates are stored as given and resolved again on each geometry pass, so they follow
// later changes of size or scale.
int32_t video_set_position(qvVmState *L, qvVideo *video, int32_t x, int32_t y) {
  if (video->layer != 0) return ERR_VIDLAYERFUNC;
  video->x = x;
  video->y = y;
  if (video_is_active(video)) apply_geometry(L, video);
  return 0;
}

int32_t video_position(qvVideo *video) { return video_position_ms(video->engine); }

// The result is emptied first, so each error return leaves an image without a bitmap. On success
// the caller receives a new bitmap, while the grabbed pixels stay in the engine's buffer.
int32_t video_grab_frame(qvVideo *video, int32_t n, int32_t mode, int32_t skip, qvImage *out) {
  *out = qvImage{};
  if (mode == 0) {
    if (n < 1) return ERR_VIDEOFRAME;
  } else if (mode == 1) {
    if (video->seekable == 0) return ERR_SEEKFORMAT;
    if (n < 0 || n >= video->duration) return ERR_SEEKRANGE;
  } else {
    return ERR_WRONGUSAGE;
  }
  // An ended video is refused as well; it has to be stopped before a grab.
  if (video->state.load() != VIDEO_STATE_STOPPED) return ERR_FGRABVIDSTATE;
  if (video_shown_by_layer(video)) return ERR_WRONGUSAGE;
  uint32_t *pixels = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
  // Mode 0 counts frames from 1 and the engine from 0, so n = 1 asks for index 0. In mode 1, n is
  // a time in milliseconds and goes through unchanged.
  const int32_t index = mode == 0 ? n - 1 : n;
  if (int32_t rc =
          video_engine_grab_frame(video->engine, index, mode == 1, skip, false, &pixels, &width, &height, &pitch))
    return rc;
  out->rgb = bitmap_of_grab(pixels, pitch, width, height);
  if (out->rgb == nullptr) return ERR_BITMAP;
  out->width = width;
  out->height = height;
  return 0;
}

// The frame is grabbed from the video itself if it is idle, else from a second instance, and
// becomes the picture that the new layer shows. The instance then has to outlive this call,
// because the layer refers to it.
int32_t video_display_frame(qvVmState *L, qvVideo *video, int32_t x, int32_t y, int32_t ms,
                            const qvDisplayOptions *options, const qvDisplayStyle *style, uint32_t flags,
                            qvLayer **out) {
  if (int32_t rc = video_check_target()) return rc;
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
  // Time 0 skips these tests, so the first frame can also be shown from a stream that cannot seek.
  if (ms != 0) {
    if (video->seekable == 0) return ERR_SEEKFORMAT;
    if (ms < 0 || ms > video->duration - 1) return ERR_SEEKRANGE;
  }
  if (video->state.load() == VIDEO_STATE_ENDED) video_stop(L, video, false, false, nullptr);
  qvVideo *shown = video;
  if (video_is_active(video) || video_shown_by_layer(video))
    if (int32_t rc = open_second_instance(L, video, &shown)) return rc;
  shown->state = VIDEO_STATE_STOPPED;
  shown->layer = 1;
  uint32_t *pixels = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
  // With ms at 0 this asks for frame index 0, not for a time, so no seek by time is requested.
  int32_t rc = video_engine_grab_frame(shown->engine, ms, ms != 0, kFrameSkip, true, &pixels, &width, &height, &pitch);
  qvImage picture{};
  if (rc == 0) {
    picture.rgb = bitmap_of_grab(pixels, pitch, width, height);
    picture.width = width;
    picture.height = height;
    if (picture.rgb == nullptr) rc = ERR_BITMAP;
  }
  if (rc == 0) {
    // The earlier picture is freed only after the grab and the conversion have succeeded. The move
    // hands the new bitmap to the instance, so it must not be freed here.
    img_free(&shown->picture);
    img_move(&shown->picture, &picture);
    qvLayer *layer = nullptr;
    rc = insert_video_layer(shown, x, y, options, style, flags, &layer);
    if (rc == 0 && out != nullptr) *out = layer;
  }
  // Only the instance opened above is freed on failure; the caller's own video stays.
  if (rc != 0 && shown != video) video_free(L, shown);
  return rc;
}

// The position passed on as 0 ms selects the first frame, so the video need not be seekable. The
// insert position and the hidden flag travel in a default style.
int32_t video_insert_frame_layer(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t position, bool hidden,
                                 qvLayer **out) {
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(ref, &video, 0)) return rc;
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  style.insertpos = position;
  style.hidden = hidden ? 1 : 0;
  return video_display_frame(L, video, x, y, 0, nullptr, &style, DISPOBJ_LAYER_ONLY, out);
}

// The format is checked before it is used as an index into the extensions. The place is resolved
// with the requested size, and the display's scale is not applied.
int32_t video_dump(qvVmState *L, qvVideo *video, int32_t x, int32_t y, const char *base, int32_t format) {
  if (format < 0 || format > 4 || video->state.load() != VIDEO_STATE_STOPPED) return ERR_WRONGUSAGE;
  const int32_t rx = gfx_resolve_x(x, video->requested_width, 0, 0.0);
  const int32_t ry = gfx_resolve_y(y, video->requested_height, 0, 0.0);
  return video_engine_dump(L, video->engine, disp_globals().current, rx, ry, base, format, kDumpExtensions[format]);
}
