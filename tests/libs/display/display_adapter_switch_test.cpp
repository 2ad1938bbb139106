// A display adapter's windows: the mode switch it posts (input kind 13)
// reopens the display in the other mode through the pump, and
// InstallEventHandler tells it what the script now handles.
#include <map>
#include <vector>

#include "display/window/display_route.h"
#include "gfx/store/adapter_view.h"
#include "libs/event/event_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "support/display_satellite.h"

namespace {

// The adapter's windows: what each OpenDisplay got and the calls since.
struct WindowAdapter {
  // One OpenDisplay call. The tags are copied into a map, so a case can read them after the call
  // has returned.
  struct Open {
    int32_t width, height;
    std::map<uint32_t, uintptr_t> tags;
  };
  // The adapter's entries are plain function pointers without a user argument, so what they record
  // sits in function-local statics. These outlive a case, which is why SetUp empties them.
  static std::vector<Open> &opened() {
    static std::vector<Open> list;
    return list;
  }
  static std::vector<std::map<uint32_t, uintptr_t>> &attributes() {
    static std::vector<std::map<uint32_t, uintptr_t>> list;
    return list;
  }
  static int &closed() {
    static int n = 0;
    return n;
  }
  // The list ends at tag 0, and a null list gives an empty map. A tag that appears twice keeps its
  // last value.
  static std::map<uint32_t, uintptr_t> tag_map(const qvTagItem *tags) {
    std::map<uint32_t, uintptr_t> map;
    for (; tags != nullptr && tags->tag != 0; ++tags) map[tags->tag] = tags->value;
    return map;
  }
  // The handle is the address of a static int, so it is never null. The entry is added first, so
  // the first open gets windows[1], the second windows[2], and the eighth wraps round to
  // windows[0]; neighbouring opens thus differ, as a reopened window should.
  static void *open(const char *, int32_t, int32_t, int32_t width, int32_t height, uint32_t, const qvTagItem *tags) {
    opened().push_back({width, height, tag_map(tags)});
    static int windows[8];
    return &windows[opened().size() % 8];
  }
  static intptr_t close(void *) {
    ++closed();
    return 0;
  }
  static intptr_t set_attributes(void *, const qvTagItem *tags) {
    attributes().push_back(tag_map(tags));
    return 0;
  }
  // Kind 0 gets the rectangles, other kinds the modes: one monitor of 1024 by 768 and two modes,
  // each list closed by zeros. Both arrays are static, so release has nothing to free.
  static intptr_t monitors(int32_t kind, int32_t, void **out, intptr_t) {
    static int32_t rects[] = {0, 0, 1024, 768, 0, 0, 0, 0};
    static int32_t modes[] = {1024, 768, 640, 480, 0, 0};
    *out = kind == 0 ? static_cast<void *>(rects) : static_cast<void *>(modes);
    return 0;
  }
  static void release(int32_t, void *) {}
};

class qvAdapterWindows : public qvEventTest {
 protected:
  void SetUp() override {
    qvEventTest::SetUp();
    if (HasFatalFailure()) return;
    WindowAdapter::opened().clear();
    WindowAdapter::attributes().clear();
    WindowAdapter::closed() = 0;
    // The record is filled in before register_with hands the adapter over; make_current(2) comes
    // after that, so that display 2 belongs to the adapter.
    adapter.record.w[QVPW_OpenDisplay] = reinterpret_cast<uintptr_t>(&WindowAdapter::open);
    adapter.record.w[QVPW_CloseDisplay] = reinterpret_cast<uintptr_t>(&WindowAdapter::close);
    adapter.record.w[QVPW_SetDisplayAttributes] = reinterpret_cast<uintptr_t>(&WindowAdapter::set_attributes);
    adapter.record.w[QVPW_GetMonitorInfo] = reinterpret_cast<uintptr_t>(&WindowAdapter::monitors);
    adapter.record.w[QVPW_FreeMonitorInfo] = reinterpret_cast<uintptr_t>(&WindowAdapter::release);
    ASSERT_EQ(adapter.register_with(0x400), 0);
    // Display 1 was made for the built-in driver: the cases use a display
    // made for the adapter.
    make_current(2);
    d = display(2);
  }
  void TearDown() override {
    // The adapter closes its window; display 1 keeps the built-in
    // driver's record, which goes once the adapter has.
    if (d != nullptr && d->state != DISPSTATE_CLOSED) {
      EXPECT_EQ(cc.call("CloseDisplay", 2).code, 0);
    }
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    qvEventTest::TearDown();
  }
  qvFakeDisplayAdapter adapter;
};

// Does nothing: the cases care that a handler is installed and that its event is queued, not what
// it does.
int count_call(qvVmState *) { return 0; }

TEST_F(qvAdapterWindows, APostedModeSwitchReopensInTheOtherModeAndReachesTheHandler) {
  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  ASSERT_EQ(WindowAdapter::opened().size(), 1u);
  // Tag 7 carries the screen width and is absent while the display is windowed. count is used
  // because operator[] would add the missing key.
  EXPECT_EQ(WindowAdapter::opened()[0].tags.count(7), 0u);
  install({{"modeswitch", count_call}});
  // Read before the switch, since reopening works on the same d->x11 fields.
  const int32_t width = d->x11.width, height = d->x11.height;

  post(13);
  // The posted input takes effect in the pump: the old window is closed and a second one opened
  // before this returns.
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(d->mode.mode, 2);
  EXPECT_EQ(d->x11.fullscreen, 1);
  EXPECT_EQ(WindowAdapter::closed(), 1);
  ASSERT_EQ(WindowAdapter::opened().size(), 2u);
  // A real full screen tells the adapter its screen size: the display's.
  EXPECT_EQ(WindowAdapter::opened()[1].tags[7], static_cast<uintptr_t>(width));
  EXPECT_EQ(WindowAdapter::opened()[1].tags[8], static_cast<uintptr_t>(height));
  EXPECT_EQ(queued_actions(), std::vector<std::string>{"ModeSwitch"});
  // Runs the queued ModeSwitch so that it is out of the way before the next switch is posted.
  evt_run_queued(cc.state(), nullptr);

  post(13);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(d->mode.mode, 1);
  EXPECT_EQ(d->x11.fullscreen, 0);
  EXPECT_EQ(WindowAdapter::closed(), 2);
  ASSERT_EQ(WindowAdapter::opened().size(), 3u);
  // Back in window mode the screen size tags are gone again, and the window has the width it had
  // before the full screen.
  EXPECT_EQ(WindowAdapter::opened()[2].tags.count(7), 0u);
  EXPECT_EQ(WindowAdapter::opened()[2].width, width);
}

// Collects the display hook's calls. The hook takes a user pointer, so note can reach this object
// and needs no statics.
struct DropHook {
  std::vector<std::pair<intptr_t, intptr_t>> calls;
  static int32_t note(intptr_t a, intptr_t b, void *user) {
    static_cast<DropHook *>(user)->calls.push_back({a, b});
    return 0;
  }
};

TEST_F(qvAdapterWindows, InstallingHandlersTellsTheAdapterAndTheDisplayHooks) {
  DropHook hook;
  qvHook *added = rt_add_display_hook(&DropHook::note, &hook);
  ASSERT_NE(added, nullptr);
  // Without a window nobody is told.
  install({{"ondropfile", count_call}});
  EXPECT_TRUE(hook.calls.empty());
  EXPECT_TRUE(WindowAdapter::attributes().empty());

  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  const auto window = reinterpret_cast<intptr_t>(d->x11.window);
  // Tag 1 follows the closewindow handler: 1 once it is installed, 0 once it is removed.
  install({{"closewindow", count_call}});
  EXPECT_TRUE(hook.calls.empty());  // the drop handler stayed
  ASSERT_EQ(WindowAdapter::attributes().size(), 1u);
  EXPECT_EQ(WindowAdapter::attributes()[0][1], 1u);

  // A 0 in place of a function removes the handler. One call drops both, so the hook hears
  // {window, 0} for the files and the adapter gets one more attribute list.
  install({{"ondropfile", 0}, {"closewindow", 0}});
  EXPECT_EQ(hook.calls, (std::vector<std::pair<intptr_t, intptr_t>>{{window, 0}}));
  ASSERT_EQ(WindowAdapter::attributes().size(), 2u);
  EXPECT_EQ(WindowAdapter::attributes()[1][1], 0u);
  install({{"ondropfile", count_call}});
  EXPECT_EQ(hook.calls.back(), (std::pair<intptr_t, intptr_t>{window, 1}));
  // The hook holds the address of the local object, so it has to go before the case returns.
  rt_remove_hook(added);
}

}  // namespace
