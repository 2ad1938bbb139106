// The graphics library's mouse-pointer images: the list, lookup, creation
// from an ARGB picture or as a standard pointer, freeing (detached while a
// display shows the pointer) and showing one on the current display.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/store/pointer_image.h"
#include "runtime/registry/registry.h"

struct qvVmState;
struct qvDisplay;

// Skips detached pointers: 0, ERR_FINDARRAY (handle) or ERR_FINDPOINTER
// (id, recorded).
int32_t graphics_find_pointer(qvObjectRef ref, qvPointer **out);
// A new pointer entered under the id, or with `nil` under its own handle
// (a pointer of the same id is freed first). With `argb` (width x height
// words) the driver makes a custom pointer with the hot spot (negative:
// the centre; cut to the picture); without it a standard pointer of
// `kind`. 0, ERR_MEM or the driver's error.
int32_t graphics_create_pointer(qvVmState *L, int32_t id, bool nil, const uint32_t *argb, int32_t width, int32_t height,
                                int32_t hot_x, int32_t hot_y, int32_t kind, qvPointer **out);
// Frees the pointer of the reference, or detaches it while a display shows
// it; a missing one is an error only with `report`.
int32_t graphics_free_pointer(qvVmState *L, qvObjectRef ref, bool report);
// The pointer becomes the current display's and is shown; then every
// detached pointer that no display shows any more is freed. 0,
// ERR_WRONGUSAGE without a display, or the lookup's error.
int32_t graphics_set_pointer(qvVmState *L, qvObjectRef ref);
// Frees every detached pointer that no display shows.
void graphics_free_unshown_pointers(qvVmState *L);

qvPointer **graphics_pointer_list(void);
// Shutdown: every pointer, detached ones too; displays forget theirs.
void graphics_free_pointers(qvVmState *L);
