// Engine selection and the engine-backed commands.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "shapes/draw_style.h"
#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"
#include "vector_fixture.h"

namespace {

// Switches between the built-in engine and a loaded test plugin and compares what the
// engine-backed commands answer. A plugin's engine is told from the built-in one by its fixed
// answers.
class Engines : public VectorTest {
 protected:
  void TearDown() override {
    // The plugins go last, so that their code is still loaded while the base fixture tears down.
    VectorTest::TearDown();
    plugin_unload_all();
  }
  std::vector<double> extents(int32_t id) {
    qvCallResult r = cc.call("GetPathExtents", id);
    EXPECT_EQ(r.code, 0);
    // Takes over every result the command gives, so a wrong number of values fails the comparison
    // as well as a wrong value does.
    std::vector<double> v;
    for (size_t i = 0; i < r.size(); i++) v.push_back(r.num(i));
    return v;
  }
};

TEST_F(Engines, DefaultInAnyCaseIsTheBuiltInEngine) {
  for (const char *name : {"default", "DEFAULT", "Default"}) {
    // Clears the engine for each name, so that a name which selects nothing cannot pass on the
    // choice of the round before.
    vec_set_current_engine(nullptr);
    ASSERT_EQ(cc.call("SetVectorEngine", name).code, 0);
    EXPECT_TRUE(vec_is_builtin_engine(vec_current_engine()));
  }
}

TEST_F(Engines, APluginIsFoundWithOrWithoutItsEnding) {
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_load(QV_TVEC_PLUGIN, 0, &node), 0);
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 0).code, 0);
  for (const char *name : {"tvec", "TVEC.QVP", "tVec.qvp", "Tvec"}) {
    SCOPED_TRACE(name);
    // Back to the built-in engine first, so that each spelling has to make the switch itself.
    ASSERT_EQ(cc.call("SetVectorEngine", "default").code, 0);
    ASSERT_EQ(cc.call("SetVectorEngine", name).code, 0);
    EXPECT_FALSE(vec_is_builtin_engine(vec_current_engine()));
    // The path holds just a MoveTo to 0, 0, so neither these extents nor the point 7, 8 can come
    // from its items: they are the plugin's answers.
    EXPECT_EQ(extents(1), (std::vector<double>{1, 2, 3, 4}));
    qvCallResult point = cc.call("GetCurrentPoint", 1);
    EXPECT_EQ(point.num(0), 7);
    EXPECT_EQ(point.num(1), 8);
  }
  // An unknown name keeps the engine that was current.
  qvCallResult r = cc.call("SetVectorEngine", "nope");
  EXPECT_EQ(r.code, ERR_FINDPLUGIN);
  EXPECT_STREQ(rt_error_args().name, "nope");
  EXPECT_EQ(extents(1), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(Engines, NamesThatDoNotFitTheBufferMatchNothing) {
  EXPECT_EQ(vec_find_engine(std::string(252, 'a').c_str()), nullptr);
  EXPECT_EQ(vec_find_engine(std::string(400, 'a').c_str()), nullptr);
  EXPECT_EQ(vec_find_engine((std::string(300, 'a') + ".qvp").c_str()), nullptr);
  EXPECT_EQ(cc.call("SetVectorEngine", "").code, ERR_FINDPLUGIN);
}

TEST_F(Engines, ExtentsFollowTheDrawStyle) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  EXPECT_EQ(extents(1), (std::vector<double>{0, 0, 0, 0}));
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 100, 10).code, 0);
  // With nothing filled the extents are those of the stroke. A width of 4 reaches 2 to either side
  // of y = 10, giving 8 to 12, while the ends stay at 0 and 100 under the default cap.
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
  draw_style_defaults()->fill_style = 1;
  // The points are -20, 35 then 10, 35 and, by the relative step, 10, 45. Here the line width adds
  // nothing to the extents.
  EXPECT_EQ(extents(1), (std::vector<double>{-20, 35, 10, 45}));
  ASSERT_EQ(cc.call("NormalizePath", 1).code, 0);
  // Normalizing subtracts the left and top, -20 and 35: the absolute points become 0, 0 and 30, 0,
  // and the extents keep their size of 30 x 10.
  EXPECT_EQ(extents(1), (std::vector<double>{0, 0, 30, 10}));
  qvCallValue it = cc.call("PathItems", 1)[0];
  // PathItems returns a function; it is put into a global so that it can be called by name. Each
  // call gives the next item.
  cc.set_global("nextitem", it);
  qvCallTable t = cc.call("nextitem")[0].tab();
  EXPECT_EQ(t["x"].num(), 0);
  EXPECT_EQ(t["y"].num(), 0);
  EXPECT_EQ(cc.call("nextitem")[0].tab()["x"].num(), 30);
  t = cc.call("nextitem")[0].tab();
  // The relative step is still 0, 10. Moved like the others it would read 20, -25, and the shape
  // would change.
  EXPECT_EQ(t["x"].num(), 0);
  EXPECT_EQ(t["y"].num(), 10);
}

TEST_F(Engines, TranslateMovesBoxesAndArcsButNotRelativeItems) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 1, 2, 10, 10).code, 0);
  ASSERT_EQ(cc.call("AddArcToPath", 1, 50, 60, 5, 5, 0, 90).code, 0);
  ASSERT_EQ(cc.call("RelLineTo", 1, 3, 4).code, 0);
  ASSERT_EQ(cc.call("CurveTo", 1, 1, 1, 2, 2, 3, 3).code, 0);
  // Copies the bytes before the call, because a translation may write into the stream itself.
  // Moving by 0, 0 has to leave every byte as it was.
  std::vector<uint8_t> before(path(1)->stream, path(1)->stream + path(1)->used);
  ASSERT_EQ(cc.call("TranslatePath", 1, 0, 0).code, 0);
  EXPECT_EQ(std::memcmp(before.data(), path(1)->stream, before.size()), 0);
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
  // The first point's x and the last point's y are read, 1 + 100 and 3 + 200, so the shift reaches
  // past the curve's first point.
  EXPECT_EQ(t["x1"].num(), 101);
  EXPECT_EQ(t["y3"].num(), 203);
}

TEST_F(Engines, CurrentPointOfAnEmptyPathIsTheOrigin) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  qvCallResult r = cc.call("GetCurrentPoint", 1);
  EXPECT_EQ(r.num(0), 0);
  EXPECT_EQ(r.num(1), 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 100, 100).code, 0);
  ASSERT_EQ(cc.call("RelCurveTo", 1, 0, -10, 20, -10, 20, 0).code, 0);
  r = cc.call("GetCurrentPoint", 1);
  // The curve's last pair, 20, 0, counts from the point before the curve: 100 + 20 and 100 + 0.
  // The control points at -10 do not enter.
  EXPECT_EQ(r.num(0), 120);
  EXPECT_EQ(r.num(1), 100);
}

TEST_F(Engines, FontHandlesAreKeptOncePerEngine) {
  qvVectorFontNode *list = nullptr, *node = nullptr, *again = nullptr;
  ASSERT_EQ(vec_font_handle(&list, face(), vec_builtin_engine(), &node), 0);
  ASSERT_NE(node->handle, nullptr);
  // The handle holds the face with a size of its own.
  EXPECT_EQ(static_cast<qvBuiltinFontHandle *>(node->handle)->face, face());
  EXPECT_NE(static_cast<qvBuiltinFontHandle *>(node->handle)->size, face()->size);
  EXPECT_NE(node->key, 0u);
  // A handle is looked up by engine and key together; the key alone does not name it.
  EXPECT_EQ(vec_font_key_handle(vec_builtin_engine(), node->key), node->handle);
  // Asking again for the same face and engine has to find the first node, and the empty next
  // pointer shows that none was added behind it.
  ASSERT_EQ(vec_font_handle(&list, face(), vec_builtin_engine(), &again), 0);
  EXPECT_EQ(again, node);
  EXPECT_EQ(node->next, nullptr);
  // A foreign engine never gets a handle.
  qvPluginBase foreign{};
  foreign.w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  EXPECT_EQ(vec_font_handle(&list, face(), &foreign, &again), ERR_VFONT);
  // Keeps the key before the handle is freed, to show afterwards that it no longer leads to a
  // handle. The node itself stays allocated and is freed through the list.
  const uint32_t key = node->key;
  vec_free_font_handle(node);
  EXPECT_EQ(vec_font_key_handle(vec_builtin_engine(), key), nullptr);
  std::free(list);
}

}  // namespace
