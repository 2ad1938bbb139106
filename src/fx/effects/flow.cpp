#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"
#include "fx/effects/work_image.h"

namespace {

struct Flow {
  qvImage work;  // outside layer mode: the frame as composed so far
  int32_t edge;  // the moving boundary, in lines from the top or left edge
};

struct Kind {
  bool rows;        // lines are rows (else columns)
  bool from_start;  // flows from the top or left edge (else from the bottom or right)
  int32_t normal, fast, slow;
};

constexpr Kind kTop{true, true, 50, 20, 120}, kBottom{true, false, 50, 20, 120};
constexpr Kind kLeft{false, true, 30, 10, 80}, kRight{false, false, 30, 10, 80};

// Lines [a, b) of one axis as a rectangle of the image.
struct Lines {
  const qvTransition *t;
  bool rows;
  int32_t size() const { return rows ? t->image.height : t->image.width; }
  int32_t x(int32_t a) const { return rows ? 0 : a; }
  int32_t y(int32_t a) const { return rows ? a : 0; }
  int32_t w(int32_t a, int32_t b) const { return rows ? t->image.width : b - a; }
  int32_t h(int32_t a, int32_t b) const { return rows ? b - a : t->image.height; }
};

class Frame {
 public:
  Frame(qvTransition *t, const Kind &k) : t_(t), flow_(fx_block<Flow>(t)), lines_{t, k.rows} {}

  bool direct() const { return !img_is_empty(flow_.work); }
  bool layer() const { return t_->layer_mode != 0 && t_->layer != nullptr; }

  // Outside layer mode, where the image has holes: the old picture back
  // under lines [a, b) of the work image.
  void restore(int32_t a, int32_t b) {
    if (!direct() || !fx_has_holes(t_->image)) return;
    fx_copy_clipped(t_->old_image, lines_.x(a), lines_.y(a), flow_.work, lines_.x(a), lines_.y(a), lines_.w(a, b),
                    lines_.h(a, b));
  }

  // The image's lines [a, b) at line `to`.
  void put(int32_t a, int32_t b, int32_t to) {
    a = std::max(a, 0);
    b = std::min(b, lines_.size());
    if (a >= b) return;
    if (direct())
      fx_compose(t_->image, lines_.x(a), lines_.y(a), lines_.w(a, b), lines_.h(a, b), flow_.work, lines_.x(to),
                 lines_.y(to));
    else if (layer())
      fx_layer_blit(t_->image, lines_.x(a), lines_.y(a), fx_work_set(t_), lines_.x(to), lines_.y(to), lines_.w(a, b),
                    lines_.h(a, b), t_, FXBLIT_NO_PRESENT | FXBLIT_KEEP_SECOND);
    else
      fx_draw_image(t_, t_->image, lines_.x(a), lines_.y(a), lines_.w(a, b), lines_.h(a, b), lines_.x(to),
                    lines_.y(to));
  }

  // The image's line `from` over every line of [a, b) that the frame has
  // not drawn already ([drawn_a, drawn_b)). An opaque image's line is
  // composed once and copied as it stands in the work image, so that the
  // stream costs one row copy a line.
  void stream(int32_t from, int32_t a, int32_t b, int32_t drawn_a, int32_t drawn_b) {
    if (from < 0 || from >= lines_.size()) return;
    a = std::max(a, 0);
    b = std::min(b, lines_.size());
    const bool copy = direct() && !fx_has_holes(t_->image);
    if (copy) put(from, from + 1, from);
    for (int32_t r = a; r < b; ++r) {
      if (r >= drawn_a && r < drawn_b) continue;
      if (copy) {
        if (r != from)
          fx_copy_clipped(flow_.work, lines_.x(from), lines_.y(from), flow_.work, lines_.x(r), lines_.y(r),
                          lines_.w(r, r + 1), lines_.h(r, r + 1));
      } else {
        put(from, from + 1, r);
      }
    }
  }

  // Shows lines [a, b) of the work image (in layer mode of the work set,
  // where a jump shows nothing).
  void show(int32_t a, int32_t b) {
    a = std::max(a, 0);
    b = std::min(b, lines_.size());
    if (a >= b) return;
    if (direct())
      fx_draw_image(t_, flow_.work, lines_.x(a), lines_.y(a), lines_.w(a, b), lines_.h(a, b), lines_.x(a), lines_.y(a));
    else if (layer() && t_->state == 1 && t_->silent == 0)
      fx_layer_present(t_, fx_work_set(t_), lines_.x(a), lines_.y(a), t_->x + lines_.x(a), t_->y + lines_.y(a),
                       lines_.w(a, b), lines_.h(a, b), 0);
  }

  // The last frame of a hide: nothing of the layer is left.
  void clear() {
    if (!layer()) return;
    qvImage &work = fx_work_set(t_);
    const bool quiet = t_->state == 2 || t_->silent != 0 || t_->back_buffer_only != 0;
    fx_layer_blit(work, 0, 0, work, 0, 0, work.width, work.height, t_,
                  FXBLIT_COVERAGE | (quiet ? uint32_t{FXBLIT_NO_PRESENT} : 0u));
  }

  int32_t size() const { return lines_.size(); }

 private:
  qvTransition *t_;
  Flow &flow_;
  Lines lines_;
};

// The frame's own draws showed what they changed: in layer mode the
// placement is shown whole only when the run goes through the back buffer.
int32_t end_frame(qvTransition *t) {
  if (t->layer_mode == 0 || t->layer == nullptr) return fx_end_frame(t);
  int32_t rc = 0;
  if (t->silent == 0 && t->back_buffer_only != 0)
    rc = fx_layer_present(t, fx_work_set(t), 0, 0, t->x, t->y, t->image.width, t->image.height, FXBLIT_BACK_BUFFER);
  ++t->frame;
  return rc;
}

int32_t start(qvTransition *t, const Kind &k) {
  Flow *f = nullptr;
  if (int32_t rc = fx_new_block(t, &f)) return rc;
  if (t->layer_mode == 0) {
    if (int32_t rc = fx_new_work_image(t, t->image.width, t->image.height, &f->work)) return rc;
  }
  const int32_t size = k.rows ? t->image.height : t->image.width;
  const int32_t s = std::clamp(fx_step_size(t->step, size, k.normal, k.fast, k.slow), 1, 30);
  t->step = s;
  const bool forward = k.from_start != (t->reverse != 0);
  f->edge = forward ? s : size - s;
  t->frames = fx_frame_count(t->reverse != 0 ? size - 2 * s : size - s, s, 0);
  return 0;
}

// The picture of `frame` frames at once: the image up to the edge, the
// stream beyond it.
void jump(qvTransition *t, const Kind &k) {
  Flow &f = fx_block<Flow>(t);
  Frame fr(t, k);
  const int32_t s = t->step, size = fr.size(), done_lines = s * t->frame;
  const bool forward = k.from_start != (t->reverse != 0);
  const int32_t e = std::clamp(forward ? done_lines : size - done_lines, 0, size);
  f.edge = forward ? e + s : e - s;
  // The last frame of a hide left nothing.
  if (t->reverse != 0 && (k.from_start ? s >= e : e >= size - s)) {
    fr.clear();
    return;
  }
  fr.restore(0, size);
  if (k.from_start) {
    fr.put(0, e, 0);
    fr.stream(e - 1, k.rows ? e : e - 1, size, 0, e);
  } else {
    fr.put(e, size, e);
    fr.stream(e - 1, 0, e, e, size);
  }
  fr.show(0, size);
}

int32_t render(qvTransition *t, int32_t *done, const Kind &k) {
  if (t->state == 0) return start(t, k);
  if (t->state == 2) {
    jump(t, k);
    return 0;
  }
  if (t->state != 1) return 0;
  Flow &f = fx_block<Flow>(t);
  fx_begin_frame(t);
  Frame fr(t, k);
  const int32_t s = t->step, size = fr.size();
  int32_t e = f.edge;
  const bool forward = k.from_start != (t->reverse != 0);
  bool cleared = false;
  if (t->reverse != 0) {
    // The last frame of a hiding run erases what is left of the layer.
    const bool last = k.from_start ? s >= e : e >= size - s;
    if (last) {
      e = k.from_start ? s : size - s;
      *done = 1;
      cleared = true;
    }
  } else if (k.from_start && e >= size) {
    e = size;
    *done = 1;
  } else if (!k.from_start && e <= 0) {
    e = 0;
    *done = 1;
  }
  if (cleared) {
    fr.clear();
  } else {
    if (k.from_start) {
      fr.restore(k.rows ? e - s : 0, size);
      fr.put(e - s, e, e - s);
      fr.stream(e - 1, k.rows ? e : e - 1, size, e - s, e);
      fr.show(e - s, size);
    } else {
      fr.restore(0, size);
      fr.put(e, e + s, e);
      fr.stream(e - 1, 0, e, e, e + s);
      fr.show(0, e + s);
    }
  }
  f.edge = forward ? e + s : e - s;
  return end_frame(t);
}

}  // namespace

int32_t fx_render_hflowtop(qvTransition *t, int32_t *done) { return render(t, done, kTop); }
int32_t fx_render_hflowbottom(qvTransition *t, int32_t *done) { return render(t, done, kBottom); }
int32_t fx_render_vflowleft(qvTransition *t, int32_t *done) { return render(t, done, kLeft); }
int32_t fx_render_vflowright(qvTransition *t, int32_t *done) { return render(t, done, kRight); }

void fx_free_flow(qvTransition *t, int32_t) {
  if (t->private_data != nullptr) img_free(&fx_block<Flow>(t).work);
}
