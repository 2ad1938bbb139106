// The display core's fixtures: a VM, the display core started, displays
// made and selected through the core's own calls (no command library), and
// the display and picture state cleared after every case. The display
// library's tests register the libraries over these
// (tests/libs/display/display_fixture.h).
#pragma once

#include <gtest/gtest.h>
#include <iterator>

#include <memory>
#include <vector>

#include "asm/qvapplet.h"
#include "command_call.h"
#include "display/events/display_delete.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_open.h"
#include "display/window/display_present.h"
#include "display/window/menu.h"
#include "gfx/gfx_services.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/x11_core.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "support/x11_services_scope.h"

class qvDisplayCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver walks the core's display list and locks its pictures, as
    // the program's wiring has it do.
    qvX11Services x11 = qv_x11_services_in_force();
    x11.display = disp_driver_layer();
    x11.graphics = gfx_x11_core();
    x11.graphics.refresh_display = disp_refresh_after_expose;
    driver_ = std::make_unique<qvX11ServicesScope>(x11);
    // The graphics core reads the output picture, the drawing target and
    // the windows through the display core, as the program's wiring has it.
    const qvGfxServices views = {bgpic_target_view, disp_output_view, disp_adapter_handle, layer_count_output};
    gfx_install_services(&views);
    ASSERT_EQ(disp_init(), 0);
    ASSERT_EQ(add_display_libraries(), 0);
  }
  void TearDown() override {
    free_display_libraries();
    // What the display library's shutdown does for a core case: windows
    // close before the records go, and a backfill display goes with its
    // owner's close, so the walk starts again after each.
    for (bool closed = true; closed;) {
      closed = false;
      for (qvDisplay &each : disp_globals().list) {
        if (each.state == DISPSTATE_CLOSED || each.is_backfill != 0) continue;
        disp_close_window(cc.state(), &each, nullptr, DISP_CLOSE_BACKFILL);
        closed = true;
        break;
      }
    }
    disp_shutdown(cc.state());
    menu_free_all(cc.state());
    bgpic_select_reset();
    EXPECT_EQ(bgpic_first(), nullptr);
    disp_reset();
    bgpic_reset();
    gfx_services_reset();
    driver_.reset();
  }
  // The command libraries of a library's cases, registered once the core is
  // up and freed before it goes: none for the core.
  virtual int32_t add_display_libraries() { return 0; }
  virtual void free_display_libraries() {}

  // The display of a numeric id, or NULL.
  static qvDisplay *display(int32_t id) {
    qvDisplay *found = nullptr;
    disp_find(qvObjectRef{id, nullptr}, &found);
    return found;
  }
  // Creates display `id` with the defaults (one of that id goes first) and
  // makes it current.
  void make_current(int32_t id) {
    ASSERT_EQ(disp_delete(cc.state(), qvObjectRef{id, nullptr}, false), 0);
    qvDisplay *made = nullptr;
    ASSERT_EQ(disp_new(&made), 0);
    const qvDisplayCreate create{};
    ASSERT_EQ(disp_finish_create(cc.state(), made, &create, id, false), 0);
    ASSERT_EQ(disp_select(cc.state(), made, false), 0);
  }
  static int count_displays() { return static_cast<int>(std::ranges::distance(disp_globals().list)); }

  qvCommandCall cc;
  std::unique_ptr<qvX11ServicesScope> driver_;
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
class qvDisplayCoreOneTest : public qvDisplayCoreTest {
 protected:
  void SetUp() override {
    qvDisplayCoreTest::SetUp();
    make_current(1);
    d = display(1);
    ASSERT_NE(d, nullptr);
  }
  qvDisplay *d = nullptr;
};

// Display 1 showing a 320 x 240 numbered picture from its two buffers.
class qvDisplayCorePictureTest : public qvDisplayCoreOneTest {
 protected:
  void SetUp() override {
    qvDisplayCoreOneTest::SetUp();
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
    qvDisplayCoreOneTest::TearDown();
  }
  void set_pixel(int x, int y, uint32_t value) {
    qvScopedLock lock(d->pic.rgb, 0);
    static_cast<uint32_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] = value;
  }

  qvBGPic *pic = nullptr;
  qvBGPic *own = nullptr;
};
