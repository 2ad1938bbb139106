// The program with windows, under the test X server: the demo's window and
// what it draws seen from a second connection, its input and its three
// ways to end; declared displays opening as windows (or not, when hidden);
// the script behind `make run` with its own X server.
// gtest (through x_server.h) before the X headers, whose macros trip it.
#include "x_server.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_fixture.h"
#include "run_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kWindowArgs = {"-QUIET", "-PRINTERROR", "-NOSOUND"};

// The demo's geometry: the gradient brush at the centre, the circle's
// centre and radius, the moving layer's row and size; the faded-in
// picture's sun and hill (examples/make-demo-media draws them in flat
// colours) and the anim's box with the square at its middle.
constexpr int kBrushX = 240, kBrushY = 190, kBrushW = 160, kBrushH = 100;
constexpr int kCircleX = 320, kCircleY = 240, kCircleR = 60;
constexpr int kLayerY = 260, kLayerW = 80, kLayerH = 60;
constexpr uint32_t kBackground = 0x202030, kStart = 0x2050E0, kEnd = 0xE05020, kCircle = 0x30D060, kLayer = 0xF0F0F0;
constexpr int kSunX = 60 + 118, kSunY = 70 + 34, kHillX = 60 + 50, kHillY = 70 + 90;
constexpr uint32_t kSun = 0xFFD23C, kHill = 0x2E7D32;
constexpr int kAnimX = 480, kAnimY = 80, kAnimW = 96, kAnimH = 72;
constexpr int kSquareX = kAnimX + 48, kSquareY = kAnimY + 36;
constexpr uint32_t kSquare = 0xF0F0A0;

int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
  return true;
}

// Half of the layer over the colour beneath, rounded as the blend does.
uint32_t half_over(uint32_t below) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16})
    out |= static_cast<uint32_t>((channel(kLayer, shift) * 128 + channel(below, shift) * 127) / 255) << shift;
  return out;
}

// A copy of the window's pixels as 0xRRGGBB.
struct qvShot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class qvWindowRun : public qvXServerTest {
 protected:
  void SetUp() override {
    if (!find_server()) GTEST_SKIP() << "no X server";
    ASSERT_TRUE(open_inspector());
    // One window run at a time: each looks for its titles being gone.
    lock_server("e2e-windows", &windows_fd_);
    XInternAtom(inspector_, "WM_PROTOCOLS", False);
    XInternAtom(inspector_, "WM_DELETE_WINDOW", False);
    XSync(inspector_, False);
    ASSERT_FALSE(tmp_.path.empty());
  }
  void TearDown() override {
    if (runner_.joinable()) {
      stop_ = true;
      runner_.join();
    }
    if (inspector_ != nullptr) {
      // Nothing of ours outlives the run.
      for (const char *title : titles_) EXPECT_EQ(find_window(title), 0u) << title;
    }
    release_server();
    if (windows_fd_ >= 0) close(windows_fd_);
    tmp_.remove();
  }

  std::string assemble(const std::string &name, const std::string &source) {
    std::string src = tmp_.write(name + ".qvs", source);
    std::string out = tmp_.path + "/" + name + ".qva";
    qvRunResult r = e2e_run(QV_QVASM, {src, "-o", out}, tmp_.path);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }

  // Starts the player on the applet beside the test; finish() collects it.
  void start(const std::string &applet, std::vector<const char *> titles) {
    titles_ = std::move(titles);
    std::vector<std::string> argv{QV_PLAYER, applet};
    argv.insert(argv.end(), kWindowArgs.begin(), kWindowArgs.end());
    started_ = Clock::now();
    runner_ = std::thread([this, argv] {
      qvProcessOptions options;
      options.cwd = tmp_.path;
      options.timeout_ms = 20000;
      options.stop = &stop_;
      result_ = qv_run_process(argv, options);
      ended_ = Clock::now();
    });
  }
  qvProcessResult finish() {
    runner_.join();
    return result_;
  }
  double seconds_to_end() const { return std::chrono::duration<double>(ended_ - started_).count(); }

  // The window of that title once it is viewable, within `ms`: a bound for
  // a player that never shows it, generous because a sanitized player on a
  // loaded machine can take seconds to start.
  Window wait_window(const char *title, int ms = 10000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (Window w = find_window(title)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(inspector_, w, &a) != 0 && a.map_state == IsViewable) return w;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  qvShot shoot(Window w) {
    XWindowAttributes a{};
    qvShot shot;
    if (XGetWindowAttributes(inspector_, w, &a) == 0) return shot;
    XImage *image = XGetImage(inspector_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        shot.pixels[static_cast<size_t>(y) * a.width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return shot;
  }

  // The demo's window once its set-up has ended: the picture fades in
  // last, and its sun in full colour ends the fade (within 5 s).
  qvShot demo_ready(Window w) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    qvShot shot;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      shot = shoot(w);
    } while (!(shot.width == 640 && near(shot.at(kSunX, kSunY), kSun, 2)) && Clock::now() < until);
    return shot;
  }

  void key_into(Window w, KeySym key) {
    lock_server_input();
    // The demo ends by itself after ten seconds: on a loaded machine its
    // window may be gone by now, and the focus error is then no failure.
    XSync(inspector_, False);
    inspected() = inspector_;
    previous_handler() = XSetErrorHandler(ignore_inspector_errors);
    XSetInputFocus(inspector_, w, RevertToParent, CurrentTime);
    XSync(inspector_, False);
    XSetErrorHandler(previous_handler());
    inspected() = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tap_key(key);
  }

  void close_window(Window w) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = w;
    message.xclient.message_type = XInternAtom(inspector_, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(inspector_, "WM_DELETE_WINDOW", False));
    XSendEvent(inspector_, w, False, NoEventMask, &message);
    XSync(inspector_, False);
  }

  qvTempDir tmp_;
  std::thread runner_;
  std::atomic<bool> stop_{false};
  qvProcessResult result_;
  Clock::time_point started_, ended_;
  std::vector<const char *> titles_;
  int windows_fd_ = -1;
};

// The x of the moving layer's left edge on a row below the brush and the
// circle, where it lies over the background; -1 when not seen.
int layer_left(const qvShot &shot) {
  const int y = kLayerY + kLayerH - 5;
  for (int x = 0; x < shot.width; ++x)
    if (near(shot.at(x, y), half_over(kBackground), 3)) return x;
  return -1;
}

TEST_F(qvWindowRun, TheDemoShowsItsLayersAndMovesOne) {
  start(QV_DEMO, {"Quorvanta demo"});
  Window w = wait_window("Quorvanta demo");
  ASSERT_NE(w, 0u) << "no viewable window within 2 s";
  XWindowAttributes a{};
  ASSERT_NE(XGetWindowAttributes(inspector_, w, &a), 0);
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  qvShot first = demo_ready(w);
  ASSERT_EQ(first.width, 640);
  EXPECT_TRUE(near(first.at(kSunX, kSunY), kSun, 2)) << std::hex << first.at(kSunX, kSunY);
  EXPECT_TRUE(near(first.at(kHillX, kHillY), kHill, 2)) << std::hex << first.at(kHillX, kHillY);
  EXPECT_TRUE(near(first.at(kSquareX, kSquareY), kSquare, 2)) << std::hex << first.at(kSquareX, kSquareY);
  // The gradient runs from its start colour at the left edge to its end
  // colour at the right, on a row above the circle.
  EXPECT_TRUE(near(first.at(kBrushX, kBrushY + 5), kStart, 8)) << std::hex << first.at(kBrushX, kBrushY + 5);
  EXPECT_TRUE(near(first.at(kBrushX + kBrushW - 1, kBrushY + 5), kEnd, 8))
      << std::hex << first.at(kBrushX + kBrushW - 1, kBrushY + 5);
  EXPECT_TRUE(near(first.at(kCircleX, kCircleY), kCircle, 2)) << std::hex << first.at(kCircleX, kCircleY);
  // The circle's edge is anti-aliased: along the row through its centre,
  // some pixel near the rim is neither the circle's colour nor what lies
  // beside it.
  int partial = 0;
  for (int x = kCircleX + kCircleR - 3; x <= kCircleX + kCircleR + 2; ++x) {
    const uint32_t c = first.at(x, kCircleY);
    if (!near(c, kCircle, 4) && !near(c, first.at(kCircleX + kCircleR + 4, kCircleY), 4)) ++partial;
  }
  EXPECT_GT(partial, 0);
  // The title at the top: inside its box some pixels differ from the
  // background.
  int title = 0;
  for (int y = 12; y < 50; ++y)
    for (int x = 160; x < 480; ++x)
      if (!near(first.at(x, y), kBackground, 8)) ++title;
  EXPECT_GT(title, 200) << "no title";
  // The moving layer is half the layer's colour over the background.
  const int left1 = layer_left(first);
  ASSERT_GE(left1, 0) << "the moving layer is not over the background";

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  qvShot second = shoot(w);
  const int left2 = layer_left(second);
  ASSERT_GE(left2, 0);
  EXPECT_NE(left1, left2) << "the layer did not move in 200 ms";
  // Only the layer's old and new boxes and the anim's box changed; the
  // anim turned on (its ball moved).
  int outside = 0, anim = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (first.at(x, y) == second.at(x, y)) continue;
      if (x >= kAnimX && x < kAnimX + kAnimW && y >= kAnimY && y < kAnimY + kAnimH) {
        ++anim;
        continue;
      }
      const bool in_rows = y >= kLayerY && y < kLayerY + kLayerH;
      const bool in_old = x >= left1 && x < left1 + kLayerW, in_new = x >= left2 && x < left2 + kLayerW;
      // The interval may wrap the layer back to its start between the dumps.
      if (!in_rows || !(in_old || in_new)) ++outside;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(anim, 0) << "the anim did not turn in 200 ms";
  EXPECT_TRUE(near(second.at(kSquareX, kSquareY), kSquare, 2));

  key_into(w, XK_Escape);
  qvProcessResult r = finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

using qvWindowRunTimed = qvWindowRun;

TEST_F(qvWindowRunTimed, TheDemoPrintsKeysAndEndsOnEscapeWithinASecond) {
  start(QV_DEMO, {"Quorvanta demo"});
  Window w = wait_window("Quorvanta demo");
  ASSERT_NE(w, 0u);
  demo_ready(w);
  key_into(w, XK_a);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto pressed = Clock::now();
  tap_key(XK_Escape);
  qvProcessResult r = finish();
  EXPECT_LT(std::chrono::duration<double>(ended_ - pressed).count(), 1.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "key: a\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(qvWindowRunTimed, TheDemoEndsWhenItsWindowIsClosed) {
  start(QV_DEMO, {"Quorvanta demo"});
  Window w = wait_window("Quorvanta demo");
  ASSERT_NE(w, 0u);
  const auto closed = Clock::now();
  close_window(w);
  qvProcessResult r = finish();
  EXPECT_LT(std::chrono::duration<double>(ended_ - closed).count(), 1.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(qvWindowRunTimed, TheDemoEndsByItselfAfterTenSeconds) {
  start(QV_DEMO, {"Quorvanta demo"});
  ASSERT_NE(wait_window("Quorvanta demo"), 0u);
  qvProcessResult r = finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_GT(seconds_to_end(), 9.5);
  EXPECT_LT(seconds_to_end(), 13.0);
}

// Two declared displays open as two windows with their titles; an endless
// loop without commands still ends when a window is closed.
TEST_F(qvWindowRun, TwoDeclaredDisplaysOpenAndAnEndlessLoopEndsOnClose) {
  // e2e_applet declares display 1 hidden; this applet shows it.
  std::string source = e2e_applet("loop: JMP loop", "\n.display 2 width=200 height=100 title=\"Second\"");
  const std::string hidden = ".display 1 flags=0x800\n";
  source.replace(source.find(hidden), hidden.size(), ".display 1 width=320 height=200 title=\"First\"\n");
  start(assemble("two", source), {"First", "Second"});
  Window first = wait_window("First"), second = wait_window("Second");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  close_window(first);
  qvProcessResult r = finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Lines typed into the window with xdotool: text put on the clipboard by
// xclip is pasted by Ctrl+V in the middle of the first; with the clipboard
// left without an owner, Ctrl+V rings the bell (a BEL on the console) and
// inserts nothing.
TEST_F(qvWindowRun, LinesTypedIntoTheWindowWithPastes) {
  if (!qv_have_program("xdotool") || !qv_have_program("xclip")) GTEST_SKIP() << "xdotool or xclip missing";
  const std::string read_line =
      "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"inkeystr\"\nLOADK r2 k0\nLOADK r3 k0\nCALL r1 3 2\n"
      "CALL r0 2 1\n";
  std::string source = e2e_applet(".maxstack 4\n" + read_line + read_line);
  const std::string hidden = ".display 1 flags=0x800\n";
  // In the lower left corner of the test screen, where the windows that
  // other cases dump never are.
  source.replace(source.find(hidden), hidden.size(),
                 ".display 1 width=320 height=200 x=0 y=800 title=\"Line input\"\n");
  lock_clipboard();
  const std::string file = tmp_.write("clip.txt", "-pasted-");
  qvBackgroundProcess owner = qv_start_process({"xclip", "-quiet", "-selection", "clipboard", "-i", file});
  const Atom clipboard = XInternAtom(inspector_, "CLIPBOARD", False);
  auto owned = [&] { return XGetSelectionOwner(inspector_, clipboard) != None; };
  for (int i = 0; i < 400 && !owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(owned()) << "xclip did not take the clipboard";

  start(assemble("line", source), {"Line input"});
  Window w = wait_window("Line input");
  ASSERT_NE(w, 0u);
  lock_server_input();
  XSetInputFocus(inspector_, w, RevertToParent, CurrentTime);
  XSync(inspector_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto xdotool = [](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    int status = -1;
    qv_run_output(args, &status);
    EXPECT_EQ(status, 0) << args[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  const std::vector<std::string> paste = {"keydown", "ctrl", "key", "v", "keyup", "ctrl"};
  xdotool({"type", "--delay", "20", "ab"});
  xdotool(paste);
  xdotool({"type", "--delay", "20", "c1"});
  xdotool({"key", "Return"});
  qv_stop_process(&owner);
  for (int i = 0; i < 400 && owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  xdotool(paste);
  xdotool({"type", "--delay", "20", "z"});
  xdotool({"key", "Return"});
  qvProcessResult r = finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ab-pasted-c1\n\az\n");
  EXPECT_EQ(r.err, "");
}

// Pictures on the clipboard between the program and xclip: a brush set on
// the clipboard is read by xclip as a PNG of its size and pixels while the
// script waits for events; a PNG that xclip offers (made by PIL) comes back
// from GetClipboard as a brush of its size and pixels.
constexpr int kClipW = 7, kClipH = 5;
uint32_t clip_colour(int x, int y) {
  return static_cast<uint32_t>(x * 36) << 16 | static_cast<uint32_t>(y * 60) << 8 |
         static_cast<uint32_t>(x * y * 9 + 20);
}

// An applet with display 1 shown as a small window named `title` in the
// lower left corner of the test screen.
std::string clipboard_applet(const std::string &body, const char *title) {
  std::string source = e2e_applet(".maxstack 12\n" + body);
  const std::string hidden = ".display 1 flags=0x800\n";
  source.replace(source.find(hidden), hidden.size(),
                 ".display 1 width=64 height=48 x=0 y=700 title=\"" + std::string(title) + "\"\n");
  return source;
}

TEST_F(qvWindowRun, ABrushSetOnTheClipboardIsReadByXclipAsAPng) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip missing";
  // CreateBrush(1, 7, 5, 0); WriteBrushPixel(1, x, y, colour) for every
  // pixel; SetClipboard(#CLIPBOARD_IMAGE, 1); then WaitEvent() for ever.
  std::string body = ".line 1\nGETGLOBAL r0 k\"createbrush\"\nLOADK r1 k1\nLOADK r2 k" + std::to_string(kClipW) +
                     "\nLOADK r3 k" + std::to_string(kClipH) + "\nLOADK r4 k0\nCALL r0 5 1\n";
  for (int y = 0; y < kClipH; ++y)
    for (int x = 0; x < kClipW; ++x)
      body += "GETGLOBAL r0 k\"writebrushpixel\"\nLOADK r1 k1\nLOADK r2 k" + std::to_string(x) + "\nLOADK r3 k" +
              std::to_string(y) + "\nLOADK r4 k" + std::to_string(clip_colour(x, y)) + "\nCALL r0 5 1\n";
  body +=
      ".line 2\nGETGLOBAL r0 k\"setclipboard\"\nLOADK r1 k2\nLOADK r2 k1\nCALL r0 3 1\n"
      ".line 3\nwait: GETGLOBAL r0 k\"waitevent\"\nCALL r0 1 1\nJMP wait\n";
  lock_clipboard();
  start(assemble("clipout", clipboard_applet(body, "Clipboard out")), {"Clipboard out"});
  const Window w = wait_window("Clipboard out");
  ASSERT_NE(w, 0u);
  const Atom clipboard = XInternAtom(inspector_, "CLIPBOARD", False);
  for (int i = 0; i < 2000 && XGetSelectionOwner(inspector_, clipboard) != w; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(XGetSelectionOwner(inspector_, clipboard), w) << "the program did not take the clipboard";

  qvProcessOptions bounded;
  bounded.timeout_ms = 10000;
  const qvProcessResult png = qv_run_process({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, bounded);
  ASSERT_EQ(png.status, 0) << png.err;
  const std::string file = tmp_.write("clip.png", png.out);
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.format, im.width, im.height)\n"
      "print(' '.join('%d' % (r << 16 | g << 8 | b) for r, g, b in im.convert('RGB').getdata()))\n";
  const qvProcessResult seen = qv_run_process({"/usr/bin/python3", "-c", script, file});
  ASSERT_EQ(seen.status, 0) << seen.err;
  std::string expected = "PNG " + std::to_string(kClipW) + " " + std::to_string(kClipH) + "\n";
  for (int y = 0; y < kClipH; ++y)
    for (int x = 0; x < kClipW; ++x)
      expected += std::to_string(clip_colour(x, y)) + (x == kClipW - 1 && y == kClipH - 1 ? "\n" : " ");
  EXPECT_EQ(seen.out, expected);

  close_window(w);
  const qvProcessResult r = finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(qvWindowRun, APngOfferedByXclipComesBackAsABrush) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip missing";
  const std::string png = tmp_.path + "/offer.png";
  const std::string make =
      "import sys\nfrom PIL import Image\nw, h = int(sys.argv[2]), int(sys.argv[3])\nim = Image.new('RGB', (w, h))\n"
      "im.putdata([(x * 36, y * 60, x * y * 9 + 20) for y in range(h) for x in range(w)])\nim.save(sys.argv[1])\n";
  const qvProcessResult made =
      qv_run_process({"/usr/bin/python3", "-c", make, png, std::to_string(kClipW), std::to_string(kClipH)});
  ASSERT_EQ(made.status, 0) << made.err;
  lock_clipboard();
  qvBackgroundProcess owner =
      qv_start_process({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png});
  ASSERT_GT(owner.pid, 0);
  const Atom clipboard = XInternAtom(inspector_, "CLIPBOARD", False);
  // xclip is the owner once a window that is not the inspector's holds it
  // and answers with the picture.
  auto offered = [&] {
    qvProcessOptions bounded;
    bounded.timeout_ms = 5000;
    return XGetSelectionOwner(inspector_, clipboard) != None &&
           qv_run_process({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, bounded).out.find("image/png") !=
               std::string::npos;
  };
  for (int i = 0; i < 100 && !offered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(offered()) << "xclip did not offer the picture";

  // kind, brush = GetClipboard(); ConsolePrint(kind); ConsolePrint of the
  // brush's width and height (GetAttribute(#BRUSH, brush, #ATTRWIDTH /
  // #ATTRHEIGHT)) and of every pixel (ReadBrushPixel).
  std::string body =
      ".line 1\nGETGLOBAL r0 k\"getclipboard\"\nCALL r0 1 3\n"
      ".line 2\nGETGLOBAL r2 k\"consoleprint\"\nMOVE r3 r0\nCALL r2 2 1\n";
  for (int attribute : {0, 1})
    body += "GETGLOBAL r2 k\"consoleprint\"\nGETGLOBAL r3 k\"getattribute\"\nLOADK r4 k3\nMOVE r5 r1\nLOADK r6 k" +
            std::to_string(attribute) + "\nCALL r3 4 2\nCALL r2 2 1\n";
  for (int y = 0; y < kClipH; ++y)
    for (int x = 0; x < kClipW; ++x)
      body += "GETGLOBAL r2 k\"consoleprint\"\nGETGLOBAL r3 k\"readbrushpixel\"\nMOVE r4 r1\nLOADK r5 k" +
              std::to_string(x) + "\nLOADK r6 k" + std::to_string(y) + "\nCALL r3 4 2\nCALL r2 2 1\n";
  start(assemble("clipin", clipboard_applet(body, "Clipboard in")), {"Clipboard in"});
  const qvProcessResult r = finish();
  qv_stop_process(&owner);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string expected = "2\n" + std::to_string(kClipW) + "\n" + std::to_string(kClipH) + "\n";
  for (int y = 0; y < kClipH; ++y)
    for (int x = 0; x < kClipW; ++x) expected += std::to_string(clip_colour(x, y)) + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// Display 1 hidden: no window, with or without an X server.
TEST_F(qvWindowRun, AHiddenDisplayOpensNoWindow) {
  const std::string applet =
      assemble("hidden", e2e_applet(".maxstack 3\nGETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"ran\"\nCALL r0 2 1"));
  std::vector<std::string> args{applet};
  args.insert(args.end(), kWindowArgs.begin(), kWindowArgs.end());
  for (bool with_display : {true, false}) {
    qvProcessOptions options;
    options.cwd = tmp_.path;
    options.no_display = !with_display;
    options.timeout_ms = 20000;
    std::vector<std::string> argv{QV_PLAYER};
    argv.insert(argv.end(), args.begin(), args.end());
    qvProcessResult r = qv_run_process(argv, options);
    EXPECT_EQ(r.status, 0) << with_display;
    EXPECT_EQ(r.out, "ran\n") << with_display;
    EXPECT_EQ(r.err, "") << with_display;
  }
}

// The script behind `make run`, without DISPLAY: its own X server, the
// demo, a screenshot that shows it, exit status 0.
TEST_F(qvWindowRun, TheRunScriptStartsItsOwnServerAndSavesAScreenshot) {
  if (!qv_have_program("Xvfb") || !qv_have_program("xwd") || !qv_have_program("convert"))
    GTEST_SKIP() << "Xvfb, xwd or convert missing";
  const std::string shot = tmp_.path + "/demo.png";
  qvProcessOptions options;
  options.no_display = true;
  options.timeout_ms = 30000;
  qvProcessResult r = qv_run_process({QV_RUN_DEMO, QV_PLAYER, QV_DEMO, shot}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(shot), std::string::npos) << r.out;
  ASSERT_TRUE(std::filesystem::exists(shot));
  // The screenshot as plain RGB through ImageMagick: 1024x768, the window at
  // the server's top left corner.
  const std::string rgb = tmp_.path + "/demo.rgb";
  int status = -1;
  qv_run_output({"convert", shot, "-depth", "8", "rgb:" + rgb}, &status);
  ASSERT_EQ(status, 0);
  std::ifstream in(rgb, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 1024u * 768u * 3u);
  // The window may sit anywhere: the circle places it.
  auto pixel = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 1024 + x) * 3;
    return static_cast<uint32_t>(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
  };
  // The circle's centre is the middle of the box of its colour.
  int left = 1024, right = -1, top = 768, bottom = -1;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      if (near(pixel(x, y), kCircle, 2)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "no circle in the screenshot";
  const int cx = (left + right + 1) / 2, cy = (top + bottom + 1) / 2;
  const int ox = cx - kCircleX, oy = cy - kCircleY;
  ASSERT_GE(ox, 0);
  ASSERT_GE(oy, 0);
  EXPECT_TRUE(near(pixel(ox + kBrushX, oy + kBrushY + 5), kStart, 10));
  bool layer = false;
  for (int x = ox; x < ox + 640 && !layer; ++x)
    layer = near(pixel(x, oy + kLayerY + kLayerH - 5), half_over(kBackground), 4);
  EXPECT_TRUE(layer);
  int title = 0;
  for (int y = oy + 12; y < oy + 50; ++y)
    for (int x = ox + 160; x < ox + 480; ++x)
      if (!near(pixel(x, y), kBackground, 8)) ++title;
  EXPECT_GT(title, 200) << "no title in the screenshot";
  // The picture at the end of its fade, and the anim.
  EXPECT_TRUE(near(pixel(ox + kSunX, oy + kSunY), kSun, 2)) << std::hex << pixel(ox + kSunX, oy + kSunY);
  EXPECT_TRUE(near(pixel(ox + kHillX, oy + kHillY), kHill, 2)) << std::hex << pixel(ox + kHillX, oy + kHillY);
  EXPECT_TRUE(near(pixel(ox + kSquareX, oy + kSquareY), kSquare, 2)) << std::hex << pixel(ox + kSquareX, oy + kSquareY);
}

}  // namespace
