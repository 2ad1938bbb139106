// A VM with the display library registered, and the display and picture
// state cleared after every case.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "asm/qvapplet.h"
#include "command_call.h"
#include "display/bgpic.h"
#include "display/display.h"
#include "display/lib_display.h"
#include "gfx/bitmap.h"

class qvDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cc.add_library(disp_lib_init), 0);
    ASSERT_EQ(cc.add_library(bgpic_lib_init), 0);
  }
  void TearDown() override {
    disp_lib_cleanup(cc.state());
    bgpic_lib_cleanup(cc.state());
    EXPECT_EQ(bgpic_first(), nullptr);
    disp_reset();
    bgpic_reset();
  }

  // The display of a numeric id, or NULL.
  static qvDisplay *display(int32_t id) {
    qvDisplay *found = nullptr;
    disp_find(qvObjectRef{id, nullptr}, &found);
    return found;
  }
  // Creates display `id` and makes it current.
  void make_current(int32_t id) {
    ASSERT_EQ(cc.call("CreateDisplay", id).code, 0);
    ASSERT_EQ(cc.call("SelectDisplay", id).code, 0);
  }
  static int count_displays() {
    int n = 0;
    for (qvDisplay *d = disp_globals().list; d != nullptr; d = reinterpret_cast<qvDisplay *>(d->header.next)) ++n;
    return n;
  }

  qvCommandCall cc;
};

// A windowed display declaration of the applet, filled with colour.
inline qvAsmDecl qv_display_decl(int32_t id, int32_t width, int32_t height, uint32_t flags, const char *title,
                                 int32_t line) {
  qvAsmDecl d;
  d.kind = 10;
  d.id = id;
  d.line = line;
  d.display.width = width;
  d.display.height = height;
  d.display.flags = flags;
  d.display.title = title;
  d.display.mode = 1;
  d.display.fill_style = 1;
  return d;
}

// A picture whose every pixel tells its position: (y << 12) | x.
inline qvBitmap *numbered_bitmap(int width, int height) {
  qvBitmap *b = bmp_alloc_rgb(width, height, 0, nullptr);
  if (b == nullptr) return nullptr;
  qvScopedLock lock(b, 0);
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * lock.lock.pitch + x] = (y << 12) | x;
  return b;
}

// The pixels of a rectangle of a numbered picture, row after row.
inline std::vector<uint32_t> numbered_pixels(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) out.push_back(static_cast<uint32_t>((row << 12) | col));
  return out;
}

// Display 1, current: the display most cases work on.
class qvDisplayOneTest : public qvDisplayTest {
 protected:
  void SetUp() override {
    qvDisplayTest::SetUp();
    make_current(1);
    d = display(1);
    ASSERT_NE(d, nullptr);
  }
  qvDisplay *d = nullptr;
};
