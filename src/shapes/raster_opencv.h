// The rasteriser's OpenCV drawing functions, which live in a module of
// their own (qv_draw_opencv.so) so that the program maps OpenCV and its
// dozen libraries only once a drawing needs them: the module's one export
// hands out a table of plain C functions, and the draw library opens the
// module on the first call of draw_opencv().
//
// Both sides include this header; nothing but the types below crosses
// between them, and no exception leaves the module.
#pragma once

#include <cstddef>
#include <cstdint>

// What a drawing function reports.
enum : int32_t {
  DRAW_CV_DONE = 0,
  DRAW_CV_REFUSED = 1,    // OpenCV refused the arguments; the image may be partly drawn
  DRAW_CV_NO_MEMORY = 2,  // OpenCV ran out of memory
};

// The image kinds the drawing functions take.
enum : int32_t {
  DRAW_CV_GREY8 = 0,   // one byte a pixel
  DRAW_CV_GREY16 = 1,  // one 16-bit word a pixel
  DRAW_CV_BGRA8 = 2,   // four bytes a pixel, the value's parts in memory order
};

struct qvDrawCvImage {
  void *data;
  int32_t width, height;
  ptrdiff_t pitch;  // bytes from one row to the next
  int32_t kind;
};

// Polygon corners carry 16 fractional bits.
struct qvDrawCvPoint {
  int32_t x, y;
};
constexpr int DRAW_CV_SHIFT = 16;

// Each function draws into the image in the value given (one number per
// channel), 8-connected or anti-aliased, and returns a DRAW_CV_* result.
struct qvDrawCvTable {
  uint32_t size;  // sizeof(qvDrawCvTable) of the module's build
  // A filled polygon.
  int32_t (*fill_poly)(const qvDrawCvImage *image, const qvDrawCvPoint *points, int32_t count, const double value[4],
                       int32_t antialias);
  // A closed polygon's outline of the given thickness.
  int32_t (*polylines)(const qvDrawCvImage *image, const qvDrawCvPoint *points, int32_t count, const double value[4],
                       int32_t thickness, int32_t antialias);
  // A line between whole-pixel points.
  int32_t (*line)(const qvDrawCvImage *image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const double value[4],
                  int32_t thickness, int32_t antialias);
};

// The module's export, looked up by this name.
#define DRAW_CV_ENTRY "qv_draw_opencv_table"
extern "C" {
using qvDrawCvEntry = const qvDrawCvTable *(*)();
}

// The table, opened on first use: first from the running executable's
// folder, then from the build tree the program was built in. 0, or
// ERR_OPENLIB when the module cannot be opened (written to stderr once;
// later calls fail the same way without trying again). Any thread.
int32_t draw_opencv(const qvDrawCvTable **table);

// Tests: later calls of draw_opencv() open `path` alone (NULL: the usual
// places), forgetting the table and any failure. An opened module stays
// loaded.
void draw_opencv_use_module(const char *path);
