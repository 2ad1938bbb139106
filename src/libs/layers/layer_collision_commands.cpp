// Collision: the eight forms of the command.
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "libs/layers/layer_collision.h"
#include "libs/layers/layers_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm_api.h"

namespace {

// Reads two objects from the script's arguments and reports whether they collide. The first
// argument picks the form, and a builder per kind fills a qvCollisionObject: a brush takes three
// arguments, a box four, a layer or sprite one, which fixes where the second object starts. The
// box form compares rectangles; the others go on to layer_pixel_collision. A builder's error is
// returned before any result is pushed.
enum : int32_t {
  kBrush = 3,
  kBox = 14,
  kLayer = 22,
  kSprite = 32,
  kBrushVsBox = 46,
  kLayerVsBox = 47,
  kSpriteVsBox = 48,
  kSpriteVsBrush = 58,
};

// An image the registry lends (a brush, a sprite's frame) placed at x, y.
int32_t image_object(int32_t type, qvObjectRef ref, int32_t frame, int32_t x, int32_t y, qvCollisionObject *out) {
  qvShownImage image{};
  if (int32_t rc = gfx_lookup_image(type, ref, 0, frame, &image)) return rc;
  qvImage planes = img_of_planes(nullptr, image.image.pixels, image.image.mask, image.image.alpha);
  // The pen is carried over apart from the planes; without it the collision test would go by the
  // alpha channel or treat the colour pixels as solid.
  img_set_pen(&planes, img_pen(image.image));
  *out = qvCollisionObject{x, y, image.image.width, image.image.height, planes, 0, 0, nullptr};
  return 0;
}

// The brush at argument idx placed at the two arguments after it.
int32_t brush_object(qvVmState *L, int idx, qvCollisionObject *out) {
  const qvObjectRef ref = rt_arg_object_ref(L, idx);
  return image_object(DISPOBJ_BRUSH, ref, -1, rt_arg_int(L, idx + 1), rt_arg_int(L, idx + 2), out);
}

// The sprite at argument idx where it is on the current display, with the
// frame it shows there (its image through the registry's slot of sprites,
// frames counted from 1 as the entry counts them).
int32_t sprite_object(qvVmState *L, int idx, qvCollisionObject *out) {
  const qvObjectRef ref = rt_arg_object_ref(L, idx);
  const qvDisplay *d = disp_globals().current;
  qvScreenSprite *entry = nullptr;
  if (int32_t rc = sprite_find_screen_entry(d != nullptr ? d->bgpic : nullptr, ref, &entry, nullptr)) return rc;
  // Place and frame come from the screen entry, so the script passes nothing but the sprite.
  return image_object(SCREEN_SPRITE_TYPE, ref, entry->frame, entry->x, entry->y, out);
}

// No image and no clip region make the box solid throughout. Its numbers are used as given;
// scaled_box converts them where needed.
qvCollisionObject box_object(qvVmState *L, int idx) {
  return qvCollisionObject{rt_arg_int(L, idx),
                           rt_arg_int(L, idx + 1),
                           rt_arg_int(L, idx + 2),
                           rt_arg_int(L, idx + 3),
                           qvImage{},
                           0,
                           0,
                           nullptr};
}

int32_t layer_object(qvVmState *L, int idx, qvCollisionObject *out) {
  const qvDisplay *d = disp_globals().current;
  // Tested before the position is resolved, so a display without layers reports ERR_NOLAYERS and
  // not a range error.
  if (d == nullptr || d->layers_on == 0) return ERR_NOLAYERS;
  qvBGPic *pic = disp_globals().output;
  qvLayer *layer = layer_get_nth(pic, layer_arg_to_index(L, idx, pic));
  if (layer == nullptr) return ERR_LAYERRANGE;
  return layer_collision_object(L, layer, out);
}

// A box given in script coordinates, on the shown picture.
qvCollisionObject scaled_box(qvVmState *L, int idx) {
  qvCollisionObject box = box_object(L, idx);
  const qvDisplay *d = disp_globals().current;
  // No display or a factor of 0 or less counts as 1.0. Position and size are each truncated toward
  // zero: at 1.5, x 11 becomes 16 and width 25 becomes 37.
  const double fx = d != nullptr && d->scale_x > 0 ? d->scale_x : 1.0;
  const double fy = d != nullptr && d->scale_y > 0 ? d->scale_y : 1.0;
  box.x = static_cast<int32_t>(box.x * fx);
  box.width = static_cast<int32_t>(box.width * fx);
  box.y = static_cast<int32_t>(box.y * fy);
  box.height = static_cast<int32_t>(box.height * fy);
  return box;
}

}  // namespace

int32_t layers_cmd_collision(qvVmState *L) {
  // The bounds fit the shortest and longest forms: a kind with two layers or sprites is 3
  // arguments, a kind with two boxes 9.
  rt_check_args(L, 3, 9);
  const int32_t kind = rt_arg_int(L, 1);
  qvCollisionObject a{}, b{};
  int32_t rc = 0;
  switch (kind) {
    case kBox:
      a = box_object(L, 2);
      b = box_object(L, 6);
      // Boxes have no planes, so the rectangle test settles it without locking anything.
      vm_push_number(L, layer_rects_collide(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height) ? 1 : 0);
      return 1;
    case kBrush:
      // The first brush uses arguments 2 to 4, so the second begins at 5. The || stops at the
      // first error and leaves its code in rc.
      if ((rc = brush_object(L, 2, &a)) != 0 || (rc = brush_object(L, 5, &b)) != 0) return rc;
      break;
    case kBrushVsBox:
      if ((rc = brush_object(L, 2, &a)) != 0) return rc;
      b = box_object(L, 5);
      break;
    case kLayer:
      if ((rc = layer_object(L, 2, &a)) != 0 || (rc = layer_object(L, 3, &b)) != 0) return rc;
      break;
    case kLayerVsBox:
      if ((rc = layer_object(L, 2, &a)) != 0) return rc;
      // The layer's rectangle is in output-picture pixels, so the box has to be scaled to match;
      // the brush and sprite forms compare against an unscaled box.
      b = scaled_box(L, 3);
      break;
    case kSprite:
      if ((rc = sprite_object(L, 2, &a)) != 0 || (rc = sprite_object(L, 3, &b)) != 0) return rc;
      break;
    case kSpriteVsBox:
      if ((rc = sprite_object(L, 2, &a)) != 0) return rc;
      b = box_object(L, 3);
      break;
    case kSpriteVsBrush:
      if ((rc = sprite_object(L, 2, &a)) != 0 || (rc = brush_object(L, 3, &b)) != 0) return rc;
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  vm_push_number(L, layer_pixel_collision(a, b));
  return 1;
}
