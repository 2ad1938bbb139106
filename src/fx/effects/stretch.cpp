#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"
#include "fx/effects/work_image.h"
#include "gfx/image/image_scale_over.h"

namespace {

struct Stretch {
  int32_t position;
  int32_t last_x, last_y, last_width, last_height;  // the previous frame's rectangle, display coordinates
  qvImage reverse_image;                            // held for the runs that hide
};

enum class Axis : uint8_t { across, down, both };
// Where the rectangle sits along one side of the image's box.
enum class Anchor : uint8_t { start, centre, end };

struct Direction {
  Axis axis;
  Anchor across, down;
  bool from_far_edge;  // the position counts the edge's distance from the far side
};

constexpr int32_t kFirst = 55, kLast = 69;
constexpr Direction kDirections[kLast - kFirst + 1] = {
    {Axis::across, Anchor::start, Anchor::start, false},   // STRETCHLEFT
    {Axis::across, Anchor::end, Anchor::start, true},      // STRETCHRIGHT
    {Axis::down, Anchor::start, Anchor::start, false},     // STRETCHTOP
    {Axis::down, Anchor::start, Anchor::end, true},        // STRETCHBOTTOM
    {Axis::down, Anchor::start, Anchor::centre, false},    // HSTRETCHCENTER
    {Axis::across, Anchor::centre, Anchor::start, false},  // VSTRETCHCENTER
    {Axis::both, Anchor::centre, Anchor::centre, false},   // ZOOMCENTER
    {Axis::both, Anchor::centre, Anchor::start, false},    // ZOOMNORTH
    {Axis::both, Anchor::end, Anchor::start, false},       // ZOOMNORTHEAST
    {Axis::both, Anchor::end, Anchor::centre, false},      // ZOOMEAST
    {Axis::both, Anchor::end, Anchor::end, false},         // ZOOMSOUTHEAST
    {Axis::both, Anchor::centre, Anchor::end, false},      // ZOOMSOUTH
    {Axis::both, Anchor::start, Anchor::end, false},       // ZOOMSOUTHWEST
    {Axis::both, Anchor::start, Anchor::centre, false},    // ZOOMWEST
    {Axis::both, Anchor::start, Anchor::start, false},     // ZOOMNORTHWEST
};

const Direction *direction_of(const qvTransition *t) {
  return t->effect >= kFirst && t->effect <= kLast ? &kDirections[t->effect - kFirst] : nullptr;
}

// The distance the rectangle grows over: the side it grows along, or the
// longer side when it grows in both.
int32_t extent(const qvTransition *t, const Direction &d) {
  const int32_t w = t->image.width, h = t->image.height;
  return d.axis == Axis::across ? w : d.axis == Axis::down ? h : std::max(w, h);
}

int32_t offset(Anchor anchor, int32_t room) {
  return anchor == Anchor::start ? 0 : anchor == Anchor::end ? room : room / 2;
}

struct Frame {
  int32_t x, y, w, h;  // relative to the image's box
  bool last;
};

// The rectangle the grown length g stands for; g counts from nothing to
// the extent whichever edge the effect grows from.
Frame frame_of(const qvTransition *t, const Direction &d, int32_t g) {
  const int32_t W = t->image.width, H = t->image.height, L = extent(t, d);
  Frame f{0, 0, W, H, false};
  if (t->reverse == 0 && g >= L) {
    f.last = true;
  } else if (t->reverse != 0 && g < 1) {
    f.last = true;
    if (d.axis != Axis::down) f.w = 0;
    if (d.axis != Axis::across) f.h = 0;
  } else if (d.axis == Axis::across) {
    f.w = g;
  } else if (d.axis == Axis::down) {
    f.h = g;
  } else {
    const double ratio = static_cast<double>(std::min(W, H)) / L;
    const int32_t short_side = std::max(static_cast<int32_t>(g * ratio), 1);
    f.w = W < H ? short_side : g;
    f.h = W < H ? g : short_side;
  }
  f.x = offset(d.across, W - f.w);
  f.y = offset(d.down, H - f.h);
  return f;
}

// Draws the scaled copy over the old picture's rectangle, opaque, so that
// its holes show the old picture and nothing of an earlier frame. Without
// room for that composition the copy is drawn as it is (one frame the
// worse, the run goes on).
void draw_over_old(qvTransition *t, const qvImage &scaled, const Frame &f) {
  if (!fx_has_holes(scaled)) {
    fx_draw_image(t, scaled, 0, 0, f.w, f.h, f.x, f.y);
    return;
  }
  qvImage composed{};
  if (fx_new_work_image(t, f.w, f.h, &composed) != 0) {
    fx_draw_image(t, fx_opaque(scaled), 0, 0, f.w, f.h, f.x, f.y);
    return;
  }
  fx_copy_clipped(t->old_image, f.x, f.y, composed, 0, 0, f.w, f.h);
  fx_compose(scaled, 0, 0, f.w, f.h, composed, 0, 0);
  fx_draw_image(t, composed, 0, 0, f.w, f.h, f.x, f.y);
  img_free(&composed);
}

// Whether the frame can be scaled and laid over the old picture in one
// pass: an image whose only holes are its mask, over an RGB old picture
// that holds the whole rectangle.
bool one_pass_over_old(const qvTransition *t, const Frame &f) {
  const qvImage &old = t->old_image;
  return f.w > 0 && f.h > 0 && !fx_palette_output(t) && f.x + f.w <= old.width && f.y + f.h <= old.height &&
         img_scale_over_fits(t->image, old);
}

// The frame of one_pass_over_old: the composition is written straight from
// the image, its mask and the old picture, never through a scaled copy.
// The scale still stands for the allocation it would be (the seam fails it
// as it fails the scaler), and the composition keeps its own; when that
// one fails the scaled copy is drawn as it is.
int32_t draw_scaled_over_old(qvTransition *t, const Frame &f) {
  if (!fx_alloc_admit()) return ERR_BITMAP;
  qvImage composed{};
  if (fx_new_work_image(t, f.w, f.h, &composed) == 0 &&
      img_scale_over(t->image, t->old_image, f.x, f.y, composed, f.w, f.h) == 0) {
    fx_draw_image(t, composed, 0, 0, f.w, f.h, f.x, f.y);
    img_free(&composed);
    return 0;
  }
  img_free(&composed);
  qvImage scaled{};
  if (int32_t rc = img_scale(t->image, 0, 0, t->image.width, t->image.height, f.w, f.h, false, nullptr, &scaled))
    return rc;
  fx_draw_image(t, fx_opaque(scaled), 0, 0, f.w, f.h, f.x, f.y);
  img_free(&scaled);
  return 0;
}

// Makes a rectangle of the box invisible in the work set.
void clear_coverage(qvTransition *t, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t mode) {
  qvImage &work = fx_work_set(t);
  fx_layer_blit(work, x, y, work, x, y, width, height, t, FXBLIT_COVERAGE | mode);
}

// A shrinking rectangle leaves up to four strips of the previous one
// (display coordinates in the block) uncovered.
void clear_left_strips(qvTransition *t, const Stretch &s, const Frame &f) {
  const uint32_t quiet =
      t->silent != 0 || t->layer_effects != 0 || t->back_buffer_only != 0 ? uint32_t{FXBLIT_NO_PRESENT} : 0u;
  const int32_t lx = s.last_x - t->x, ly = s.last_y - t->y, lw = s.last_width, lh = s.last_height;
  clear_coverage(t, lx, ly, lw, f.y - ly, quiet);
  clear_coverage(t, lx, ly, f.x - lx, lh, quiet);
  clear_coverage(t, f.x + f.w, ly, lx + lw - (f.x + f.w), lh, quiet);
  clear_coverage(t, lx, f.y + f.h, lw, ly + lh - (f.y + f.h), quiet);
}

int32_t start(qvTransition *t, const Direction &d) {
  Stretch *s = nullptr;
  if (int32_t rc = fx_new_block(t, &s)) return rc;
  if (t->reverse != 0) {
    s->reverse_image.rgb = fx_alloc_rgb(t->image.width, t->image.height);
    if (s->reverse_image.rgb == nullptr) return ERR_BITMAP;
    s->reverse_image.width = t->image.width;
    s->reverse_image.height = t->image.height;
    s->reverse_image.depth = 24;
  }
  const int32_t L = extent(t, d);
  t->step = std::max(fx_step_size(t->step, L, 30, 10, 80), 1);
  s->position = fx_stretch_position(t, 1);
  s->last_x = t->x;
  s->last_y = t->y;
  s->last_width = t->image.width;
  s->last_height = t->image.height;
  t->frames = fx_frame_count(L == 0 ? s->position : L - t->step, t->step, 0);
  return 0;
}

}  // namespace

int32_t fx_stretch_position(const qvTransition *t, int32_t n) {
  const Direction *d = direction_of(t);
  if (d == nullptr) return 0;
  const int32_t L = extent(t, *d), grown = n * t->step;
  const int32_t g = t->reverse != 0 ? L - grown : grown;
  return d->from_far_edge ? L - g : g;
}

void fx_free_stretch(qvTransition *t, int32_t) {
  if (t->private_data != nullptr) img_free(&fx_block<Stretch>(t).reverse_image);
}

int32_t fx_render_stretch(qvTransition *t, int32_t *done) {
  const Direction *d = direction_of(t);
  if (d == nullptr) return ERR_INTERNAL;
  if (t->state == 0) return start(t, *d);
  if (t->state != 1 && t->state != 2) return 0;
  Stretch &s = fx_block<Stretch>(t);
  if (t->state == 1) fx_begin_frame(t);
  const int32_t L = extent(t, *d);
  const int32_t p = t->state == 2 ? fx_stretch_position(t, t->frame) : s.position;
  const int32_t g = d->from_far_edge ? L - p : p;
  const Frame f = frame_of(t, *d, g);
  if (f.last) *done = 1;
  const bool layer_mode = t->layer_mode != 0 && t->layer != nullptr;
  // A jump starts from an invisible layer: the rectangle of its frame is
  // all it shows.
  if (layer_mode && t->state == 2) clear_coverage(t, 0, 0, t->image.width, t->image.height, FXBLIT_NO_PRESENT);
  qvImage scaled{};
  if (!layer_mode && one_pass_over_old(t, f)) {
    if (int32_t rc = draw_scaled_over_old(t, f)) return rc;
  } else if (int32_t rc = fx_scale_image(t->image, f.w, f.h, false, &scaled)) {
    return rc;
  } else if (layer_mode) {
    if (t->state == 1 && t->reverse != 0) clear_left_strips(t, s, f);
    if (!img_is_empty(scaled))
      fx_layer_blit(scaled, 0, 0, fx_work_set(t), f.x, f.y, f.w, f.h, t, static_cast<uint32_t>(fx_blit_mode(t)));
  } else if (!img_is_empty(scaled)) {
    draw_over_old(t, scaled, f);
  }
  img_free(&scaled);
  const int32_t next = t->reverse != 0 ? g - t->step : g + t->step;
  s.position = d->from_far_edge ? L - next : next;
  s.last_x = t->x + f.x;
  s.last_y = t->y + f.y;
  s.last_width = f.w;
  s.last_height = f.h;
  if (t->state == 2) return 0;
  if (f.w > 0 && f.h > 0) return fx_end_frame(t);
  // The end of a hide drew nothing: a layer whose border or shadow fades
  // with the progress is shown once more.
  int32_t rc = 0;
  if (layer_mode && t->reverse != 0 && t->layer_effects != 0 && t->silent == 0)
    rc = fx_layer_present(t, fx_work_set(t), 0, 0, t->x, t->y, t->image.width, t->image.height, FXBLIT_BACK_BUFFER);
  ++t->frame;
  return rc;
}
