// What displays, layers, the X11 driver and the sound library ask of the
// videos: stopping them with a display or the sound output, following a
// display's resize and window rebuild, redrawing their pictures after a
// refresh, the rectangles they keep for themselves, and the layers' stop.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_thread.h"
#include "video/video.h"

namespace {

bool direct_on(const qvVideo &v, const qvDisplay *display) {
  return video_is_active(&v) && v.layer == 0 && v.display == display;
}

// The active videos of a display, collected first: stopping one may not
// happen while the walk holds the list.
template <typename Pred>
std::vector<qvVideo *> videos_where(Pred &&pred) {
  std::vector<qvVideo *> out;
  for (qvVideo &v : rt_objects(video_first()))
    if (pred(v)) out.push_back(&v);
  return out;
}

// The shown rectangle cut to the display's drawing area: false when
// nothing of it lies inside.
bool clipped_rect(const qvVideo &v, int32_t width, int32_t height, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  const int32_t left = std::max(v.resolved_x, 0), top = std::max(v.resolved_y, 0);
  const int32_t right = std::min(v.resolved_x + v.shown_width, width);
  const int32_t bottom = std::min(v.resolved_y + v.shown_height, height);
  *x = left;
  *y = top;
  *w = right - left;
  *h = bottom - top;
  return *w > 0 && *h > 0;
}

// Sets or clears the bits [x0, x0 + w) of a mask row: the partial bytes
// at the ends bit by bit, the whole bytes between them at once.
void mark_span(uint8_t *row, int32_t x0, int32_t w, bool set) {
  int32_t x = x0;
  const int32_t end = x0 + w;
  auto bit = [&](int32_t at) {
    const auto b = static_cast<uint8_t>(0x80 >> (at & 7));
    row[at >> 3] = set ? static_cast<uint8_t>(row[at >> 3] | b) : static_cast<uint8_t>(row[at >> 3] & ~b);
  };
  for (; x < end && (x & 7) != 0; x++) bit(x);
  const int32_t whole = (end - x) >> 3;
  if (whole > 0) {
    std::memset(row + (x >> 3), set ? 0xFF : 0, static_cast<size_t>(whole));
    x += whole << 3;
  }
  for (; x < end; x++) bit(x);
}

// The shown rectangle of a video, cut to the mask.
struct qvMaskRect {
  int32_t x, y, w, h;
  bool operator==(const qvMaskRect &) const = default;
};

// The last mask of each sense, kept with what it was made of: presenting
// asks for it on every pass while the videos rarely move, so the bits are
// made again only when the display, its picture size or a video's
// rectangle changed, and then in the same bytes. Each caller gets a
// wrapper of its own around them (freeing it leaves the bytes alone),
// valid until the next call.
struct qvMaskCache {
  const qvDisplay *display = nullptr;
  int32_t width = 0, height = 0, row_bytes = 0;
  std::vector<qvMaskRect> rects;
  std::vector<uint8_t> bits;
};

qvMaskCache &mask_cache(bool set_videos) {
  static qvMaskCache caches[2];
  return caches[set_videos ? 1 : 0];
}

// Whether the cache was made of exactly these videos (list lock held).
template <typename Each>
bool cache_matches(const qvMaskCache &c, const qvDisplay *display, int32_t width, int32_t height, Each &&each) {
  if (c.display != display || c.width != width || c.height != height) return false;
  size_t n = 0;
  bool same = true;
  each([&](const qvMaskRect &r) {
    same = same && n < c.rects.size() && c.rects[n] == r;
    n++;
  });
  return same && n == c.rects.size();
}

// Rows between two edges of the rectangles are alike: each band's first
// row is made, then copied over the band in doubling steps.
void rebuild_mask(qvMaskCache &c, const qvDisplay *display, int32_t width, int32_t height, bool set_videos,
                  std::vector<qvMaskRect> rects) {
  c.display = display;
  c.width = width;
  c.height = height;
  c.row_bytes = bmp_plane_row_bytes(BMP_KIND_MASK, width, width);
  c.rects = std::move(rects);
  const auto row_bytes = static_cast<size_t>(c.row_bytes);
  c.bits.resize(static_cast<size_t>(height) * row_bytes);
  std::vector<int32_t> edges{0, height};
  for (const qvMaskRect &r : c.rects) {
    edges.push_back(r.y);
    edges.push_back(r.y + r.h);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t i = 0; i + 1 < edges.size(); i++) {
    const int32_t top = edges[i], rows = edges[i + 1] - top;
    uint8_t *first = c.bits.data() + static_cast<size_t>(top) * row_bytes;
    std::memset(first, set_videos ? 0 : 0xFF, row_bytes);
    for (const qvMaskRect &r : c.rects)
      if (r.y <= top && top < r.y + r.h) mark_span(first, r.x, r.w, set_videos);
    for (int32_t done = 1; done < rows;) {
      const int32_t n = std::min(done, rows - done);
      std::memcpy(first + static_cast<size_t>(done) * row_bytes, first, static_cast<size_t>(n) * row_bytes);
      done += n;
    }
  }
}

// The mask covers the display's picture, the size of what it presents.
void picture_size(const qvDisplay *display, int32_t *width, int32_t *height) {
  const qvImage *shown = display->bgpic != nullptr ? display->bgpic->shown : nullptr;
  *width = shown != nullptr ? shown->width : display->x11.width;
  *height = shown != nullptr ? shown->height : display->x11.height;
}

// A mask of the display's picture size with the direct videos' rectangles
// set (or cleared in a set mask); NULL when none plays on it.
qvBitmap *mask_of_videos(qvDisplay *display, bool set_videos) {
  if (display == nullptr) return nullptr;
  int32_t width = 0, height = 0;
  picture_size(display, &width, &height);
  if (width <= 0 || height <= 0) return nullptr;
  qvBitmap *mask = nullptr;
  video_lock();
  qvVideo *first = nullptr;
  for (qvVideo &v : rt_objects(video_first()))
    if (direct_on(v, display)) {
      first = &v;
      break;
    }
  if (first != nullptr) {
    auto each_rect = [&](auto &&visit) {
      for (const qvVideo &v : rt_objects(first)) {
        qvMaskRect r{};
        if (direct_on(v, display) && clipped_rect(v, width, height, &r.x, &r.y, &r.w, &r.h)) visit(r);
      }
    };
    qvMaskCache &cache = mask_cache(set_videos);
    if (!cache_matches(cache, display, width, height, each_rect)) {
      std::vector<qvMaskRect> rects;
      each_rect([&](const qvMaskRect &r) { rects.push_back(r); });
      rebuild_mask(cache, display, width, height, set_videos, std::move(rects));
    }
    mask = bmp_alloc_mask(nullptr, width, height, 0, cache.bits.data(), cache.row_bytes);
  }
  video_unlock();
  return mask;
}

}  // namespace

void video_stop_all(qvVmState *L, qvDisplay *display) {
  const std::vector<qvVideo *> videos =
      videos_where([&](const qvVideo &v) { return display == nullptr ? video_is_active(&v) : direct_on(v, display); });
  for (qvVideo *v : videos) video_stop(L, v, false, display == nullptr, nullptr);
}

int32_t video_display_changed(qvVmState *L, qvDisplay *display, uint32_t flags, bool geometry_only) {
  bool moved = false;
  for (qvVideo *v : videos_where([&](const qvVideo &v) { return direct_on(v, display); })) {
    video_compute_geometry(display, v, true, true);
    if (geometry_only) continue;
    video_engine_set_geometry(v->engine, display, v->resolved_x, v->resolved_y, v->shown_width, v->shown_height,
                              display->x11.smooth_scale != 0 ? 1 : 0);
    moved = true;
  }
  return moved ? gfx_refresh_display(L, display, flags | 2) : 0;
}

int32_t video_refresh_display(qvDisplay *display) {
  for (qvVideo *v : videos_where([&](const qvVideo &v) { return direct_on(v, display); })) {
    const int32_t s = v->state.load();
    if (s != VIDEO_STATE_PAUSED && s != VIDEO_STATE_ENDED) continue;
    qvVideoEngine *e = video_engine_of(v->engine);
    os_lock_mutex(e->display_lock);
    video_draw_picture(e, display, e->current_slot, false);
    os_unlock_mutex(e->display_lock);
  }
  return 0;
}

void video_suspend_display(qvDisplay *display) {
  for (qvVideo *v : videos_where([&](const qvVideo &v) { return direct_on(v, display); })) {
    qvVideoEngine *e = video_engine_of(v->engine);
    os_lock_mutex(e->display_lock);
    e->suspended = 1;
    os_unlock_mutex(e->display_lock);
    v->saved_state = v->state.exchange(VIDEO_STATE_SUSPENDED);
  }
}

void video_resume_display(qvDisplay *display) {
  for (qvVideo *v : videos_where([&](const qvVideo &v) {
         return v.state.load() == VIDEO_STATE_SUSPENDED && v.layer == 0 && v.display == display;
       })) {
    qvVideoEngine *e = video_engine_of(v->engine);
    os_lock_mutex(e->display_lock);
    e->suspended = 0;
    os_unlock_mutex(e->display_lock);
    v->state = v->saved_state;
  }
}

bool video_display_busy(const qvDisplay *display, bool direct_only, bool layers_too) {
  for (const qvVideo &v : rt_objects(video_first())) {
    if (!video_is_active(&v) || v.display != display) continue;
    if (!direct_only || v.layer == 0) return true;
  }
  if (!layers_too || display->bgpic == nullptr) return false;
  for (const qvLayer &l : layer_walk(display->bgpic)) {
    const qvVideo *v = video_of_layer(&l);
    if (v != nullptr && v->layer != 0 && video_is_active(v)) return true;
  }
  return false;
}

bool video_hit_test(const qvDisplay *display, int32_t x, int32_t y) {
  for (const qvVideo &v : rt_objects(video_first()))
    if (direct_on(v, display) && x >= v.resolved_x && x < v.resolved_x + v.shown_width && y >= v.resolved_y &&
        y < v.resolved_y + v.shown_height)
      return true;
  return false;
}

qvBitmap *video_build_overlay_mask(qvBitmap *, qvDisplay *display) { return mask_of_videos(display, false); }

qvBitmap *video_overlay_mask(qvBGPic *, qvDisplay *display) {
  // The display side and display plugins read the mask the other way
  // round: set where videos play.
  return mask_of_videos(display, true);
}

bool video_is_playing_ref(const qvLayer *layer) {
  const qvVideo *v = video_of_layer(layer);
  return v != nullptr && v->state.load() == VIDEO_STATE_PLAYING;
}

int video_each_rect(qvDisplay *display, void (*visit)(void *context, int x, int y, int width, int height),
                    void *context) {
  int n = 0;
  video_lock();
  for (const qvVideo &v : rt_objects(video_first())) {
    const int32_t s = v.state.load();
    if (s < VIDEO_STATE_PLAYING || s > VIDEO_STATE_ENDED || v.layer != 0 || v.display != display) continue;
    visit(context, v.resolved_x, v.resolved_y, v.shown_width, v.shown_height);
    n++;
  }
  video_unlock();
  return n;
}

void video_sound_stop_all(qvVmState *L) { video_stop_all(L, nullptr); }

void video_sound_stop_by_ref(qvVmState *L, qvObjectRef ref) {
  qvVideo *video = nullptr;
  if (video_get(ref, &video, VIDEO_GET_DETACHED) == 0) video_stop(L, video, true, false, nullptr);
}

void video_sound_set_volume(qvVmState *, qvObjectRef ref, int32_t volume, int32_t channel) {
  qvVideo *video = nullptr;
  if (video_get(ref, &video, VIDEO_GET_DETACHED) == 0) video_set_volume(video, volume, nullptr, channel);
}

void video_stop_layer(qvVmState *L, qvLayer *layer) {
  qvVideo *video = video_of_layer(layer);
  if (video != nullptr && video_is_active(video)) video_stop(L, video, false, true, nullptr);
}
