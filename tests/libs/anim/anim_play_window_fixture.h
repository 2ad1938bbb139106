// A 160 x 120 display window under the test X server with the libraries
// anim playback and anim layers use, the playback tests' files (made by
// make_play_fixtures.py with PIL) and the window as xwd dumps it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../display/display_window_fixture.h"
#include "anim/anim.h"
#include "anim/anim_play.h"
#include "libs/brush/brush.h"
#include "runtime/console.h"
#include "support/netpbm.h"
#include "support/run_process.h"

inline std::string play_fixture(const std::string &name) { return std::string(QV_PLAY_FIXTURES) + "/" + name; }

class qvAnimPlayWindowTest : public qvDisplayWindowTest {
 protected:
  static constexpr int kWidth = 160, kHeight = 120;

  void SetUp() override {
    qvDisplayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!qv_have_program("xwd") || !qv_have_program("xwdtopnm")) GTEST_SKIP() << "xwd or xwdtopnm is missing";
    rt_console_set_quiet(1);
    ASSERT_EQ(libs.add(cc, {"graphics", "system", "event", "brush", "layers", "anim"}), 0);
    // Parallel cases share the server: these wait for each other and keep
    // their windows where nothing covers them while they are dumped.
    lock_server_input();
    const std::string title = unique_title("qv-anim-play");
    qvCallTable options{{"title", title.c_str()}, {"width", kWidth}, {"height", kHeight}, {"x", 640}, {"y", 544}};
    if (layers_on()) options.entries.push_back({qvCallValue("layers"), qvCallValue(1)});
    ASSERT_EQ(create(1, options), 0);
    ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
    ASSERT_TRUE(pump_until([&] { return (window_ = find_window(title.c_str())) != 0; }));
    ASSERT_TRUE(pump_until([&] { return attributes(window_).map_state == IsViewable; }));
    pump();
  }
  void TearDown() override {
    anim_play_set_test_seams(nullptr, 0);
    if (started) {
      libs.free_all();
      brush_reset();
      rt_console_reset();
    }
    qvDisplayWindowTest::TearDown();
  }
  virtual bool layers_on() const { return false; }

  static qvAnim *anim(qvObjectRef ref) {
    qvAnim *found = nullptr;
    return anim_get(nullptr, ref, &found, OBJGET_DETACHED) == 0 ? found : nullptr;
  }
  static qvAnim *anim(int32_t id) { return anim({id, nullptr}); }

  // A frame's colours, row by row.
  std::vector<uint32_t> frame_rgb(int32_t id, int32_t index) {
    qvImage image{};
    EXPECT_EQ(anim_get_frame(cc.state(), anim(id), index, true, false, &image, nullptr, nullptr, nullptr), 0);
    uint32_t *values = nullptr;
    EXPECT_EQ(img_read_argb(image, 0, 0, image.width, image.height, nullptr, &values), 0);
    std::vector<uint32_t> out;
    if (values != nullptr) {
      for (int i = 0; i < image.width * image.height; ++i) out.push_back(values[i] & 0xFFFFFFu);
      std::free(values);
    }
    img_free(&image);
    return out;
  }

  // The window as xwd sees it, through xwdtopnm: 0xRRGGBB row by row.
  std::vector<uint32_t> dump() {
    pump();
    const qvProcessResult xwd = qv_run_process({"xwd", "-silent", "-display", server_, "-id", std::to_string(window_)});
    EXPECT_EQ(xwd.status, 0) << xwd.err;
    const qvProcessResult pnm = qv_run_process({"xwdtopnm"}, qv_input(xwd.out));
    EXPECT_EQ(pnm.status, 0) << pnm.err;
    qvNetpbm picture;
    EXPECT_TRUE(qv_parse_netpbm(pnm.out, &picture));
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
    return qv_netpbm_rgb(picture);
  }
  // A rectangle of a dump.
  static std::vector<uint32_t> rect(const std::vector<uint32_t> &all, int x, int y, int w, int h) {
    return rect_of(all, kWidth, x, y, w, h);
  }

  // A rectangle of a picture `width` pixels wide.
  static std::vector<uint32_t> rect_of(const std::vector<uint32_t> &all, int width, int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col) out.push_back(all[static_cast<size_t>(row) * width + col]);
    return out;
  }

  Window window_ = 0;
};
