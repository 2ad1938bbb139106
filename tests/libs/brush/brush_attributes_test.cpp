// What other libraries read of brushes: the BRUSH rows of GetAttribute and
// a mouse pointer made from a brush's picture.
#include <gtest/gtest.h>

#include "brush_fixture.h"
#include "libs/graphics/pointers.h"
#include "platform/dynlib/desktop_libs.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"

namespace {

using BrushAttributes = qvBrushTest;

TEST_F(BrushAttributes, RowsOfAPlainBrushAndTheCountWithoutALookup) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 5).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 2, 3, 3).code, 0);
  struct Row {
    int32_t attribute;
    double value;
  };
  const Row rows[] = {
      {ATTR_WIDTH, 10},   {ATTR_HEIGHT, 5}, {ATTR_HASMASK, 0}, {ATTR_HASALPHA, 0},          {ATTR_HARDWARE, 0},
      {ATTR_DISPLAY, -1}, {ATTR_DEPTH, 24}, {ATTR_TYPE, 0},    {ATTR_TRANSPARENTCOLOR, -1}, {ATTR_TRANSPARENTPEN, -1},
  };
  for (const Row &r : rows)
    EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_BRUSH, 1, r.attribute).num(0), r.value) << r.attribute;
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_BRUSH, 1, ATTR_PALETTE).values[0].tab().size(), 0u);
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_BRUSH, 1, ATTR_POINTER).code, ERR_UNKNOWNATTR);
  // Brush 0 does not exist, but the count needs no brush.
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_BRUSH, 0, ATTR_COUNT).num(0), 2);
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_BRUSH, 0, ATTR_WIDTH).code, ERR_FINDBRUSH);
}

TEST_F(BrushAttributes, APointerTakesTheBrushsPicture) {
  os_defer_optional_libraries();  // the driver's pointers need Xcursor
  ASSERT_EQ(cc.call("CreateBrush", 1, 12, 9).code, 0);
  ASSERT_EQ(cc.call("CreatePointer", 4, 3, 1, 2, 2).code, 0);
  qvPointer *p = nullptr;
  ASSERT_EQ(graphics_find_pointer(qvObjectRef{4, nullptr}, &p), 0);
  EXPECT_EQ(p->width, 12);
  EXPECT_EQ(p->height, 9);
  EXPECT_NE(p->driver, nullptr);
  EXPECT_EQ(cc.call("CreatePointer", 5, 3, 7).code, ERR_FINDBRUSH);
  graphics_free_all(cc.state());
  os_unbind_optional_libraries();
}

}  // namespace
