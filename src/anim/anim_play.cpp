#include "anim/anim_play.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "anim/anim.h"
#include "display/events/event.h"
#include "display/layers/draw_tag_reader.h"
#include "display/layers/layer.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "display/window/draw_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_time.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr int32_t kPaletteDepth = 8;

// One playback, synchronous or asynchronous: both advance through
// play_frame.
struct qvAnimPlayJob {
  qvVmState *vm;
  qvImage work;        // what a transparent frame is laid over before it is shown
  qvImage background;  // what lay beneath the drawn area when playback began
  qvObjectRef ref;
  qvLayer *layer;  // asynchronous with layers: the layer that shows the anim
  int32_t layer_index;
  int32_t x, y;  // the drawn area, clipped against the target's left and top
  int32_t delay;
  int32_t times;
  int32_t width, height;  // clipped
  int32_t ux, uy, uwidth, uheight;
  int32_t clip_x, clip_y;
  int32_t frame, pass;  // from 1
  // When the next frame is due (asynchronous: not before), and how long
  // the quickest frame took to draw (-1 before the first).
  int64_t next_us;
  int64_t draw_us;
  int32_t drawn;
  bool async;
  bool with_layers;
  bool locked;
  bool disk_form;
  qvDisplayOptions options;
  bool transformed;
  qvDisplay *display;
  int32_t pic_width, pic_height;  // the picture the buffers were made for
};

void (*shown_hook)(int32_t frame, int64_t shown_us) = nullptr;
int32_t slow_frame_ms = 0;

int64_t now_us() {
  qvTimeVal t{};
  os_get_monotonic_time(&t);
  return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds;
}

void free_buffers(qvAnimPlayJob *job) {
  img_free(&job->work);
  img_free(&job->background);
}

// The job's anim, as the script or a layer sees it.
qvAnim *job_anim(qvAnimPlayJob *job) {
  qvAnim *anim = nullptr;
  return anim_get(job->vm, job->ref, &anim, OBJGET_DETACHED) == 0 ? anim : nullptr;
}

void play_free(qvAnimPlayJob *job) {
  if (job->locked) rt_unlock_object(ANIM_TYPE, job->ref);
  free_buffers(job);
  // A PlayAnimDisk anim was opened for this playback alone.
  if (job->disk_form) anim_free_by_id(job->vm, job->ref, false);
  delete job;
}

int32_t alloc_plane(bool palette, int32_t width, int32_t height, qvImage *out) {
  *out = qvImage{};
  out->width = width;
  out->height = height;
  if (palette) {
    out->pixels = bmp_alloc_palette(width, height, 1);
    if (out->pixels == nullptr) return ERR_ALLOCCHUNKY;
  } else {
    out->rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (out->rgb == nullptr) return ERR_BITMAP;
  }
  return 0;
}

int32_t output_size(int32_t *width, int32_t *height) {
  const qvBGPic *out = disp_globals().output;
  if (out == nullptr || out->sized == nullptr) return ERR_WRONGUSAGE;
  *width = out->sized->width;
  *height = out->sized->height;
  return 0;
}

// The drawn area (unclipped) clipped against the output target, and the
// picture beneath it saved. An area that leaves nothing of itself on the
// target, on whichever side, is refused before anything is allocated.
int32_t prepare_buffers(qvAnimPlayJob *job, int32_t x, int32_t y, int32_t width, int32_t height) {
  free_buffers(job);
  job->ux = x, job->uy = y, job->uwidth = width, job->uheight = height;
  job->clip_x = job->clip_y = 0;
  if (x < 0) {
    job->clip_x = -x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    job->clip_y = -y;
    height += y;
    y = 0;
  }
  int32_t tw = 0, th = 0;
  if (int32_t rc = output_size(&tw, &th)) return rc;
  if (width > tw - x) width = tw - x;
  if (height > th - y) height = th - y;
  if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
  job->x = x, job->y = y, job->width = width, job->height = height;
  job->pic_width = tw, job->pic_height = th;
  const qvDisplay *d = job->display;
  const bool palette = d->pic.pixels != nullptr;
  if (int32_t rc = alloc_plane(palette, width, height, &job->work)) return rc;
  if (int32_t rc = alloc_plane(palette, width, height, &job->background)) {
    free_buffers(job);
    return rc;
  }
  bmp_blit_any(d->pic.rgb, d->pic.pixels, x, y, job->background.rgb, job->background.pixels, 0, 0, width, height);
  return 0;
}

// The drawn area (clipped) of the display as the draw's destination.
void onto_area(const qvAnimPlayJob *job, qvDrawImage *draw) {
  draw->x = job->x;
  draw->y = job->y;
  draw->width = job->width;
  draw->height = job->height;
  disp_draw_image_to_output(draw);
}

// A frame with transparent parts over the saved ground in the work buffer,
// and the work buffer onto the display: the area shows the ground wherever
// the frame leaves it.
void draw_through_work(qvAnimPlayJob *job, qvDrawImage d) {
  qvImage &work = job->work;
  bmp_blit_any(job->background.rgb, job->background.pixels, 0, 0, work.rgb, work.pixels, 0, 0, job->width, job->height);
  const qvBGPic *out = disp_globals().output;
  d.dst = work;
  if (work.pixels != nullptr && out != nullptr) {
    d.dst.palette = out->palette;
    d.dst.depth = out->depth;
  }
  d.x = -job->clip_x;
  d.y = -job->clip_y;
  d.width = d.src.width;
  d.height = d.src.height;
  d.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_NOPRESENT | DRAWF_OFFSCREEN;
  disp_draw_image(d);
  qvDrawImage show{};
  show.src = work;
  if (work.pixels != nullptr && out != nullptr) show.src.palette = out->palette;
  show.transparent_pen = -1;
  onto_area(job, &show);
  disp_draw_image(show);
}

// Where the display's own true-colour picture is drawn into and the frame
// covers the whole area, the ground can go straight onto the display
// (not shown yet) and the frame over it: the pixels come out as through
// the work buffer, which costs two more passes over the area. Elsewhere
// the work buffer stays: a palette display remaps (and dithers) the frame
// where it lies in the buffer, a selected target takes the planes of what
// is drawn into it (the work buffer has no transparent parts), and a
// hardware double buffer or layers take each draw as it comes.
bool ground_goes_straight(const qvAnimPlayJob *job, const qvImage &frame) {
  const qvDisplay *d = disp_globals().current;
  return d != nullptr && d->target_type == TARGET_DISPLAY && d->pic.rgb != nullptr && d->pic.pixels == nullptr &&
         d->layers_on == 0 && d->hard_dbuf == 0 && job->background.rgb != nullptr &&
         frame.width - job->clip_x >= job->width && frame.height - job->clip_y >= job->height;
}

void draw_over_ground(const qvAnimPlayJob *job, qvDrawImage d) {
  qvDrawImage ground{};
  ground.src = job->background;
  ground.transparent_pen = -1;
  onto_area(job, &ground);
  ground.flags |= DRAWF_NOPRESENT;
  disp_draw_image(ground);
  // The part of the frame on the area, shown with the ground beneath.
  d.src_x = job->clip_x;
  d.src_y = job->clip_y;
  onto_area(job, &d);
  disp_draw_image(d);
}

// The frame's images as playback draws them, and which of them it owns.
struct qvPlayFrame {
  qvImage image{};
  bool owned = false;  // the image and the source reference are the playback's
  qvImageSource *source = nullptr;
  qvImage copy{};  // transformed
  int32_t transparent = -1;
  int32_t depth = 0;
  ~qvPlayFrame() {
    img_free(&copy);
    if (owned) img_free(&image);
    if (owned && source != nullptr) plugin_image_release(source);
  }
};

int32_t draw_frame(qvAnimPlayJob *job, qvAnim *anim) {
  qvPlayFrame f;
  if (int32_t rc =
          anim_get_frame(job->vm, anim, job->frame - 1, false, true, &f.image, &f.depth, &f.transparent, &f.source))
    return rc;
  f.owned = anim->disk != 0;
  if (f.image.pixels != nullptr && f.depth <= kPaletteDepth && !gfx_check_palette_depth(f.image.palette, f.depth))
    return ERR_DEPTHMISMATCH;
  qvImage src = f.image;
  if (job->transformed) {
    // A vector anim's frame is drawn anew at the size it is shown at.
    int32_t tx = 0, ty = 0, tw = 0, th = 0;
    if (int32_t rc =
            anim->kind == ANIMTYPE_VECTOR && f.source != nullptr && f.image.rgb != nullptr
                ? anim_render_frame(f.source, f.image, f.transparent, &tx, &ty, job->options, &f.copy, &tw, &th)
                : gfx_transform_copy(f.image, 0, 0, f.image.width, f.image.height, &tx, &ty, job->options, &f.copy, &tw,
                                     &th))
      return rc;
    src = f.copy;
    src.palette = f.image.palette;
    src.width = tw;
    src.height = th;
  }
  const bool palette = src.pixels != nullptr && src.rgb == nullptr;
  const int32_t pen = palette ? f.transparent : -1;
  const bool see_through = src.mask != nullptr || src.alpha != nullptr || (palette && pen >= 0);
  qvDrawImage d{};
  d.src = src;
  d.transparent_pen = pen;
  d.palette_mode = d.pen = d.dither_mode = -1;
  if (!see_through) {
    d.x = job->ux;
    d.y = job->uy;
    d.width = src.width;
    d.height = src.height;
    disp_draw_image_to_output(&d);
    disp_draw_image(d);
  } else if (ground_goes_straight(job, src)) {
    draw_over_ground(job, d);
  } else {
    draw_through_work(job, d);
  }
  return 0;
}

// Waits (servicing events) until `until` on the monotonic clock.
// The wait may come back early (it services events): it is taken up again
// for what is left.
int32_t wait_until(qvAnimPlayJob *job, int64_t until) {
  for (int64_t left_us = until - now_us(); left_us > 0; left_us = until - now_us())
    if (int32_t rc = disp_delay(job->vm, static_cast<uint32_t>((left_us + 999) / 1000))) return rc;
  return 0;
}

int32_t play_frame(qvAnimPlayJob *job, int32_t *done) {
  *done = 0;
  if (job->async) {
    const int64_t now = now_us();
    if (now <= job->next_us) return 0;
    job->next_us = now;
  } else if (int32_t rc = wait_until(job, job->next_us - (job->draw_us > 0 ? job->draw_us : 0))) {
    // The frame is shown when it is due: the wait leaves it the time the
    // quickest frame so far took to draw, so that the time between two
    // frames depends neither on what the loop does between them nor on a
    // slow frame before (which would make the wait short and the next
    // quick frame early).
    return rc;
  }
  qvAnim *anim = job_anim(job);
  if (anim == nullptr) return ERR_FINDANIM;
  const int64_t start = now_us();
  if (job->with_layers) {
    qvLayer *layer = job->async ? job->layer : layer_get_nth(disp_globals().output, job->layer_index);
    if (layer == nullptr || !layer_alive(layer)) return ERR_LAYERRANGE;
    if (int32_t rc =
            layer_call_move_callback(job->vm, layer, LAYER_USE_POSITION, LAYER_USE_POSITION, job->frame, false))
      return rc;
  } else if (int32_t rc = draw_frame(job, anim)) {
    return rc;
  }
  // Spun, not slept: the added time is exact, as drawing's own would be.
  for (const int64_t until = start + static_cast<int64_t>(slow_frame_ms) * 1000; now_us() < until;) {
  }
  const int64_t shown = now_us();
  // The first frame's drawing pays for what later ones find ready: it is
  // no measure of them.
  if (job->drawn++ > 0 && (job->draw_us < 0 || shown - start < job->draw_us)) job->draw_us = shown - start;
  if (!job->async && shown_hook != nullptr) shown_hook(job->frame, shown);
  const int32_t delay = job->delay == ANIM_DEFAULTSPEED ? anim_frame_delay(anim, job->frame - 1) : job->delay;
  job->next_us = shown + static_cast<int64_t>(delay > 0 ? delay : 0) * 1000;
  if (++job->frame > anim->count) {
    if (job->times != 0 && job->pass >= job->times) {
      *done = 1;
      job->frame = anim->count;
      // The last frame stays its time too.
      if (!job->async) return wait_until(job, job->next_us);
    } else {
      ++job->pass;
      job->frame = 1;
    }
  }
  return 0;
}

int32_t job_frame(void *user, int32_t *done) { return play_frame(static_cast<qvAnimPlayJob *>(user), done); }

void job_free(void *user, int32_t) { play_free(static_cast<qvAnimPlayJob *>(user)); }

intptr_t job_query(int32_t op, intptr_t param, void *user) {
  auto *job = static_cast<qvAnimPlayJob *>(user);
  if (op == ADQ_LAYER_REMOVED && job->layer != nullptr && reinterpret_cast<qvLayer *>(param) == job->layer) {
    // The replacement is linked in just below the layer it replaces.
    auto *copy = reinterpret_cast<qvLayer *>(job->layer->node.prev);
    job->layer = copy != nullptr && copy->node.prev != nullptr ? copy : nullptr;
  } else if (op == ADQ_LAYER) {
    *reinterpret_cast<void **>(param) = job->layer;
  }
  return 0;
}

// The checks of the drawing target, in the order the commands make them.
int32_t check_target(const qvDisplay *d, bool async) {
  if (int32_t rc = gfx_selected_target_error(d)) return rc;
  if (d->dbuf_on != 0) return ERR_ENDDOUBLEBUFFER;
  if (!async && evt_waits_forbidden() != 0) return ERR_FORBIDMODAL;
  if (d->refresh_mode != 0) return ERR_BEGINREFRESH;
  return 0;
}

// Without layers every frame is drawn from its natural size (a disk-based
// anim's as decoded), and the matrix, a table's or not, takes it to the
// size it is shown at: a disk-based anim scaled with ScaleAnim shows at its
// current size. A layer shows the frames at the current size already.
int32_t read_options(qvVmState *L, const qvAnim *anim, int options_arg, bool layers, qvDisplayOptions *options,
                     qvDisplayStyle *style) {
  const int32_t from_width = layers ? anim->width : anim->natural_width;
  const int32_t from_height = layers ? anim->height : anim->natural_height;
  // No table: an index past the stack's top, where no argument lies, so
  // that a caller whose stack is empty (a core caller outside a command)
  // is not read at index 0.
  const int idx = options_arg > 0 ? options_arg : vm_get_top(L) + 1;
  return disp_read_display_options(L, idx, from_width, from_height, anim->width, anim->height, anim->smooth, options,
                                   style, DRAWTAGS_DEFAULTS);
}

// With layers on: the anim's layer on top, showing frame 1.
int32_t start_with_layers(qvAnimPlayJob *job, int32_t x, int32_t y, const qvDisplayStyle &style) {
  qvDisplayObject args{};
  args.kind = DISPOBJ_ANIM;
  args.ref = job->ref;
  args.frame = 0;
  args.x = x;
  args.y = y;
  args.options = &job->options;
  args.style = &style;
  void *layer = nullptr;
  args.out_layer = &layer;
  if (int32_t rc = gfx_display_object(args)) return rc;
  job->layer = static_cast<qvLayer *>(layer);
  job->layer_index = layer_index_of(job->layer);
  job->with_layers = true;
  return 0;
}

// Without layers: the drawn area, transformed and anchored, and its
// buffers.
int32_t start_direct(qvAnimPlayJob *job, const qvAnim *anim, int32_t x, int32_t y) {
  const int32_t w = anim->natural_width, h = anim->natural_height;
  const qvDisplayOptions &o = job->options;
  x = gfx_resolve_x(x, w, 0, o.anchorx);
  y = gfx_resolve_y(y, h, 0, o.anchory);
  int32_t dw = w, dh = h;
  if (!gfx_matrix_is_identity(o.matrix)) {
    int bx = 0, by = 0, bw = 0, bh = 0;
    gfx_transform_bounds(x, y, w, h, 0.0, 0.0, o.matrix, &bx, &by, &bw, &bh);
    x = bx, y = by;
    gfx_transformed_size(o.matrix, w, h, &dw, &dh);
    job->transformed = true;
  }
  x -= static_cast<int32_t>(w * o.anchorx);
  y -= static_cast<int32_t>(h * o.anchory);
  return prepare_buffers(job, x, y, dw, dh);
}

bool picture_resized(const qvAnimPlayJob *job) {
  int32_t w = 0, h = 0;
  return output_size(&w, &h) == 0 && (w != job->pic_width || h != job->pic_height);
}

int32_t run_loop(qvVmState *L, qvAnimPlayJob *job) {
  for (;;) {
    int error = 0;
    if (evt_poll(L, 2, &error) != 0) return error;
    // Handlers ran: the display may be gone.
    if (disp_globals().current != job->display) return 0;
    if (!job->with_layers && job->display->scale_flags.autoscale == 0 && picture_resized(job))
      if (int32_t rc = prepare_buffers(job, job->ux, job->uy, job->uwidth, job->uheight)) return rc;
    int32_t done = 0;
    if (int32_t rc = play_frame(job, &done)) return rc;
    disp_frame_wait(0);
    if (done != 0) return 0;
  }
}

// *owned once the job exists: it then frees a PlayAnimDisk anim itself.
int32_t start_play(qvVmState *L, const qvAnimPlayRequest &r, qvAsyncDraw **out_job, bool *owned) {
  qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_WRONGUSAGE;
  if (gfx_object_is_selected(ANIM_TYPE, r.ref, -1))
    if (int32_t rc = bgpic_end_select(d, false)) return rc;
  if (int32_t rc = check_target(d, r.async)) return rc;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, r.ref, &anim, 0)) return rc;
  auto *job = new (std::nothrow) qvAnimPlayJob{};
  if (job == nullptr) return ERR_MEM;
  job->vm = L;
  job->ref = r.ref;
  job->display = d;
  job->async = r.async;
  job->times = r.times;
  job->frame = job->pass = 1;
  job->delay = anim_play_speed_delay(r.speed);
  job->disk_form = r.disk_form;
  *owned = true;
  qvDisplayStyle style{};
  int32_t rc = read_options(L, anim, r.options_arg, d->layers_on != 0, &job->options, &style);
  if (rc == 0) rc = rt_lock_object(ANIM_TYPE, r.ref);
  if (rc != 0) {
    play_free(job);
    return rc;
  }
  job->locked = true;
  rc = d->layers_on != 0 ? start_with_layers(job, r.x, r.y, style) : start_direct(job, anim, r.x, r.y);
  if (rc != 0) {
    play_free(job);
    return rc;
  }
  job->next_us = now_us();
  job->draw_us = -1;
  if (r.async) {
    if (!job->with_layers) job->layer = nullptr;
    rc = disp_add_async_draw(ADF_ANIM, job_frame, 0, nullptr, job_free, job_query, job, out_job);
    if (rc != 0) play_free(job);
    return rc;
  }
  job->layer = nullptr;
  rc = run_loop(L, job);
  play_free(job);
  return rc;
}

}  // namespace

int32_t anim_play_speed_delay(int32_t speed) {
  switch (speed) {
    case ANIM_FASTSPEED:
      return 0;
    case ANIM_NORMALSPEED:
      return 60;
    case ANIM_SLOWSPEED:
      return 160;
    case ANIM_DEFAULTSPEED:
      return ANIM_DEFAULTSPEED;
    default:
      break;
  }
  if (speed < 0) return 0;
  const int64_t ms = static_cast<int64_t>(speed) * 20;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

void anim_play_set_test_seams(void (*shown)(int32_t frame, int64_t shown_us), int32_t slow_ms) {
  shown_hook = shown;
  slow_frame_ms = slow_ms;
}

int32_t anim_play(qvVmState *L, const qvAnimPlayRequest &r, qvAsyncDraw **out_job) {
  if (out_job != nullptr) *out_job = nullptr;
  bool owned = false;
  const int32_t rc = start_play(L, r, out_job, &owned);
  // A PlayAnimDisk anim no job took over goes at once.
  if (rc != 0 && r.disk_form && !owned) anim_free_by_id(L, r.ref, false);
  return rc;
}
