// Mouse-pointer images: the graphics library's script objects that a
// display shows as its pointer. The display keeps the record it shows and
// hands its driver pointer and kind to the driver again when its window
// opens anew.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

constexpr int32_t POINTER_TYPE = 36;

enum : int32_t {
  STDPTR_SYSTEM = 0,
  STDPTR_BUSY = 1,
  STDPTR_CUSTOM = 2,
};

// The system pointer's size as the built-in driver reports it.
constexpr int32_t POINTER_SYSTEM_SIZE = 16;

struct qvPointer {
  qvObjectHeader header;  // type 36
  int32_t width, height;
  void *driver;  // the driver's pointer (NULL for the standard pointers)
  int32_t kind;  // STDPTR_*
  // Freed by the script while a display still shows it: id 0, only its
  // own handle finds it, and the next SetPointer or the clean-up frees it.
  int32_t detached;
  // A custom pointer's planes (RGB pixels, mask, alpha channel); the size
  // above is the pointer's, a standard pointer's too.
  qvImage image;
};
