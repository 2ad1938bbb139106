// The OpenCV drawing module (qv_draw_opencv.so): the rasteriser's polygon,
// outline and line drawing on OpenCV's core and imgproc, opened by the draw
// library when a drawing first needs it. OpenCV reports refusals and
// exhausted memory as exceptions, which end here as results.
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "shapes/raster_opencv.h"

namespace {

// The exported table gives its callers three drawing functions. Each wraps the caller's pixels in
// a matrix header through one guard, converts the points, colour and line type to OpenCV's types,
// and draws in place. No state is kept between calls, and the pixels stay the caller's. Exceptions
// from the conversion or the drawing become result codes, so none crosses the C interface.
int mat_type(int32_t kind) {
  switch (kind) {
    case DRAW_CV_GREY16:
      return CV_16UC1;
    case DRAW_CV_BGRA8:
      return CV_8UC4;
    default:
      return CV_8UC1;
  }
}

template <typename Draw>
int32_t guarded(const qvDrawCvImage *image, Draw draw) {
  try {
    // The matrix borrows image->data, so nothing is copied or freed here; the pitch is the bytes
    // from one row to the next.
    cv::Mat mat(image->height, image->width, mat_type(image->kind), image->data, static_cast<size_t>(image->pitch));
    draw(mat);
    return DRAW_CV_DONE;
  } catch (const std::bad_alloc &) {
    return DRAW_CV_NO_MEMORY;
  } catch (...) {
    return DRAW_CV_REFUSED;
  }
}

std::vector<std::vector<cv::Point>> polygon_of(const qvDrawCvPoint *points, int32_t count) {
  std::vector<std::vector<cv::Point>> polygon(1);
  // A negative count would turn into a huge size_t, so it reserves nothing, and the loop then
  // leaves the contour empty.
  polygon[0].reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; ++i) polygon[0].emplace_back(points[i].x, points[i].y);
  return polygon;
}

cv::Scalar scalar_of(const double value[4]) { return {value[0], value[1], value[2], value[3]}; }

int line_type(int32_t antialias) { return antialias != 0 ? cv::LINE_AA : cv::LINE_8; }

int32_t fill_poly(const qvDrawCvImage *image, const qvDrawCvPoint *points, int32_t count, const double value[4],
                  int32_t antialias) {
  return guarded(image, [&](cv::Mat &mat) {
    cv::fillPoly(mat, polygon_of(points, count), scalar_of(value), line_type(antialias), DRAW_CV_SHIFT);
  });
}

int32_t polylines(const qvDrawCvImage *image, const qvDrawCvPoint *points, int32_t count, const double value[4],
                  int32_t thickness, int32_t antialias) {
  return guarded(image, [&](cv::Mat &mat) {
    // The true closes the outline, joining the last point to the first.
    cv::polylines(mat, polygon_of(points, count), true, scalar_of(value), thickness, line_type(antialias),
                  DRAW_CV_SHIFT);
  });
}

int32_t line(const qvDrawCvImage *image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const double value[4],
             int32_t thickness, int32_t antialias) {
  return guarded(image, [&](cv::Mat &mat) {
    // No shift is passed, unlike the polygon calls, so these coordinates are whole pixels.
    cv::line(mat, cv::Point(x1, y1), cv::Point(x2, y2), scalar_of(value), thickness, line_type(antialias));
  });
}

const qvDrawCvTable kTable = {sizeof(qvDrawCvTable), fill_poly, polylines, line};

}  // namespace

extern "C" __attribute__((visibility("default"))) const qvDrawCvTable *qv_draw_opencv_table() { return &kTable; }
