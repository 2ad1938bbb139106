// The requester commands against a fake table of desktop calls that records
// what it is handed and answers what the case says, with display input
// hooks that watch the requester-active flag and count the input resets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/system/lib_system.h"
#include "libs/system/library_services.h"
#include "libs/system/system_requesters.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/commands.h"
#include "runtime/errors/error_messages.h"
#include "runtime/runtime_services.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "vm/vm.h"

namespace {

// Checks what the requester commands hand to the desktop and what they make of its answers. A case
// sets the answer fields of g_fake, makes a call through the fixture, and then reads the arguments
// that the fake functions stored in the same record. SetUp installs the fakes before the system
// library is loaded and the input hooks after it. Strings that the fakes hand out are fresh
// os_alloc blocks, which is what this helper is for.
char *os_copy(const std::string &text) {
  auto *copy = static_cast<char *>(os_alloc(text.size() + 1, 0));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// What the fake was handed, and what it answers.
struct Fake {
  int calls = 0;
  std::string title, text, default_text, pattern, directory, file, buttons;
  // The start values differ from what the cases expect, so a field that was never written shows
  // up. `selected` starts at -2 because -1 is a real value there, meaning no active item.
  int type = -1, max_chars = -1, mode = -1, selected = -2, icon = -1, timeout = -1, hidden = -1;
  std::vector<std::string> choices;
  std::vector<std::string> filters;  // name, pattern pairs
  qvRequesterGeometry geometry{};
  // Returned by the fakes as their result code, except by the notification, which answers 0.
  int rc = 0;
  const char *answer = nullptr;  // NULL: cancelled
  std::string answer_directory;
  std::vector<std::string> answer_files;
  int answer_index = -1;
  int32_t answer_color = -1;
  qvFontResult font{};
  int system_result = 0;
};
Fake g_fake;

// The requester-active flag as the hooks see it, and the resets.
bool g_active = false;
// Sampled inside the fake by record(), since the flag is off again by the time a command returns.
bool g_active_during_call = false;
int g_resets = 0;

void set_active(bool active) { g_active = active; }
void reset_input(void) { g_resets++; }

// Shared start of the fakes. Requesters without a geometry pass NULL, which leaves the geometry of
// an earlier call in place.
void record(const char *title, const qvRequesterGeometry *geometry) {
  g_fake.calls++;
  g_fake.title = title;
  if (geometry != nullptr) g_fake.geometry = *geometry;
  g_active_during_call = g_active;
}

// The chosen button travels in request->result; the return value is only the error code.
int fake_system(qvVmState *, const char *title, const char *text, qvSystemRequest *request) {
  record(title, nullptr);
  g_fake.text = text;
  g_fake.buttons = request->buttons;
  g_fake.icon = request->icon;
  request->result = g_fake.system_result;
  return g_fake.rc;
}

// The answer is copied because the fake keeps no hold on the block it hands out, while
// g_fake.answer may point at a literal.
int fake_string(qvVmState *, const char *title, const char *text, const char *default_text, int type, int max_chars,
                int hidden, const qvRequesterGeometry *geometry, char **out_text) {
  record(title, geometry);
  g_fake.hidden = hidden;
  g_fake.text = text;
  g_fake.default_text = default_text;
  g_fake.type = type;
  g_fake.max_chars = max_chars;
  *out_text = g_fake.answer != nullptr ? os_copy(g_fake.answer) : nullptr;
  return g_fake.rc;
}

int fake_list(qvVmState *, const char *title, const char *, const char *choices, int selected,
              const qvRequesterGeometry *geometry, int *out_index) {
  record(title, geometry);
  g_fake.choices.clear();
  // The choices lie end to end, each with its own NUL, and an empty string ends them. That closing
  // empty string is stored too, so three items give four entries and a case can see the end mark.
  for (const char *c = choices;; c += std::strlen(c) + 1) {
    g_fake.choices.emplace_back(c);
    if (*c == '\0') break;
  }
  g_fake.selected = selected;
  *out_index = g_fake.answer_index;
  return g_fake.rc;
}

int fake_file(qvVmState *, const char *title, const char *pattern, int mode, const char *initial_dir,
              const char *initial_file, const qvFileFilter *filters, const qvRequesterGeometry *geometry,
              qvFileResult *out) {
  record(title, geometry);
  g_fake.pattern = pattern;
  g_fake.mode = mode;
  g_fake.directory = initial_dir;
  g_fake.file = initial_file;
  g_fake.filters.clear();
  // Each filter adds three entries: name, pattern and the hide flag as "0" or "1". Two filters
  // therefore make six strings.
  for (const qvFileFilter *f = filters; f != nullptr; f = f->next) {
    g_fake.filters.emplace_back(f->name);
    g_fake.filters.emplace_back(f->pattern);
    g_fake.filters.emplace_back(std::to_string(f->hide));
  }
  // No files stand for a cancelled requester: `out` stays as the command prepared it, with neither
  // `ok` nor the names set.
  if (g_fake.answer_files.empty()) return g_fake.rc;
  std::string names;
  for (const std::string &name : g_fake.answer_files) names += name + '\0';
  out->directory = os_copy(g_fake.answer_directory);
  // For the files a and b the names take four bytes, a NUL b NUL, and the block has a fifth that
  // the copy does not touch.
  out->names = static_cast<char *>(os_alloc(names.size() + 1, 1));
  std::memcpy(out->names, names.data(), names.size());
  out->count = static_cast<int32_t>(g_fake.answer_files.size());
  out->ok = 1;
  return g_fake.rc;
}

int fake_path(qvVmState *, const char *title, int mode, const char *initial_dir, const qvRequesterGeometry *geometry,
              char **out_path) {
  record(title, geometry);
  g_fake.mode = mode;
  g_fake.directory = initial_dir;
  *out_path = g_fake.answer != nullptr ? os_copy(g_fake.answer) : nullptr;
  return g_fake.rc;
}

int fake_font(qvVmState *, const char *title, const char *, int, const qvRequesterGeometry *geometry,
              qvFontResult *out) {
  record(title, geometry);
  *out = g_fake.font;
  return g_fake.rc;
}

// The preset colour is not recorded; -1, the fake's start value, goes back as the answer until a
// case sets another.
int fake_color(qvVmState *, const char *title, int32_t, const qvRequesterGeometry *geometry, int32_t *out_color) {
  record(title, geometry);
  *out_color = g_fake.answer_color;
  return g_fake.rc;
}

// Has no state and no geometry to take, and ignores g_fake.rc.
int fake_notification(const char *title, const char *text, int icon, int timeout_ms) {
  record(title, nullptr);
  g_fake.text = text;
  g_fake.icon = icon;
  g_fake.timeout = timeout_ms;
  return 0;
}

class RequesterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_words_reset();
    rt_reset_registries();
    // Answers, recorded arguments and counters are globals, so each case starts from fresh ones.
    g_fake = Fake{};
    g_active = g_active_during_call = false;
    g_resets = 0;
    // Before the library stack, whose wiring keeps them.
    qvLibraryServices fakes = *lib_default_services();
    fakes.desktop = {fake_system, fake_string, fake_list,         fake_file, fake_path,
                     fake_font,   fake_color,  fake_notification, nullptr,   nullptr};
    lib_install_services(&fakes);
    rt_init_applet(&applet_);
    // The cases with an empty title expect this text in its place.
    std::snprintf(applet_.title, sizeof applet_.title, "%s", "Applet Title");
    ASSERT_EQ(libs.add(cc, {"system"}), 0);
    // After the library stack, whose wiring fills the slots with the
    // display library's.
    qvRuntimeServices services = *rt_services();
    services.display_input = {set_active, reset_input};
    rt_install_services(&services);
    // applet_ is a member of the fixture, so the pointer in the registry stays good until the case
    // is over.
    vm_registry_set_pointer(cc.state(), "applet", &applet_);
  }
  void TearDown() override {
    libs.free_all();
    lib_services_reset();
    rt_services_reset();
    // One case switches to Latin-1; restoring the mode here also covers a case that an ASSERT ends
    // early.
    rt_set_text_mode(RT_ENCODING_UTF8);
    rt_reset_registries();
    vm_words_reset();
  }

  // A call, and the frame's promise: the flag is off again, and every
  // requester command resets the input state exactly once.
  template <class... A>
  qvCallResult call(const char *name, A &&...args) {
    // Compared as a difference, since a case may make many calls before SetUp clears the counter
    // again.
    const int resets = g_resets;
    qvCallResult r = cc.call(name, std::forward<A>(args)...);
    EXPECT_FALSE(g_active) << name;
    EXPECT_EQ(g_resets, resets + 1) << name;
    return r;
  }

  // Declared before libs, so it is destroyed after it; TearDown also frees the libraries while
  // this state is alive.
  qvCommandCall cc;
  qvLibraryStack libs;
  qvApplet applet_{};
};

using T = qvCallTable;

TEST_F(RequesterCommands, TitleDefaultsAndTheActiveFlag) {
  g_fake.system_result = 2;
  qvCallResult r = call("SystemRequest", "", "Body", "A|B|C", 4);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 2);
  EXPECT_EQ(g_fake.title, "Applet Title");
  EXPECT_EQ(g_fake.buttons, "A|B|C");
  EXPECT_EQ(g_fake.icon, 4);
  EXPECT_TRUE(g_active_during_call);
  // Closed by the run's end: still an answer.
  g_fake.rc = ERR_USERABORT;
  // An abort gives code 0 and button 0, unlike ERR_MEM below, which comes back as the command's
  // own code.
  g_fake.system_result = 0;
  r = call("SystemRequest", "t", "x", "OK");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 0);
  // A failing requester's code comes back, and the frame still closes.
  g_fake.rc = ERR_MEM;
  EXPECT_EQ(call("ColorRequest", "t").code, ERR_MEM);
}

TEST_F(RequesterCommands, StringRequestChecksItsOptions) {
  struct Case {
    qvCallTable options;
    int32_t code;
  };
  const Case cases[] = {
      {T{{"type", 3}, {"text", "abc"}}, ERR_WRONGUSAGE},
      {T{{"type", 1}}, ERR_WRONGUSAGE},
      {T{{"maxlength", -1}}, ERR_WRONGUSAGE},
      {T{{"text", "12.5"}, {"type", 3}}, 0},
  };
  // The checks after the loop read the record of the last case, the one that succeeds, so it has
  // to stay last.
  for (const Case &c : cases) EXPECT_EQ(call("StringRequest", "t", "x", c.options).code, c.code);
  EXPECT_EQ(g_fake.default_text, "12.5");
  EXPECT_EQ(g_fake.type, 3);
  EXPECT_EQ(g_fake.hidden, 0);
  // "password" by the script's truth: 0 and the empty string are off, the
  // string "0" and a table are on.
  const std::pair<qvCallValue, int> flags[] = {{true, 1}, {1, 1},     {"0", 1}, {"yes", 1}, {T{}, 1},
                                               {-0.5, 1}, {false, 0}, {0, 0},   {"", 0}};
  // The value -0.5 is on, so it must not be cut to a whole number first, which would make it 0.
  for (const auto &[value, hidden] : flags) {
    // The record keeps its fields between calls; without this a command that never reached the
    // fake would pass on the previous value.
    g_fake.hidden = -1;
    ASSERT_EQ(call("StringRequest", "t", "x", T{{"password", value}}).code, 0) << testing::PrintToString(value);
    EXPECT_EQ(g_fake.hidden, hidden) << testing::PrintToString(value);
  }
  // Positional: default, type, max length.
  g_fake.answer = "hi";
  qvCallResult r = call("StringRequest", "t", "x", "abcdef", 0, 4);
  ASSERT_EQ(r.code, 0);
  // The preset text is cut to the maximum length before the requester sees it: six characters with
  // a limit of 4 leave "abcd".
  EXPECT_EQ(g_fake.default_text, "abcd");
  EXPECT_EQ(r.str(0), "hi");
  EXPECT_TRUE(r[1].boolean_value());
  g_fake.answer = nullptr;
  r = call("StringRequest", "t", "x");
  // A cancelled request gives an empty string, and the second result tells it from a text that was
  // confirmed.
  EXPECT_EQ(r.str(0), "");
  EXPECT_FALSE(r[1].boolean_value());
  // An options table must be the last argument.
  EXPECT_EQ(call("StringRequest", "t", "x", T{}, T{}).code, ERR_TOOMANYARGS);
  EXPECT_EQ(call("StringRequest", "t").code, ERR_MISSINGPARAMTR);
}

TEST_F(RequesterCommands, StringRequestCutsCharactersNotBytes) {
  // Four characters of two bytes each: a limit of 2 keeps four bytes. In Latin-1 below, the same
  // limit keeps two bytes.
  ASSERT_EQ(call("StringRequest", "t", "x", T{{"text", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"}, {"maxlength", 2}}).code, 0);
  EXPECT_EQ(g_fake.default_text, "\xC3\xA4\xC3\xB6");
  rt_set_text_mode(RT_ENCODING_LATIN1);
  ASSERT_EQ(call("StringRequest", "t", "x", T{{"text", "\xE4\xF6\xFC"}, {"maxlength", 2}}).code, 0);
  EXPECT_EQ(g_fake.default_text, "\xE4\xF6");
  // Without position and size options the geometry says so with its own marker for the position
  // and 0 for the width.
  EXPECT_EQ(g_fake.geometry.x, SYS_REQUESTER_NO_POSITION);
  EXPECT_EQ(g_fake.geometry.width, 0);
}

TEST_F(RequesterCommands, ListRequestItemsAndActiveIndex) {
  g_fake.answer_index = 2;
  qvCallResult r = call("ListRequest", "t", "x", T{{0, "a"}, {1, ""}, {2, "c"}}, 99);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 2);
  // The empty item arrives as a blank, because an empty string would end the list and hide "c".
  EXPECT_EQ(g_fake.choices, (std::vector<std::string>{"a", " ", "c", ""}));
  // Index 99 lies outside the three items, so no item is preselected.
  EXPECT_EQ(g_fake.selected, -1);
  ASSERT_EQ(call("ListRequest", "t", "x", T{{0, "a"}, {1, "b"}}, T{{"active", 1}, {"x", 5}}).code, 0);
  EXPECT_EQ(g_fake.selected, 1);
  EXPECT_EQ(g_fake.geometry.x, 5);
  EXPECT_EQ(call("ListRequest", "t", "x", T{}).code, ERR_WRONGUSAGE);
}

TEST_F(RequesterCommands, FileRequestFiltersAndModes) {
  EXPECT_EQ(call("FileRequest", "t", T{{"filters", T{{0, "x"}}}}).code, ERR_TABLEORNIL);
  qvCallResult r = call("FileRequest", "t", T{{"filters", T{{0, T{{"description", "Text"}}}}}});
  EXPECT_EQ(r.code, ERR_MISSINGFIELD);
  EXPECT_STREQ(rt_error_args().name, "filter");
  EXPECT_EQ(call("FileRequest", "t", T{{"mode", 3}}).code, ERR_WRONGUSAGE);
  // The 65536 must drop out before the mode is handed on, so 65538 arrives as 2; the backslash in
  // the path arrives as a slash.
  ASSERT_EQ(call("FileRequest", "t", T{{"mode", 65536 + 2}, {"path", "a\\b"}}).code, 0);
  EXPECT_EQ(g_fake.mode, 2);
  EXPECT_EQ(g_fake.directory, "a/b");
  T filters{{0, T{{"description", "Text"}, {"filter", "txt"}}},
            {1, T{{"description", "All"}, {"filter", "*"}, {"hidefilter", true}}}};
  ASSERT_EQ(call("FileRequest", "t", T{{"filters", filters}}).code, 0);
  EXPECT_EQ(g_fake.filters, (std::vector<std::string>{"Text", "txt", "0", "All", "*", "1"}));
  // A plain string in place of the table travels as the pattern, not as a filter list.
  ASSERT_EQ(call("FileRequest", "t", T{{"filters", "png|jpg"}}).code, 0);
  EXPECT_EQ(g_fake.pattern, "png|jpg");
}

TEST_F(RequesterCommands, FileRequestResultsAndTheRememberedFile) {
  g_fake.answer_directory = "/data/dir/";
  g_fake.answer_files = {"a", "b"};
  // Mode 1 answers with a table even when nothing is chosen. An empty string closes it, so two
  // files give three entries.
  qvCallResult r = call("FileRequest", "t", "", 1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r[0].tab()[0].str(), "/data/dir/a");
  EXPECT_EQ(r[0].tab()[1].str(), "/data/dir/b");
  EXPECT_EQ(r[0].tab()[2].str(), "");
  EXPECT_EQ(r[0].tab().size(), 3u);
  // The next one without path and file opens at the first answer.
  g_fake.answer_files = {"c"};
  r = call("FileRequest", "t");
  EXPECT_EQ(g_fake.directory, "/data/dir/");
  // Of the two files chosen before, the first is remembered, together with its directory.
  EXPECT_EQ(g_fake.file, "a");
  EXPECT_EQ(r.str(0), "/data/dir/c");
  g_fake.answer_files.clear();
  EXPECT_EQ(call("FileRequest", "t").str(0), "");
  r = call("FileRequest", "t", "", 1);
  // A cancelled request in this mode still returns a table, holding just the closing empty string.
  EXPECT_EQ(r[0].tab().size(), 1u);
  EXPECT_EQ(r[0].tab()[0].str(), "");
}

TEST_F(RequesterCommands, PathRequestModesAndTheRememberedDirectory) {
  EXPECT_EQ(call("PathRequest", "t", 1).code, ERR_WRONGUSAGE);
  g_fake.answer = "/chosen/dir";
  ASSERT_EQ(call("PathRequest", "t", 2, "c:\\x").code, 0);
  EXPECT_EQ(g_fake.directory, "c:/x");
  EXPECT_EQ(g_fake.mode, 2);
  g_fake.answer = nullptr;
  EXPECT_EQ(call("PathRequest", "t").str(0), "");
  // The directory chosen last is the new start, not the c:/x that the earlier call asked for.
  EXPECT_EQ(g_fake.directory, "/chosen/dir");
}

TEST_F(RequesterCommands, FontAndColorResults) {
  std::snprintf(g_fake.font.name, sizeof g_fake.font.name, "%s", "Fam");
  g_fake.font.weight = 180;
  g_fake.font.slant = 100;
  g_fake.font.size = 12;
  qvCallResult r = call("FontRequest", "t", T{{"font", "Fam"}, {"size", 12}});
  ASSERT_EQ(r.code, 0);
  // The display name is built from family, weight and slant: 180 adds Semibold and 100 adds
  // Italic, while the family comes back bare.
  EXPECT_EQ(r[0].tab()["name"].str(), "Fam Semibold Italic");
  EXPECT_EQ(r[0].tab()["family"].str(), "Fam");
  EXPECT_EQ(r[0].tab()["weight"].num(), 180);
  EXPECT_EQ(r[0].tab()["size"].num(), 12);
  g_fake.font = qvFontResult{};
  r = call("FontRequest", "t");
  // An empty font result comes back with weight 80, not the 0 that the structure holds.
  EXPECT_EQ(r[0].tab()["weight"].num(), 80);
  EXPECT_EQ(r[0].tab()["name"].str(), "");
  EXPECT_EQ(call("ColorRequest", "t", 0xFF0000).num(0), -1);
  g_fake.answer_color = 0x123456;
  EXPECT_EQ(call("ColorRequest", "t", T{{"color", 1}}).num(0), 0x123456);
}

// Weight 80 and slant 0 add no word, and neither do values without a word of their own, such as 81
// and 5. The weight's word comes before the slant's.
TEST(FontDisplayName, OneWordPerValue) {
  struct Case {
    int32_t weight, slant;
    const char *name;
  };
  const Case cases[] = {
      {80, 0, "F"},
      {200, 0, "F Bold"},
      {205, 110, "F Extrabold Oblique"},
      {40, 0, "F Extralight"},
      {210, 100, "F Heavy Italic"},
      {215, 0, "F Extrablack"},
      {0, 0, "F Thin"},
      {81, 5, "F"},
  };
  for (const Case &c : cases) EXPECT_EQ(sys_font_display_name("F", c.weight, c.slant), c.name);
}

TEST_F(RequesterCommands, ArgumentErrorsStillCloseTheFrame) {
  EXPECT_EQ(call("ListRequest", "t", "x", 5).code, ERR_TABEXPECTED);
  EXPECT_EQ(call("PathRequest", "t", T{}, 1).code, ERR_TOOMANYARGS);
  EXPECT_EQ(call("FontRequest").code, ERR_MISSINGPARAMTR);
  // Bad arguments are refused before any desktop function is reached, yet call() has still seen
  // one input reset for each.
  EXPECT_EQ(g_fake.calls, 0);
}

TEST_F(RequesterCommands, NotificationTitleAndDurations) {
  struct Case {
    int timeout;
    int ms;
  };
  for (const Case c : {Case{SYS_DURATION_LONG, 3500}, Case{SYS_DURATION_SHORT, 2000}, Case{1234, 1234}}) {
    // Goes through cc.call directly, so the flag and reset checks for requesters are not applied
    // to a notification. The two named durations become 3500 and 2000 ms, and 1234 passes as it
    // is.
    ASSERT_EQ(cc.call("ShowNotification", "", "x", T{{"timeout", c.timeout}}).code, 0);
    EXPECT_EQ(g_fake.title, "Applet Title");
    EXPECT_EQ(g_fake.timeout, c.ms);
  }
}

}  // namespace
