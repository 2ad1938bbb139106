/*
 * Gives each test a running FreeType, reset drawing state and the vectorgraphics library, and
 * takes them down afterwards. The face and its engine handle are made on first use: add_text asks
 * for the key, which asks for the face, and both are kept until teardown. Building and rendering
 * call the built-in engine directly with a state taken from the library's current style, so style
 * commands have to run before them.
 */
#include "vector_fixture.h"

#include <cmath>

#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "quorvanta/plugin.h"
#include "shapes/draw_style.h"
#include "text/fonts/font_tt.h"
#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"

namespace {
const char kFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}  // namespace

void VectorTest::SetUp() {
  ASSERT_EQ(font_tt_init(), 0);
  draw_reset();
  ASSERT_EQ(libs.add(cc, {"vectorgraphics"}), 0);
}

void VectorTest::TearDown() {
  libs.free_all();
  // The order matters: the key goes before the handle it leads to, the handle before the face it
  // was made from, and the face before FreeType itself is shut down.
  if (key_ != 0) vec_font_key_remove(key_);
  if (handle_ != nullptr) vec_bi_free_font(handle_);
  if (face_ != nullptr) dynlib_freetype.FT_Done_Face(face_);
  font_tt_done();
  draw_reset();
}

qvPath *VectorTest::path(int32_t id) {
  qvPath *p = nullptr;
  EXPECT_EQ(vec_get_path(qvObjectRef{id, nullptr}, &p), 0);
  return p;
}

FT_Face VectorTest::face() {
  if (face_ == nullptr) {
    EXPECT_EQ(dynlib_freetype.FT_New_Face(font_tt_library(), kFace, 0, &face_), 0);
  }
  return face_;
}

uint32_t VectorTest::face_key() {
  if (key_ == 0) {
    // Handle and key are both remembered because teardown gives them up separately.
    handle_ = vec_bi_create_font(face());
    key_ = vec_font_key_add(vec_builtin_engine(), handle_);
  }
  return key_;
}

int32_t VectorTest::add_text(int32_t id, const std::string &text, int32_t size) {
  return vec_add_item(qvObjectRef{id, nullptr}, VEC_ITEM_TEXT,
                      {qvPathField::of_int(static_cast<int32_t>(face_key())), qvPathField::of_int(size),
                       qvPathField::of_text(text.c_str(), text.size())});
}

VectorTest::Outline::~Outline() {
  // An Outline that was never built owns no FreeType memory, so only a valid one is released.
  if (valid) dynlib_freetype.FT_Outline_Done(font_tt_library(), &outline);
}

void VectorTest::build(int32_t id, int fill_only, int32_t line_width, Outline *out) {
  const qvVectorState state = vec_make_state(vec_lib_state().style, 0);
  out->valid = vec_bi_build_outline(VEC_BI_BUILD, path(id)->stream, &state, line_width, 0, 0, fill_only, &out->outline,
                                    &out->cx, &out->cy);
}

std::vector<uint8_t> VectorTest::render(int32_t id, bool antialias, int32_t *width, int32_t *height,
                                        const double *transform) {
  const qvVectorState state = vec_make_state(vec_lib_state().style, antialias ? 1 : 0);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  vec_engine_extents(vec_builtin_engine(), path(id)->stream, vec_lib_state().style, 0, 0, 0, 1, 1, transform, &x1, &y1,
                     &x2, &y2);
  *width = static_cast<int32_t>(std::ceil(x2) - std::floor(x1));
  *height = static_cast<int32_t>(std::ceil(y2) - std::floor(y1));
  // Starts at zero, so whatever the engine does not cover reads as 0.
  std::vector<uint8_t> buffer(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
  qvVectorDrawRequest request{};
  request.stream = path(id)->stream;
  request.state = &state;
  request.fillonly = 1;
  request.linewidth = 1;
  request.buffer = buffer.data();
  // Rows are packed without padding, which lets tests address a pixel as y * width + x.
  request.pitch = *width;
  request.width = *width;
  request.height = *height;
  request.transform = transform;
  EXPECT_EQ(vec_bi_draw(&request), 1);
  return buffer;
}

qvTestBox outline_box(const FT_Outline &outline) {
  FT_BBox box{};
  dynlib_freetype.FT_Outline_Get_BBox(const_cast<FT_Outline *>(&outline), &box);
  // FreeType counts in 1/64 pixel, so 3200 becomes 50.0.
  return {box.xMin / 64.0, box.yMin / 64.0, box.xMax / 64.0, box.yMax / 64.0};
}
