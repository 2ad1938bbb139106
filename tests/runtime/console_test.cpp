/*
 * Checks the console's progress, result and formatted output by capturing stdout and comparing the
 * whole text. Each test starts from a reset console, prints through the runtime calls and reads
 * the capture once at its end. Quiet mode, the message source and the text mode are global state,
 * so the fixture puts the console and the text mode back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/console.h"
#include "runtime/text/charset.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_console_reset();
    testing::internal::CaptureStdout();
  }
  // Ends the capture, so a test can call it only once, after its last print.
  std::string output() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    rt_console_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
  }
};

TEST_F(Console, ProgressLines) {
  // The last argument 1 leaves the line open with "..." for the done or failed that follows; 0
  // ends it at once. Names are cut after the last slash, backslash or colon.
  rt_print_progress("Loading brush %s", "gfx/pics/sky.png", 1);
  rt_print_done(0);
  rt_print_progress("Loading font %s", "C:\\fonts\\serif.font", 1);
  rt_print_failed();
  rt_print_progress("Opening display", nullptr, 0);
  rt_print_progress("Reading %s (100%%)", "Work:data.bin", 0);
  EXPECT_EQ(output(),
            "Loading brush sky.png...done\n"
            "Loading font serif.font...failed\n"
            "Opening display\n"
            "Reading data.bin (100%)\n");
}

TEST_F(Console, TextsAreNeverFormatsOfTheirOwn) {
  // The inserted name is not scanned again, so its own %s, %d and %n stay plain text.
  rt_print_progress("Loading %s", "dir/100%s %d %n.png", 0);  // the name is printed as it is
  rt_print_progress("50%s %d done", nullptr, 0);              // no name: the text as it is
  rt_print_progress("Odd %d %s", "x.png", 0);                 // only %s takes the name
  EXPECT_EQ(output(), "Loading 100%s %d %n.png\n50%s %d done\nOdd %d x.png\n");
}

TEST_F(Console, LinkedFilesShowTheirOwnName) {
  // The name ends at the "?", although a path follows it; cutting at the last slash of the whole
  // text would print "app.qva".
  rt_print_progress("Loading %s", ":::chunk1024:300*pics\\logo.png?/home/u/app.qva", 0);
  rt_print_progress("Loading %s", "x", 0);
  EXPECT_EQ(output(), "Loading logo.png\nLoading x\n");
}

TEST_F(Console, LongProgressTextIsCut) {
  // The text is cut to 511 characters, and the newline still follows.
  std::string name(600, 'n');
  rt_print_progress("%s", name.c_str(), 0);
  EXPECT_EQ(output(), std::string(511, 'n') + "\n");
}

TEST_F(Console, QuietAndCatalog) {
  rt_console_set_quiet(1);
  rt_print_progress("Loading %s", "a.png", 1);
  rt_print_done();
  rt_print_failed();
  rt_console_set_quiet(0);
  // Only id 95, the text for done, is answered; null for the other ids selects the built-in text.
  rt_console_set_message_source([](int id) -> const char* { return id == 95 ? "fertig" : nullptr; });
  rt_print_done();
  rt_print_failed();  // no catalog text: the built-in one
  rt_console_printf("%d-%s\n", 42, "x");
  EXPECT_EQ(output(), "fertig\nfailed\n42-x\n");
}

TEST_F(Console, Latin1TextIsPrintedAsUtf8) {
  rt_set_text_mode(RT_ENCODING_LATIN1);
  rt_console_set_force_flush(1);
  // Both the format and its argument are converted: E9 becomes C3 A9. The 2000 characters below
  // grow to 4000 bytes and must arrive uncut, unlike progress text.
  rt_console_printf("caf\xE9 %s\n", "na\xEFve");
  std::string long_text(2000, '\xE9');
  rt_console_printf("%s", long_text.c_str());
  std::string expected = "caf\xC3\xA9 na\xC3\xAFve\n";
  for (int i = 0; i < 2000; i++) expected += "\xC3\xA9";
  EXPECT_EQ(output(), expected);
}

}  // namespace
