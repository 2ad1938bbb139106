// Opening the applet's displays at start-up: declared displays preloaded
// from a packed applet, then the start-up opener called as the runtime will
// call it; and the current display it leaves behind.
#include "display/display_window_fixture.h"
#include "display_fixture.h"

#include <string>

#include "asm/qvapplet.h"
#include "display/window/display_open.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/preload.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kActive = 0x400, kHidden = 0x800;

qvAsmDecl display_decl(int32_t id, uint32_t flags, const char *title) {
  return qv_display_decl(id, 64, 48, flags, title, id);
}

class qvDisplayStartup : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowTest::SetUp();
    if (!started) return;
    rt_reset_error_state();
    rt_run_options()->no_chdir = 1;
    config.quiet = 1;
    rt_console_set_quiet(1);
    rt_init_applet(&applet);
  }
  void TearDown() override {
    if (started) {
      rt_free_applet(&applet);
      rt_reset_error_state();
      rt_reset_run_options();
      rt_console_reset();
    }
    qvDisplayWindowTest::TearDown();
  }

  // Packs the declarations into an applet, loads and preloads it.
  int32_t preload(const std::vector<qvAsmDecl> &decls) {
    qvAsmApplet a;
    a.decls = decls;
    const std::vector<uint8_t> bytes = qvasm_pack_applet(a);
    const std::string file = tmp.write("test.qva", std::string(bytes.begin(), bytes.end()));
    rt_copy_string(config.applet_path, sizeof config.applet_path, file.c_str());
    if (int32_t rc = rt_load_applet(nullptr, &config, &applet)) return rc;
    return rt_preload_resources(cc.state(), &config, &applet);
  }

  qvTempDir tmp;
  qvConfig config{};
  qvApplet applet{};
};

TEST_F(qvDisplayStartup, HiddenDeclaredDisplaysStayClosedAndDisplayOneBecomesCurrent) {
  ASSERT_EQ(preload({display_decl(1, 0, "qv-start-1"), display_decl(2, kHidden, "qv-start-2")}), 0);
  ASSERT_EQ(disp_open_initial(cc.state()), 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_OPEN);
  EXPECT_EQ(display(2)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(disp_globals().current, display(1));
  EXPECT_EQ(disp_globals().output, display(1)->bgpic);
  // The deferred pictures were rendered before the first window opened.
  EXPECT_EQ(display(1)->bgpic->deferred, 0);
  EXPECT_EQ(display(2)->bgpic->deferred, 0);
  EXPECT_TRUE(pump_until([&] { return find_window("qv-start-1") != 0; }));
  EXPECT_EQ(find_window("qv-start-2"), 0u);
}

TEST_F(qvDisplayStartup, EveryDisplayHiddenStillRunsThePostOpenWork) {
  ASSERT_EQ(preload({display_decl(1, kHidden, "qv-hidden-1"), display_decl(2, kHidden | kActive, "qv-hidden-2")}), 0);
  ASSERT_NE(display(1)->bgpic->deferred, 0);
  ASSERT_EQ(disp_open_initial(cc.state()), 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(display(2)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(display(1)->bgpic->deferred, 0);
  EXPECT_NE(display(1)->pic.rgb, nullptr);
  // A hidden active display is not current: display 1 is, though hidden.
  EXPECT_EQ(disp_globals().current, display(1));
}

TEST_F(qvDisplayStartup, TheFirstActiveDisplayBecomesCurrent) {
  lock_server_input();  // the active display takes the server's focus
  ASSERT_EQ(preload({display_decl(1, 0, "qv-active-1"), display_decl(2, kActive, "qv-active-2")}), 0);
  ASSERT_EQ(disp_open_initial(cc.state()), 0);
  EXPECT_EQ(disp_globals().current, display(2));
  EXPECT_EQ(display(2)->activate, 1);
  EXPECT_EQ(display(1)->activate, 0);
}

TEST_F(qvDisplayStartup, PostOpenWorkLeavesTheCurrentDisplayAndOutputAsTheyWere) {
  ASSERT_EQ(preload({display_decl(1, kHidden, "qv-guard-1"), display_decl(2, kHidden, "qv-guard-2")}), 0);
  disp_globals().current = display(2);
  disp_globals().output = display(2)->bgpic;
  ASSERT_EQ(disp_after_open(cc.state(), "", display(1)), 0);
  EXPECT_EQ(disp_globals().current, display(2));
  EXPECT_EQ(disp_globals().output, display(2)->bgpic);
  EXPECT_EQ(display(2)->bgpic->deferred, 0);
}

// The start sequence always declares display 1; a list without it only
// comes from a hand-made list.
TEST_F(qvDisplayStartup, WithoutDisplayOneTheFirstDisplayBecomesCurrent) {
  ASSERT_EQ(create(3, qvCallTable{{"hidden", 1}}), 0);
  ASSERT_EQ(create(4, qvCallTable{{"hidden", 1}}), 0);
  ASSERT_EQ(disp_open_initial(cc.state()), 0);
  EXPECT_EQ(disp_globals().current, display(3));
  EXPECT_EQ(disp_globals().output, display(3)->bgpic);
}

TEST_F(qvDisplayStartup, AnEmptyListFailsForDisplayOne) {
  EXPECT_EQ(disp_open_initial(cc.state()), ERR_FINDDISPLAY);
  EXPECT_EQ(rt_error_args().arg, 1);
  EXPECT_EQ(disp_globals().current, nullptr);
}

}  // namespace
