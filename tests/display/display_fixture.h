// A VM with the display library registered, and the display and picture
// state cleared after every case.
#pragma once

#include <gtest/gtest.h>
#include <iterator>

#include <vector>

#include "asm/qvapplet.h"
#include "command_call.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "gfx/store/bitmap.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "support/library_stack.h"

class qvDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(libs.add(cc, {"display", "bgpic"}), 0); }
  void TearDown() override {
    libs.free_all();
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
  static int count_displays() { return static_cast<int>(std::ranges::distance(disp_globals().list)); }

  qvCommandCall cc;
  qvLibraryStack libs;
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

// Every pixel of an RGB bitmap, row after row, with the bits of `keep`.
inline std::vector<uint32_t> pixels_of(qvBitmap *b, uint32_t keep = 0xFFFFFFFFu) {
  qvScopedLock lock(b, BMP_LOCK_READ);
  std::vector<uint32_t> out;
  const auto *pixels = static_cast<const uint32_t *>(lock.lock.pixels);
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) out.push_back(pixels[static_cast<size_t>(y) * lock.lock.pitch + x] & keep);
  return out;
}

// The pixels of a rectangle of a numbered picture, row after row.
inline std::vector<uint32_t> numbered_pixels(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) out.push_back(static_cast<uint32_t>((row << 12) | col));
  return out;
}

// Brush 9 of a brush type (3) that a test registers in the object
// registry, with `image` as its image slot; nullptr takes the list and the
// slot away again, as when the brush library is absent.
inline void qv_install_test_brush(qvObjectImageFn image) {
  static qvObjectHeader brush{};
  static qvObjectHeader *brushes = nullptr;
  brushes = nullptr;
  if (image != nullptr) {
    rt_list_init(&brush, 3, 9, false);
    brush.next = nullptr;
    brushes = &brush;
    ASSERT_EQ(rt_register_object_list(&brushes), 0);
  }
  ASSERT_EQ(rt_register_object_image(3, image, ERR_FINDBRUSH), 0);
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

// Display 1 showing a 320 x 240 numbered picture from its two buffers.
class qvDisplayPictureTest : public qvDisplayOneTest {
 protected:
  void SetUp() override {
    qvDisplayOneTest::SetUp();
    ASSERT_EQ(bgpic_new(numbered_bitmap(320, 240), nullptr, 320, 240, &pic), 0);
    own = d->bgpic;
    d->bgpic = pic;
    ASSERT_EQ(bgpic_set_display_background(d, pic), 0);
  }
  void TearDown() override {
    bgpic_free_display_background(d);
    d->bgpic = own;
    bgpic_free_record(pic);
    disp_free_scaled_cache();
    qvDisplayOneTest::TearDown();
  }
  void set_pixel(int x, int y, uint32_t value) {
    qvScopedLock lock(d->pic.rgb, 0);
    static_cast<uint32_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] = value;
  }

  qvBGPic *pic = nullptr;
  qvBGPic *own = nullptr;
};
