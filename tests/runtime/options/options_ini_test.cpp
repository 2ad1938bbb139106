// The ini file: its syntax, how it overrides the command line, reading it as
// text, its name beside the applet, and the whole options step of start-up.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "options_test_fixture.h"
#include "platform/os/os_thread.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace {

using options_test::OptionsTest;

TEST_F(OptionsTest, IniOverridesTheCommandLineBothWays) {
  // The second argument is the ini text, which has the last word: "no" takes back a switch that
  // the command line had set, and "on" sets one it did not mention.
  ASSERT_EQ(run({"a.qva", "-FULLSCREEN"}, "FULLSCREEN = no\nBORDERLESS=on\n"), 0);
  EXPECT_EQ(applet_.display_mode, 0);
  EXPECT_EQ(applet_.display_flags, 0x1u);
}

TEST_F(OptionsTest, IniSwitchValues) {
  struct Case {
    const char *value;
    bool set;
  };
  // Words are matched without regard to case. Any other number than 0 counts as on, even a
  // negative one or one with text behind it like 2x, while an empty value counts as off.
  const Case cases[] = {{"true", true}, {"YES", true}, {"On", true}, {"1", true},    {"-3", true},
                        {"0", false},   {"no", false}, {"", false},  {"off", false}, {"2x", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // A slot still set by an earlier row would hide a value that wrongly fails to switch it on.
    values_ = qvOptionValues{};
    std::string text = std::string("QUIET = ") + c.value + "\n";
    ASSERT_EQ(rt_parse_ini_text(text.c_str(), &values_, &config_), 0);
    EXPECT_EQ(values_.set[RT_OPT_QUIET], c.set);
  }
}

TEST_F(OptionsTest, IniValuesCommentsAndUnknownNames) {
  // Blanks, tabs and the carriage return around a plain value are dropped, so WinWidth is stored
  // as 640. A closing quote ends its value, which lets PICXPOS follow on the same line. TITLE is
  // no option of the runtime and is passed on like user_key.
  const char *ini =
      "# a comment = with an equals sign\n"
      "[section headers are comments too]\n"
      "  WinWidth\t=  640   \t\r\n"
      "TITLE = \"quoted value\" PICXPOS = -5\n"
      "user_key = some value\n"
      "empty =\n"
      "XSERVER = \":0.0\"\n";
  ASSERT_EQ(rt_parse_ini_text(ini, &values_, &config_), 0);
  EXPECT_TRUE(values_.set[RT_OPT_WINWIDTH]);
  EXPECT_EQ(values_.text[RT_OPT_WINWIDTH], "640");
  EXPECT_EQ(values_.text[RT_OPT_PICXPOS], "-5");  // in the ini file a "-" is plain text
  EXPECT_EQ(values_.text[RT_OPT_XSERVER], ":0.0");
  // An entry without a value keeps its equals sign, "empty=", unlike a bare switch from the
  // command line. Quotes are not part of the value.
  EXPECT_EQ(extras(), (std::vector<std::string>{"TITLE=quoted value", "user_key=some value", "empty="}));
}

// Unknown names are appended in the order met across texts; freeing the
// list starts the next one afresh.
TEST_F(OptionsTest, UnknownNamesKeepTheirOrderAcrossTexts) {
  ASSERT_EQ(rt_parse_ini_text("a = 1\nb = 2\n", &values_, &config_), 0);
  ASSERT_EQ(rt_parse_ini_text("c = 3\n", &values_, &config_), 0);
  EXPECT_EQ(extras(), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
  rt_free_extra_options(&config_);
  ASSERT_EQ(rt_parse_ini_text("d = 4\ne = 5\n", &values_, &config_), 0);
  EXPECT_EQ(extras(), (std::vector<std::string>{"d=4", "e=5"}));
}

TEST_F(OptionsTest, IniNumbersSaturate) {
  // Both numbers lie far outside int32_t and are clamped to its ends. A plain cast of such a
  // double would be undefined behaviour.
  ASSERT_EQ(run({"a.qva"}, "WINWIDTH = -1e30\nSCRHEIGHT = 1e300\n"), 0);
  EXPECT_EQ(applet_.win_width, INT32_MIN);
  EXPECT_EQ(applet_.scr_height, INT32_MAX);
}

TEST_F(OptionsTest, IniSyntaxErrors) {
  std::string name127(127, 'N');
  std::string name128(128, 'N');
  // A quoted value has to close on its own line, whether that ends in a line feed, in a carriage
  // return and line feed, or with the text. A name starts with a letter, has at most 127
  // characters and needs its equals sign on the same line. After a closing quote only another
  // complete entry may follow, so "junk" without a value is refused.
  const std::pair<std::string, int32_t> cases[] = {
      {"TITLE = \"unclosed\nNEXT = 1\n", ERR_INISYNTAX},
      {"TITLE = \"unclosed\r\n", ERR_INISYNTAX},
      {"TITLE = \"unclosed", ERR_INISYNTAX},
      {name128 + " = 1\n", ERR_INISYNTAX},
      {name127 + " = 1\n", 0},
      {"1NAME = 2\n", ERR_INISYNTAX},
      {"_NAME = 2\n", ERR_INISYNTAX},
      {"NAME 2\n", ERR_INISYNTAX},
      {"NAME\n= 2\n", ERR_INISYNTAX},
      {"A = \"x\" junk\n", ERR_INISYNTAX},
  };
  for (const auto &[text, code] : cases) {
    // Cut to 20 characters to keep the rows with very long names readable.
    SCOPED_TRACE(text.substr(0, 20));
    values_ = qvOptionValues{};
    EXPECT_EQ(rt_parse_ini_text(text.c_str(), &values_, &config_), code);
  }
}

TEST(IniPath, ReplacesTheExtensionOfTheFilePart) {
  char buffer[64];
  // Just the last dot of the file part starts an extension. In /a/b.c/app the dot belongs to the
  // directory, so .ini is appended and the directory name stays whole.
  const std::pair<const char *, const char *> cases[] = {
      {"/a/b/app.qva", "/a/b/app.ini"},
      {"/a/b.c/app", "/a/b.c/app.ini"},
      {"app.x.qva", "app.x.ini"},
      {"app", "app.ini"},
  };
  for (const auto &[path, ini] : cases) {
    ASSERT_TRUE(rt_ini_path(path, buffer, sizeof buffer)) << path;
    EXPECT_STREQ(buffer, ini);
  }
  // /a/b/app.ini needs 13 bytes with its NUL. A buffer of 8 is reported as a failure and not
  // filled with a shortened name.
  EXPECT_FALSE(rt_ini_path("/a/b/app.qva", buffer, 8));
}

// Files for the tests below live in a directory of their own.
class OptionFilesTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // An empty path means there is no directory to write to. A fatal failure in SetUp keeps
    // GoogleTest from running the test body, though TearDown still runs.
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
  }
  void TearDown() override {
    // The files go before the base fixture is taken down, the reverse of the order in SetUp.
    tmp_.remove();
    OptionsTest::TearDown();
  }

  std::string write(const std::string &name, const std::string &bytes) { return tmp_.write(name, bytes); }

  // Returns "" both for a failed read and for an empty file, so callers tell the two apart by the
  // code. After a success the text belongs to the caller and is released here with os_free.
  std::string read_text(const std::string &path, int32_t *code) {
    char *text = nullptr;
    size_t length = 0;
    *code = rt_read_text_file(path.c_str(), &text, &length);
    if (*code != 0) return "";
    std::string out(text, length);
    // Equal lengths show that the text is closed by a NUL and holds none inside, which a parser
    // taking a plain C string relies on.
    EXPECT_EQ(std::strlen(text), length);
    os_free(text);
    return out;
  }

  qvTempDir tmp_;
  std::string dir_;
};

TEST_F(OptionFilesTest, TextFilesBecomeUtf8) {
  int32_t code = -1;
  // The bytes FC and DF are not valid UTF-8 here, so the file is taken as ISO-8859-1 and each
  // becomes two bytes. The literal is split before the "e", which would otherwise be read as
  // another digit of the hex escape.
  EXPECT_EQ(read_text(write("latin1.ini",
                            "TITLE = Gr\xFC\xDF"
                            "e\n"),
                      &code),
            "TITLE = Gr\xC3\xBC\xC3\x9F"
            "e\n");
  EXPECT_EQ(code, 0);
  // The byte order mark is removed; left in, it would stand before the first name, which has to
  // start with a letter.
  EXPECT_EQ(read_text(write("bom.ini", "\xEF\xBB\xBFQUIET = 1\n"), &code), "QUIET = 1\n");
  EXPECT_EQ(read_text(write("utf8.ini", "TITLE = \xC3\xBC\n"), &code), "TITLE = \xC3\xBC\n");
  EXPECT_EQ(read_text(write("empty.ini", ""), &code), "");
  EXPECT_EQ(code, 0);
  // Clears what earlier calls may have left, so the name checked below comes from this failed
  // read.
  rt_reset_error_state();
  read_text(dir_ + "/missing.ini", &code);
  EXPECT_EQ(code, ERR_READFILE);
  EXPECT_EQ(std::string(rt_error_args().name), dir_ + "/missing.ini");
}

TEST_F(OptionFilesTest, StartUpReadsTheIniBesideTheApplet) {
  std::string applet = write("game.qva", "QVA");
  write("game.ini",
        "\xEF\xBB\xBF"
        "FULLSCREEN = no\nWINWIDTH = 50%\nplayer = Zo\xC3\xAB\n");
  const char *argv[] = {"quorvanta", applet.c_str(), "-FULLSCREEN", "-level", "3"};
  ASSERT_EQ(rt_read_options(&config_, &applet_, 5, argv), 0);
  EXPECT_STREQ(config_.applet_path, applet.c_str());
  EXPECT_STREQ(config_.applet_full_path, applet.c_str());
  EXPECT_EQ(applet_.display_mode, 0);
  EXPECT_EQ(applet_.win_width, -50);
  // Extra options from the command line come first and those of the ini file are appended after
  // them.
  EXPECT_EQ(extras(), (std::vector<std::string>{"level=3", "player=Zo\xC3\xAB"}));
}

TEST_F(OptionFilesTest, StartUpStopsOnAnIniError) {
  std::string applet = write("bad.qva", "QVA");
  write("bad.ini", "TITLE = \"open\n");
  const char *argv[] = {"quorvanta", applet.c_str()};
  // The applet itself was found, yet the error in its ini file is passed on to the caller and not
  // ignored.
  EXPECT_EQ(rt_read_options(&config_, &applet_, 2, argv), ERR_INISYNTAX);
}

TEST_F(OptionFilesTest, WithoutAnAppletTheRequesterAsks) {
  const char *argv[] = {"quorvanta", "-QUIET"};
  EXPECT_EQ(rt_read_options(&config_, &applet_, 2, argv), ERR_USERABORT);  // no requester: as if cancelled

  // Static, because the lambda below has to convert to a plain function pointer and so can't
  // capture anything.
  static std::string chosen;
  chosen = write("picked.qva", "QVA");
  write("picked.ini", "NOSOUND = yes\n");
  // Starts from a copy of the current services, so that replacing the requester leaves the others
  // as they were.
  qvRuntimeServices services = *rt_services();
  services.applet_requester = [](char *path, size_t size) -> int32_t {
    std::snprintf(path, size, "%s", chosen.c_str());
    return 0;
  };
  rt_install_services(&services);
  ASSERT_EQ(rt_read_options(&config_, &applet_, 2, argv), 0);
  EXPECT_STREQ(config_.applet_path, chosen.c_str());
  // The ini file is looked up after the requester has answered, beside the applet that was chosen.
  EXPECT_EQ(config_.no_sound, 1);
  EXPECT_EQ(config_.quiet, 1);
}

TEST_F(OptionFilesTest, LinkedAppletsAreNamedAfterTheProgram) {
  std::string program = write("player", "ELF");
  write("player.ini", "MONITOR = 3\n");
  // The program path has to be filled in before the options are read, since a linked applet is the
  // program file itself. "player" has no extension, so its ini file is player.ini.
  rt_copy_string(config_.program_path, sizeof config_.program_path, program.c_str());
  rt_run_options()->linked = 1;
  rt_run_options()->linked_offset = 1234;
  const char *argv[] = {"quorvanta", "word"};
  ASSERT_EQ(rt_read_options(&config_, &applet_, 2, argv), 0);
  // The plain word on the command line does not replace the applet here, as it would in an
  // unlinked run.
  EXPECT_STREQ(config_.applet_path, program.c_str());
  EXPECT_EQ(applet_.monitor, 2);
}

}  // namespace
