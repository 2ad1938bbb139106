// The image of an object, asked of the object registry: whatever kind the
// object is, its slot fills one record: the planes as one qvImage, with what
// the display routine needs beside them (the object itself, a video bitmap's
// display, a vector source, the ink offset of a text). Planes made for the
// asking (a path or an icon rendered for the call) are the caller's to free.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvDisplay;
struct qvImageSource;

// Lookup flags an image slot is asked with. A kind honours those that mean
// something for its objects and ignores the rest: brushes all of them; text
// objects and background pictures MODIFY, DETACHED and NO_COPY; a layer
// hands them on to the object it shows; icons and vector paths, whose images
// are made for every call, none.
enum : int32_t {
  OBJGET_MODIFY = 0x1,       // about to change it: locked objects refuse, layers that show it get a copy first
  OBJGET_DETACHED = 0x2,     // objects only layers still show are found too
  OBJGET_NO_COPY = 0x4,      // with MODIFY: the layers keep showing the object itself
  OBJGET_NO_VECTOR = 0x8,    // a vector object is refused (ERR_BRUSHTYPE)
  OBJGET_HARDWARE = 0x10,    // an object held in a video bitmap is accepted (else ERR_HWBRUSH)
  OBJGET_NO_PALETTE = 0x20,  // palette pixels are refused (ERR_NOPALETTEIMAGE)
};

// What an image slot fills: the object's image (a view: planes and palette
// stay the object's unless `made`; its transparent pen is the pen of palette
// pixels that is see-through), and the object's own image record, through
// which a selected target gets a mask or an alpha channel (and a depth) of
// its own. The caller passes it empty; it stays empty after an error.
struct qvShownImage {
  void *object;  // the kind's record, or NULL
  qvImage image;
  bool made;              // the planes were made for this call: the caller frees them (img_free)
  int32_t hardware;       // the RGB bitmap is a video bitmap of `display`
  qvDisplay *display;     //
  int32_t vector;         // made from a scalable source
  int32_t scaled_vector;  // a vector object transformed directly
  qvImage *own;           // the object's record, or NULL
  // A vector object's source that draws it at any size (its render
  // callback), or NULL: transforms then render it anew.
  qvImageSource *source;
  // Where the image's corner lies relative to the object's position (a
  // text object's ink), 0 for images placed by their corner.
  int32_t offset_x, offset_y;
};

// The record that frees planes made for it at the end of its scope.
struct qvObjectImage : qvShownImage {
  qvObjectImage() : qvShownImage{} {}
  qvObjectImage(const qvObjectImage &) = delete;
  qvObjectImage &operator=(const qvObjectImage &) = delete;
  ~qvObjectImage() { release(); }

  // 0 or the registry's error (rt_object_image); the record is empty after
  // an error.
  int32_t load(int32_t type, qvObjectRef ref, int32_t frame, int32_t flags = 0) {
    release();
    int32_t error = rt_object_image(type, ref, flags, frame, this);
    if (error != 0) release();
    return error;
  }
  void release() {
    if (made) img_free(&image);
    static_cast<qvShownImage &>(*this) = qvShownImage{};
  }
};
