// The brush test VM (display, pictures, graphics, brushes) with the palette
// library registered; palettes are read back through their records.
#pragma once

#include "../../libs/brush/brush_fixture.h"
#include "libs/palette/lib_palette.h"
#include "palette/palette.h"

class PaletteTest : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    // With the draw library, start-up registers it first and the palette
    // library then hands it its settings.
    if (with_draw) {
      ASSERT_EQ(libs.add(cc, {"draw", "palette"}), 0);
    } else {
      ASSERT_EQ(libs.add(cc, {"palette"}), 0);
    }
  }
  void TearDown() override {
    libs.free_all();
    disp_services_reset();
    qvBrushTestOf<>::TearDown();
  }
  static qvPalette *palette(int32_t id) {
    qvPalette *p = nullptr;
    pal_get(qvObjectRef{id, nullptr}, &p);
    return p;
  }
  // Palette `id` at depth 2 holding the colours.
  void make(int32_t id, std::initializer_list<uint32_t> colours, int32_t depth = 2) {
    qvCallTable table;
    int key = 0;
    for (uint32_t c : colours) table.entries.push_back({key++, c});
    ASSERT_EQ(cc.call("CreatePalette", id, table, qvCallTable{{"depth", depth}}).code, 0);
  }

  bool with_draw = false;  // set before SetUp
};

inline constexpr int32_t GRAY4 = -992;  // #GRAY4, a palette preset
