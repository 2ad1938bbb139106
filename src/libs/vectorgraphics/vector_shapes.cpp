// The draw library's shapes drawn as temporary paths while ForcePathUse is
// on: the path is built from the shape, drawn at the shape's position and
// freed again.
#include "libs/vectorgraphics/vector_shapes.h"

#include "quorvanta/error_codes.h"
#include "vector/vector_builtin.h"
#include "vector/vector_draw.h"
#include "vector/vector_path.h"

namespace {

using F = qvPathField;

// The centre equals the radii, which puts the corner of the full ellipse's bounding box at (0, 0).
// Radii 40 and 20 span x from 0 to 80 and y from 0 to 40, and the request's position is applied
// only when drawing.
int32_t add_arc(qvObjectRef ref, double rx, double ry, double start, double end, int32_t clockwise) {
  return vec_add_item(ref, VEC_ITEM_ARC,
                      {F::of_double(rx), F::of_double(ry), F::of_double(rx), F::of_double(ry), F::of_double(start),
                       F::of_double(end), F::of_int(clockwise)});
}

int32_t add_point(qvObjectRef ref, int32_t code, const qvPointD &p) {
  return vec_add_item(ref, code, {F::of_int(0), F::of_double(p.x), F::of_double(p.y)});
}

// Builds the outline in the shape's own coordinates and leaves closing it to vec_draw_shape. The
// first failing item stops the work and its error is returned.
int32_t fill_path(qvObjectRef ref, const qvShapeRequest &r) {
  switch (r.kind) {
    case SHAPE_BOX:
      return vec_add_item(
          ref, VEC_ITEM_BOX,
          {F::of_double(0), F::of_double(0), F::of_double(r.width), F::of_double(r.height), F::of_int(r.corners[0]),
           F::of_int(r.corners[1]), F::of_int(r.corners[2]), F::of_int(r.corners[3])});
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE:
      return add_arc(ref, r.radius_x, r.radius_y, 0, 360, 1);
    case SHAPE_ARC:
      // Starting at the centre turns the arc into a slice: the closing item added later leads back
      // to the centre instead of joining the arc's two ends.
      if (int32_t rc = add_point(ref, VEC_ITEM_MOVETO, {double(r.radius_x), double(r.radius_y)})) return rc;
      return add_arc(ref, r.radius_x, r.radius_y, r.start_angle, r.end_angle, r.clockwise);
    default:  // SHAPE_POLYGON
      // The first point opens the sub-path and the others are joined by lines. With no points
      // nothing is added and the result is still 0.
      for (int32_t i = 0; i < r.point_count; i++)
        if (int32_t rc = add_point(ref, i == 0 ? VEC_ITEM_MOVETO : VEC_ITEM_LINETO, r.points[i])) return rc;
      return 0;
  }
}

// Frees the temporary path on every way out.
struct qvTemporaryPath {
  qvVmState *L;
  qvPath *path;
  // The path is null when vec_new_path failed, and then there is nothing to free.
  ~qvTemporaryPath() {
    if (path != nullptr) vec_free_path_ref(L, qvObjectRef{0, path});
  }
};

}  // namespace

int32_t vec_draw_shape(qvVmState *L, const qvShapeRequest &request, const qvDisplayOptions *options,
                       const qvDisplayStyle *style) {
  // Declared before everything that uses the path, so it is destroyed last, after vec_draw_path
  // has returned.
  qvTemporaryPath temporary{L, vec_new_path(0, true)};
  if (temporary.path == nullptr) return ERR_MEM;
  const qvObjectRef ref{0, temporary.path};
  if (int32_t rc = fill_path(ref, request)) return rc;
  // The built-in engine fills only closed sub-paths.
  if (int32_t rc = vec_add_item(ref, VEC_ITEM_CLOSEPATH, {})) return rc;
  qvVectorDraw job = vec_make_job(temporary.path, request.color);
  // The request's draw style replaces the one vec_make_job put into the job.
  job.drawstyle = *request.style;
  qvVectorDrawArgs args;
  args.options = options;
  args.style = style;
  return vec_draw_path(L, request.x, request.y, &job, args);
}

// The return value says whether the shape was taken over, not whether drawing worked: a failed
// drawing still returns true, with the error in *result. On false, *result is left untouched.
bool vec_path_shape_hook(qvVmState *L, const qvShapeRequest &request, const qvDisplayOptions *options,
                         const qvDisplayStyle *style, int32_t *result) {
  if (!vec_lib_state().force_paths) return false;
  switch (request.kind) {
    case SHAPE_BOX:
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE:
    case SHAPE_POLYGON:
    case SHAPE_ARC:
      *result = vec_draw_shape(L, request, options, style);
      return true;
    default:
      return false;
  }
}

// The initialiser fills qvVecShape by position, so its order must follow that struct's members.
// Rendering works on this copy, which is why the output size is copied back, also when an error is
// returned.
int32_t vec_engine_draw_shape(qvDrawEngineShape *s) {
  qvVecShape v{s->buffer, s->pitch,     s->kind,    s->rx,        s->ry,        s->start,
               s->end,    s->width,     s->height,  s->direction, s->out_width, s->out_height,
               s->margin, s->transform, s->corners, s->filled,    s->thickness};
  const int32_t rc = vec_bi_render_shape(&v);
  s->out_width = v.out_width;
  s->out_height = v.out_height;
  return rc;
}
