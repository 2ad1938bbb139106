// The image of an object, asked of the object registry: whatever kind the
// object is, its planes come back as one qvImage, and planes made for the
// asking (a path or a text rendered at its size) are freed at the end of the
// scope.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvObjectImage {
  qvImage image{};
  bool made = false;  // the planes are this record's to free

  qvObjectImage() = default;
  qvObjectImage(const qvObjectImage &) = delete;
  qvObjectImage &operator=(const qvObjectImage &) = delete;
  ~qvObjectImage() { release(); }

  // 0 or the registry's error (rt_object_image); the record is empty after
  // an error.
  int32_t load(qvVmState *L, int32_t type, qvObjectRef ref, int32_t frame) {
    release();
    int32_t error = rt_object_image(L, type, ref, frame, &image, &made);
    if (error != 0) release();
    return error;
  }
  void release() {
    if (made) img_free(&image);
    image = qvImage{};
    made = false;
  }
};
