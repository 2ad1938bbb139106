/*
 * Keeps the mouse pointers in one list and ties their lifetime to the displays that show them. A
 * display holds a bare pointer to its record, so a record may be freed only when no display refers
 * to it. Freeing one that is still shown merely detaches it: it loses its id, lookups refuse it,
 * and it waits in the list. Setting another pointer sweeps out the detached ones that have become
 * unused, and shutdown clears the displays' references before it frees everything.
 */
#include "libs/graphics/pointers.h"

#include <algorithm>
#include <cstdlib>

#include "display/window/display.h"
#include "display/window/display_route.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

// Declared ahead because the list type takes the function as a template argument.
int32_t free_pointer_record(qvVmState *, qvPointer *pointer);

qvObjectListOf<qvPointer, free_pointer_record> pointers;

int32_t free_pointer_record(qvVmState *, qvPointer *pointer) {
  disp_free_pointer(pointer->driver);
  img_free(&pointer->image);
  std::free(pointer);
  return 0;
}

bool shown_by_a_display(const qvPointer *pointer) {
  for (const qvDisplay &d : disp_globals().list)
    if (d.pointer == pointer) return true;
  return false;
}

}  // namespace

qvPointer **graphics_pointer_list(void) { return pointers.head(); }

int32_t graphics_find_pointer(qvObjectRef ref, qvPointer **out) {
  int32_t rc = pointers.get(ref, ERR_FINDPOINTER, out);
  if (rc == 0 && (*out)->detached != 0) {
    // Only its own handle reaches a detached pointer, and lookups skip it.
    *out = nullptr;
    rc = ERR_FINDARRAY;
  }
  return rc;
}

int32_t graphics_create_pointer(qvVmState *L, int32_t id, bool nil, const uint32_t *argb, int32_t width, int32_t height,
                                int32_t hot_x, int32_t hot_y, int32_t kind, qvPointer **out) {
  // The old pointer goes before the new one is made, so if a later step fails the id is left
  // without a pointer.
  if (!nil) graphics_free_pointer(L, qvObjectRef{id, nullptr}, false);
  void *driver = nullptr;
  if (argb != nullptr) {
    // For a width of 32, -1 becomes 16 and 40 is cut to 31, the last column.
    hot_x = hot_x < 0 ? width / 2 : std::min(hot_x, width - 1);
    hot_y = hot_y < 0 ? height / 2 : std::min(hot_y, height - 1);
    if (int32_t rc = disp_create_pointer(argb, nullptr, width, height, &driver, hot_x, hot_y)) return rc;
    kind = STDPTR_CUSTOM;
  }
  auto *pointer = static_cast<qvPointer *>(std::calloc(1, sizeof(qvPointer)));
  if (pointer == nullptr) {
    // No record owns the driver's pointer yet, so it has to be released here.
    disp_free_pointer(driver);
    return ERR_MEM;
  }
  rt_list_init(&pointer->header, POINTER_TYPE, nil ? 0 : id, nil);
  pointer->width = width;
  pointer->height = height;
  pointer->driver = driver;
  pointer->kind = kind;
  pointers.append(pointer);
  if (out != nullptr) *out = pointer;
  return 0;
}

int32_t graphics_free_pointer(qvVmState *L, qvObjectRef ref, bool report) {
  qvPointer *pointer = nullptr;
  if (int32_t rc = graphics_find_pointer(ref, &pointer)) return report ? rc : 0;
  if (!shown_by_a_display(pointer)) return pointers.free(L, pointer);
  // Renaming to its own handle gives up the id at once, so a new pointer can take it while the
  // display goes on using this one.
  pointers.rename(pointer, qvObjectRef{0, pointer});
  pointer->detached = 1;
  return 0;
}

int32_t graphics_set_pointer(qvVmState *L, qvObjectRef ref) {
  qvPointer *pointer = nullptr;
  if (int32_t rc = graphics_find_pointer(ref, &pointer)) return rc;
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  display->pointer = pointer;
  display->pointer_hidden = 0;
  disp_set_pointer(display, pointer->driver, pointer->kind);
  // Has to come last: the display already refers to the new pointer, so a detached predecessor no
  // longer counts as shown and can be freed.
  graphics_free_unshown_pointers(L);
  return 0;
}

void graphics_free_unshown_pointers(qvVmState *L) {
  for (qvPointer *p = pointers.first(); p != nullptr;) {
    // Read first, since p may be freed in the next step.
    qvPointer *next = pointers.next(p);
    if (p->detached != 0 && !shown_by_a_display(p)) pointers.free(L, p);
    p = next;
  }
}

void graphics_free_pointers(qvVmState *L) {
  for (qvDisplay &d : disp_globals().list) d.pointer = nullptr;
  pointers.free_all(L);
}
