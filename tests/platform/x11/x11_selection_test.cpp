// The clipboard against real X clients: xclip as reader and as owner (also
// one that serves 1 MB incrementally, and one that offers only "STRING"),
// an owner that never answers, and the inspection connection asking for
// the targets. The clipboard is one per server, so the cases hold a lock.
#include "support/x11_clipboard_fixture.h"

#include "platform/platform_services.h"

#include "quorvanta/error_codes.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the driver's set, read, peek and clear calls from both ends of the CLIPBOARD selection.
// When the driver owns it, xclip or a bare window on the inspector connection asks for the
// content; when xclip or a silent window owns it, the driver reads. The driver serves requests
// from this same process, so readers run in the background and direct requests are sent without
// blocking, with the answer looked for while the pump runs. Owners started here are handed to the
// fixture through own_with. Cases that need xclip skip without it, while the picture case only
// drops its xclip part.
int latin1_mode(void) { return OS_TEXT_LATIN1; }

class Clipboard : public X11ClipboardTest {
 protected:
  // An owner started by the test: kept for the teardown.
  void own_with(qvBackgroundProcess child) { children_.push_back(child); }

  // The counter is raised before use, so the first file is clip1 and a second file in the same
  // test cannot overwrite one that an owner was given.
  std::string file_with(const std::string &content) {
    return files_.write("clip" + std::to_string(++file_count_), content);
  }

  int file_count_ = 0;
};

TEST_F(Clipboard, Latin1TextIsServedAsUtf8AndReadBack) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  // A copy of the table in force: only the text mode changes and every other slot stays as the
  // fixture left it.
  qvPlatformServices hooks = *os_services();
  hooks.text_mode = latin1_mode;
  os_install_services(&hooks);
  qvClipboardData data{};
  // One byte, E9, in Latin-1. UTF-8 needs the two bytes C3 A9 for the same letter, so the
  // comparison with xclip's output fails if the text is passed on unconverted.
  char text[] = "caf\xE9";
  data.text = text;
  ASSERT_EQ(x11_set_clipboard(X11_CLIPBOARD_TEXT, &data), 0);
  EXPECT_EQ(XGetSelectionOwner(inspector_, clipboard_), window_of(display_));

  // Started in the background because its request is answered by this process; a plain blocking
  // run would wait for an answer nobody is free to give.
  qvBackgroundProcess reader = qv_start_process({"xclip", "-o", "-selection", "clipboard"});
  ASSERT_GT(reader.pid, 0);
  std::string output;
  EXPECT_EQ(finish_client(&reader, &output), 0);
  EXPECT_EQ(output, "caf\xC3\xA9");

  // Read back through the selection, from this window itself.
  int kind = -1;
  EXPECT_EQ(x11_peek_clipboard(nullptr, &kind), 0);
  EXPECT_EQ(kind, X11_CLIPBOARD_TEXT);
  qvClipboardData back{};
  // A successful read hands over an allocated text, which the caller releases with os_free.
  ASSERT_EQ(x11_read_clipboard(nullptr, &back, &kind), 0);
  EXPECT_EQ(kind, X11_CLIPBOARD_TEXT);
  ASSERT_NE(back.text, nullptr);
  EXPECT_STREQ(back.text, "caf\xE9");
  os_free(back.text);
}

TEST_F(Clipboard, OneMegabyteArrivesWholeByIncrementalTransfer) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  std::string content;
  content.reserve(1 << 20);
  // Numbered lines make a lost, repeated or swapped piece visible, which a constant filler would
  // hide. The loop may overshoot by part of a line, and the resize cuts it to exactly 1048576
  // bytes.
  for (int i = 0; content.size() < (1u << 20); ++i) content += "line " + std::to_string(i) + "\n";
  content.resize(1 << 20);
  // With -quiet xclip stays in the foreground, so this pid is the process that owns the selection
  // and the teardown can end it.
  qvBackgroundProcess owner =
      qv_start_process({"xclip", "-quiet", "-selection", "clipboard", "-i", file_with(content)});
  ASSERT_GT(owner.pid, 0);
  own_with(owner);
  ASSERT_TRUE(other_owner());

  qvClipboardData data{};
  int kind = -1;
  ASSERT_NE(x11_clipboard_window(), nullptr);
  // Compared as a difference, so incremental reads made earlier by this window do not matter.
  const uint32_t incremental_before = x11_clipboard_window()->incr_reads;
  ASSERT_EQ(x11_read_clipboard(nullptr, &data, &kind), 0);
  EXPECT_EQ(kind, X11_CLIPBOARD_TEXT);
  ASSERT_NE(data.text, nullptr);
  EXPECT_EQ(std::strlen(data.text), content.size());
  // EXPECT_TRUE on purpose: EXPECT_EQ would print both megabytes when they differ.
  EXPECT_TRUE(content == data.text);
  // The whole transfer may run inside one pump pass: counted, not sampled.
  EXPECT_EQ(x11_clipboard_window()->incr_reads, incremental_before + 1);
  os_free(data.text);
  qvX11Window *window = x11_clipboard_window();
  EXPECT_EQ(window->incr_buffer, nullptr);
  EXPECT_EQ(window->clipboard_busy, 0);
}

TEST_F(Clipboard, AnOwnerOfferingOnlyStringReadsAsUnknown) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  qvBackgroundProcess owner =
      qv_start_process({"xclip", "-quiet", "-selection", "clipboard", "-t", "STRING", "-i", file_with("plain")});
  ASSERT_GT(owner.pid, 0);
  own_with(owner);
  ASSERT_TRUE(other_owner());
  qvClipboardData data{};
  int kind = -1;
  // An unreadable form is no failure: the call returns 0, the kind says that something is there,
  // and the text stays null.
  EXPECT_EQ(x11_read_clipboard(nullptr, &data, &kind), 0);
  EXPECT_EQ(kind, X11_CLIPBOARD_UNKNOWN);
  EXPECT_EQ(data.text, nullptr);
}

TEST_F(Clipboard, ClearedClipboardOffersTargetsAndNothingElse) {
  ASSERT_EQ(x11_clear_clipboard(), 0);
  // Clearing takes the selection over instead of giving it up, which is why the driver has to
  // answer the requests below.
  EXPECT_EQ(XGetSelectionOwner(inspector_, clipboard_), window_of(display_));
  Window requestor = XCreateSimpleWindow(inspector_, DefaultRootWindow(inspector_), 0, 0, 1, 1, 0, 0, 0);
  Atom targets = XInternAtom(inspector_, "TARGETS", False);
  Atom property = XInternAtom(inspector_, "QV_TEST_TARGETS", False);
  XConvertSelection(inspector_, clipboard_, targets, property, requestor, CurrentTime);
  XFlush(inspector_);
  XEvent event{};
  bool answered = false;
  // The flag latches: XCheckTypedWindowEvent removes the event it finds, so a later look would
  // find none.
  pump_until([&](const std::vector<Posted> &) {
    answered = answered || XCheckTypedWindowEvent(inspector_, requestor, SelectionNotify, &event);
    return answered;
  });
  ASSERT_TRUE(answered);
  EXPECT_EQ(event.xselection.property, property);
  Atom type = None;
  std::vector<long> list = long_property(inspector_, requestor, "QV_TEST_TARGETS", &type);
  EXPECT_EQ(type, XA_ATOM);
  // Xlib hands out 32-bit property items as longs, hence the list type. The answer has two
  // entries, the TARGETS atom itself and a zero.
  EXPECT_EQ(list, (std::vector<long>{static_cast<long>(targets), 0}));

  // Any other target is refused: there is nothing to give.
  Atom utf8 = XInternAtom(inspector_, "UTF8_STRING", False);
  XConvertSelection(inspector_, clipboard_, utf8, property, requestor, CurrentTime);
  XFlush(inspector_);
  // Without this reset the pump would stop at once and the old event would be taken for the second
  // answer.
  answered = false;
  pump_until([&](const std::vector<Posted> &) {
    answered = answered || XCheckTypedWindowEvent(inspector_, requestor, SelectionNotify, &event);
    return answered;
  });
  ASSERT_TRUE(answered);
  // A selection owner refuses a conversion by naming None as the property.
  EXPECT_EQ(event.xselection.property, static_cast<Atom>(None));
  XDestroyWindow(inspector_, requestor);
}

using ClipboardTimed = Clipboard;

TEST_F(ClipboardTimed, AnOwnerThatNeverAnswersEndsTheReadAfterTheTimeOut) {
  Window silent = XCreateSimpleWindow(inspector_, DefaultRootWindow(inspector_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(inspector_, clipboard_, silent, CurrentTime);
  // The server must know the silent owner before the driver asks over its own connection.
  XSync(inspector_, False);
  x11_selection_settings.read_timeout_ms = 300;
  qvTimeVal start;
  os_get_monotonic_time(&start);
  qvClipboardData data{};
  int kind = -1;
  EXPECT_EQ(x11_read_clipboard(nullptr, &data, &kind), ERR_CLIPREAD);
  // Ten milliseconds of slack below the 300 set above; the upper bound is wide for a busy machine
  // and only rules out a read that hangs.
  EXPECT_GE(ms_since(start), 290.0);
  EXPECT_LT(ms_since(start), 10000.0);
  EXPECT_EQ(kind, X11_CLIPBOARD_EMPTY);
  EXPECT_EQ(x11_clipboard_window()->clipboard_busy, 0);
  XDestroyWindow(inspector_, silent);
  XSync(inspector_, False);
}

// A picture saver and loader that only move bytes: the temporary-file
// paths around them are what is tested.
int save_marker(const qvClipboardData *image, const char *path) {
  // The size goes into the bytes, so an image of 3 by 2 arrives as "PNG 3x2" and shows that this
  // very picture was saved.
  std::ofstream(path, std::ios::binary) << "PNG " << image->width << "x" << image->height;
  return 0;
}

std::string g_loaded;
int load_marker(qvVmState *, const char *path, qvClipboardData *out) {
  std::ifstream file(path, std::ios::binary);
  g_loaded.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // Differs from the 3 by 2 that was set, so a width of 7 can only come from the loader.
  out->width = 7;
  out->height = 5;
  out->mask = reinterpret_cast<void *>(1);  // the reader clears it
  return 0;
}

TEST_F(Clipboard, ImagesTravelAsPngFiles) {
  qvClipboardData image{};
  image.width = 3;
  image.height = 2;
  // Without a picture saver the clipboard stays as it was.
  EXPECT_EQ(x11_set_clipboard(X11_CLIPBOARD_IMAGE, &image), ERR_SAVEPNG);
  EXPECT_EQ(x11_clipboard_window()->clipboard_kind, X11_CLIPBOARD_EMPTY);

  qvX11Services x11 = qv_x11_services_in_force();
  // Saver first, loader second; the other slots keep what is in force.
  x11.clipboard = {save_marker, load_marker};
  qvX11ServicesScope installed(x11);
  ASSERT_EQ(x11_set_clipboard(X11_CLIPBOARD_IMAGE, &image), 0);
  if (qv_have_program("xclip")) {
    qvBackgroundProcess reader = qv_start_process({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
    std::string output;
    EXPECT_EQ(finish_client(&reader, &output), 0);
    EXPECT_EQ(output, "PNG 3x2");
  }
  qvClipboardData back{};
  int kind = -1;
  // Emptied so that the match below can only come from this read.
  g_loaded.clear();
  ASSERT_EQ(x11_read_clipboard(nullptr, &back, &kind), 0);
  EXPECT_EQ(kind, X11_CLIPBOARD_IMAGE);
  EXPECT_EQ(g_loaded, "PNG 3x2");
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.mask, nullptr);
}

// A plain TEST without the fixture, so no window is opened first and all four calls must report
// ERR_CLIPOPEN.
TEST(ClipboardWithoutWindow, FailsToOpen) {
  os_services_reset();
  qvClipboardData data{};
  int kind = -1;
  EXPECT_EQ(x11_set_clipboard(X11_CLIPBOARD_TEXT, &data), ERR_CLIPOPEN);
  EXPECT_EQ(x11_clear_clipboard(), ERR_CLIPOPEN);
  EXPECT_EQ(x11_read_clipboard(nullptr, &data, &kind), ERR_CLIPOPEN);
  EXPECT_EQ(x11_peek_clipboard(nullptr, &kind), ERR_CLIPOPEN);
}

}  // namespace
