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
    ASSERT_EQ(cc.add_library(palette_register), 0);
  }
  void TearDown() override {
    palette_free_all(cc.state());
    disp_set_palette_fetch(nullptr);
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
};
