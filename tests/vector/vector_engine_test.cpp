// Engine selection and the engine-backed commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "shapes/draw_style.h"
#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"
#include "vector_fixture.h"

namespace {

// On top of the vector fixture, teardown unloads plugins, so an engine loaded by one test is gone
// before the next. The base teardown runs first: the library is freed and drawing is reset while
// plugin code is still loaded.
class Engines : public VectorTest {
 protected:
  void TearDown() override {
    VectorTest::TearDown();
    plugin_unload_all();
  }
  // Collects every result the command gives, so comparing with a list of four also checks the
  // count. It uses EXPECT because a gtest ASSERT cannot return from a function that has a value.
  std::vector<double> extents(int32_t id) {
    qvCallResult r = cc.call("GetPathExtents", id);
    EXPECT_EQ(r.code, 0);
    std::vector<double> v;
    for (size_t i = 0; i < r.size(); i++) v.push_back(r.num(i));
    return v;
  }
};

TEST_F(Engines, DefaultInAnyCaseIsTheBuiltInEngine) {
  for (const char *name : {"default", "DEFAULT", "Default"}) {
    // Clearing the engine first makes each pass prove that the call itself chose it, not that it
    // was left over from the previous name.
    vec_set_current_engine(nullptr);
    ASSERT_EQ(cc.call("SetVectorEngine", name).code, 0);
    EXPECT_TRUE(vec_is_builtin_engine(vec_current_engine()));
  }
}

TEST_F(Engines, APluginIsFoundWithOrWithoutItsEnding) {
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_load(QV_TVEC_PLUGIN, 0, &node), 0);
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  // A lone MoveTo at the origin cannot measure 1, 2, 3, 4 or end at 7, 8, so those answers below
  // show that the plugin replied and not the built-in engine.
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 0).code, 0);
  for (const char *name : {"tvec", "TVEC.QVP", "tVec.qvp", "Tvec"}) {
    SCOPED_TRACE(name);
    // Back to the built-in engine between names; otherwise a name that failed to match could pass
    // on the plugin chosen before it.
    ASSERT_EQ(cc.call("SetVectorEngine", "default").code, 0);
    ASSERT_EQ(cc.call("SetVectorEngine", name).code, 0);
    EXPECT_FALSE(vec_is_builtin_engine(vec_current_engine()));
    EXPECT_EQ(extents(1), (std::vector<double>{1, 2, 3, 4}));
    qvCallResult point = cc.call("GetCurrentPoint", 1);
    EXPECT_EQ(point.num(0), 7);
    EXPECT_EQ(point.num(1), 8);
  }
  // An unknown name keeps the engine that was current.
  qvCallResult r = cc.call("SetVectorEngine", "nope");
  EXPECT_EQ(r.code, ERR_FINDPLUGIN);
  // The name that was asked for is kept as the error's argument, exactly as it was given.
  EXPECT_STREQ(rt_error_args().name, "nope");
  EXPECT_EQ(extents(1), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(Engines, NamesThatDoNotFitTheBufferMatchNothing) {
  EXPECT_EQ(vec_find_engine(std::string(252, 'a').c_str()), nullptr);
  EXPECT_EQ(vec_find_engine(std::string(400, 'a').c_str()), nullptr);
  // 304 characters with the plugin ending last, so the ending has to be handled on an overlong
  // name as well.
  EXPECT_EQ(vec_find_engine((std::string(300, 'a') + ".qvp").c_str()), nullptr);
  EXPECT_EQ(cc.call("SetVectorEngine", "").code, ERR_FINDPLUGIN);
}

TEST_F(Engines, ExtentsFollowTheDrawStyle) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  // A path without items measures as four zeros and is not an error.
  EXPECT_EQ(extents(1), (std::vector<double>{0, 0, 0, 0}));
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 100, 10).code, 0);
  // Without a fill the stroke is measured: a width of 4 reaches 2 to each side of y = 10, giving 8
  // to 12, while x stays 0 to 100 because the default cap adds nothing.
  draw_style_defaults()->fill_style = FILLNONE;
  draw_style_defaults()->line_width = 4;
  EXPECT_EQ(extents(1), (std::vector<double>{0, 8, 100, 12}));
  // Square caps reach half the width beyond both ends.
  ASSERT_EQ(cc.call("SetLineCap", 2).code, 0);
  EXPECT_EQ(extents(1), (std::vector<double>{-2, 8, 102, 12}));
}

TEST_F(Engines, NormalizeMovesAbsoluteItemsOnly) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, -20, 35).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 10, 35).code, 0);
  ASSERT_EQ(cc.call("RelLineTo", 1, 0, 10).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  // With a fill the shape itself is measured, so the line width adds nothing to the box.
  draw_style_defaults()->fill_style = 1;
  // The relative line runs from (10, 35) to (10, 45), which sets the lower edge.
  EXPECT_EQ(extents(1), (std::vector<double>{-20, 35, 10, 45}));
  // The box's corner (-20, 35) moves to the origin, so absolute points change by +20 and -35: the
  // LineTo at x = 10 is read back as 30, and the RelLineTo keeps its 0, 10.
  ASSERT_EQ(cc.call("NormalizePath", 1).code, 0);
  EXPECT_EQ(extents(1), (std::vector<double>{0, 0, 30, 10}));
  qvCallValue it = cc.call("PathItems", 1)[0];
  // PathItems returns an iterator function. It is stored as a global so that it can be called by
  // name, and each call gives the next item in path order.
  cc.set_global("nextitem", it);
  qvCallTable t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["x"].num(), 0);
  EXPECT_EQ(t["y"].num(), 0);
  EXPECT_EQ(cc.call("nextitem")[0].tab()["x"].num(), 30);
  t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["x"].num(), 0);
  EXPECT_EQ(t["y"].num(), 10);
}

TEST_F(Engines, TranslateMovesBoxesAndArcsButNotRelativeItems) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 1, 2, 10, 10).code, 0);
  ASSERT_EQ(cc.call("AddArcToPath", 1, 50, 60, 5, 5, 0, 90).code, 0);
  ASSERT_EQ(cc.call("RelLineTo", 1, 3, 4).code, 0);
  ASSERT_EQ(cc.call("CurveTo", 1, 1, 1, 2, 2, 3, 3).code, 0);
  // A copy of the used bytes, since a move by zero must leave the stream identical byte for byte.
  std::vector<uint8_t> before(path(1)->stream, path(1)->stream + path(1)->used);
  ASSERT_EQ(cc.call("TranslatePath", 1, 0, 0).code, 0);
  EXPECT_EQ(std::memcmp(before.data(), path(1)->stream, before.size()), 0);
  // Absolute values gain 100 and 200: the box corner (1, 2) becomes (101, 202), the arc's centre
  // (50, 60) becomes (150, 260) and the curve's points move too. The relative line stays 3, 4.
  ASSERT_EQ(cc.call("TranslatePath", 1, 100, 200).code, 0);
  cc.set_global("nextitem", cc.call("PathItems", 1)[0]);
  qvCallTable t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["x"].num(), 101);
  EXPECT_EQ(t["y"].num(), 202);
  t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["xc"].num(), 150);
  EXPECT_EQ(t["yc"].num(), 260);
  t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["x"].num(), 3);
  EXPECT_EQ(t["y"].num(), 4);
  t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["x1"].num(), 101);
  EXPECT_EQ(t["y3"].num(), 203);
}

// The built-in engine keeps the outlines it built last and answers the same
// stream again from them, at the same move or at one by whole pixels: every
// answer must be the one a new build gives. Paths of whole and of generic
// coordinates, one with a point on a 1/64 rounding edge (511.99999999999994
// moved by 160 rounds up to a whole pixel), relative lines, two sub-paths
// and the even-odd rule; shapes and strokes of several widths, caps and
// joins; extents and anti-aliased and hard coverage.
TEST_F(Engines, KeptOutlinesAnswerAsANewBuildWould) {
  // A named recipe: add() appends its items to path 1, which the loop has just started anew.
  struct Path {
    const char *name;
    std::function<void()> add;
  };
  // A failed ASSERT in here leaves only the lambda; the test itself goes on.
  auto line = [&](const char *cmd, double x, double y) { ASSERT_EQ(cc.call(cmd, 1, x, y).code, 0); };
  const Path paths[] = {
      {"whole coordinates",
       [&] {
         line("MoveTo", 10, 10), line("LineTo", 90, 20), line("LineTo", 40, 70), line("RelLineTo", -25, 3);
         ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
       }},
      {"a point on a rounding edge",
       [&] {
         // Truncated to 1/64 pixel, 511.99999999999994 gives 32767 units, but moved by 160 it
         // rounds to 672, which is 43008 units. Shifting the kept point by 160 * 64 = 10240 units
         // gives 43007, one short of a new build.
         line("MoveTo", 511.99999999999994, 61.000000000000057), line("LineTo", 600.3, 140.7);
         line("LineTo", 430.125, 150.01), line("RelLineTo", -0.7, -33.3);
         ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
       }},
      {"two sub-paths, even-odd",
       [&] {
         ASSERT_EQ(cc.call("SetFillRule", 1).code, 0);
         for (int i = 0; i < 60; i++) {
           // Sixty points on a wavy ring with radii from 43 to 57 round (100, 90). The triangle
           // added after it lies wholly inside, so the even-odd rule makes it a hole; it stays
           // open, so its stroke has caps.
           const double a = 2 * M_PI * i / 60, r = 50 + 7 * std::sin(6 * a);
           line(i == 0 ? "MoveTo" : "LineTo", 100 + r * std::cos(a), 90 + r * std::sin(a));
         }
         ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
         line("MoveTo", 80.5, 70.25), line("LineTo", 120.75, 75.5), line("LineTo", 100.1, 110.9);
       }},
  };
  struct Style {
    int fill_only, width, cap, join;
  };
  const Style styles[] = {{1, 1, 0, 0}, {0, 2, 0, 0}, {0, 5, 1, 1}, {0, 3, 2, 2}};
  // Whole-pixel moves, two of them one pixel apart and one negative; the first comes again at the
  // end, after the others have been asked for.
  const double moves[][2] = {{0, 0}, {160, 50}, {159, 49}, {-37, 3}, {0, 0}};
  for (const Path &p : paths) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(cc.call("StartPath", 1).code, 0);
    // The rule is set back before add(), which may choose another one for its own path.
    ASSERT_EQ(cc.call("SetFillRule", 0).code, 0);
    p.add();
    // Made after add() so that it takes in the path's fill rule; each style then changes its own
    // copy.
    const qvVectorState state0 = vec_make_state(vec_lib_state().style, 1);
    for (const Style &st : styles) {
      qvVectorState state = state0;
      state.cap = st.cap, state.join = st.join;
      // Every answer from a new build, then all again in turn, the later
      // ones from what the earlier ones kept.
      for (int antialias : {1, 0}) {
        state.antialias = antialias;
        std::vector<std::vector<double>> boxes[2];
        std::vector<std::vector<uint8_t>> coverages[2];
        // Pass 0 forgets the kept outlines before every request. Pass 1 never does, so it starts
        // from what the last draw of pass 0 left and must still give the same results.
        for (int warm = 0; warm < 2; warm++)
          for (const auto &m : moves) {
            qvVectorExtents e{};
            e.stream = path(1)->stream, e.state = &state, e.fillonly = st.fill_only, e.linewidth = st.width;
            // Measured unmoved, as paths are drawn.
            e.dx = e.dy = 0;
            // A new build: nothing kept from the request before.
            if (warm == 0) vec_bi_forget_outlines();
            vec_bi_get_extents(&e);
            boxes[warm].push_back({e.x1, e.y1, e.x2, e.y2});
            // The two extra pixels leave room for the pass that is drawn one pixel off.
            const int w = static_cast<int>(std::ceil(e.x2) - std::floor(e.x1)) + 2;
            const int h = static_cast<int>(std::ceil(e.y2) - std::floor(e.y1)) + 2;
            // More than the two spare pixels, so the measured box was not empty.
            ASSERT_GT(w, 2);
            // As a bordered path is drawn: its shape at the measuring move
            // (before a stroke), then the pass itself a pixel off it.
            for (int fill_only : {1, st.fill_only}) {
              if (fill_only == 1 && st.fill_only == 1) continue;
              std::vector<uint8_t> coverage(static_cast<size_t>(w) * h, 0);
              qvVectorDrawRequest r{};
              r.stream = path(1)->stream, r.state = &state, r.fillonly = fill_only, r.linewidth = st.width;
              r.buffer = coverage.data(), r.pitch = w, r.width = w, r.height = h;
              const int off = fill_only == st.fill_only ? 1 : 0;
              // For the move 160, 50 the shape pass uses -160 and -50 and the stroke -159 and -49,
              // which are also the values of the next move's shape pass.
              r.ax = r.bx = off - m[0], r.ay = r.by = off - m[1];
              // Forgotten again, or the draw could reuse the outline that the measuring just
              // built.
              if (warm == 0) vec_bi_forget_outlines();
              ASSERT_EQ(vec_bi_draw(&r), 1);
              coverages[warm].push_back(std::move(coverage));
            }
          }
        SCOPED_TRACE(testing::Message() << "width " << st.width << " cap " << st.cap << " antialias " << antialias);
        EXPECT_EQ(boxes[0], boxes[1]);
        ASSERT_EQ(coverages[0].size(), coverages[1].size());
        // Compared one by one and only as true or false, so a failure names its draw without
        // printing whole buffers.
        for (size_t i = 0; i < coverages[0].size(); i++)
          EXPECT_TRUE(coverages[0][i] == coverages[1][i]) << "draw " << i;
      }
    }
  }
  vec_bi_forget_outlines();
}

TEST_F(Engines, CurrentPointOfAnEmptyPathIsTheOrigin) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  qvCallResult r = cc.call("GetCurrentPoint", 1);
  EXPECT_EQ(r.num(0), 0);
  EXPECT_EQ(r.num(1), 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 100, 100).code, 0);
  ASSERT_EQ(cc.call("RelCurveTo", 1, 0, -10, 20, -10, 20, 0).code, 0);
  r = cc.call("GetCurrentPoint", 1);
  // Only the curve's end offset (20, 0) counts, from (100, 100); its control points do not move
  // the current point.
  EXPECT_EQ(r.num(0), 120);
  EXPECT_EQ(r.num(1), 100);
}

TEST_F(Engines, FontHandlesAreKeptOncePerEngine) {
  qvVectorFontNode *list = nullptr, *node = nullptr, *again = nullptr;
  ASSERT_EQ(vec_font_handle(&list, face(), vec_builtin_engine(), &node), 0);
  ASSERT_NE(node->handle, nullptr);
  // The handle holds the face with a size of its own.
  EXPECT_EQ(static_cast<qvBuiltinFontHandle *>(node->handle)->face, face());
  // With its own size object, the handle can be scaled without changing the size that other users
  // of the face have active.
  EXPECT_NE(static_cast<qvBuiltinFontHandle *>(node->handle)->size, face()->size);
  EXPECT_NE(node->key, 0u);
  EXPECT_EQ(vec_font_key_handle(vec_builtin_engine(), node->key), node->handle);
  // Asking again for the same face and engine finds the first node and adds none, so the list
  // still has one entry.
  ASSERT_EQ(vec_font_handle(&list, face(), vec_builtin_engine(), &again), 0);
  EXPECT_EQ(again, node);
  EXPECT_EQ(node->next, nullptr);
  // A foreign engine never gets a handle.
  qvPluginBase foreign{};
  foreign.w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  EXPECT_EQ(vec_font_handle(&list, face(), &foreign, &again), ERR_VFONT);
  // Read before the handle is freed, to check afterwards that the key no longer leads to it.
  const uint32_t key = node->key;
  vec_free_font_handle(node);
  EXPECT_EQ(vec_font_key_handle(vec_builtin_engine(), key), nullptr);
  // Freeing the handle leaves the list node itself, which is released here.
  std::free(list);
}

}  // namespace
