// The requester front ends against a fake requester adapter: the flag
// words and tag lists each builds, the answers it copies and gives back,
// the runtime's error requester reaching the adapter, and the ask mode of
// a display ending with a cancel, through the adapter and on the console.
#include "display/window/requesters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "display/window/display_route.h"
#include "display_fixture.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_thread.h"
#include "platform/requester/requester.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"
#include "runtime/errors/error_position.h"

namespace {

// What the adapter saw last and what it answers.
struct qvSeen {
  // Starts as a non-null dummy, so a null seen later proves that the adapter was called and given
  // no window. The mode starts at -1 for the same reason, as 0 is a valid mode.
  void *window = reinterpret_cast<void *>(1);
  std::string title, text;
  uint32_t flags = 0;
  int32_t mode = -1;
  std::map<uint32_t, uintptr_t> tags;
  std::string answer;  // the text handed back ("" for none)
  // Counts bytes including the terminating zero; 0 means that the user cancelled and makes the
  // adapter hand back null.
  size_t answer_length = 0;
  uint32_t style = 0;
  int32_t choice = 0;
  std::vector<uint32_t> freed;
};
// Global because the adapter's entries are plain functions without a context argument; SetUp
// resets it for each test.
qvSeen seen;

// The list ends at tag 0, and a null list counts as empty. Values are kept raw: a pointer is
// stored, not what it points to.
void take_tags(const qvTagItem *tags) {
  seen.tags.clear();
  for (; tags != nullptr && tags->tag != 0; ++tags) seen.tags[tags->tag] = tags->value;
}

char *answer_copy() {
  if (seen.answer_length == 0) return nullptr;
  // Allocated with malloc because free_request releases it with free. The bytes are copied by
  // length, since an answer with several files has zeros inside.
  char *copy = static_cast<char *>(std::malloc(seen.answer_length));
  std::memcpy(copy, seen.answer.data(), seen.answer_length);
  return copy;
}

// The return value 0 only reports that the request ran; the button chosen travels through the
// pointer.
intptr_t system_request(void *window, const char *title, const char *text, uint32_t flags, int32_t *choice,
                        const qvTagItem *tags) {
  seen.window = window;
  seen.title = title;
  seen.text = text;
  seen.flags = flags;
  take_tags(tags);
  *choice = seen.choice;
  return 0;
}

intptr_t file_request(void *window, const char *, int32_t mode, char **result, const qvTagItem *tags) {
  seen.window = window;
  seen.mode = mode;
  take_tags(tags);
  *result = answer_copy();
  return 0;
}

intptr_t string_request(void *, const char *, const char *, uint32_t flags, char **result, const qvTagItem *tags) {
  seen.flags = flags;
  take_tags(tags);
  *result = answer_copy();
  return 0;
}

intptr_t font_request(void *, const char *, intptr_t, char **result, uint32_t *style, const qvTagItem *tags) {
  take_tags(tags);
  *result = answer_copy();
  *style = seen.style;
  return 0;
}

intptr_t list_request(void *, const char *, const char *, const char *, intptr_t, int32_t *index,
                      const qvTagItem *tags) {
  take_tags(tags);
  *index = seen.choice;
  return 0;
}

// Records the kind of each answer given back, so tests can check that it was returned once and
// under the right kind.
intptr_t free_request(uint32_t kind, void *result) {
  seen.freed.push_back(kind);
  std::free(result);
  return 0;
}

class qvRequesterTest : public qvDisplayTest {
 protected:
  void SetUp() override {
    qvDisplayTest::SetUp();
    seen = qvSeen{};
    record.w[QVPW_CAPABILITIES] = PLUGINCAPS_REQUESTERADAPTER;
    record.w[QVPW_SystemRequest] = reinterpret_cast<uintptr_t>(system_request);
    record.w[QVPW_FileRequest] = reinterpret_cast<uintptr_t>(file_request);
    record.w[QVPW_StringRequest] = reinterpret_cast<uintptr_t>(string_request);
    record.w[QVPW_FontRequest] = reinterpret_cast<uintptr_t>(font_request);
    record.w[QVPW_ListRequest] = reinterpret_cast<uintptr_t>(list_request);
    record.w[QVPW_FreeRequest] = reinterpret_cast<uintptr_t>(free_request);
    // The adapter is registered while plugin startup is marked open, and the mark is taken back
    // right after.
    rt_set_plugin_startup_open(true);
    ASSERT_EQ(req_set_adapter(&record, 0xFE), 0);
    rt_set_plugin_startup_open(false);
  }
  void TearDown() override {
    // The adapter goes first because its record is a member of this fixture and must not be used
    // once the fixture is gone.
    req_reset_adapter();
    qvDisplayTest::TearDown();
  }
  void answer(const std::string &text) {
    seen.answer = text;
    // One more than the text, to include the terminating zero.
    seen.answer_length = text.size() + 1;
  }
  int32_t system(const char *buttons, int32_t icon) {
    int32_t choice = -1;
    EXPECT_EQ(disp_system_request(cc.state(), nullptr, "T", "x", buttons, icon, 1, &choice), 0);
    return choice;
  }

  // Zeroed, so the entries that SetUp doesn't fill stay null.
  qvPluginBase record{};
};

TEST_F(qvRequesterTest, SystemRequestsNameTheirButtonSetAndIcon) {
  seen.choice = 2;
  // A known button set gets its own flag and sends no tag 2, and icon -1 adds no icon bit.
  EXPECT_EQ(system("yes|no", -1), 2);
  EXPECT_EQ(seen.flags, REQ_BUTTONS_YES_NO);
  EXPECT_EQ(seen.tags.count(2), 0u);
  EXPECT_EQ(seen.tags[1], 1u);
  EXPECT_EQ(seen.window, nullptr);
  system("Go|Stop", 2);
  // Other buttons travel as text in tag 2. The icon bit is 0x20 shifted left by the icon number:
  // icon 2 gives 0x80, icon 4 gives 0x200.
  EXPECT_EQ(seen.flags, REQ_BUTTONS_CUSTOM | 0x80u);
  ASSERT_EQ(seen.tags.count(2), 1u);
  EXPECT_STREQ(reinterpret_cast<const char *>(seen.tags[2]), "Go|Stop");
  // Without button text the set is OK alone. Below, the button names match regardless of case, and
  // icon 9 is out of range and adds no bit.
  EXPECT_EQ(req_system_flags(nullptr, 0), REQ_BUTTONS_OK | 0x20u);
  EXPECT_EQ(req_system_flags("ok|CANCEL", 4), REQ_BUTTONS_OK_CANCEL | 0x200u);
  EXPECT_EQ(req_system_flags("Yes|No|Cancel", 9), REQ_BUTTONS_YES_NO_CANCEL);
}

TEST_F(qvRequesterTest, FileRequestsPassPatternsOnlyWhenTheyChooseAndSplitTheAnswer) {
  qvFileChoice choice{};
  answer("/data/pics/one.png");
  // The pattern "#?" sends no tag 2, and mode 7 reaches the adapter as 0.
  ASSERT_EQ(disp_file_request(cc.state(), nullptr, "T", "#?", 7, "one.png", nullptr, nullptr, 1, &choice), 0);
  EXPECT_EQ(seen.tags.count(2), 0u);
  EXPECT_STREQ(reinterpret_cast<const char *>(seen.tags[3]), "one.png");
  EXPECT_EQ(seen.tags.count(4), 0u);
  EXPECT_EQ(seen.mode, 0);
  EXPECT_EQ(choice.chosen, 1);
  // The answer is split after its last slash, so the path keeps the slash and joins directly with
  // a file name.
  EXPECT_STREQ(choice.path, "/data/pics/");
  EXPECT_STREQ(choice.files, "one.png");
  EXPECT_EQ(choice.count, 1);
  EXPECT_EQ(seen.freed, std::vector<uint32_t>{REQ_ADAPTER_FILE});
  // Path and files are copies owned by the caller; the adapter's own buffer has already gone back
  // through FreeRequest.
  os_free(choice.path);
  os_free(choice.files);

  // Two paths of 9 bytes each with their zeros make 18. The length is given because the
  // constructor would otherwise stop at the first zero; the extra byte counted below ends the
  // list.
  const std::string several("/d/a.txt\0/d/b.txt\0", 18);
  seen.answer = several;
  seen.answer_length = several.size() + 1;
  ASSERT_EQ(disp_file_request(cc.state(), nullptr, "T", "txt", 1, nullptr, "/d", nullptr, 1, &choice), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(seen.tags[2]), "txt");
  EXPECT_EQ(seen.mode, 1);
  EXPECT_EQ(choice.count, 2);
  // The shared directory is cut from each name, leaving 6 bytes per file, 12 together; the empty
  // string at index 12 ends the list.
  EXPECT_EQ(std::string(choice.files, 12), std::string("a.txt\0b.txt\0", 12));
  EXPECT_EQ(choice.files[12], '\0');
  os_free(choice.path);
  os_free(choice.files);

  // The filters are chained through their first field, "Texts" before "All". A chain is sent as
  // tag 5 and replaces the pattern, so tag 2 stays away although "txt" is passed.
  qvFileFilter all{nullptr, "All", "*", 1};
  qvFileFilter text{&all, "Texts", "txt", 0};
  seen.answer_length = 0;
  ASSERT_EQ(disp_file_request(cc.state(), nullptr, "T", "txt", 2, nullptr, nullptr, &text, 1, &choice), 0);
  EXPECT_EQ(seen.tags.count(2), 0u);
  const auto *list = reinterpret_cast<const qvAdapterFileFilter *>(seen.tags[5]);
  ASSERT_NE(list, nullptr);
  // The structure was filled by the earlier requests, so 0 shows that a cancel writes this field.
  EXPECT_EQ(choice.chosen, 0);
  EXPECT_EQ(seen.mode, 2);
}

TEST_F(qvRequesterTest, FontAnswersGiveFamilySizeColourAndStyle) {
  qvFontChoice font{};
  // Set to a value other than the expected 180, so the check below shows that the style word
  // replaces it.
  font.weight = 80;
  seen.style = (1u << 6) | (1u << 7) | (1u << 12) | (1u << 16);
  // Family, size and colour are separated by bars, the numbers in decimal: 16711680 is 0xFF0000.
  answer("Fam|12|16711680");
  ASSERT_EQ(disp_font_request(cc.state(), nullptr, "T", "", 0, 1, &font), 0);
  // An empty family and a size of 0 send no tags; the second request below sends both.
  EXPECT_EQ(seen.tags.count(2), 0u);
  EXPECT_EQ(seen.tags.count(3), 0u);
  EXPECT_STREQ(font.family, "Fam");
  EXPECT_EQ(font.size, 12);
  EXPECT_EQ(font.color, 16711680);
  EXPECT_EQ(font.weight, 180);
  EXPECT_EQ(font.slant, 100);
  EXPECT_EQ(font.bold, 1);
  // A slant of 100 doesn't count as italic.
  EXPECT_EQ(font.italic, 0);
  // Cancelled: the choice stays.
  seen.answer_length = 0;
  ASSERT_EQ(disp_font_request(cc.state(), nullptr, "T", "Sans", 9, 1, &font), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(seen.tags[2]), "Sans");
  EXPECT_EQ(seen.tags[3], 9u);
  EXPECT_STREQ(font.family, "Fam");
}

TEST_F(qvRequesterTest, StringsAreCopiedAndGivenBack) {
  char *text = nullptr;
  answer("typed");
  ASSERT_EQ(disp_string_request(cc.state(), nullptr, "T", "B", "dflt", 3, 20, 1, 1, &text), 0);
  EXPECT_EQ(seen.flags, 0x4u | 0x10u);
  EXPECT_STREQ(reinterpret_cast<const char *>(seen.tags[2]), "dflt");
  EXPECT_EQ(seen.tags[3], 20u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "typed");
  // The adapter's buffer is already freed here, so the text just read is a separate copy, released
  // with os_free.
  EXPECT_EQ(seen.freed, std::vector<uint32_t>{REQ_ADAPTER_STRING});
  os_free(text);
}

TEST_F(qvRequesterTest, TheErrorRequesterReachesTheAdapterWithFlagZeroAndNoWindow) {
  seen.choice = 1;
  EXPECT_EQ(rt_show_error_requester(cc.state(), "Broken!", 1, RT_BUTTONS_OK), 1);
  // The other requests in these tests pass 1 in this tag; the error requester passes 0.
  EXPECT_EQ(seen.tags[1], 0u);
  EXPECT_EQ(seen.window, nullptr);
  EXPECT_EQ(seen.title, "QuorvantaPlayer");
  EXPECT_EQ(seen.text, "Broken!");
  EXPECT_EQ(seen.flags, REQ_BUTTONS_OK | (0x20u << X11_ICON_ERROR));
}

TEST_F(qvRequesterTest, AskingForTheModeEndsWithAUserAbortOnTheLastButton) {
  ASSERT_EQ(cc.call("CreateDisplay", 1, qvCallTable{{"mode", "ask"}}).code, 0);
  // Choice 0 stands for the last button, here the cancel; the display must stay closed after it.
  seen.choice = 0;
  EXPECT_EQ(cc.call("OpenDisplay", 1).code, ERR_USERABORT);
  EXPECT_EQ(display(1)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(seen.flags & 0x200u, 0x200u);
}

// Without the adapter the console asks; standard input at its end cancels.
TEST_F(qvDisplayTest, AskingOnTheConsoleAtEndOfInputIsAUserAbort) {
  // Unbinding the desktop libraries leaves no requester to show, so the question goes to the
  // console.
  os_unbind_optional_libraries();
  ASSERT_EQ(cc.call("CreateDisplay", 1, qvCallTable{{"mode", "ask"}}).code, 0);
  // Descriptor 0 belongs to the whole test process, so it is saved here and put back after the
  // call.
  const int saved = dup(0);
  const int empty = open("/dev/null", O_RDONLY);
  ASSERT_GE(empty, 0);
  dup2(empty, 0);
  close(empty);
  // The code is kept and compared only once standard input is restored.
  const int32_t code = cc.call("OpenDisplay", 1).code;
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(code, ERR_USERABORT);
}

}  // namespace
