// The command line: joining, parsing into slots and extra options, applying
// every kind of option with its checks, and the number-literal parser.
#include <cstring>

#include "options_test_fixture.h"
#include "platform/os/os_thread.h"

namespace {

using options_test::OptionsTest;

// The program name in argv[0] is left out of the joined line. Quotes keep a word with a blank in
// one piece when the line is parsed again.
TEST_F(OptionsTest, JoiningQuotesPlainWordsOnly) {
  const char *argv[] = {"prog", "-WINDOW", "my applet.qva", "-X=1", "two words"};
  EXPECT_EQ(rt_join_command_line(5, argv), "-WINDOW \"my applet.qva\" -X=1 \"two words\"");
  std::string long_word(5000, 'a');
  const char *long_argv[] = {"prog", long_word.c_str(), "-QUIET"};
  // A line that is too long is cut without an error. The length left is what fits a buffer of
  // RT_COMMAND_LINE_SIZE together with its closing NUL.
  EXPECT_EQ(rt_join_command_line(3, long_argv).size(), RT_COMMAND_LINE_SIZE - 1);
}

TEST_F(OptionsTest, WindowWidthForms) {
  struct Case {
    const char *value;
    int32_t code;
    int32_t width;
  };
  // A percentage is stored as a negative number, so 50% gives -50 and shares the field with pixel
  // widths. $280 is hexadecimal, 2*256 + 8*16 = 640. 1e20 is clamped to the largest int32_t, but
  // in $-1E20 the E is a hex digit and not an exponent, which gives -0x1E20.
  const Case cases[] = {
      {"50%", 0, -50},           {"$280", 0, 640},       {"800", 0, 800},       {"abc", ERR_VALUEEXPECTED, 0},
      {"$", ERR_SYNTAXERROR, 0}, {"1e20", 0, INT32_MAX}, {"$-1E20", 0, -0x1E20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    rt_init_applet(&applet_);
    // Options and the fields they fill would otherwise carry over from one row to the next.
    values_ = qvOptionValues{};
    EXPECT_EQ(run({"app.qva", "-WINWIDTH", c.value}), c.code);
    if (c.code == 0) {
      EXPECT_EQ(applet_.win_width, c.width);
    }
  }
}

TEST_F(OptionsTest, NamesAreCaseInsensitiveAndAnEqualsSignSeparates) {
  // QUIET takes no value, so the word after it is left to name the applet. An unknown option in
  // the same place would have swallowed it.
  ASSERT_EQ(run({"-winheight=120", "-Quiet", "app.qva"}), 0);
  EXPECT_EQ(applet_.win_height, 120);
  EXPECT_EQ(config_.quiet, 1);
  EXPECT_EQ(applet_word(), "app.qva");
}

TEST_F(OptionsTest, UnknownOptionsGoToTheScript) {
  // An unknown option takes the following word as its value and is stored as "user=value". The
  // last one has no word after it and is kept as the bare name "flag".
  ASSERT_EQ(run({"app.qva", "-user", "value", "-flag"}), 0);
  EXPECT_EQ(extras(), (std::vector<std::string>{"user=value", "flag"}));
  EXPECT_EQ(applet_word(), "app.qva");
}

TEST_F(OptionsTest, UnknownOptionTakesTheWordThatWouldNameTheApplet) {
  // Nothing tells the parser that -user is a mere switch, so "value" goes to it although no other
  // word could name the applet.
  ASSERT_EQ(run({"-user", "value"}), 0);
  EXPECT_EQ(extras(), (std::vector<std::string>{"user=value"}));
  EXPECT_EQ(applet_word(), "<none>");
}

TEST_F(OptionsTest, ParseErrors) {
  struct Case {
    const char *name;
    std::vector<const char *> args;
    int32_t code;
  };
  // The codes come from two stages. Badly formed lines, such as a second plain word or an option
  // still waiting for its value, fail in the parser. Clashing options, unusable values and
  // incomplete backfills can only be judged once all slots are filled. Monitors are counted from 1
  // on the command line, hence the error for 0.
  const std::vector<Case> cases = {
      {"TwoPlainWords", {"a.qva", "b.qva"}, ERR_ARGS},
      {"ValueLooksLikeAnOption", {"a.qva", "-PICXPOS", "-5"}, ERR_ARGS},
      {"OptionWaitingAtTheEnd", {"a.qva", "-WINWIDTH"}, ERR_ARGS},
      {"AutoAndLayerScale", {"a.qva", "-AUTOSCALE", "-LAYERSCALE"}, ERR_CONSOLEARG},
      {"WindowAndFullScreen", {"a.qva", "-WINDOW", "-FULLSCREEN"}, ERR_CONSOLEARG},
      {"GradientWithoutEndColor", {"a.qva", "-BACKFILL", "gradient", "-STARTCOLOR", "$FF0000"}, ERR_BACKFILL},
      {"UnknownBackfill", {"a.qva", "-BACKFILL", "plaid", "-STARTCOLOR", "1"}, ERR_BACKFILL},
      {"TextureWithBrushAndFile", {"a.qva", "-BACKFILL", "texture", "-BRUSH", "1", "-BRUSHFILE", "x"}, ERR_BACKFILL},
      {"PictureWithoutImage", {"a.qva", "-BACKFILL", "picture"}, ERR_BACKFILL},
      {"MonitorZero", {"a.qva", "-MONITOR", "0"}, ERR_MONITORRANGE},
      {"NoChannels", {"a.qva", "-NUMCHANNELS", "0"}, ERR_CONSOLEARG},
      {"BadEncoding", {"a.qva", "-ENCODING", "latin9"}, ERR_BADENCODING},
      {"BadNumber", {"a.qva", "-SCRWIDTH", "wide"}, ERR_VALUEEXPECTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Unknown options pile up in the config and not in values_, so the two have to be cleared
    // separately.
    rt_free_extra_options(&config_);
    values_ = qvOptionValues{};
    std::vector<const char *> argv = {"quorvanta"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line = rt_join_command_line(static_cast<int>(argv.size()), argv.data());
    int32_t rc = rt_parse_command_line(line.c_str(), &values_, &config_);
    // Applying is skipped after a parse error, so the first code is the one compared and
    // half-filled values are not used.
    if (rc == 0) rc = rt_apply_options(&values_, &config_, &applet_);
    EXPECT_EQ(rc, c.code);
  }
  values_ = qvOptionValues{};
  // Handed over as a raw line, because the fault lies in the quoting of the line and not in an
  // argument.
  EXPECT_EQ(rt_parse_command_line("\"unclosed", &values_, &config_), ERR_ARGS);
}

TEST_F(OptionsTest, DisplaySwitchesAndTheirNegations) {
  // A switch may stand beside its negation without an error, unlike WINDOW beside FULLSCREEN.
  ASSERT_EQ(run({"a.qva", "-BORDERLESS", "-SMOOTHSCALE", "-NOSMOOTHSCALE", "-KEEPPROPORTIONS", "-NOKEEPPROPORTIONS",
                 "-SCALESWITCH", "-NOSCALESWITCH", "-NATIVEUNITS", "-VSYNC", "-MAXIMIZED", "-FULLSCREEN"}),
            0);
  // The masks are compared whole, so a stray bit fails the test just as a missing one does.
  EXPECT_EQ(applet_.display_flags, 0x1u | 0x80000000u | 0x10000000u);
  EXPECT_EQ(applet_.display_flags2, 0x4u | 0x8u | 0x10u | 0x40u);
  EXPECT_EQ(applet_.display_mode, 2);
}

TEST_F(OptionsTest, ScalingOptionsNeedAnEngine) {
  // Without AUTOSCALE or LAYERSCALE the scaling values are accepted and then ignored: the run
  // returns 0 and the fields keep their initial 0 and 1.0.
  ASSERT_EQ(run({"a.qva", "-SCALEWIDTH", "800", "-SCALEFACTOR", "2"}), 0);
  EXPECT_EQ(applet_.scale_width, 0);
  EXPECT_DOUBLE_EQ(applet_.scale_factor, 1.0);

  rt_init_applet(&applet_);
  values_ = qvOptionValues{};
  // AUTOSCALE works from a width and height, where 75% is stored as -75 in the same way as for the
  // window.
  ASSERT_EQ(run({"a.qva", "-AUTOSCALE", "-SCALEWIDTH", "75%", "-SCALEHEIGHT", "600"}), 0);
  EXPECT_EQ(applet_.scale_width, -75);
  EXPECT_EQ(applet_.scale_height, 600);
  EXPECT_EQ(applet_.display_flags, 0x40u);

  rt_init_applet(&applet_);
  // AUTOSCALE left set from the previous run would clash with LAYERSCALE and give ERR_CONSOLEARG.
  values_ = qvOptionValues{};
  // LAYERSCALE goes by the factor and leaves a given width out, so scale_width stays 0.
  ASSERT_EQ(run({"a.qva", "-LAYERSCALE", "-SCALEFACTOR", "1.5", "-SCALEWIDTH", "800"}), 0);
  EXPECT_DOUBLE_EQ(applet_.scale_factor, 1.5);
  EXPECT_EQ(applet_.scale_width, 0);
}

TEST_F(OptionsTest, ScreenMonitorAndBackfill) {
  ASSERT_EQ(run({"a.qva", "-SCRWIDTH", "1024", "-SCRDEPTH", "16", "-MONITOR", "2", "-BACKFILL", "Picture", "-BRUSHFILE",
                 "bg.png", "-PICXPOS", "-5", "-PICTRANS", "$FF00FF", "-SCALEPICTURE", "-HIDETITLEBAR"}),
            ERR_ARGS);  // "-5" reads as an option
  rt_init_applet(&applet_);
  values_ = qvOptionValues{};
  // Joined with "=", the value can't be taken for an option. $-5 also puts the minus sign behind
  // the hex prefix, a form the number parser accepts, and reads as -5.
  ASSERT_EQ(run({"a.qva", "-SCRWIDTH", "1024", "-SCRDEPTH", "16", "-MONITOR", "2", "-BACKFILL", "Picture", "-BRUSHFILE",
                 "bg.png", "-PICXPOS=$-5", "-PICTRANS", "$FF00FF", "-SCALEPICTURE", "-HIDETITLEBAR"}),
            0);
  EXPECT_EQ(applet_.scr_width, 1024);
  EXPECT_EQ(applet_.scr_height, -1);
  EXPECT_EQ(applet_.scr_depth, 16);
  // Stored counting from 0, so monitor 2 becomes 1.
  EXPECT_EQ(applet_.monitor, 1);
  // Picture is the fourth choice after color, gradient and texture, and its case doesn't matter. A
  // type of 0 stands for no backfill, as the last check of this test shows.
  EXPECT_EQ(applet_.backfill.type, 4);
  EXPECT_STREQ(applet_.backfill.brush_file, "bg.png");
  EXPECT_EQ(applet_.backfill.x, -5);
  EXPECT_EQ(applet_.backfill.y, -100000);
  EXPECT_EQ(applet_.backfill.transparency, 0xFF00FF);
  EXPECT_EQ(applet_.backfill.scale_picture, 1);
  EXPECT_EQ(applet_.hide_title_bar, 1);

  // Without BACKFILL its companions change nothing.
  rt_init_applet(&applet_);
  values_ = qvOptionValues{};
  // The companions are still parsed and cause no error; it is only on applying that they are
  // passed over.
  ASSERT_EQ(run({"a.qva", "-STARTCOLOR", "1", "-BRUSH", "2"}), 0);
  EXPECT_EQ(applet_.backfill.type, 0);
  EXPECT_EQ(applet_.backfill.start_color, -1);
}

TEST_F(OptionsTest, SwitchesAndTextsForTheRestOfTheRuntime) {
  ASSERT_EQ(run({"a.qva",
                 "-ENCODING",
                 "ISO8859_1",
                 "-NOSOUND",
                 "-FORCESOUND",
                 "-NUMCHANNELS",
                 "8",
                 "-TEMPDIR",
                 "/var/tmp",
                 "-NOCHDIR",
                 "-REQUIREPLUGINS",
                 "jpg|png",
                 "-SKIPPLUGINS",
                 "x",
                 "-REQUIRETAGS",
                 "jpg[Quality=90]",
                 "-SETCONSTANTS",
                 "A|B=2",
                 "-DEBUGDEVICE",
                 "dev",
                 "-DEBUGOUTPUT",
                 "-NODEBUG",
                 "-FORCEFLUSH",
                 "-OVERRIDEPLACEMENT",
                 "-PRINTERROR",
                 "-FORMATERROR",
                 "-AUDIODEVICE",
                 "hw:1",
                 "-XSERVER",
                 ":2",
                 "-NOMOUSEHOOK",
                 "-SOFTTIMER",
                 "-ALLDISPLAYS",
                 "-HELP",
                 "-GLOBALPLUGINS"}),
            0);
  const qvRunOptions *o = rt_run_options();
  EXPECT_EQ(o->script_latin1, 1);
  EXPECT_EQ(config_.no_sound, 1);
  EXPECT_EQ(config_.force_sound, 1);
  EXPECT_EQ(config_.num_channels, 8);
  EXPECT_EQ(config_.all_displays, 1);
  EXPECT_STREQ(o->temp_dir, "/var/tmp");
  EXPECT_EQ(o->no_chdir, 1);
  ASSERT_NE(o->require_plugins, nullptr);
  // The bar list is stored as strings in a row, closed by an empty one: "jpg" and "png" with their
  // NULs take 8 bytes and the final NUL makes 9. Comparing with an explicit length is needed
  // because a C string comparison would stop after "jpg".
  EXPECT_EQ(std::string(o->require_plugins, 9), std::string("jpg\0png\0\0", 9));
  EXPECT_EQ(std::string(o->skip_plugins, 3), std::string("x\0\0", 3));
  // Tags and constants keep their text as given, bars included, and are not split like the plugin
  // lists.
  EXPECT_STREQ(o->require_tags, "jpg[Quality=90]");
  EXPECT_STREQ(o->set_constants, "A|B=2");
  EXPECT_EQ(o->debug_device, 1);
  EXPECT_STREQ(o->debug_device_name, "dev");
  // Eight switches are added up, so one that was not set brings the sum below 8.
  EXPECT_EQ(o->debug_output + o->no_debug + o->force_flush + o->override_placement + o->print_error + o->format_error +
                o->no_mouse_hook + o->soft_timer,
            8);
  EXPECT_STREQ(o->audio_device, "hw:1");
  EXPECT_STREQ(applet_.x_server, ":2");
  EXPECT_EQ(rt_applet_settings()->flags & 0x1, 0x1u);
  // Unknown names would end up here, so an empty list shows that each option above was recognised.
  EXPECT_TRUE(extras().empty());
}

TEST_F(OptionsTest, DefaultsWhenNothingIsGiven) {
  ASSERT_EQ(run({"a.qva"}), 0);
  const qvRunOptions *o = rt_run_options();
  EXPECT_STREQ(o->temp_dir, "/tmp");
  EXPECT_STREQ(o->audio_device, "default");
  EXPECT_EQ(o->script_latin1, 0);
  EXPECT_EQ(applet_.display_mode, 0);
  EXPECT_EQ(applet_.scr_width, -1);
  EXPECT_EQ(applet_.display_flags, 0u);
  EXPECT_EQ(config_.quiet, 0);
}

TEST(NumberLiteral, Forms) {
  struct Case {
    const char *text;
    double value;
    size_t consumed;
    int32_t error;
  };
  // The sign may come before or after the $ and counts towards the consumed length, so -$10 uses 4
  // characters and gives -16. A lone % is a binary number without digits and yields 0, whereas a
  // lone $ or 0x is a syntax error. Parsing stops at the first character that doesn't fit: 50%
  // consumes 2 and leaves the percent sign to the caller.
  const Case cases[] = {
      {"$FF", 255, 3, 0},
      {"-$10", -16, 4, 0},
      {"$-10", -16, 4, 0},
      {"%101", 5, 4, 0},
      {"%", 0, 1, 0},
      {"0x1F", 31, 4, 0},
      {"0X1fg", 31, 4, 0},
      {"1.5", 1.5, 3, 0},
      {".5x", 0.5, 2, 0},
      {"-2.5e1", -25, 6, 0},
      {"50%", 50, 2, 0},
      {"$", 0, 0, ERR_SYNTAXERROR},
      {"0x", 0, 0, ERR_SYNTAXERROR},
      {"abc", 0, 0, ERR_VALUEEXPECTED},
      {"-", 0, 0, ERR_VALUEEXPECTED},
      {".", 0, 0, ERR_VALUEEXPECTED},
      {"", 0, 0, ERR_VALUEEXPECTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The starting values 99 and -1 match no row, so a result the parser forgot to store is
    // noticed.
    size_t consumed = 99;
    int32_t error = -1;
    double value = rt_parse_number_literal(c.text, &consumed, &error);
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_DOUBLE_EQ(value, c.value);
      EXPECT_EQ(consumed, c.consumed);
    }
  }
}

TEST(BarList, ItemsEndWithAnEmptyString) {
  char *block = rt_split_bar_list("a|bc|");
  ASSERT_NE(block, nullptr);
  // The bar at the end adds an empty item: a, NUL, b, c, NUL, then a NUL for that item and one to
  // close the block, 7 bytes in all. A reader that stops at the first empty string sees just "a"
  // and "bc".
  EXPECT_EQ(std::string(block, 7), std::string("a\0bc\0\0\0", 7));
  // The block belongs to the caller and has to go back through os_free.
  os_free(block);
  block = rt_split_bar_list("");
  ASSERT_NE(block, nullptr);
  // Even an empty list has two NULs, so a reader finds an empty string at once and stays inside
  // the block.
  EXPECT_EQ(block[0], '\0');
  EXPECT_EQ(block[1], '\0');
  os_free(block);
}

}  // namespace
