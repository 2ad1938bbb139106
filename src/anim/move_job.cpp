// The move engine's jobs: the checks and the object's lock at the start,
// the first display, the three ways a move runs (a synchronous loop, an
// asynchronous drawing job, a job embedded in a transition), the drawing
// of each frame and the end of a job. The objects of other libraries are
// reached through the object registry: their images through the image
// slot, their locks through the object header.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "anim/anim.h"
#include "anim/move.h"
#include "anim/sprite.h"
#include "display/events/event.h"
#include "display/layers/layer.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_position.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "display/window/draw_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "quorvanta/error_codes.h"

namespace {

// NULL until a test sets it through sprite_move_set_trace; trace() then does nothing.
qvMoveTraceFn trace_hook;
int32_t fail_after_lock;

void trace(const qvMoveJob *job, bool frame_changed) {
  if (trace_hook != nullptr) trace_hook(job, frame_changed);
}

// Microseconds on the monotonic clock, so that a change of the wall clock neither stalls nor
// rushes the frame animation.
int64_t now_us(void) {
  qvTimeVal t{};
  os_get_monotonic_time(&t);
  return int64_t{t.seconds} * 1000000 + t.microseconds;
}

// The inverse of us_of: 1250000 becomes 1 second and 250000 microseconds. Negative input counts as
// 0, since the fields are unsigned and would wrap to a time far ahead.
qvTimeVal time_of(int64_t us) {
  if (us < 0) us = 0;
  return qvTimeVal{static_cast<uint32_t>(us / 1000000), static_cast<uint32_t>(us % 1000000)};
}

int64_t us_of(const qvTimeVal &t) { return int64_t{t.seconds} * 1000000 + t.microseconds; }

// True for a job the engine draws itself, from its image set through the clean and work copies.
// Sprites and layers are only given a new position and draw themselves. The answer can change
// during sprite_run_move, because first_display may turn the job into a layer job.
bool software_mode(const qvMoveJob *job) { return job->type != MOVEOBJ_SPRITE && job->type != MOVEOBJ_LAYER; }

// The milliseconds until the frame after `frame`: the anim speed, or with
// DEFAULTSPEED the frame's own delay.
int32_t frame_interval(const qvMoveJob *job, int32_t frame) {
  if (job->anim_speed != MOVE_DEFAULTSPEED) return job->anim_speed;
  // A negative delay counts as 0, and an object without an anim gets 60 ms.
  return job->anim != nullptr ? std::max(0, anim_frame_delay(job->anim, frame)) : 60;
}

// ------------------------------------------------------------ locks

int32_t take_lock(qvMoveJob *job, int32_t type, qvObjectRef ref) {
  // Everything that can run out of memory happens before the lock is taken: the list is made and
  // room for one more entry reserved. The push_back after rt_lock_object then needs no allocation,
  // so a lock is never held without a record that release_locks can undo.
  if (job->locks == nullptr) {
    if (!move_alloc_admit()) return ERR_MEM;
    job->locks = new (std::nothrow) std::vector<qvMoveLock>;
    if (job->locks == nullptr) return ERR_MEM;
  }
  if (!move_alloc_admit()) return ERR_MEM;
  try {
    job->locks->reserve(job->locks->size() + 1);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  if (int32_t rc = rt_lock_object(type, ref)) return rc;
  job->locks->push_back({type, ref});
  return 0;
}

// The list pointer is cleared afterwards, so a second call finds nothing and no object is unlocked
// twice.
void release_locks(qvMoveJob *job) {
  if (job->locks == nullptr) return;
  for (const qvMoveLock &lock : *job->locks) rt_unlock_object(lock.type, lock.ref);
  delete job->locks;
  job->locks = nullptr;
}

// What the engine allocated for a job: its locks, path, background
// copies and a frame it decoded. The job and the caller's image stay.
void release_engine_parts(qvMoveJob *job) {
  // Works on a job at any stage of its start, since parts not yet made are still zero from the
  // job's allocation.
  release_locks(job);
  move_free_path(job);
  img_free(&job->clean);
  img_free(&job->work);
  sprite_free_move_frame(job);
}

// The common way out of a start that ends early. An embedded job survives without its callbacks,
// so its owner cannot step a job whose path and copies are gone; any other job is freed here, and
// the caller must not touch it again. Returns rc unchanged, so callers can write `return fail(job,
// rc)`.
int32_t fail(qvMoveJob *job, int32_t rc) {
  if (job->embedded != 0) {
    release_engine_parts(job);
    job->frame_step = nullptr;
    job->free_step = nullptr;
  } else {
    sprite_free_move_job(job);
  }
  return rc;
}

// ------------------------------------------------------------ the object

qvBGPic *output_picture(void) { return disp_globals().output; }

// Image, size and offset all come from one registry lookup, so objects of other libraries need no
// case of their own here.
int32_t lookup_image(qvMoveJob *job) {
  qvShownImage shown{};
  if (int32_t rc = gfx_lookup_image(job->type, job->ref, 0, 0, &shown)) return rc;
  job->image = shown.image;
  job->width = shown.image.width;
  job->height = shown.image.height;
  job->offset_x = shown.offset_x;
  job->offset_y = shown.offset_y;
  return 0;
}

// Values from 95001 to 104999 are offsets from the layer's present coordinate: with the layer at
// 200, LAYER_USE_POSITION + 20 gives 220. Other values pass through. The sum is made in 64 bits
// and clamped, because a layer may lie near the end of the 32-bit range.
int32_t relative(int32_t value, int32_t current) {
  if (value < 95001 || value > 104999) return value;
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{current} + (value - LAYER_USE_POSITION), INT32_MIN, INT32_MAX));
}

// Finds and locks the object; its size into the job.
int32_t take_object(qvMoveJob *job) {
  // Locks are recorded in the job one by one, so a failure half way, say at the third member of a
  // link sprite, is undone by the caller's fail(). Width and height must be known when this
  // returns, since resolve_coordinates uses them.
  qvVmState *L = job->vm;
  switch (job->type) {
    case MOVEOBJ_BRUSH:
    case MOVEOBJ_TEXTOBJECT:
      if (int32_t rc = lookup_image(job)) return rc;
      return take_lock(job, job->type, job->ref);
    case MOVEOBJ_ANIM: {
      if (int32_t rc = anim_get(L, job->ref, &job->anim, 0)) return rc;
      job->width = job->anim->width;
      job->height = job->anim->height;
      job->frame_count = job->anim->count;
      return take_lock(job, job->type, job->ref);
    }
    case MOVEOBJ_SPRITE: {
      qvSprite *sprite = nullptr;
      if (int32_t rc = sprite_get(L, job->ref, &sprite, 0)) return rc;
      job->width = sprite->width;
      job->height = sprite->height;
      job->frame_count = sprite->count;
      if (int32_t rc = take_lock(job, job->type, job->ref)) return rc;
      if (sprite->members != nullptr)
        for (qvSprite *member : *sprite->members)
          if (int32_t rc = take_lock(job, SPRITE_TYPE, {member->header.id, member->header.handle})) return rc;
      return 0;
    }
    case MOVEOBJ_LAYER: {
      // An owner may hand over the layer itself; only without one is it looked up by its position
      // in the output picture. No lock is taken for a layer: the ADQ_LAYER_REMOVED notice keeps
      // the pointer current instead.
      if (job->layer == nullptr) {
        const qvDisplay *d = disp_globals().current;
        if (d == nullptr || d->layers_on == 0) return ERR_NOLAYERS;
        job->layer = layer_get_nth(output_picture(), job->position);
        if (job->layer == nullptr) return ERR_LAYERRANGE;
      }
      // Relative coordinates are settled here, before the layer moves, and against its base
      // record.
      const qvLayerExtra *base = job->layer->base;
      job->width = base->width;
      job->height = base->height;
      job->start_x = relative(job->start_x, base->x);
      job->start_y = relative(job->start_y, base->y);
      job->target_x = relative(job->target_x, base->x);
      job->target_y = relative(job->target_y, base->y);
      return 0;
    }
    default:
      // The caller's image set, or a layer it gave with it, supplies just the size; there is no
      // registry object to lock.
      if (job->layer != nullptr) {
        job->width = job->layer->base->width;
        job->height = job->layer->base->height;
      } else {
        job->width = job->image.width;
        job->height = job->image.height;
      }
      return 0;
  }
}

// Needs the object's size, so it runs after take_object. Only a job in layer space with a shown
// background picture passes that picture's size as the reference; the others pass 0.
void resolve_coordinates(qvMoveJob *job) {
  int32_t ref_w = 0, ref_h = 0;
  const qvDisplay *d = disp_globals().current;
  if (job->layer_space != 0 && d != nullptr && d->bgpic != nullptr && d->bgpic->shown != nullptr) {
    ref_w = d->bgpic->shown->width;
    ref_h = d->bgpic->shown->height;
  }
  job->start_x = gfx_resolve_x(job->start_x, job->width, ref_w, 0);
  job->start_y = gfx_resolve_y(job->start_y, job->height, ref_h, 0);
  job->target_x = gfx_resolve_x(job->target_x, job->width, ref_w, 0);
  job->target_y = gfx_resolve_y(job->target_y, job->height, ref_h, 0);
}

// The checks of the output target, skipped for embedded jobs.
int32_t check_target(const qvMoveJob *job) {
  const qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_WRONGUSAGE;
  if (int32_t rc = gfx_refuse_selected_target(d)) return rc;
  if (d->refresh_mode != 0) return ERR_BEGINREFRESH;
  // Only a synchronous move runs the event loop itself, so only that is refused while waiting is
  // forbidden.
  if (job->async == 0 && evt_waits_forbidden() != 0) return ERR_FORBIDMODAL;
  return 0;
}

int32_t check_sprite(const qvMoveJob *job) {
  if (job->type != MOVEOBJ_SPRITE) return 0;
  // Applies to embedded jobs too, unlike check_target. Layers on the output picture refuse a
  // sprite even while the display's layers are off.
  const qvDisplay *d = disp_globals().current;
  const qvBGPic *out = output_picture();
  if ((d != nullptr && d->layers_on != 0) || (out != nullptr && out->layer_count > 0)) return ERR_LAYERSOFF;
  return 0;
}

// The layer that already shows the object, or NULL.
qvLayer *find_object_layer(const qvMoveJob *job) {
  // Type, id and handle must all match. The first match in walking order wins when the object is
  // shown by several layers.
  for (qvLayer &layer : layer_walk(output_picture()))
    if (static_cast<int32_t>(layer.type) == job->type && layer.source.id == job->ref.id &&
        layer.source.handle == job->ref.handle)
      return &layer;
  return nullptr;
}

// With layers on, an object that is no layer yet becomes one at the start;
// the job then moves that layer.
int32_t make_layer(qvMoveJob *job) {
  // A layer that already shows the object is reused, so the move shifts it and adds no second
  // copy. Changing the type sends the later steps down the layer path; the lock on the object
  // itself stays in the job until the end.
  qvLayer *layer = find_object_layer(job);
  if (layer == nullptr) {
    qvDisplayObject args{};
    args.kind = job->type;
    args.ref = job->ref;
    args.x = job->x;
    args.y = job->y;
    args.with_layers = 1;
    args.flags = DISPOBJ_LAYER_ONLY;
    void *made = nullptr;
    args.out_layer = &made;
    if (int32_t rc = gfx_display_object(args)) return rc;
    layer = static_cast<qvLayer *>(made);
    if (layer == nullptr) return ERR_WRONGUSAGE;
  }
  job->layer = layer;
  job->type = MOVEOBJ_LAYER;
  return 0;
}

int32_t first_display(qvMoveJob *job) {
  const qvDisplay *d = disp_globals().current;
  if (job->type == MOVEOBJ_SPRITE) return sprite_display_at(job->vm, job->ref, job->x, job->y, 1);
  // An embedded job never turns its object into a layer by itself; it uses one only if its owner
  // supplied it.
  const bool layers = d != nullptr && d->layers_on != 0 && job->embedded == 0;
  if (layers && (job->type == MOVEOBJ_BRUSH || job->type == MOVEOBJ_ANIM || job->type == MOVEOBJ_TEXTOBJECT))
    if (int32_t rc = make_layer(job)) return rc;
  if (job->layer != nullptr) {
    job->type = MOVEOBJ_LAYER;
    // The position is kept beside the pointer because next_frame finds the layer again by it after
    // a script callback.
    job->position = layer_index_of(job->layer);
    layer_set_position(job->vm, job->layer, nullptr, job->x, job->y, job->layer_space != 0 ? LAYER_MOVE_SHOWN_ONLY : 0,
                       nullptr);
    return 0;
  }
  if (job->type == MOVEOBJ_LAYER) return ERR_LAYERRANGE;
  // Nothing is drawn yet in software mode: the object appears with the first step.
  return sprite_grab_move_background(job);
}

// ------------------------------------------------------------ drawing

int32_t load_frame(qvMoveJob *job) {
  // A loaded frame is reused for every step until next_frame drops it, so a disk anim is decoded
  // once per frame change and not once per step.
  if (job->anim == nullptr || !img_is_empty(job->image)) return 0;
  // Frames of a disk anim are copies the job must free; those of an anim in memory are views that
  // stay the anim's.
  const bool copy = job->anim->disk != 0;
  int32_t depth = 0, transparent = -1;
  qvImage frame{};
  if (int32_t rc = anim_get_frame(job->vm, job->anim, job->frame, copy, false, &frame, &depth, &transparent, nullptr))
    return rc;
  frame.depth = depth;
  if (img_is_palette(frame)) img_set_pen(&frame, transparent);
  job->image = frame;
  job->owned_frame = copy ? 1 : 0;
  return 0;
}

// The union of the last and the new box, clipped to the background
// picture: first the clean copy, then the object over it in the work
// buffer, then that box to the display.
int32_t draw_software(qvMoveJob *job) {
  // An image 50 wide going from x 100 to x 110 gives a box from 100 to 160, which both erases the
  // old place and shows the new one. The sums are 64-bit, so positions near the 32-bit limits
  // cannot wrap before the clipping.
  if (int32_t rc = load_frame(job)) return rc;
  const qvImage &image = job->image;
  if (img_is_empty(image) || img_is_empty(job->work)) return 0;
  if (img_is_palette(image) && !gfx_check_palette_depth(image.palette, image.depth)) return ERR_DEPTHMISMATCH;
  const int64_t ox = job->offset_x, oy = job->offset_y;
  const int64_t nx = job->x + ox, ny = job->y + oy, px = job->prev_x + ox, py = job->prev_y + oy;
  const int64_t w = image.width, h = image.height;
  int64_t x1 = std::min(nx, px), y1 = std::min(ny, py);
  int64_t x2 = std::max(nx, px) + w, y2 = std::max(ny, py) + h;
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, job->bg_width);
  y2 = std::min<int64_t>(y2, job->bg_height);
  // Old and new place both lie outside the picture, so there is nothing to erase or show.
  if (x1 >= x2 || y1 >= y2) return 0;
  const auto bx = static_cast<int32_t>(x1), by = static_cast<int32_t>(y1);
  const auto bw = static_cast<int32_t>(x2 - x1), bh = static_cast<int32_t>(y2 - y1);
  // Restoring the whole box removes the object's last image from the work buffer; without it the
  // move would leave a trail.
  bmp_blit_any(job->clean.rgb, job->clean.pixels, bx, by, job->work.rgb, job->work.pixels, bx, by, bw, bh);

  qvDrawImage put{};
  put.src = image;
  put.dst = job->work;
  put.x = static_cast<int32_t>(nx);
  put.y = static_cast<int32_t>(ny);
  put.width = image.width;
  put.height = image.height;
  put.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES | DRAWF_OFFSCREEN;
  put.transparent_pen = img_pen(image);
  put.palette_mode = put.pen = put.dither_mode = -1;
  disp_draw_image(put);

  // Only the finished box reaches the display, so the moment between erasing and drawing is never
  // seen.
  qvDrawImage show{};
  show.src = job->work;
  show.src_x = bx;
  show.src_y = by;
  show.dst.width = job->bg_width;
  show.dst.height = job->bg_height;
  show.x = bx;
  show.y = by;
  show.width = bw;
  show.height = bh;
  show.flags = job->draw_flags | DRAWF_BACKGROUND;
  show.transparent_pen = -1;
  show.palette_mode = show.pen = show.dither_mode = -1;
  const qvBGPic *out = output_picture();
  show.clip = out != nullptr ? out->clip : nullptr;
  disp_draw_image(show);
  return 0;
}

int32_t draw_at(qvMoveJob *job) {
  // Frames count from 0 in the job and from 1 for sprites.
  if (job->type == MOVEOBJ_SPRITE) return sprite_display_at(job->vm, job->ref, job->x, job->y, job->frame + 1);
  if (job->type == MOVEOBJ_LAYER) {
    // A script handler may have taken the layer away in the meantime.
    if (job->layer != nullptr && !layer_alive(job->layer)) job->layer = nullptr;
    // Without a layer the step still succeeds: the move runs on to its end and shifts nothing.
    if (job->layer != nullptr)
      layer_set_position(job->vm, job->layer, nullptr, job->x, job->y,
                         job->layer_space != 0 ? LAYER_MOVE_SHOWN_ONLY : 0, nullptr);
    return 0;
  }
  return draw_software(job);
}

int32_t next_frame(qvMoveJob *job) {
  // Objects without frames have a count of 0, which also keeps the modulo below from dividing by
  // zero.
  if (job->frame_count <= 0) return 0;
  const int64_t now = now_us();
  if (us_of(job->next_frame) >= now) return 0;
  job->frame = (job->frame + 1) % job->frame_count;
  // The next change is timed from now and not from the missed deadline, so after a long pause the
  // animation goes on one frame at a time instead of racing to catch up.
  job->next_frame = time_of(now + int64_t{frame_interval(job, job->frame)} * 1000);
  job->frame_changed = 1;
  if (job->type == MOVEOBJ_LAYER && job->layer != nullptr) {
    if (int32_t rc = layer_call_move_callback(job->vm, job->layer, job->x, job->y, job->frame + 1, false)) return rc;
    // The callback may have added or removed layers, so the old pointer is not used again.
    job->layer = layer_get_nth(output_picture(), job->position);
  }
  // Clears the image, which makes load_frame fetch the new frame at the next draw.
  sprite_free_move_frame(job);
  trace(job, true);
  return 0;
}

// ------------------------------------------------------------ callbacks

int32_t job_frame(void *user, int32_t *done) { return sprite_move_step(static_cast<qvMoveJob *>(user), done); }
void job_free(void *user, int32_t) { sprite_free_move_job(static_cast<qvMoveJob *>(user)); }
intptr_t job_query(int32_t op, intptr_t arg, void *user) {
  return sprite_move_layer_notify(op, arg, static_cast<qvMoveJob *>(user));
}
// The synchronous loop's entry steps nothing: the loop does.
int32_t entry_frame(void *, int32_t *) { return 0; }

// True when the shown background picture no longer has the size of the clean and work copies, as
// can happen when an event handler changes it during the loop.
bool picture_resized(const qvMoveJob *job) {
  const qvDisplay *d = disp_globals().current;
  if (d == nullptr || d->layers_on != 0 || !software_mode(job) || d->bgpic == nullptr || d->bgpic->shown == nullptr)
    return false;
  return d->bgpic->shown->width != job->bg_width || d->bgpic->shown->height != job->bg_height;
}

int32_t run_synchronous(qvMoveJob *job) {
  qvVmState *L = job->vm;
  qvAsyncDraw *entry = nullptr;
  // The entry has no free callback, so removing it leaves the job alone; sprite_run_move frees the
  // job afterwards. Its query callback is what brings layer notices to the job.
  int32_t rc = disp_add_async_draw(ADF_MOVEOBJECT, entry_frame, 0, nullptr, nullptr, job_query, job, &entry);
  if (rc != 0) return rc;
  entry->synchronous = 1;
  job->sync_entry = entry;
  for (;;) {
    int error = 0;
    if (evt_poll(L, 1, &error) != 0) {
      rc = error;
      break;
    }
    if (picture_resized(job)) {
      img_free(&job->clean);
      img_free(&job->work);
      if ((rc = sprite_grab_move_background(job))) break;
    }
    int32_t done = 0;
    if ((rc = sprite_move_step(job, &done)) || done != 0) break;
    disp_frame_wait(0);
  }
  // A handler run by evt_poll may already have ended the entry, hence the check before freeing it.
  if (disp_async_draw_alive(entry)) disp_free_async_draw(L, qvObjectRef{0, entry}, 0);
  job->sync_entry = nullptr;
  return rc;
}

}  // namespace

void sprite_move_set_trace(qvMoveTraceFn hook) { trace_hook = hook; }
void sprite_move_fail_after_lock(int32_t code) { fail_after_lock = code; }

// The zeroed block stands for a job with no locks, path, copies or layer; take_lock makes the lock
// list at its first use. It must come from calloc, as sprite_free_move_job releases it with
// std::free.
qvMoveJob *sprite_new_move_job(void) { return static_cast<qvMoveJob *>(std::calloc(1, sizeof(qvMoveJob))); }

int32_t sprite_run_move(qvMoveJob *job, qvAsyncDraw **out_async) {
  if (out_async != nullptr) *out_async = nullptr;
  int32_t rc = job->embedded != 0 ? 0 : check_target(job);
  if (rc == 0) rc = check_sprite(job);
  int32_t speed = 0;
  if (rc == 0) rc = move_resolve_speed(job->speed, &speed);
  if (rc != 0) return fail(job, rc);
  job->speed = speed;
  // Must come before first_display, which may change the job's type.
  job->anim_speed = move_resolve_anim_speed(job->anim_speed, job->type == MOVEOBJ_SPRITE);
  if ((rc = take_object(job))) return fail(job, rc);
  if (fail_after_lock != 0) return fail(job, fail_after_lock);
  resolve_coordinates(job);
  // With no distance to travel a normal move ends at once with 0 and displays nothing. An embedded
  // one must still give its owner a job to step, so it starts 10 pixels up and left: a target of
  // (100, 60) is approached from (90, 50).
  if (job->start_x == job->target_x && job->start_y == job->target_y) {
    if (job->embedded == 0) return fail(job, 0);
    job->start_x = job->target_x - 10;
    job->start_y = job->target_y - 10;
  }
  // The previous position starts out equal to the current one, so the first box drawn takes in the
  // start point.
  job->x = job->prev_x = job->start_x;
  job->y = job->prev_y = job->start_y;
  // Prepared before the first display, so running out of memory for the table leaves the screen
  // untouched.
  if ((rc = move_prepare_path(job))) return fail(job, rc);
  if ((rc = first_display(job))) return fail(job, rc);
  if (job->frame_count > 0) job->next_frame = time_of(now_us() + int64_t{frame_interval(job, 0)} * 1000);
  if (job->embedded != 0) {
    job->frame_step = job_frame;
    job->free_step = job_free;
    return 0;
  }
  if (job->async != 0) {
    if (!move_alloc_admit()) return fail(job, ERR_MEM);
    qvAsyncDraw *handle = nullptr;
    // Once registered, the job belongs to the drawing job, which frees it through job_free; it
    // must not be freed here after that.
    if ((rc = disp_add_async_draw(ADF_MOVEOBJECT, job_frame, 0, nullptr, job_free, job_query, job, &handle)))
      return fail(job, rc);
    if (out_async != nullptr) *out_async = handle;
    return 0;
  }
  rc = run_synchronous(job);
  sprite_free_move_job(job);
  return rc;
}

int32_t sprite_move_step(qvMoveJob *job, int32_t *done) {
  *done = 0;
  // The order matters. The drawing needs both the new position and the last one, so prev_x and
  // prev_y follow only after it succeeded. It also runs on the step that sets *done, so the final
  // position is shown. A frame change comes last and becomes visible with the next step.
  move_advance(job, done);
  trace(job, false);
  if (int32_t rc = draw_at(job)) return rc;
  job->prev_x = job->x;
  job->prev_y = job->y;
  return next_frame(job);
}

void sprite_free_move_job(qvMoveJob *job) {
  if (job == nullptr) return;
  release_engine_parts(job);
  if (job->embedded == 0) std::free(job);
}

intptr_t sprite_move_layer_notify(int32_t message, intptr_t argument, qvMoveJob *job) {
  if (message == ADQ_LAYER_REMOVED) {
    auto *gone = reinterpret_cast<qvLayer *>(argument);
    // Removal of another layer does not concern the job's pointer or position.
    if (gone == nullptr || gone != job->layer) return 0;
    // The bottom layer has no predecessor: the job then moves nothing.
    auto *before = reinterpret_cast<qvLayer *>(gone->node.prev);
    // A predecessor that has none of its own is the list's head and not a layer. If the job's
    // layer was third, it goes on with the second, and the position drops from 3 to 2 to match.
    job->layer = before != nullptr && before->node.prev != nullptr ? before : nullptr;
    if (job->position > 0) --job->position;
  } else if (message == ADQ_LAYER) {
    *reinterpret_cast<void **>(argument) = job->layer;
  }
  return 0;
}

int32_t sprite_grab_move_background(qvMoveJob *job) {
  const qvDisplay *d = disp_globals().current;
  // Succeeds without making copies; draw_software then finds an empty work buffer and draws
  // nothing.
  if (d == nullptr || d->bgpic == nullptr || d->bgpic->shown == nullptr) return 0;
  const int32_t w = d->bgpic->shown->width, h = d->bgpic->shown->height;
  const bool palette = img_is_palette(d->pic);
  for (qvImage *copy : {&job->clean, &job->work}) {
    if (!move_alloc_admit()) return palette ? ERR_ALLOCCHUNKY : ERR_BITMAP;
    qvBitmap *plane = nullptr;
    bool is_palette = false;
    // A clean copy made before the work buffer failed stays in the job and is released with its
    // other parts.
    if (int32_t rc = bmp_alloc_rgb_or_palette(w, h, palette, &plane, &is_palette)) return rc;
    *copy = qvImage{};
    (is_palette ? copy->pixels : copy->rgb) = plane;
    copy->width = w;
    copy->height = h;
    copy->palette = d->pic.palette != nullptr ? d->pic.palette : d->bgpic->palette;
    copy->depth = is_palette ? d->bgpic->depth : 24;
  }
  job->bg_width = w;
  job->bg_height = h;
  // Copies only the area both pictures share: 640 against 320 wide gives 320 columns. A size of 0
  // in the display's picture counts as the full size.
  const int32_t cw = std::min(w, d->pic.width > 0 ? d->pic.width : w);
  const int32_t ch = std::min(h, d->pic.height > 0 ? d->pic.height : h);
  // Only the clean copy is filled; the work buffer gets its pixels box by box in draw_software.
  bmp_blit_any(d->pic.rgb, d->pic.pixels, 0, 0, job->clean.rgb, job->clean.pixels, 0, 0, cw, ch);
  return 0;
}

void sprite_free_move_frame(qvMoveJob *job) {
  // Without an anim the image is the object's own or the caller's and must stay for the following
  // steps.
  if (job->anim == nullptr) return;
  if (job->owned_frame != 0) img_free(&job->image);
  job->image = qvImage{};
  job->owned_frame = 0;
}
