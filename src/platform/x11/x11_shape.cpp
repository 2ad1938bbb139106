// Window shapes: the set pixels of a mask or the nonzero bytes of an alpha
// channel as an XFixes region.
#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Turns a bitmap plane into rectangles and hands them to the X server as a region. Each row is cut
// into horizontal runs of set pixels, the runs are sorted so that equal ones on consecutive rows
// become neighbours, and each such stack is merged into one rectangle. The region builder then
// narrows the rectangles to Xlib's 16-bit type and frees the intermediate array.
struct Run {
  int32_t row;
  int32_t left;
  int32_t right;  // inclusive
};

bool pixel_set(const qvX11Plane &plane, bool is_mask, int x, int y) {
  const uint8_t *row = plane.data + static_cast<size_t>(y) * plane.row_bytes;
  // The leftmost pixel is the high bit of its byte: x = 10 tests 0x20 in byte 1.
  if (is_mask) return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
  return row[x] != 0;
}

void collect_runs(const qvX11Plane &plane, bool is_mask, std::vector<Run> *runs) {
  for (int y = 0; y < plane.height; ++y) {
    int x = 0;
    while (x < plane.width) {
      while (x < plane.width && !pixel_set(plane, is_mask, x, y)) ++x;
      if (x == plane.width) break;
      int left = x;
      while (x < plane.width && pixel_set(plane, is_mask, x, y)) ++x;
      // x already stands one past the run: pixels 2 to 4 leave it at 5 and store right = 4.
      runs->push_back(Run{y, left, x - 1});
    }
  }
}

}  // namespace

int x11_shape_rectangles(const qvX11Plane *plane, bool is_mask, qvX11ShapeRect **out, size_t *count) {
  *out = nullptr;
  *count = 0;
  try {
    std::vector<Run> runs;
    collect_runs(*plane, is_mask, &runs);
    // The merge compares only neighbours, so it relies on this order: left edge first, then row.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run &a, const Run &b) { return a.left != b.left ? a.left < b.left : a.row < b.row; });
    std::vector<qvX11ShapeRect> rects;
    for (size_t i = 0; i < runs.size();) {
      size_t j = i + 1;
      // Runs with the same ends on consecutive rows make one rectangle.
      while (j < runs.size() && runs[j].left == runs[i].left && runs[j].right == runs[i].right &&
             runs[j].row == runs[j - 1].row + 1) {
        ++j;
      }
      // Runs 2 to 4 on rows 5, 6 and 7 give x 2, y 5, width 3, height 3.
      rects.push_back(qvX11ShapeRect{runs[i].left, runs[i].row, runs[i].right - runs[i].left + 1,
                                     runs[j - 1].row - runs[i].row + 1});
      i = j;
    }
    if (rects.empty()) return 0;
    // Comes after the last step that can throw, so the catch has nothing to free. The caller
    // releases the array with os_free.
    auto *copy = static_cast<qvX11ShapeRect *>(os_alloc(rects.size() * sizeof(qvX11ShapeRect), 0));
    if (copy == nullptr) return ERR_MEM;
    std::copy(rects.begin(), rects.end(), copy);
    *out = copy;
    *count = rects.size();
    return 0;
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
}

int x11_build_shape_region(Display *display, const qvX11Plane *plane, bool is_mask, unsigned long *out) {
  *out = 0;
  qvX11ShapeRect *rects = nullptr;
  size_t count = 0;
  int error = x11_shape_rectangles(plane, is_mask, &rects, &count);
  if (error != 0) return error;
  std::vector<XRectangle> xrects;
  try {
    // With the full count reserved, no push_back below can throw and leak rects.
    xrects.reserve(count);
  } catch (const std::bad_alloc &) {
    os_free(rects);
    return ERR_MEM;
  }
  // XRectangle holds 16-bit values: a shape beyond that is cut there.
  for (size_t i = 0; i < count; ++i) {
    xrects.push_back(XRectangle{static_cast<short>(std::min(rects[i].x, 32767)),
                                static_cast<short>(std::min(rects[i].y, 32767)),
                                static_cast<unsigned short>(std::min(rects[i].width, 65535)),
                                static_cast<unsigned short>(std::min(rects[i].height, 65535))});
  }
  os_free(rects);
  *out = dynlib_optional.xfixes_api.XFixesCreateRegion(display, xrects.data(), static_cast<int>(xrects.size()));
  // A shape without set pixels also gets here, as a region of zero rectangles; only a zero id
  // means failure.
  return *out != 0 ? 0 : ERR_MEM;
}
