// Line input through InKeyStr on display 1 (never opened): keyboard events
// posted into the runtime's input queue before the call or by a thread
// while it waits, the clipboard and the bell through test calls that also
// look at the layers in the middle of an input, the refusals, the abort and
// error exits, and the events the input leaves for the script.
// gtest (through the fixture) before the X headers, whose macros trip it.
#include "text_fixture.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/events/event.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/brush/lib_brush.h"
#include "libs/draw/lib_draw.h"
#include "libs/event/lib_event.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "libs/system/library_services.h"
#include "libs/text/text_input.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_selection.h"
#include "quorvanta/error_codes.h"
#include "runtime/events/input_queue.h"
#include "text/fonts/font.h"
#include "text/render/text_layer.h"

namespace {

constexpr int kKey = 3, kChar = 28, kRawKey = 29, kCloseWindow = 7;
constexpr int kRight = 258, kLeft = 259, kBackspace = 271, kTab = 272, kEnter = 273, kDel = 277;
constexpr int kLControl = 312, kV = 86;

// What a layer of the output picture shows, for a look at the stack.
struct Seen {
  uint32_t type;
  int32_t x, width, height;
  std::string text;
  bool operator==(const Seen &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Seen &s) {
  return out << "{" << s.type << " x " << s.x << " " << s.width << "x" << s.height << " '" << s.text << "'}";
}

std::vector<Seen> stack() {
  std::vector<Seen> out;
  for (const qvLayer &l : layer_walk(disp_globals().output)) {
    Seen s{l.type, l.base->x, l.base->width, l.base->height, ""};
    if (l.type == LAYER_PRINT && l.base->content != nullptr)
      s.text = reinterpret_cast<const qvTextLayerContent *>(l.base->content)->options.text;
    out.push_back(s);
  }
  return out;
}

// The test's clipboard: what it hands out, and what the stack looked like
// when it was asked (the middle of an input).
struct Clipboard {
  int code = 0;
  int kind = X11_CLIPBOARD_TEXT;
  std::string text;
  bool abort = false;  // sets the abort flag when read
  int reads = 0;
  int beeps = 0;
  std::vector<Seen> stack_seen;
};
Clipboard g_clip;

int read_clipboard(qvVmState *, qvClipboardData *data, int *out_kind) {
  g_clip.reads++;
  g_clip.stack_seen = stack();
  if (g_clip.abort) {
    vm_words.abort.store(1);
    os_post_wakeup_message(OS_WAKE_ONLY, 0);
  }
  if (g_clip.code != 0) return g_clip.code;
  *out_kind = g_clip.kind;
  if (g_clip.kind == X11_CLIPBOARD_TEXT) {
    data->text = static_cast<char *>(os_alloc(g_clip.text.size() + 1, 1));
    std::copy(g_clip.text.begin(), g_clip.text.end(), data->text);
  }
  return 0;
}
void beep() { g_clip.beeps++; }

class LineInput : public qvTextTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(rt_init_input_queue(), 0);
    ASSERT_EQ(os_init_worker_queue(), 0);
    int read_end = -1;
    os_get_wakeup_pipe(&read_end, nullptr);
    if (read_end < 0) {
      ASSERT_EQ(os_create_wakeup_pipe(nullptr, nullptr), 1);
    }
    qvTextTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"event", "layers", "graphics", "brush", "draw"}), 0);
    qvLibraryServices services = *lib_services();  // the wiring's, with the test's line input
    services.line_input = {read_clipboard, beep};
    lib_install_services(&services);
    g_clip = Clipboard{};
  }
  void TearDown() override {
    libs.free_all();
    lib_services_reset();
    qvTextTest::TearDown();
    rt_reset_input_queue();
    os_free_worker_queue();
    vm_words.abort.store(0);
  }

  void post(int type, int p1, int p3) { ASSERT_EQ(rt_post_event(d, type, p1, 0, p3, nullptr), 1); }
  // Characters as the window system posts them, one event each (UTF-8
  // decoded).
  void type(const std::string &text) {
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
      uint32_t c = 0;
      p += rt_utf8_decode(p, end, &c);
      post(kChar, 0, static_cast<int>(c));
    }
  }
  void key(int code) {
    post(kKey, 1, code);
    post(kKey, 0, code);
  }
  void paste_keys() {
    post(kRawKey, 1, kLControl);
    post(kRawKey, 1, kV);
    post(kRawKey, 0, kV);
    post(kRawKey, 0, kLControl);
  }
  // The kinds of the queued events (cancelled ones included).
  static std::vector<int> queued() {
    std::vector<int> out;
    qvInputEvent e{};
    for (int n = 0; rt_read_event(nullptr, n, &e, 0) != 0; n++) out.push_back(e.type);
    return out;
  }
  qvCallResult input(qvCallValue kind, qvCallValue max = 0, qvCallValue password = 0, qvCallValue cursor = 0) {
    return cc.call("InKeyStr", kind, max, password, cursor);
  }
  std::string line(qvCallValue kind, qvCallValue max = 0, qvCallValue password = 0, qvCallValue cursor = 0) {
    qvCallResult r = input(kind, max, password, cursor);
    EXPECT_EQ(r.code, 0);
    return r.code == 0 ? r.str(0) : "<" + std::to_string(r.code) + ">";
  }
  // The picture a Print of the text at (x, y) makes on a cleared picture.
  std::vector<uint32_t> printed_at(int x, int y, const char *text) {
    bmp_fill_rect(d->pic.rgb, 0, 0, d->pic.rgb->width, d->pic.rgb->height, 0);
    EXPECT_EQ(cc.call("Locate", x, y).code, 0);
    EXPECT_EQ(cc.call("Print", text).code, 0);
    return picture();
  }
  std::vector<uint32_t> picture() const {
    std::vector<uint32_t> p;
    for (int y = 0; y < d->pic.rgb->height; y++)
      for (int x = 0; x < d->pic.rgb->width; x++) p.push_back(bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF);
    return p;
  }
};

TEST_F(LineInput, KindsFilterTheCharacters) {
  struct Case {
    int kind;
    std::string typed, want;
  };
  const Case cases[] = {
      {TEXT_INPUT_NUMERICAL, "1a 2", "12"},
      {TEXT_INPUT_HEXNUMERICAL, "fG 9x", "f9"},
      {TEXT_INPUT_ALPHABETICAL, "a1 \xC3\xA9!", "a \xC3\xA9"},
      {TEXT_INPUT_ALPHANUMERICAL, "a1 b!", "a1 b"},
      {TEXT_INPUT_ALL, "a!\x7F~ ", "a!~ "},
      {7, "abc", ""},
  };
  for (const Case &c : cases) {
    type(c.typed);
    key(kEnter);
    EXPECT_EQ(line(c.kind), c.want) << c.kind;
  }
  // A tab key is a blank where blanks are taken.
  type("a");
  key(kTab);
  type("b");
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "a b");
  type("1");
  key(kTab);
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_NUMERICAL), "1");
}

// Character events are outside data: codes that are no character of the
// active encoding are not taken.
TEST_F(LineInput, CodesOutsideTheEncodingAreNotTaken) {
  for (uint32_t c : {0u, 0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu})
    EXPECT_FALSE(text_input_accepts(TEXT_INPUT_ALL, c, true)) << c;
  EXPECT_FALSE(text_input_accepts(TEXT_INPUT_ALL, 0x100, false));
  EXPECT_TRUE(text_input_accepts(TEXT_INPUT_ALL, 0xE4, false));
  post(kChar, 0, 0xD800);
  post(kChar, 0, -1);
  type("\xE2\x82\xAC");  // the euro sign
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "\xE2\x82\xAC");
  rt_set_text_encoding(RT_ENCODING_LATIN1);
  post(kChar, 0, 0x20AC);
  post(kChar, 0, 0xE4);
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "\xE4");
}

TEST_F(LineInput, MaximumLengthAndTheLimitOfCharacters) {
  type("abcd");
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL, 3), "abc");
  // The 1025th accepted character ends the input; it is not taken and the
  // cursor stays on the line.
  ASSERT_EQ(cc.call("Locate", 0, 16).code, 0);
  d->text_margin_right = 1 << 20;
  type(std::string(1025, 'x'));
  EXPECT_EQ(line(TEXT_INPUT_ALL), std::string(1024, 'x'));
  EXPECT_EQ(d->text_y, 16);
  EXPECT_EQ(d->text_x, 1024 * 8);
}

TEST_F(LineInput, PasswordModeEchoesStarsPerCharacter) {
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  type(
      "\xC3\xA4"
      "b");
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 1),
            "\xC3\xA4"
            "b");
  // The line printed at the end is the echo: one star a character.
  ASSERT_EQ(stack(), (std::vector<Seen>{{LAYER_PRINT, 0, 16, 8, "**"}}));
}

// The clipboard call looks at the stack in the middle of the input.
TEST_F(LineInput, CursorKeysInsertBeforeAndMoveTheFollowingLayers) {
  g_clip.text = "";
  type("ab");
  key(kLeft);
  type("x");
  paste_keys();
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 0, 1), "axb");
  EXPECT_EQ(g_clip.reads, 1);
  EXPECT_EQ(g_clip.beeps, 1);  // the empty clipboard
  // The cursor box (one pixel wide, as high as topaz) stands after the x,
  // and the b moved right by the x's advance.
  EXPECT_EQ(g_clip.stack_seen, (std::vector<Seen>{{LAYER_BOX, 16, 1, 8, ""},
                                                  {LAYER_PRINT, 0, 8, 8, "a"},
                                                  {LAYER_PRINT, 16, 8, 8, "b"},
                                                  {LAYER_PRINT, 8, 8, 8, "x"}}));
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(d->layers_on, 0);
  EXPECT_EQ(d->text_x, 24);

  // Without the cursor, LEFT and RIGHT do nothing.
  type("ab");
  key(kLeft);
  type("x");
  key(kRight);
  type("y");
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "abxy");
}

// Without the cursor the right margin stays: a character typed past it
// goes to the next line as Print puts it there, a backspace takes the
// cursor back to where that character was typed, and the line is printed
// once at the first character's position, wrapping as Print does.
TEST_F(LineInput, PastTheRightMarginWithoutTheCursor) {
  ASSERT_EQ(cc.call("Locate", 630, 0).code, 0);
  type("kkk");
  key(kBackspace);
  type("j");
  g_clip.text = "";
  paste_keys();
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "kkj");
  // The characters' layers as they stood: the first at the cursor, the
  // other two on the next line.
  EXPECT_EQ(
      g_clip.stack_seen,
      (std::vector<Seen>{{LAYER_PRINT, 630, 8, 8, "k"}, {LAYER_PRINT, 0, 8, 8, "k"}, {LAYER_PRINT, 8, 8, 8, "j"}}));
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(d->text_x, 24);
  EXPECT_EQ(d->text_y, 8);
  const std::vector<uint32_t> typed = picture();
  EXPECT_EQ(printed_at(630, 0, "kkj"), typed);
}

// The cursor is as wide as the display's density factor in whole pixels.
TEST_F(LineInput, TheCursorFollowsTheDensityFactor) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
  const int32_t height = text_current_font()->height;
  for (double scale : {2.75, 0.5}) {
    x11_driver.scale = scale;
    g_clip.text = "";
    paste_keys();
    key(kEnter);
    EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 0, 1), "");
    ASSERT_EQ(g_clip.stack_seen.size(), 1u);
    EXPECT_EQ(g_clip.stack_seen[0].type, static_cast<uint32_t>(LAYER_BOX));
    EXPECT_EQ(g_clip.stack_seen[0].width, scale > 1 ? 2 : 1);
    EXPECT_EQ(g_clip.stack_seen[0].height, height);
  }
  x11_driver.scale = 1.0;
}

TEST_F(LineInput, BackspaceAndDelete) {
  struct Case {
    int cursor;
    std::vector<int> keys;  // > 0 a key code, < 0 a character
    std::string want;
  };
  const Case cases[] = {
      {0, {-'a', -'b', kBackspace, -'c'}, "ac"},
      {0, {-'a', kDel, kBackspace, kBackspace, kBackspace, -'b'}, "b"},  // nothing left to delete
      {1, {-'a', -'b', -'c', kLeft, kLeft, kLeft, kBackspace, kDel, -'x'}, "xbc"},
      {1, {-'a', -'b', kLeft, kDel, kDel, -'y'}, "ay"},  // DEL at the end does nothing
      {1, {-'a', -'b', -'c', kLeft, kLeft, kBackspace}, "bc"},
  };
  for (const Case &c : cases) {
    for (int k : c.keys) {
      if (k < 0) {
        post(kChar, 0, -k);
      } else {
        key(k);
      }
    }
    key(kEnter);
    EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 0, c.cursor), c.want);
    EXPECT_TRUE(stack().empty());
  }
}

// After the input the stack is as it was, the line is printed once at the
// first character's place and the cursor stands after it.
TEST_F(LineInput, TheLineIsPrintedOnceWhereItBegan) {
  ASSERT_EQ(cc.call("Locate", 10, 20).code, 0);
  const int32_t margin = d->text_margin_right;
  type("abc");
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 0, 1), "abc");
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(d->layers_on, 0);
  EXPECT_EQ(d->text_margin_right, margin);
  EXPECT_EQ(d->text_x, 34);
  EXPECT_EQ(d->text_y, 20);
  const std::vector<uint32_t> typed = picture();
  EXPECT_EQ(printed_at(10, 20, "abc"), typed);

  // With nothing typed ENTER leaves the cursor at the left margin one line
  // lower; with layers on before, they stay on and the line is a layer.
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 0, 1), "");
  EXPECT_EQ(d->text_x, 0);
  EXPECT_EQ(d->text_y, 28);
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(d->layers_on, 1);
}

// Layers that were there stay as they were; the line becomes one more.
TEST_F(LineInput, LayersOnBeforeKeepTheirStack) {
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  ASSERT_EQ(cc.call("Print", "old").code, 0);
  const std::vector<Seen> before = stack();
  ASSERT_EQ(before.size(), 1u);
  type("ab");
  key(kLeft);
  key(kBackspace);
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 1, 1), "b");
  std::vector<Seen> want = before;
  want.push_back({LAYER_PRINT, 24, 8, 8, "*"});
  EXPECT_EQ(stack(), want);
  EXPECT_EQ(d->layers_on, 1);
  EXPECT_EQ(d->text_x, 32);
}

// Only the keyboard events the input consumed leave the queue: a close
// request and the keys after ENTER stay for the script.
TEST_F(LineInput, OtherEventsStayQueued) {
  type("a");
  post(kCloseWindow, 0, 0);
  ASSERT_EQ(rt_post_event(nullptr, kChar, 0, 0, 'q', nullptr), 1);  // of no display
  key(kEnter);
  type("z");
  EXPECT_EQ(line(TEXT_INPUT_ALL), "a");
  std::vector<int> live = queued();
  live.erase(std::remove(live.begin(), live.end(), RT_EVENT_CANCELLED), live.end());
  EXPECT_EQ(live, (std::vector<int>{kCloseWindow, kChar, kKey, kChar}));
  EXPECT_EQ(queued().front(), kCloseWindow);  // the consumed "a" before it is gone
  // The next input takes the z.
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "z");
}

TEST_F(LineInput, KeysPostedByAThreadWhileTheInputWaits) {
  std::thread poster([this] {
    for (char c : std::string("hi")) {
      os_sleep_ms(20);
      rt_post_event(d, kChar, 0, 0, c, nullptr);
      os_post_wakeup_message(OS_WAKE_ONLY, 0);
    }
    os_sleep_ms(20);
    rt_post_event(d, kKey, 1, 0, kEnter, nullptr);
    os_post_wakeup_message(OS_WAKE_ONLY, 0);
  });
  const std::string got = line(TEXT_INPUT_ALL, 0, 0, 1);
  poster.join();
  EXPECT_EQ(got, "hi");
}

// Every way out after the layers went on removes the input's layers and
// puts the layer state and the margin back.
TEST_F(LineInput, AbortAndClipboardErrorsLeaveNothingBehind) {
  const int32_t margin = d->text_margin_right;
  for (int round = 0; round < 2; round++) {
    g_clip = Clipboard{};
    if (round == 0) {
      g_clip.abort = true;
      g_clip.text = "z";
    }
    if (round == 1) g_clip.code = ERR_CLIPOPEN;
    type("ab");
    paste_keys();
    type("c");
    qvCallResult r = input(TEXT_INPUT_ALL, 0, 0, 1);
    EXPECT_EQ(r.code, round == 0 ? ERR_USERABORT : ERR_CLIPOPEN);
    // The input had its cursor and two characters when it ended.
    EXPECT_EQ(g_clip.stack_seen.size(), 3u);
    EXPECT_EQ(g_clip.beeps, round == 1 ? 1 : 0);
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(d->layers_on, 0);
    EXPECT_EQ(d->text_margin_right, margin);
    vm_words.abort.store(0);
    rt_drop_events(cc.state(), -1, 1);
  }
}

TEST_F(LineInput, PastedTextIsOutsideData) {
  struct Case {
    int kind;
    std::string text;
    int max;
    std::string want;
    int beeps;
  };
  const Case cases[] = {
      {X11_CLIPBOARD_TEXT, "x\xC3y\xED\xA0\x80z", 0, "x?y???z", 0},  // sanitised
      {X11_CLIPBOARD_TEXT, "line\none", 0, "lineone", 0},            // no control codes
      {X11_CLIPBOARD_TEXT, "abcdef", 4, "abcd", 0},
      {X11_CLIPBOARD_TEXT, "", 0, "", 1},
      {X11_CLIPBOARD_IMAGE, "", 0, "", 1},
      {X11_CLIPBOARD_UNKNOWN, "", 0, "", 1},
  };
  for (const Case &c : cases) {
    g_clip.kind = c.kind;
    g_clip.text = c.text;
    g_clip.beeps = 0;
    paste_keys();
    key(kEnter);
    EXPECT_EQ(line(TEXT_INPUT_ALL, c.max), c.want) << c.text;
    EXPECT_EQ(g_clip.beeps, c.beeps) << c.text;
  }
  // Without a held control key V is no paste.
  g_clip.reads = 0;
  post(kRawKey, 1, kV);
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "");
  EXPECT_EQ(g_clip.reads, 0);
  // A control key the display's qualifier word holds counts too.
  d->qualifiers.store(0x80800000u);
  g_clip.kind = X11_CLIPBOARD_TEXT;
  g_clip.text = "q";
  post(kRawKey, 1, kV);
  key(kEnter);
  EXPECT_EQ(line(TEXT_INPUT_ALL), "q");
  d->qualifiers.store(0);
  // ISO-8859-1 text takes the clipboard's UTF-8 converted; a long paste
  // stops at the limit of characters.
  rt_set_text_encoding(RT_ENCODING_LATIN1);
  g_clip.text = "\xC3\xA4" + std::string(1100, 'k');
  paste_keys();
  EXPECT_EQ(line(TEXT_INPUT_ALL, 0, 0, 1), "\xE4" + std::string(1023, 'k'));
}

TEST_F(LineInput, RefusalsInTheirOrderChangeNothing) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 8, 8).code, 0);
  struct Case {
    const char *what;
    std::function<void()> set;
    int code;
  };
  auto call = [this](const char *name, int arg) { ASSERT_EQ(cc.call(name, arg).code, 0) << name; };
  const std::vector<Case> cases = {
      {"picture", [&] { ASSERT_EQ(cc.call("SelectBGPic", 1, 0).code, 0); }, ERR_SELECTBG},
      {"brush", [&] { call("SelectBrush", 1); }, ERR_SELECTBRUSH},
      {"brush while double buffering",
       [&] {
         call("SelectBrush", 1);
         d->dbuf_on = 1;
       },
       ERR_ENDDOUBLEBUFFER},
      {"mask", [&] { call("SelectMask", 1); }, ERR_SELECTMASK},
      {"alpha channel", [&] { call("SelectAlphaChannel", 1); }, ERR_SELECTALPHACHANNEL},
      {"brush before the modal switch",
       [&] {
         call("SelectBrush", 1);
         evt_globals().waits_disabled = 1;
       },
       ERR_SELECTBRUSH},
      {"modal switch", [&] { evt_globals().waits_disabled = 1; }, ERR_FORBIDMODAL},
      {"refresh batching", [&] { d->refresh_mode = 1; }, ERR_BEGINREFRESH},
  };
  ASSERT_EQ(cc.call("CreateBrush", 2, 16, 16).code, 0);
  ASSERT_EQ(cc.call("BrushToBGPic", 2, 1).code, 0);
  for (const Case &c : cases) {
    c.set();
    type("a");
    key(kEnter);
    const int before = static_cast<int>(queued().size());
    EXPECT_EQ(input(TEXT_INPUT_ALL, 0, 0, 1).code, c.code) << c.what;
    EXPECT_EQ(static_cast<int>(queued().size()), before) << c.what;
    EXPECT_EQ(d->layers_on, 0) << c.what;
    d->dbuf_on = 0;
    d->refresh_mode = 0;
    evt_globals().waits_disabled = 0;
    if (d->target_type != TARGET_DISPLAY) {
      ASSERT_EQ(cc.call("EndSelect").code, 0) << c.what;
    }
    rt_drop_events(cc.state(), -1, 1);
  }
  EXPECT_EQ(cc.call("InKeyStr").code, ERR_MISSINGPARAMTR);
}

}  // namespace
