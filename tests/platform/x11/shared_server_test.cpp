// The test X servers are shared by every test process that runs at the same
// time: a window read back with XGetImage must show its own pixels even
// where another process's window lies over it (scripts/with-xvfb redirects
// all top-level windows with the Composite extension), while the root
// window still shows the screen as composited. A server without Composite
// (the palette server at depth 8) is left as it is.
#include "support/x_server.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 120, kHeight = 90;
constexpr int kOverX = 50, kOverY = 40;  // where the upper window starts, inside the lower one

class SharedServer : public qvXServerTest {
 protected:
  void TearDown() override {
    for (Window w : windows_) XDestroyWindow(inspector_, w);
    if (inspector_ != nullptr) XSync(inspector_, False);
    release_server();
  }

  // A mapped top-level window filled with `pixel`, above all others.
  Window open_filled(int x, int y, unsigned long pixel) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    const int screen = DefaultScreen(inspector_);
    Window w = XCreateWindow(inspector_, RootWindow(inspector_, screen), x, y, kWidth, kHeight, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    windows_.push_back(w);
    XMapRaised(inspector_, w);
    GC gc = XCreateGC(inspector_, w, 0, nullptr);
    XSetForeground(inspector_, gc, pixel);
    XFillRectangle(inspector_, w, gc, 0, 0, kWidth, kHeight);
    XFreeGC(inspector_, gc);
    XSync(inspector_, False);
    return w;
  }

  // The pixels of a rectangle of the drawable, or empty when unreadable.
  std::vector<unsigned long> read(Drawable d, int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(inspector_, d, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return pixels;
  }

  // True when no viewable top-level window of another client lies above
  // the lowest of ours over the rectangle of the screen (only asked with
  // the server held).
  bool uncovered(int x, int y, int width, int height) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(inspector_, DefaultRootWindow(inspector_), &root, &parent, &children, &count) == 0) return false;
    bool above = false, covered = false;
    for (unsigned int i = 0; i < count && !covered; ++i) {
      if (std::find(windows_.begin(), windows_.end(), children[i]) != windows_.end()) {
        above = true;
        continue;
      }
      XWindowAttributes a{};
      if (!above || XGetWindowAttributes(inspector_, children[i], &a) == 0 || a.map_state != IsViewable) continue;
      covered = a.x < x + width && x < a.x + a.width && a.y < y + height && y < a.y + a.height;
    }
    if (children != nullptr) XFree(children);
    return !covered;
  }

  std::vector<Window> windows_;
};

TEST_F(SharedServer, AWindowUnderAnotherReadsBackWhole) {
  const struct {
    const char *variable;
    bool needs_composite;
  } servers[] = {{"DISPLAY", true}, {"QV_TEST_DISPLAY16", true}, {"QV_TEST_DISPLAY8", false}};
  int tested = 0;
  for (const auto &server : servers) {
    SCOPED_TRACE(server.variable);
    if (!find_server(server.variable)) continue;
    ASSERT_TRUE(open_inspector());
    int opcode = 0, event = 0, error = 0;
    const bool composite = XQueryExtension(inspector_, "Composite", &opcode, &event, &error);
    if (server.needs_composite) {
      EXPECT_TRUE(composite) << "the test server lacks the Composite extension";
    }
    if (!composite) {
      release_server();
      continue;
    }
    // Bottom right, where the other tests' windows seldom go.
    const Screen *screen = DefaultScreenOfDisplay(inspector_);
    const int x = WidthOfScreen(screen) - kWidth - kOverX - 8, y = HeightOfScreen(screen) - kHeight - kOverY - 8;
    const unsigned long lower = WhitePixelOfScreen(screen), upper = BlackPixelOfScreen(screen);
    Window below = open_filled(x, y, lower);
    Window above = open_filled(x + kOverX, y + kOverY, upper);

    const std::vector<unsigned long> whole = read(below, 0, 0, kWidth, kHeight);
    ASSERT_EQ(whole.size(), static_cast<size_t>(kWidth * kHeight));
    int foreign = 0;
    for (unsigned long pixel : whole) foreign += pixel != lower;
    EXPECT_EQ(foreign, 0) << "pixels of the window above read back as the lower window's";
    EXPECT_EQ(read(above, 0, 0, 1, 1), std::vector<unsigned long>{upper});

    // The screen shows the upper window where the two overlap, unless a
    // window of another test lies over the place.
    XGrabServer(inspector_);
    if (uncovered(x, y, kWidth + kOverX, kHeight + kOverY)) {
      EXPECT_EQ(read(DefaultRootWindow(inspector_), x + kOverX, y + kOverY, 1, 1), std::vector<unsigned long>{upper});
      EXPECT_EQ(read(DefaultRootWindow(inspector_), x, y, 1, 1), std::vector<unsigned long>{lower});
    }
    XUngrabServer(inspector_);
    for (Window w : windows_) XDestroyWindow(inspector_, w);
    windows_.clear();
    release_server();
    ++tested;
  }
  if (tested == 0) GTEST_SKIP() << "no X server";
}

}  // namespace
