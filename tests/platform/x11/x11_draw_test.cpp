// Drawing into windows at depth 24 and 16, software bitmaps, and the clip
// that leaves playing videos alone. Pixels are read back with XGetImage on
// the fixture's second connection.
#include "support/x11_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Pixels of a window that another window covers read back as anything:
// the drawing tests hold the server lock (as do the tests that cover the
// whole screen) and keep to a corner of the screen no other test uses.
using X11Draw = qvInputLocked<X11Test>;
constexpr int kDrawX = 640;
constexpr int kDrawY = 200;

// The driver's requests reach the server before an inspector's read.
void sync_driver() {
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    XSync(connection->display, False);
  }
}

uint32_t pixel_at(Display *display, Window window, int x, int y) {
  sync_driver();
  XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xDEADBEEF;
  uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return pixel;
}

std::vector<uint32_t> read_back(Display *display, Window window, int x, int y, int width, int height) {
  std::vector<uint32_t> pixels;
  sync_driver();
  XImage *image =
      XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)));
    }
  }
  XDestroyImage(image);
  return pixels;
}

// 16 distinct colours.
std::vector<uint32_t> pattern_colours() {
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < 16; ++i) colours.push_back(((i * 16 + 8) << 16) | ((255 - i * 15) << 8) | (i * 37 % 256));
  return colours;
}

class X11Draw16 : public qvInputLocked<X11Test> {
 protected:
  void SetUp() override {
    qvInputLocked::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char *name = std::getenv("QV_TEST_DISPLAY16");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no QV_TEST_DISPLAY16";
    server16_ = name;
    inspector16_ = XOpenDisplay(name);
    ASSERT_NE(inspector16_, nullptr);
  }
  void TearDown() override {
    if (inspector16_ != nullptr) XCloseDisplay(inspector16_);
    X11Test::TearDown();
  }
  std::string server16_;
  Display *inspector16_ = nullptr;
};

TEST(X11Bitmap, TheDriversBuffersHaveRowsOfFourPixelsInTheDisplayFormat) {
  x11_reset_driver();
  const int widths[][2] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}};
  for (const auto &row : widths) {
    qvX11Buffer *bitmap = x11_alloc_buffer(row[0], 3);
    ASSERT_NE(bitmap, nullptr);
    qvX11PixelLock lock{};
    ASSERT_EQ(x11_lock_buffer(bitmap, &lock), 1);
    EXPECT_EQ(lock.row_length, row[1]) << "width " << row[0];
    EXPECT_EQ(lock.pixel_format, X11_FORMAT_ARGB32);  // display format unset
    EXPECT_EQ(lock.bytes_per_pixel, 4);
    x11_free_buffer(bitmap);
  }
  EXPECT_EQ(x11_alloc_buffer(0, 5), nullptr);
  EXPECT_EQ(x11_alloc_buffer(1 << 20, 1 << 20), nullptr);

  EXPECT_EQ(os_get_display_depth(), 32);
  EXPECT_EQ(os_bitmap_pixel_format(), X11_FORMAT_ARGB32);
  x11_driver.display_pixel_format = X11_FORMAT_RGB565;
  EXPECT_EQ(os_get_display_depth(), 16);
  EXPECT_EQ(os_bitmap_pixel_format(), X11_FORMAT_RGB565);
  qvX11Buffer *bitmap = x11_alloc_buffer(3, 1);
  EXPECT_EQ(bitmap->bytes_per_pixel, 2);
  x11_free_buffer(bitmap);
  x11_reset_driver();
}

TEST(X11Bitmap, ColourConversions) {
  EXPECT_EQ(x11_default_argb_to_pixel(0xFF0000, X11_FORMAT_RGB565), 0xF800u);
  EXPECT_EQ(x11_default_argb_to_pixel(0x123456, X11_FORMAT_RGB565), 0x11AAu);
  EXPECT_EQ(x11_default_argb_to_pixel(0x80112233, X11_FORMAT_ARGB32), 0x00112233u);
  EXPECT_EQ(x11_default_argb_to_pixel(0x112233, X11_FORMAT_BGRA32), 0x33221100u);
  EXPECT_EQ(x11_default_argb_to_pixel(0x112233, X11_FORMAT_RGBA32), 0x11223300u);
  EXPECT_EQ(x11_pixel_to_argb(0xFFFF, X11_FORMAT_RGB565), 0xF8FCF8u);
  EXPECT_EQ(x11_pixel_to_argb(0x33221100, X11_FORMAT_BGRA32), 0x112233u);
}

TEST(X11Bitmap, DriverAttributes) {
  x11_reset_driver();
  EXPECT_EQ(x11_get_bitmap_attr(nullptr, 1), 32);
  EXPECT_EQ(x11_get_bitmap_attr(nullptr, 4), 1);  // CtrlCQuit starts on
  x11_set_quit_flag(0, 6, 1);
  EXPECT_EQ(x11_get_bitmap_attr(nullptr, 6), 1);
  EXPECT_EQ(x11_get_bitmap_attr(nullptr, 7), 16);
  EXPECT_EQ(x11_get_bitmap_attr(nullptr, 12), 0);
  EXPECT_EQ(x11_get_bitmap_attr(nullptr, 16), 0);  // no object
  x11_reset_driver();
}

TEST_F(X11Draw, PatternBlitReadsBackIdenticallyAtDepth24) {
  TestDisplay *display = add_display(kDrawX, kDrawY, 40, 40);
  ASSERT_EQ(open_window(display), 0);
  std::vector<uint32_t> colours = pattern_colours();
  qvX11Buffer *bitmap = x11_alloc_buffer(4, 4);
  ASSERT_NE(bitmap, nullptr);
  for (int i = 0; i < 16; ++i) {
    std::memcpy(bitmap->pixels + (i / 4) * bitmap->bytes_per_row + (i % 4) * 4, &colours[i], 4);
  }
  x11_blt_bitmap(bitmap, 0, 0, as_display(display), 10, 12, 4, 4, 0, 0, nullptr, nullptr, 0);
  EXPECT_EQ(read_back(inspector_, window_of(display), 10, 12, 4, 4), colours);

  // A rectangle from inside the bitmap, and content offset of the display.
  display->fields.offset_x = 2;
  x11_blt_bitmap(bitmap, 1, 2, as_display(display), 0, 0, 2, 2, 0, 0, nullptr, nullptr, 0);
  EXPECT_EQ(read_back(inspector_, window_of(display), 2, 0, 2, 2),
            (std::vector<uint32_t>{colours[9], colours[10], colours[13], colours[14]}));
  x11_free_buffer(bitmap);
}

// Another client's read of the window, without a sync of the driver's
// connection: what the driver has sent reaches the server soon, what it
// still buffers never does.
std::vector<uint32_t> read_unsynced(Display *display, Window window, int x, int y, int width, int height,
                                    const std::vector<uint32_t> &expected) {
  std::vector<uint32_t> pixels;
  for (int attempt = 0; attempt < 100; ++attempt) {
    XImage *image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    pixels.clear();
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)));
    XDestroyImage(image);
    if (pixels == expected) break;
    usleep(10000);
  }
  return pixels;
}

// A present only queues its request; the pump's pass, the wait and the
// explicit flush of the frame wait and EndRefresh send it.
TEST_F(X11Draw, PresentsReachTheServerWithThePassTheWaitOrTheFlush) {
  const std::vector<uint32_t> colours = pattern_colours();
  const std::vector<uint32_t> black(16, 0);
  const struct {
    const char *name;
    void (*send)();
  } cases[] = {
      {"one pass of the pump",
       [] {
         int code = 0;
         x11_handle_events(nullptr, &code);
       }},
      {"the wait",
       [] {
         os_wake_event_loop();  // so that the wait returns
         x11_wait_events();
       }},
      {"the explicit flush", [] { x11_flush_queued(); }},
  };
  TestDisplay *display = add_display(kDrawX, kDrawY, 40, 40);
  ASSERT_EQ(open_window(display), 0);
  qvDisplay *d = as_display(display);
  Window window = window_of(display);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    x11_rect_fill(d, 0, 0, 40, 40, 0x000000);
    sync_driver();
    qvX11Buffer *bitmap = x11_alloc_buffer(4, 4);
    ASSERT_NE(bitmap, nullptr);
    for (int i = 0; i < 16; ++i)
      std::memcpy(bitmap->pixels + (i / 4) * bitmap->bytes_per_row + (i % 4) * 4, &colours[i], 4);
    x11_blt_bitmap(bitmap, 0, 0, d, 10, 12, 4, 4, 0, 0, nullptr, nullptr, 0);
    // The memory may change once the present returns: the request holds
    // its own copy.
    std::memset(bitmap->pixels, 0xFF, static_cast<size_t>(bitmap->bytes_per_row) * 4);
    // Still in the driver's buffer: the server has the old picture.
    EXPECT_EQ(read_unsynced(inspector_, window, 10, 12, 4, 4, black), black);
    c.send();
    EXPECT_EQ(read_unsynced(inspector_, window, 10, 12, 4, 4, colours), colours);
    x11_free_buffer(bitmap);
  }
}

TEST_F(X11Draw, PaletteBlitUsesTheColourTable) {
  TestDisplay *display = add_display(kDrawX, kDrawY, 40, 40);
  ASSERT_EQ(open_window(display), 0);
  uint32_t table[256] = {};
  table[1] = 0xFF102030;
  table[2] = 0x00405060;
  std::vector<uint8_t> pens = {1, 2, 2, 1};
  qvX11Plane plane{pens.data(), 2, 2, 2};
  x11_blt_bitmap(nullptr, 0, 0, as_display(display), 5, 5, 2, 2, 0, 0, &plane, table, 0);
  EXPECT_EQ(read_back(inspector_, window_of(display), 5, 5, 2, 2),
            (std::vector<uint32_t>{0x102030, 0x405060, 0x405060, 0x102030}));
  // A rectangle beyond the plane is cut to it.
  x11_blt_bitmap(nullptr, 1, 1, as_display(display), 20, 20, 8, 8, 0, 0, &plane, table, 0);
  EXPECT_EQ(pixel_at(inspector_, window_of(display), 20, 20), 0x102030u);
}

TEST_F(X11Draw, FillPointAndLineOnlyWhileShown) {
  TestDisplay *display = add_display(kDrawX, kDrawY, 40, 40);
  ASSERT_EQ(open_window(display), 0);
  qvDisplay *d = as_display(display);
  x11_rect_fill(d, 0, 0, 40, 40, 0x000000);
  x11_rect_fill(d, 4, 4, 3, 3, 0xFF112233);
  x11_write_pixel(d, 20, 20, 0x00ABCDEF);
  x11_draw_line(d, 0, 30, 9, 30, 0x00FF00);
  Window window = window_of(display);
  EXPECT_EQ(pixel_at(inspector_, window, 5, 5), 0x112233u);
  EXPECT_EQ(pixel_at(inspector_, window, 7, 7), 0u);
  EXPECT_EQ(pixel_at(inspector_, window, 20, 20), 0xABCDEFu);
  EXPECT_EQ(pixel_at(inspector_, window, 9, 30), 0x00FF00u);

  display->fields.window_state = X11_WINDOW_HIDDEN;
  x11_rect_fill(d, 0, 0, 40, 40, 0xFFFFFF);
  EXPECT_EQ(pixel_at(inspector_, window, 5, 5), 0x112233u);
}

TEST_F(X11Draw, PlayingVideoIsLeftOutUnlessTheFlagSaysOtherwise) {
  qvX11Services x11 = qv_x11_services_in_force();
  x11.neighbours.each_video_rect = [](qvDisplay *display, qvX11RectVisitor visit, void *context) {
    (void)display;
    visit(context, 100, 100, 320, 240);
    return 1;
  };
  qvX11ServicesScope installed(x11);
  TestDisplay *display = add_display(kDrawX, kDrawY, 640, 480);
  ASSERT_EQ(open_window(display), 0);
  qvDisplay *d = as_display(display);
  Window window = window_of(display);
  qvX11Buffer *black = x11_alloc_buffer(640, 480);
  std::memset(black->pixels, 0, static_cast<size_t>(black->bytes_per_row) * 480);
  x11_blt_bitmap(black, 0, 0, d, 0, 0, 640, 480, 0, 0, nullptr, nullptr, X11_BLIT_NO_VIDEO_CLIP);
  x11_rect_fill(d, 0, 0, 640, 480, 0xFF0000);
  EXPECT_EQ(pixel_at(inspector_, window, 50, 50), 0xFF0000u);
  EXPECT_EQ(pixel_at(inspector_, window, 100, 100), 0u);
  EXPECT_EQ(pixel_at(inspector_, window, 419, 339), 0u);
  EXPECT_EQ(pixel_at(inspector_, window, 420, 340), 0xFF0000u);
  // Flag 0x20 paints over it.
  std::memset(black->pixels, 0xFF, static_cast<size_t>(black->bytes_per_row) * 480);
  x11_blt_bitmap(black, 0, 0, d, 0, 0, 640, 480, 0, 0, nullptr, nullptr, X11_BLIT_NO_VIDEO_CLIP);
  EXPECT_EQ(pixel_at(inspector_, window, 200, 200), 0xFFFFFFu);
  x11_free_buffer(black);
}

TEST_F(X11Draw16, PatternReadsBackAsRgb565) {
  TestDisplay *display = add_display(10, 10, 40, 40, 0, server16_.c_str());
  ASSERT_EQ(open_window(display), 0);
  ASSERT_EQ(x11_driver.display_pixel_format, X11_FORMAT_RGB565);
  std::vector<uint32_t> colours = pattern_colours();
  qvX11Buffer *bitmap = x11_alloc_buffer(4, 4);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->bytes_per_pixel, 2);
  std::vector<uint32_t> expected;
  for (int i = 0; i < 16; ++i) {
    auto value = static_cast<uint16_t>(x11_default_argb_to_pixel(colours[i], X11_FORMAT_RGB565));
    std::memcpy(bitmap->pixels + (i / 4) * bitmap->bytes_per_row + (i % 4) * 2, &value, 2);
    expected.push_back(value);
  }
  x11_blt_bitmap(bitmap, 0, 0, as_display(display), 3, 4, 4, 4, 0, 0, nullptr, nullptr, 0);
  EXPECT_EQ(read_back(inspector16_, window_of(display), 3, 4, 4, 4), expected);
  x11_free_buffer(bitmap);

  x11_rect_fill(as_display(display), 20, 20, 2, 2, 0xFF0000);
  EXPECT_EQ(pixel_at(inspector16_, window_of(display), 21, 21), 0xF800u);
}

TEST_F(X11Draw16, PaletteSourceIsBuiltInTheWindowFormat) {
  TestDisplay *display = add_display(10, 10, 40, 40, 0, server16_.c_str());
  ASSERT_EQ(open_window(display), 0);
  uint32_t table[256] = {};
  table[3] = 0x00FF00;
  table[4] = 0x0000FF;
  std::vector<uint8_t> pens = {3, 4, 4, 3};
  qvX11Plane plane{pens.data(), 2, 2, 2};
  x11_blt_bitmap(nullptr, 0, 0, as_display(display), 0, 0, 2, 2, 0, 0, &plane, table, 0);
  EXPECT_EQ(read_back(inspector16_, window_of(display), 0, 0, 2, 2),
            (std::vector<uint32_t>{0x07E0, 0x001F, 0x001F, 0x07E0}));
}

TEST_F(X11Draw16, ThirtyTwoBitBitmapIsConvertedForTheWindow) {
  TestDisplay *display = add_display(10, 10, 40, 40, 0, server16_.c_str());
  ASSERT_EQ(open_window(display), 0);
  x11_driver.display_pixel_format = X11_FORMAT_ARGB32;  // a bitmap made before the display opened
  qvX11Buffer *bitmap = x11_alloc_buffer(1, 1);
  x11_driver.display_pixel_format = X11_FORMAT_RGB565;
  uint32_t red = 0xFF0000;
  std::memcpy(bitmap->pixels, &red, 4);
  x11_blt_bitmap(bitmap, 0, 0, as_display(display), 7, 7, 1, 1, 0, 0, nullptr, nullptr, 0);
  EXPECT_EQ(pixel_at(inspector16_, window_of(display), 7, 7), 0xF800u);
  x11_free_buffer(bitmap);
}

// Shared-memory segments this process made that still exist (attached by
// someone, or not yet removed).
int own_segments() {
  std::FILE *file = std::fopen("/proc/sysvipc/shm", "r");
  if (file == nullptr) return -1;
  char line[512];
  int count = 0;
  const long self = static_cast<long>(getpid());
  if (std::fgets(line, sizeof line, file) != nullptr) {  // the heading
    while (std::fgets(line, sizeof line, file) != nullptr) {
      long key = 0, id = 0, perms = 0, size = 0, creator = 0;
      if (std::sscanf(line, "%ld %ld %lo %ld %ld", &key, &id, &perms, &size, &creator) == 5 && creator == self) ++count;
    }
  }
  std::fclose(file);
  return count;
}

// A 16-colour pattern over a whole 40 by 30 display, put in two halves.
std::vector<uint32_t> present_pattern(qvDisplay *display) {
  qvX11Buffer *bitmap = x11_alloc_buffer(40, 30);
  std::vector<uint32_t> expected;
  const std::vector<uint32_t> colours = pattern_colours();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t colour = colours[(x / 3 + y / 2) % 16];
      std::memcpy(bitmap->pixels + y * bitmap->bytes_per_row + x * 4, &colour, 4);
      expected.push_back(colour);
    }
  x11_blt_bitmap(bitmap, 0, 0, display, 0, 0, 40, 15, 0, 0, nullptr, nullptr, 0);
  x11_blt_bitmap(bitmap, 0, 15, display, 0, 15, 40, 15, 0, 0, nullptr, nullptr, 0);
  // Over what was just put: the segment is written again only once the
  // server has read it.
  x11_blt_bitmap(bitmap, 4, 4, display, 4, 4, 10, 10, 0, 0, nullptr, nullptr, 0);
  x11_free_buffer(bitmap);
  return expected;
}

// The window shows the same pixels whether they went through shared memory
// or the socket; QV_X11_NO_SHM forces the socket, as a server without the
// extension (or one that refuses the attach) would.
TEST_F(X11Draw, SharedMemoryAndSocketPresentsShowTheSamePixels) {
  const int before = own_segments();
  ASSERT_GE(before, 0);
  const struct {
    const char *name;
    const char *no_shm;
    bool shared;
  } cases[] = {{"shared memory", nullptr, true}, {"forced off", "1", false}, {"empty switch", "", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.no_shm != nullptr)
      setenv("QV_X11_NO_SHM", c.no_shm, 1);
    else
      unsetenv("QV_X11_NO_SHM");
    TestDisplay *display = add_display(kDrawX, kDrawY, 40, 30);
    ASSERT_EQ(open_window(display), 0);
    const std::vector<uint32_t> expected = present_pattern(as_display(display));
    EXPECT_EQ(read_back(inspector_, window_of(display), 0, 0, 40, 30), expected);
    EXPECT_EQ(own_segments(), before + (c.shared ? 1 : 0));
    x11_close_display(as_display(display));
    sync_driver();
    EXPECT_EQ(own_segments(), before);
  }
  unsetenv("QV_X11_NO_SHM");
}

// Every path that ends a segment gives it back: a display resized between
// presents, and closed, many times.
TEST_F(X11Draw, ResizedAndClosedDisplaysLeaveNoSegmentBehind) {
  unsetenv("QV_X11_NO_SHM");
  const int before = own_segments();
  ASSERT_GE(before, 0);
  for (int round = 0; round < 12; ++round) {
    TestDisplay *display = add_display(kDrawX, kDrawY, 40, 30);
    ASSERT_EQ(open_window(display), 0);
    present_pattern(as_display(display));
    for (int size = 0; size < 3; ++size) {
      display->fields.width = 40 - size * 4;  // the display's new size
      display->fields.height = 30 - size * 3;
      present_pattern(as_display(display));
    }
    sync_driver();
    EXPECT_EQ(own_segments(), before + 1) << "round " << round;
    x11_close_display(as_display(display));
  }
  sync_driver();
  EXPECT_EQ(own_segments(), before);
}

// A rectangle of a 40 by 30 display, put in one colour.
struct Put {
  int x, y, width, height;
};

// Puts each rectangle in the next of the 16 colours, from the same place
// of one bitmap, and returns the pixels the window should then show.
std::vector<uint32_t> put_in_turn(qvDisplay *display, const std::vector<Put> &puts) {
  qvX11Buffer *bitmap = x11_alloc_buffer(40, 30);
  std::vector<uint32_t> model(40 * 30, 0);
  const std::vector<uint32_t> colours = pattern_colours();
  for (size_t i = 0; i < puts.size(); ++i) {
    const Put &p = puts[i];
    const uint32_t colour = colours[i % 16];
    for (int y = p.y; y < p.y + p.height; ++y)
      for (int x = p.x; x < p.x + p.width; ++x) {
        std::memcpy(bitmap->pixels + y * bitmap->bytes_per_row + x * 4, &colour, 4);
        model[static_cast<size_t>(y) * 40 + x] = colour;
      }
    x11_blt_bitmap(bitmap, p.x, p.y, display, p.x, p.y, p.width, p.height, 0, 0, nullptr, nullptr, 0);
  }
  x11_free_buffer(bitmap);
  return model;
}

// Presents in a row with nothing waited for between them: over rectangles
// the server may still be reading (the same one again, one inside, one
// across), beside them, whole frames one after another as a cross-fade
// puts them, and more separate ones than the segment keeps track of. The
// window ends with the pixels of the last put over each, through shared
// memory or the socket.
TEST_F(X11Draw, PresentsOverAndBesideUnreadOnesShowTheLastPixels) {
  std::vector<Put> crossfade;
  for (int frame = 0; frame < 12; ++frame) crossfade.push_back({0, 0, 40, 30});
  std::vector<Put> pixels;  // every pixel by itself, in columns
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 30; ++y) pixels.push_back({x, y, 1, 1});
  std::vector<Put> stripes;  // 8 stripes grown a row at a time
  for (int row = 0; row < 3; ++row)
    for (int stripe = 0; stripe < 8; ++stripe) stripes.push_back({0, stripe * 3 + row, 40, 1});
  const struct {
    const char *name;
    std::vector<Put> puts;
  } runs[] = {
      {"same rectangle again", {{0, 0, 40, 30}, {5, 5, 10, 10}, {5, 5, 10, 10}, {5, 5, 10, 10}}},
      {"inside, across and apart",
       {{2, 2, 20, 20}, {4, 4, 5, 5}, {15, 0, 10, 30}, {30, 20, 8, 8}, {0, 10, 40, 4}, {31, 21, 2, 2}, {3, 3, 1, 1}}},
      {"whole frames", crossfade},
      {"more separate ones than are kept", pixels},
      {"stripes", stripes},
  };
  for (const char *no_shm : {static_cast<const char *>(nullptr), "1"}) {
    SCOPED_TRACE(no_shm == nullptr ? "shared memory" : "socket");
    if (no_shm != nullptr)
      setenv("QV_X11_NO_SHM", no_shm, 1);
    else
      unsetenv("QV_X11_NO_SHM");
    for (const auto &run : runs) {
      SCOPED_TRACE(run.name);
      TestDisplay *display = add_display(kDrawX, kDrawY, 40, 30);
      ASSERT_EQ(open_window(display), 0);
      // The window's first picture, over which the run is put.
      present_pattern(as_display(display));
      std::vector<uint32_t> expected = read_back(inspector_, window_of(display), 0, 0, 40, 30);
      const std::vector<uint32_t> model = put_in_turn(as_display(display), run.puts);
      for (size_t i = 0; i < model.size(); ++i)
        if (model[i] != 0) expected[i] = model[i];
      EXPECT_EQ(read_back(inspector_, window_of(display), 0, 0, 40, 30), expected);
      x11_close_display(as_display(display));
    }
  }
  unsetenv("QV_X11_NO_SHM");
}

// Only a present over a rectangle the server may not have read yet waits,
// with one round trip (one request more than the put); presents beside
// one, and one over a rectangle the server has been seen to process, go
// out at once. Presents ask for no completion event.
TEST_F(X11Draw, OnlyAPresentOverAnUnreadRectangleWaits) {
  unsetenv("QV_X11_NO_SHM");
  TestDisplay *display = add_display(kDrawX, kDrawY, 40, 30);
  ASSERT_EQ(open_window(display), 0);
  present_pattern(as_display(display));
  Display *own = x11_open_window_of(as_display(display))->display;
  sync_driver();
  // The requests one put sends, every earlier one known processed.
  const auto requests = [own, display](const Put &p) {
    const unsigned long before = NextRequest(own);
    put_in_turn(as_display(display), {p});
    return NextRequest(own) - before;
  };
  // Every other square of a row first, then the gaps between them, which
  // lie inside the box of what was put but meet none of it.
  std::vector<unsigned long> apart;
  for (int x = 0; x < 40; x += 10) apart.push_back(requests({x, 0, 5, 5}));
  for (int x = 5; x < 40; x += 10) apart.push_back(requests({x, 0, 5, 5}));
  EXPECT_EQ(apart, std::vector<unsigned long>(8, 1));
  EXPECT_EQ(requests({12, 2, 2, 10}), 2u) << "over the second square, unread";
  EXPECT_EQ(requests({22, 2, 2, 2}), 1u) << "over the third, known read by that round trip";
  sync_driver();
  EXPECT_EQ(requests({12, 2, 2, 10}), 1u) << "over one the server was seen to process";
  // Rows a frame, each row over the same row of the frame before.
  unsigned long frames = 0;
  for (int frame = 0; frame < 4; ++frame)
    for (int y = 0; y < 30; ++y) frames += requests({0, y, 40, 1});
  EXPECT_LE(frames, 4u * 30 + 4) << "a round trip a frame at most";
  XSync(own, False);
  int completions = 0;
  XEvent event;
  while (XCheckIfEvent(
      own, &event, [](Display *, XEvent *e, XPointer) -> Bool { return e->type >= LASTEvent; }, nullptr))
    ++completions;
  EXPECT_EQ(completions, 0);
  x11_close_display(as_display(display));
}

// The driver's connection to a private server ends with the fixture, before
// the server does.
class X11DrawPrivate : public X11Draw {
 protected:
  void TearDown() override {
    X11Draw::TearDown();
    private_server_.reset();
  }
  std::unique_ptr<qvPeerProcess> private_server_;
};

// A server without the extension: presents go through the socket, with no
// segment made and no error.
TEST_F(X11DrawPrivate, AServerWithoutSharedMemoryGetsThePlainPuts) {
  unsetenv("QV_X11_NO_SHM");
  const std::string name = qv_start_private_xvfb(private_server_, "640x480x24", {"-extension", "MIT-SHM"});
  if (name.empty()) GTEST_SKIP() << "no private Xvfb";
  Display *own = XOpenDisplay(name.c_str());
  ASSERT_NE(own, nullptr);
  const int before = own_segments();
  const int errors = x11_driver.error_count;
  TestDisplay *display = add_display(0, 0, 40, 30, 0, name.c_str());
  ASSERT_EQ(open_window(display), 0);
  const std::vector<uint32_t> expected = present_pattern(as_display(display));
  EXPECT_EQ(read_back(own, window_of(display), 0, 0, 40, 30), expected);
  EXPECT_EQ(own_segments(), before);
  EXPECT_EQ(x11_driver.error_count, errors);
  x11_close_display(as_display(display));
  XCloseDisplay(own);
}

}  // namespace
