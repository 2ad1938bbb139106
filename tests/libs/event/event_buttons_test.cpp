// Buttons of the display's picture: hit order, the press and hover rules,
// inactive buttons; label bindings: the label scan, the ALL switches,
// GetEventCode and ClearEvents.
#include "event_fixture.h"
#include "support/display_services_scope.h"

#include <array>

#include "display/events/event_buttons.h"
#include "libs/event/event_commands.h"
#include "support/asm/qvasm.h"

namespace {

// Drives the buttons of the display's background picture. A test makes buttons through the
// MakeButton command, then posts input or moves the mouse, and pump_and_clear turns that into
// queued script events, compares them and empties the queue. The held and over flags live on the
// buttons, not in the queue, so they carry over from one step of a test to the next.
class qvEventButtonTest : public qvEventTest {
 protected:
  void SetUp() override {
    qvEventTest::SetUp();
    // The helpers below read d->bgpic directly, so a display without a picture must stop the case
    // here.
    ASSERT_NE(d->bgpic, nullptr);
  }
  // Makes simple button `id` with the named handlers (count_call each).
  void make(int id, int x, int y, int w, int h, std::initializer_list<const char *> handlers = {"onmousedown"}) {
    qvCallTable table;
    for (const char *name : handlers) table.entries.emplace_back(name, count_call);
    ASSERT_EQ(cc.call("MakeButton", id, EVT_SIMPLEBUTTON, x, y, w, h, table).code, 0);
  }
  // Callers use the result unchecked, so they may ask only for ids they have made and not yet
  // deleted.
  qvBGPicButton *button(int id) {
    qvBGPicButton *found = nullptr;
    evt_find_button(d->bgpic, qvObjectRef{id, nullptr}, &found);
    return found;
  }
  // Posts no input event: it sets the position the hover rule reads and notes a motion, so that
  // the next pump looks at the hover again.
  void move_to(int x, int y) {
    d->mouse_x = x;
    d->mouse_y = y;
    x11_note_motion(&d->x11);
  }
  // The queued events as "action:button id".
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (const qvEvent *e = evt_globals().head; e != nullptr; e = e->next) {
      // The object is a button only for EVT_BUTTON. For other types the cast pointer is not read
      // and the id shows as -1.
      const auto *b = static_cast<const qvBGPicButton *>(e->object);
      out.push_back(std::string(e->action) + ":" + std::to_string(e->type == EVT_BUTTON && b ? b->id.id : -1));
    }
    return out;
  }
  void pump_and_clear(std::vector<std::string> want) {
    // The pump only queues events here and no handler runs, so the whole queue can be compared
    // afterwards.
    ASSERT_EQ(evt_pump(cc.state(), 0), 0);
    EXPECT_EQ(queued(), want);
    evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
  }
};

TEST_F(qvEventButtonTest, MakeButtonChecksItsArguments) {
  // Each call breaks one rule: a width of 0, a table without handlers, and the unknown button type
  // 7.
  EXPECT_EQ(cc.call("MakeButton", 1, EVT_SIMPLEBUTTON, 0, 0, 0, 10, qvCallTable{{"onmousedown", count_call}}).code,
            ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("MakeButton", 1, EVT_SIMPLEBUTTON, 0, 0, 10, 10, qvCallTable{}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("MakeButton", 1, 7, 0, 0, 10, 10, qvCallTable{{"onmousedown", count_call}}).code, ERR_WRONGUSAGE);
  // No layers on this picture.
  EXPECT_EQ(cc.call("MakeButton", 1, EVT_LAYERBUTTON, 1, qvCallTable{{"onmousedown", count_call}}).code,
            ERR_LAYERRANGE);
  make(1, 0, 0, 10, 10);
  // The same id again replaces the first button, so the count stays 1. x2 is the last column
  // inside the button: 5 + 10 - 1 = 14.
  make(1, 5, 5, 10, 10);
  EXPECT_EQ(evt_count_buttons(d->bgpic), 1);
  EXPECT_EQ(button(1)->x2, 14);
  // With a null id the command returns a handle as its one result, and that handle then takes the
  // place of the number.
  qvCallResult r = cc.call("MakeButton", nullptr, EVT_SIMPLEBUTTON, 0, 0, 4, 4, qvCallTable{{"onmouseup", count_call}});
  ASSERT_EQ(r.size(), 1u);
  void *handle = r[0].pointer();
  EXPECT_EQ(cc.call("DeleteButton", handle).code, 0);
  // A stale handle and an unknown number fail with different codes: ERR_FINDARRAY here,
  // ERR_FINDBUTTON for id 9 below.
  EXPECT_EQ(cc.call("DeleteButton", handle).code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("EnableButton", 9).code, ERR_FINDBUTTON);
  EXPECT_EQ(cc.call("DumpButtons").code, 0);
}

TEST_F(qvEventButtonTest, TheButtonMadeLastWinsPressAndHover) {
  // Button 1 covers 0 to 49 and button 2 covers 20 to 69 on both axes, so the point 30, 30 lies in
  // both.
  make(1, 0, 0, 50, 50, {"onmousedown", "onmouseover"});
  make(2, 20, 20, 50, 50, {"onmousedown", "onmouseover"});
  post(1, 30, 30, 1);
  pump_and_clear({"OnMouseDown:2"});
  move_to(30, 30);
  pump_and_clear({"OnMouseOver:2"});
  // Onto button 1 alone: no out handler on 2, so only the new over.
  post(1, 30, 30, 0);
  pump_and_clear({});
  move_to(5, 5);
  pump_and_clear({"OnMouseOver:1"});
  // The over flag is cleared even though button 2 has no out handler to report it.
  EXPECT_EQ(button(2)->over, 0);
}

TEST_F(qvEventButtonTest, PressOnAMoveToBReleaseOnB) {
  const auto all = {"onmousedown", "onmouseup", "onmouseover", "onmouseout"};
  make(1, 0, 0, 20, 20, all);
  make(2, 40, 0, 20, 20, all);
  move_to(5, 5);
  pump_and_clear({"OnMouseOver:1"});
  post(1, 5, 5, 1);
  pump_and_clear({"OnMouseDown:1"});
  EXPECT_EQ(button(1)->held[0], 1);
  // While held only A hovers: leaving it is its out, B gets nothing.
  move_to(45, 5);
  pump_and_clear({"OnMouseOut:1"});
  // Button 1 is still held but no longer hovered, so there is nothing left to report for it, and
  // button 2 stays shut out.
  move_to(46, 6);
  pump_and_clear({});
  // A release outside the held button queues no OnMouseUp for either button, yet it must clear the
  // held flag or button 2 could never be hovered.
  post(1, 45, 5, 0);
  pump_and_clear({});
  EXPECT_EQ(button(1)->held[0], 0);
  // Released: B hovers now.
  move_to(47, 5);
  pump_and_clear({"OnMouseOver:2"});
}

TEST_F(qvEventButtonTest, DisabledButtonsAreSkippedAndEnablingClearsHeldFlags) {
  make(1, 0, 0, 50, 50, {"onmousedown"});
  make(2, 0, 0, 50, 50, {"onmousedown"});
  // Both buttons cover the same area and button 2 would win as the later one, so a press reaching
  // button 1 shows that button 2 was skipped.
  ASSERT_EQ(cc.call("DisableButton", 2).code, 0);
  post(1, 10, 10, 1);
  pump_and_clear({"OnMouseDown:1"});
  EXPECT_EQ(button(1)->held[0], 1);
  // Button 1 was never disabled and no release was posted, so it is the EnableButton call that
  // resets the flag.
  ASSERT_EQ(cc.call("EnableButton", 1).code, 0);
  EXPECT_EQ(button(1)->held[0], 0);
  ASSERT_EQ(cc.call("DeleteButton", 1).code, 0);
  // Only button 2 is left at this point, and it is still disabled.
  post(1, 10, 10, 1);
  pump_and_clear({});
}

TEST_F(qvEventButtonTest, AButtonEventReportsItsRectangleAndGoesWithTheButton) {
  make(3, 10, 20, 30, 40, {"onmousedown"});
  post(1, 15, 25, 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  qvCallTable report = check_event();
  EXPECT_EQ(report["action"].str(), "OnMouseDown");
  EXPECT_EQ(report["id"].num(), 3);
  EXPECT_EQ(report["x"].num(), 10);
  EXPECT_EQ(report["height"].num(), 40);
  EXPECT_EQ(report["mousedown"].num(), 1);
  // Without an onmouseup handler the release queues nothing, so the single event counted below is
  // the second press.
  post(1, 15, 25, 0);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  post(1, 15, 25, 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 1);
  // A queued button event points to its button, so deleting the button has to take the event
  // along, or the queue would keep a dangling pointer.
  ASSERT_EQ(cc.call("DeleteButton", 3).code, 0);
  EXPECT_EQ(evt_count_queued(), 0);
}

// A layer stack for the hit order: layers from the top with their buttons.
struct FakeLayer {
  // Filled and cleared by the library through the address that button_of returns. There is one
  // slot, so a layer carries at most one button.
  qvBGPicButton *button;
  bool hidden;
};

// Layer callbacks over a fixed stack of two. Script numbers 1 and 2 map to layers[0] and
// layers[1], and layers[0] is the top one.
struct FakeLayers {
  using Layer = FakeLayer;
  static inline Layer layers[2];
  static int32_t layer_of_arg(qvVmState *L, qvBGPic *, int idx, void **out) {
    const int n = static_cast<int>(vm_to_number(L, idx));
    if (n < 1 || n > 2) return ERR_LAYERRANGE;
    *out = &layers[n - 1];
    return 0;
  }
  // The null after the second layer ends a walk from the top.
  static void *from_top(qvBGPic *, int n) { return n < 2 ? &layers[n] : nullptr; }
  static qvBGPicButton **button_of(void *layer) { return &static_cast<Layer *>(layer)->button; }
  static bool hidden(void *layer) { return static_cast<Layer *>(layer)->hidden; }
  // Every layer answers as the same square from the origin, so 80, 80 is a hit and 100, 100 is
  // not.
  static bool hit(void *, int32_t x, int32_t y, bool) { return x < 100 && y < 100; }
};

class qvEventLayerButtonTest : public qvEventButtonTest {
 protected:
  void SetUp() override {
    qvEventButtonTest::SetUp();
    // The layers are static and outlive a case, so button pointers and hidden flags of the case
    // before must be wiped.
    FakeLayers::layers[0] = FakeLayers::layers[1] = FakeLayer{nullptr, false};
    // Starts from a copy of the current services, so that only the layer callbacks differ and the
    // rest of the display works as usual.
    services.table = *disp_services();
    // The entries are matched by position, so their order must follow the members of
    // button_layers.
    services.table.button_layers = {FakeLayers::layer_of_arg,
                                    FakeLayers::from_top,
                                    FakeLayers::button_of,
                                    FakeLayers::hidden,
                                    FakeLayers::hit,
                                    nullptr,
                                    nullptr};
    services.install();
  }
  qvDisplayServicesScope services;
};

TEST_F(qvEventLayerButtonTest, ALaterSimpleButtonWinsOverAZorderLayerButton) {
  ASSERT_EQ(cc.call("MakeButton", 7, EVT_LAYERBUTTON, 1,
                    qvCallTable{{"zorder", 1}, {"onmousedown", count_call}, {"onmouseover", count_call}})
                .code,
            0);
  // Button 7 already occupies the slot of layer 1, so a second button for that layer is refused.
  EXPECT_EQ(cc.call("MakeButton", 8, EVT_LAYERBUTTON, 1, qvCallTable{{"onmousedown", count_call}}).code,
            ERR_WRONGUSAGE);
  // Covers 0 to 49 on both axes, inside the area of the layer button. 10, 10 is therefore a
  // contest between the two, while 80, 80 belongs to button 7 alone.
  make(2, 0, 0, 50, 50, {"onmousedown", "onmouseover"});
  post(1, 10, 10, 1);
  pump_and_clear({"OnMouseDown:2"});
  move_to(10, 10);
  pump_and_clear({"OnMouseOver:2"});
  // Outside the simple button the layer button is hit.
  post(1, 80, 80, 1);
  pump_and_clear({"OnMouseDown:7"});
}

TEST_F(qvEventLayerButtonTest, AHiddenLayersButtonIsInactiveUnlessNoAutoHide) {
  ASSERT_EQ(cc.call("MakeButton", 1, EVT_LAYERBUTTON, 1, 0, 0, qvCallTable{{"onmousedown", count_call}}).code, 0);
  // The trailing 1 is what sets this button apart: it stays active while its layer is hidden,
  // where the 0 above makes button 1 follow its layer.
  ASSERT_EQ(cc.call("MakeButton", 2, EVT_LAYERBUTTON, 2, 0, 1, qvCallTable{{"onmousedown", count_call}}).code, 0);
  FakeLayers::layers[0].hidden = FakeLayers::layers[1].hidden = true;
  post(1, 10, 10, 1);
  // Layer 1 is above layer 2 and would be hit first, so the press gets through only because button
  // 1 is inactive.
  pump_and_clear({"OnMouseDown:2"});
  ASSERT_EQ(cc.call("DeleteButton", 2).code, 0);
  // The layer's slot is cleared too, or the layer would go on pointing to a deleted button.
  EXPECT_EQ(FakeLayers::layers[1].button, nullptr);
  post(1, 10, 10, 1);
  pump_and_clear({});
}

// ---------------------------------------------------------------- labels

using qvEventLabelTest = qvEventButtonTest;

TEST_F(qvEventLabelTest, AKeyLabelTakesThePressFromTheKeyHandler) {
  install({{"onkeydown", count_call}});
  // The number 1 becomes the tail of the label name looked up in the script, ONKEYDOWN1.
  ASSERT_EQ(cc.call("CreateKeyDown", 1, "ESC").code, 0);
  vm_define_label(cc.state(), "ONKEYDOWN1", 42);
  post(3, 1, 0, 'x');
  // 275 is the key code that the ESC binding matches. The presses around it show what happens to
  // input before and after a match.
  post(3, 1, 0, 275);
  post(3, 1, 0, 'y');
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  // The input up to the press is consumed; what follows reaches handlers.
  ASSERT_EQ(evt_count_queued(), 2);
  EXPECT_EQ(evt_globals().head->type, EVT_LABEL);
  // A label event carries the position given to vm_define_label, which is where the script will
  // continue.
  EXPECT_EQ(evt_globals().head->value1, 42);
  EXPECT_STREQ(evt_globals().head->next->action, "OnKeyDown");
  EXPECT_EQ(evt_globals().head->next->key[0], 'y');
  EXPECT_EQ(evt_labels().last_key, 275);
}

TEST_F(qvEventLabelTest, ClickAllJumpsToOneLabelAndReportsTheNumber) {
  ASSERT_EQ(cc.call("CreateButton", 4, 0, 0, 9, 9).code, 0);
  ASSERT_EQ(cc.call("CreateButton", 5, 10, 0, 19, 9).code, 0);
  vm_define_label(cc.state(), "ONBUTTONCLICK5", 7);
  vm_define_label(cc.state(), "ONBUTTONCLICKALL", 9);
  // The point lies in button 5, and with the ALL switch off the press goes to that button's own
  // label at 7.
  post(1, 12, 3, 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 1);
  EXPECT_EQ(evt_globals().head->value1, 7);
  evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
  // With switch 11 on, a press on button 4 jumps to the ALL label at 9, although no ONBUTTONCLICK4
  // exists.
  ASSERT_EQ(cc.call("EnableEvent", 11, 0).code, 0);
  post(1, 3, 3, 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  ASSERT_EQ(evt_count_queued(), 1);
  EXPECT_EQ(evt_globals().head->value1, 9);
  // The shared label can't tell by itself which button was pressed, so the script asks for the
  // number.
  EXPECT_EQ(cc.call("GetEventCode")[0].num(), 4);
  evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
  // A label the script lacks leaves the input alone; a removed binding too.
  ASSERT_EQ(cc.call("DisableEvent", 11, 0).code, 0);
  ASSERT_EQ(cc.call("RemoveButton", 5).code, 0);
  install({{"onmousedown", count_call}});
  post(1, 3, 3, 1);
  post(1, 12, 3, 1);
  ASSERT_EQ(evt_pump(cc.state(), 0), 0);
  EXPECT_EQ(queued_actions(), (std::vector<std::string>{"OnMouseDown", "OnMouseDown"}));
  ASSERT_EQ(cc.call("ClearEvents").code, 0);
  EXPECT_EQ(evt_labels().first, nullptr);
}

}  // namespace

namespace {

TEST_F(qvEventLabelTest, EscapeJumpsToTheKeyLabelOfAScriptAndItsReturnComesBack) {
  install({{"onkeydown", count_call}});
  // The counter is shared by all cases of the program, so it must be reset before it is compared.
  handler_calls = 0;
  ASSERT_EQ(cc.call("CreateKeyDown", 1, "ESC").code, 0);
  qvVmState *L = cc.state();
  const std::vector<uint8_t> chunk = qvasm_bytes(kWaitWithLabel);
  ASSERT_EQ(vm_load_buffer(L, chunk.data(), chunk.size(), "labels"), 0);
  // 5 is the index of the instruction at the script's label, counting from 0.
  vm_define_label(L, "ONKEYDOWN1", 5);
  post(3, 1, 0, 275);
  ASSERT_EQ(vm_protected_call(L, 0, 1, 0), 0);
  // 0 + 1 at the label + 1000 after the wait. Without the jump it would be 1000, and without the
  // return the 1000 would be absent.
  EXPECT_EQ(vm_to_number(L, -1), 1001);
  vm_pop(L, 1);
  EXPECT_EQ(handler_calls, 0);
}

}  // namespace

namespace {

// The hover rule as written out step by step (two passes in hit order, the
// search for other hovered buttons restarting the second pass), to check
// the pump's faster walk against it.
std::vector<std::string> reference_hover(qvDisplay *display) {
  std::vector<std::string> out;
  qvBGPic *pic = display->bgpic;
  const auto note = [&](qvBGPicButton *b, int handler, const char *action) {
    // A missing handler suppresses only the event; the flags are changed all the same.
    if (b->handlers[handler] != -1) out.push_back(std::string(action) + ":" + std::to_string(b->id.id));
  };
  const auto held_any = [](const qvBGPicButton *b) { return b->held[0] || b->held[1] || b->held[2]; };
  qvBGPicButton *hovered = nullptr, *held = nullptr;
  qvButtonIter first = evt_button_iter(pic, true);
  while (qvBGPicButton *b = evt_next_button(&first)) {
    // The walk is in hit order, so the first hit is the button that wins the hover, and later hits
    // are ignored.
    if (hovered == nullptr && evt_button_hit(display, display->mouse_x, display->mouse_y, b)) hovered = b;
    if (held == nullptr && held_any(b)) held = b;
  }
restart:
  qvButtonIter second = evt_button_iter(pic, true);
  while (qvBGPicButton *b = evt_next_button(&second)) {
    // While one button is held the others are passed over, even the one under the mouse.
    if (held != nullptr && b != held) continue;
    if (b == hovered) {
      if (b->over) continue;
      if (held == nullptr) {
        // Unlike the other walks this one passes false and checks evt_button_active itself: an
        // inactive button must still lose its over flag, just without an event.
        qvButtonIter all = evt_button_iter(pic, false);
        while (qvBGPicButton *o = evt_next_button(&all)) {
          if (o == hovered || !o->over) continue;
          // Cleared before the jump, so each restart finds one hovered button fewer and the loop
          // must end.
          o->over = 0;
          if (o->handlers[EVT_BTN_OUT] != -1 && evt_button_active(o)) {
            note(o, EVT_BTN_OUT, "OnMouseOut");
            // The hovered button's own flag is still 0 here, so the new pass reaches it again.
            // With two others hovered, this gives two outs before the one over.
            goto restart;
          }
        }
      }
      b->over = 1;
      note(b, EVT_BTN_OVER, "OnMouseOver");
    } else if (b->over) {
      b->over = 0;
      note(b, EVT_BTN_OUT, "OnMouseOut");
    }
  }
  return out;
}

TEST_F(qvEventButtonTest, TheHoverRuleMatchesItsStepByStepForm) {
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    // The unsigned product wraps without harm, and the upper 16 bits are used because the low bits
    // of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 1; i <= 12; ++i) {
    const bool with_out = next(2) != 0;
    // Corners from 0 to 59 and sizes from 5 to 34 on a small area make the twelve buttons overlap
    // often, which is where hit order matters.
    const int x = static_cast<int>(next(60)), y = static_cast<int>(next(60));
    const int w = 5 + static_cast<int>(next(30)), h = 5 + static_cast<int>(next(30));
    if (with_out) {
      make(i, x, y, w, h, {"onmouseover", "onmouseout"});
    } else {
      make(i, x, y, w, h, {"onmouseover", "onmousedown"});
    }
  }
  // The pointers stay valid through the loop, since its steps never make or delete a button.
  std::vector<qvBGPicButton *> all;
  for (qvBGPicButton *b = d->bgpic->buttons; b != nullptr; b = b->next) all.push_back(b);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    // One step in six posts a press or release, one switches a button, and the other four compare
    // the two hover rules.
    switch (next(6)) {
      case 0:
        post(1, static_cast<int>(next(90)), static_cast<int>(next(90)), static_cast<int>(next(2)));
        ASSERT_EQ(evt_pump(cc.state(), 1), 0);
        evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
        break;
      case 1:
        ASSERT_EQ(cc.call(next(2) ? "EnableButton" : "DisableButton", static_cast<int>(1 + next(4))).code, 0);
        break;
      default: {
        d->mouse_x = static_cast<int>(next(90));
        d->mouse_y = static_cast<int>(next(90));
        std::vector<std::array<int32_t, 4>> saved;
        for (qvBGPicButton *b : all) saved.push_back({b->held[0], b->held[1], b->held[2], b->over});
        const std::vector<std::string> want = reference_hover(d);
        std::vector<int32_t> want_over;
        for (qvBGPicButton *b : all) want_over.push_back(b->over);
        // The reference has already changed the flags, so the real rule must get the saved ones
        // back to start from the same state.
        for (size_t k = 0; k < all.size(); ++k) all[k]->over = saved[k][3];
        ASSERT_EQ(evt_hover_buttons(d), 0);
        EXPECT_EQ(queued(), want);
        std::vector<int32_t> got_over;
        for (qvBGPicButton *b : all) got_over.push_back(b->over);
        // Compared apart from the events, because a flag that changes on a button without the
        // matching handler leaves no event behind.
        EXPECT_EQ(got_over, want_over);
        evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
        break;
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(qvEventLabelTest, WhileMouseOnJumpsBackToItselfAndBreakEndsIt) {
  ASSERT_EQ(cc.call("CreateButton", 1, 0, 0, 9, 9).code, 0);
  vm_define_label(cc.state(), "ONBUTTONCLICK1", 5);
  // Sets by hand the binding that counts as hovered, which WhileMouseOn works from.
  evt_labels().hover = evt_labels().first;
  ASSERT_EQ(evt_labels().hover->kind, EVT_LABEL_OVER);
  d->mouse_x = d->mouse_y = 5;
  post(1, 5, 5, 1);
  // The label's Return comes back to the WhileMouseOn call itself.
  EXPECT_EQ(event_cmd_while_mouse_on(cc.state()), -2);
  ASSERT_EQ(cc.call("BreakWhileMouseOn").code, 0);
  EXPECT_EQ(evt_labels().hover, nullptr);
  // With no hovered binding left, the call returns at once instead of waiting.
  EXPECT_EQ(cc.call("WhileMouseOn").code, 0);
}

}  // namespace
