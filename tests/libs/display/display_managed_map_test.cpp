// A display window on a server whose window manager maps windows late: the
// window's first picture goes out while its map is on the way, so under a
// window manager the picture is lost with the unmapped window and the
// exposure after the map must bring it back. The server is a private Xvfb
// (a window manager on the shared test servers would take over the windows
// of every other test process) and the window manager a thread of this
// test: it maps each window 40 ms after the map request and grants every
// configure request as asked.
#include "display/display_window_fixture.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "display/window/display_open.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "support/run_process.h"
#include "support/stub_window_manager.h"

namespace {

class qvLateWindowManager : public qvXEventThread {
 public:
  explicit qvLateWindowManager(const std::string &server) : qvXEventThread(server) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display_, False);
    start();
  }
  ~qvLateWindowManager() override { stop(); }
  int maps() const { return maps_.load(); }

 private:
  void handle(const XEvent &event) override {
    if (event.type == MapRequest) {
      usleep(40000);
      XMapWindow(display_, event.xmaprequest.window);
      maps_++;
    } else if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent &request = event.xconfigurerequest;
      XWindowChanges changes{request.x,     request.y,     request.width, request.height, request.border_width,
                             request.above, request.detail};
      XConfigureWindow(display_, request.window, static_cast<unsigned>(request.value_mask), &changes);
    }
  }

  std::atomic<int> maps_{0};
};

class qvDisplayManagedMap : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    if (!qv_have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    qvDisplayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string name = qv_start_private_xvfb(server_process_, "800x600x24");
    ASSERT_FALSE(name.empty()) << "the private Xvfb gave no display number";
    // The inspector moves to the private server.
    release_server();
    server_ = name;
    ASSERT_TRUE(open_inspector());
    manager_ = std::make_unique<qvLateWindowManager>(server_);
    ASSERT_TRUE(manager_->running());
  }

  void TearDown() override {
    qvDisplayWindowTest::TearDown();
    manager_.reset();
    server_process_.reset();
  }

  std::unique_ptr<qvPeerProcess> server_process_;
  std::unique_ptr<qvLateWindowManager> manager_;
};

// A picture of two colours (put as an image) and one of a single colour
// (sent as the window's background) both show once the window is mapped.
TEST_F(qvDisplayManagedMap, TheFirstPictureShowsOnceTheWindowManagerMapsTheWindow) {
  struct Case {
    int32_t id;
    const char *title;
    bool dotted;
  };
  for (const Case &c : {Case{1, "qv-late-dotted", true}, Case{2, "qv-late-plain", false}}) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(create(c.id, qvCallTable{{"width", 96}, {"height", 64}, {"title", c.title}, {"color", 0xFF0000}}), 0);
    qvDisplay *d = display(c.id);
    ASSERT_NE(d, nullptr);
    if (c.dotted) {
      bmp_fill_rect(d->bgpic->shown->rgb, 10, 12, 4, 4, 0x0000FF);
      bmp_fill_rect(d->pic.rgb, 10, 12, 4, 4, 0x0000FF);
    }
    const int maps = manager_->maps();
    ASSERT_EQ(cc.call("OpenDisplay", c.id).code, 0);
    // Opening returns once the window manager has mapped the window.
    EXPECT_EQ(manager_->maps(), maps + 1);
    const Window window = find_window(c.title);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(attributes(window).map_state, IsViewable);
    EXPECT_TRUE(pump_until([&] { return pixel_at(window, 40, 40) == 0xFF0000; }))
        << std::hex << pixel_at(window, 40, 40);
    if (c.dotted) {
      EXPECT_EQ(pixel_at(window, 11, 13), 0x0000FFu);
    }
    ASSERT_EQ(cc.call("CloseDisplay", c.id).code, 0);
  }
}

}  // namespace
