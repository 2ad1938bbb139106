// A vectorgraphics library registered on a fresh VM, the shared FreeType
// instance running, and helpers that build paths and outlines.
#pragma once

#include <gtest/gtest.h>

#include "platform/dynlib/first_use_freetype.h"

#include <string>
#include <vector>

#include "support/command_call.h"
#include "support/library_stack.h"
#include "vector/vector_path.h"

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The stream of path `id` (it must exist).
  qvPath *path(int32_t id);
  // A face of DejaVu Sans, opened once per test, and the key of its
  // built-in engine handle for Text items.
  FT_Face face();
  uint32_t face_key();
  // Appends a Text item of the test face.
  int32_t add_text(int32_t id, const std::string &text, int32_t size);

  // The built-in engine's outline of path `id` with the global style, or
  // an empty outline (n_points 0) when none was built.
  struct Outline {
    FT_Outline outline{};
    bool valid = false;
    double cx = 0, cy = 0;
    ~Outline();
    Outline() = default;
    Outline(const Outline &) = delete;
    Outline &operator=(const Outline &) = delete;
  };
  void build(int32_t id, int fill_only, int32_t line_width, Outline *out);

  // Renders path `id` into a buffer sized by its filled extents (the draw
  // request as the path drawing makes it); `transform` NULL for none.
  std::vector<uint8_t> render(int32_t id, bool antialias, int32_t *width, int32_t *height,
                              const double *transform = nullptr);

  qvCommandCall cc;
  qvLibraryStack libs;

 private:
  FT_Face face_ = nullptr;
  void *handle_ = nullptr;  // the built-in engine's handle of face_
  uint32_t key_ = 0;
};

// The exact bounding box of an outline in pixels.
struct qvTestBox {
  double x1, y1, x2, y2;
};
qvTestBox outline_box(const FT_Outline &outline);
