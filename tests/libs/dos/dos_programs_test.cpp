// Execute and Run: usage errors, tracked runs reported as "RunFinished" and
// "RunOutput" events through the event library, untracked runs, linked
// programs copied once, and the input-state reset.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dos_fixture.h"
#include "libs/dos/process/dos_process.h"
#include "libs/event/lib_event.h"
#include "platform/os/os_worker_queue.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/events/input_queue.h"
#include "runtime/runtime_services.h"
#include "runtime/vfs/vfs_linked.h"
#include "transfer/async_operation.h"

namespace {

// Starts real programs through Execute and Run and observes what comes back: error codes, event
// tables collected in events, the number of process records and the calls to the input reset
// counted in resets. A program's events wait in the input queue until CheckEvents runs their
// handlers, so the tests pump with wait_events before they look. Which handlers are installed
// decides whether Run keeps a record of the program. The last tests check that dos_free_all gives
// back copied programs, temporary files, running operations and descriptors.
int resets = 0;
void count_reset(void) { ++resets; }

class DosProgramsTest : public DosTest {
 protected:
  void SetUp() override {
    // The input queue and the worker queue exist before the base fixture is set up, and teardown
    // frees them after it.
    ASSERT_EQ(rt_init_input_queue(), 0);
    ASSERT_EQ(os_init_worker_queue(), 0);
    DosTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"event"}), 0);
    resets = 0;
    {
      // The current services are copied and one entry is replaced, so the others stay as the base
      // fixture left them. The hook is a plain function pointer and cannot capture the fixture,
      // which is why the counter is global.
      qvRuntimeServices services = *rt_services();
      services.display_input = {nullptr, count_reset};
      rt_install_services(&services);
    }
    // Both handlers append to the same vector, so the order between output and end events can be
    // checked.
    cc.add("onfinished", [this](qvVmState *) {
      events.push_back(cc.to_value(1).tab());
      return 0;
    });
    cc.add("onoutput", [this](qvVmState *) {
      events.push_back(cc.to_value(1).tab());
      return 0;
    });
  }
  void TearDown() override {
    DosTest::TearDown();
    rt_reset_input_queue();
    os_free_worker_queue();
  }

  void install(bool finished, bool output) {
    qvCallTable handlers;
    if (finished) handlers.entries.push_back({"runfinished", cc.global("onfinished")});
    if (output) handlers.entries.push_back({"runoutput", cc.global("onoutput")});
    ASSERT_EQ(cc.call("InstallEventHandler", handlers).code, 0);
  }
  // Runs the queued events until `count` handlers ran or the time is up.
  void wait_events(size_t count, int milliseconds) {
    // Running out of time is not reported here, so the callers check the size of events
    // themselves. The count includes events from earlier waits, and one pass may deliver more than
    // were asked for.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (events.size() < count && std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(cc.call("CheckEvents").code, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const qvCallTable *find_event(const char *action) const {
    for (const qvCallTable &event : events) {
      if (event["action"].str() == action) return &event;
    }
    return nullptr;
  }
  // The files the shutdown test opens and copies.
  void sh_prepare() const {
    put("a.txt", "a");
    put("b.txt", "b");
    // truncate makes a sparse file, so the 8 MB are there without being written.
    run("truncate -s 8M '" + path("big.bin") + "'");
  }
  std::vector<qvCallTable> events;
};

TEST_F(DosProgramsTest, UsageErrors) {
  EXPECT_EQ(cc.call("Execute", "\"/bin/echo hi").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Execute", "").code, ERR_WRONGUSAGE);
  // Execute reports a program that cannot be started at once, whereas Run succeeds and gives exit
  // code 127 in its end event.
  EXPECT_EQ(cc.call("Execute", "/nonexistent/x").code, ERR_EXECUTE);
  const std::string missing = path("no-such-dir");
  qvCallResult r = cc.call("Run", "/bin/true", "", qvCallTable{{"directory", missing}});
  EXPECT_EQ(r.code, ERR_LOCK2);
  EXPECT_EQ(last_error_name(), missing);
  // Calls that fail before a program starts do not reset the input state.
  EXPECT_EQ(resets, 0);
}

TEST_F(DosProgramsTest, CommandSplitting) {
  struct Case {
    const char *command;
    int32_t code;
    const char *program;
    const char *arguments;
  };
  // A quoted program loses its quotes and the spaces after them; without quotes the program ends
  // at the first space. An opening quote that is not closed is wrong usage.
  const Case cases[] = {
      {"/bin/echo hi there", 0, "/bin/echo", "hi there"},
      {"\"/my dir/tool\"   -x", 0, "/my dir/tool", "-x"},
      {"\"/my dir/tool\"", 0, "/my dir/tool", ""},
      {"tool", 0, "tool", ""},
      {"\"unclosed", ERR_WRONGUSAGE, "", ""},
  };
  for (const Case &c : cases) {
    std::string program, arguments;
    EXPECT_EQ(dos_split_command(c.command, &program, &arguments), c.code) << c.command;
    if (c.code != 0) continue;
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(arguments, c.arguments);
  }
  // The filter is split at "|" and each part is compared as a prefix of the handler's name without
  // regard to case. So "RUNF" covers runfinished, while "runfinishedx" is too long, and an empty
  // part matches nothing.
  EXPECT_TRUE(dos_ignores_handler("RUNF", "runfinished"));
  EXPECT_TRUE(dos_ignores_handler("x|runoutput", "runoutput"));
  EXPECT_FALSE(dos_ignores_handler("runfinishedx|", "runfinished"));
  EXPECT_FALSE(dos_ignores_handler("", "runfinished"));
}

TEST_F(DosProgramsTest, TrackedRunReportsOutputThenItsEnd) {
  install(true, true);
  ASSERT_EQ(
      cc.call("Run", "/bin/sh", "-c \"echo hi; exit 3\"", qvCallTable{{"returncode", true}, {"userdata", 7}}).code, 0);
  // The record lasts until its end event is handled, and no events have been pumped yet, so the
  // count is 1 even if the shell has already exited.
  EXPECT_EQ(dos_process_count(), 1u);
  wait_events(2, 2000);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["action"].str(), "RunOutput");
  EXPECT_EQ(events[0]["output"].str(), "hi\n");
  EXPECT_EQ(events[0]["runuserdata"].num(), 7);
  EXPECT_EQ(events[0]["program"].str(), "/bin/sh");
  EXPECT_EQ(events[1]["action"].str(), "RunFinished");
  EXPECT_EQ(events[1]["returncode"].num(), 3);
  EXPECT_EQ(events[1]["args"].str(), "-c \"echo hi; exit 3\"");
  EXPECT_EQ(dos_process_count(), 0u);
  EXPECT_EQ(resets, 1);
}

TEST_F(DosProgramsTest, ExitCodeOnlyWhenAsked) {
  install(true, false);
  ASSERT_EQ(cc.call("Run", "/bin/sh -c \"exit 4\"").code, 0);
  wait_events(1, 2000);
  ASSERT_EQ(events.size(), 1u);
  // find gives null for a field that is not in the table: the exit code appears only on request
  // and the user data only when some was passed.
  EXPECT_EQ(events[0].find("returncode"), nullptr);
  EXPECT_EQ(events[0].find("runuserdata"), nullptr);
  // wait_events counts what is in the vector, so the old event has to go before the next wait.
  events.clear();
  ASSERT_EQ(cc.call("Run", "/nonexistent/program", "", qvCallTable{{"returncode", true}}).code, 0);
  wait_events(1, 2000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["returncode"].num(), 127);
}

TEST_F(DosProgramsTest, IgnoredHandlersLeaveTheRunUntracked) {
  install(true, false);
  // The only installed handler is excluded by its prefix "runf", so no record is kept, and asking
  // for the exit code does not change that.
  ASSERT_EQ(cc.call("Run", "/bin/true", "", qvCallTable{{"ignorehandlers", "runf"}, {"returncode", true}}).code, 0);
  EXPECT_EQ(dos_process_count(), 0u);
  // With no event to come, this pumps for the full 300 milliseconds.
  wait_events(1, 300);
  EXPECT_TRUE(events.empty());
}

TEST_F(DosProgramsTest, OutputOutlivesTheRecordItNames) {
  install(false, true);
  ASSERT_EQ(cc.call("Run", "/bin/sh", "-c \"echo one; echo two\"", qvCallTable{{"userdata", "u"}}).code, 0);
  // The program ends and posts both its events before the first pump
  // pass: the end event finds no handler and lets go of the record while
  // the output event still names it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  wait_events(1, 2000);
  ASSERT_FALSE(events.empty());
  std::string output;
  for (const qvCallTable &event : events) {
    EXPECT_EQ(event["program"].str(), "/bin/sh");
    EXPECT_EQ(event["runuserdata"].str(), "u");
    // The two lines may arrive in one event or in several, so the pieces are joined before the
    // comparison.
    output += event["output"].str();
  }
  EXPECT_EQ(output, "one\ntwo\n");
  EXPECT_EQ(dos_process_count(), 0u);
}

TEST_F(DosProgramsTest, ResetKeysOncePerCommandUnlessTurnedOff) {
  ASSERT_EQ(cc.call("Execute", "/bin/true").code, 0);
  EXPECT_EQ(resets, 1);
  // The reset is turned off by the table field or by a 0 in place of the arguments, with or
  // without user data after it. The count therefore stays at 1 through these three calls.
  ASSERT_EQ(cc.call("Execute", "/bin/true", "", qvCallTable{{"resetkeys", 0}}).code, 0);
  ASSERT_EQ(cc.call("Execute", "/bin/true", 0).code, 0);
  ASSERT_EQ(cc.call("Run", "/bin/true", 0, "data").code, 0);
  EXPECT_EQ(resets, 1);
}

// An applet's linked file "tool": a shell script inside a container file.
qvLinkedFile linked_tool{nullptr, "tool", "", 0, 0};
// The set points to the global entry, which the test fills in before it installs this function as
// the source.
int linked_source(qvVmState *, qvVfsLinkedSet *out) {
  *out = qvVfsLinkedSet{&linked_tool, 0, linked_tool.container};
  return 1;
}
// The service returns a bare pointer, so the text has to live in a string that outlasts the call.
std::string temp_directory;
const char *test_temp_dir(void) { return temp_directory.c_str(); }

TEST_F(DosProgramsTest, LinkedProgramIsCopiedOnceAndRemovedAtShutdown) {
  const std::string marker = path("ran.txt");
  const std::string script = "#!/bin/sh\necho ran >> '" + marker + "'\n";
  // "HEADER" is 6 bytes long, hence the offset of 6. The trailer shows that the size is respected,
  // as extra bytes would become part of the script.
  const std::string container = put("applet.bin", "HEADER" + script + "TRAILER");
  std::snprintf(linked_tool.container, sizeof linked_tool.container, "%s", container.c_str());
  linked_tool.offset = 6;
  linked_tool.size = static_cast<int64_t>(script.size());
  vfs_set_linked_source(linked_source);
  temp_directory = path("tmp");
  run("mkdir -p '" + temp_directory + "'");
  // The platform services are shared by the whole process, so the saved copy is put back at the
  // end of the test.
  const qvPlatformServices saved = *os_services();
  qvPlatformServices services = saved;
  services.temp_dir = test_temp_dir;
  os_install_services(&services);

  EXPECT_EQ(cc.call("Execute", "tool").code, 0);
  EXPECT_EQ(cc.call("Execute", "tool").code, 0);
  EXPECT_EQ(get("ran.txt"), "ran\nran\n");
  // Both runs left a line in the marker file, yet there is a single file in the directory: the
  // second Execute used the first copy. Mode 0700 lets the owner run it.
  EXPECT_EQ(run("cd '" + temp_directory + "' && find . -type f -perm 0700 | wc -l"), "1\n");
  EXPECT_EQ(run("ls '" + temp_directory + "' | wc -l"), "1\n");
  dos_free_all(cc.state());
  EXPECT_EQ(run("ls '" + temp_directory + "' | wc -l"), "0\n");

  os_install_services(&saved);
  vfs_set_linked_source(nullptr);
}

}  // namespace

namespace {

std::vector<std::string> open_descriptors() {
  std::vector<std::string> fds;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.push_back(entry.path().filename().string());
  }
  // Directory order is not fixed, so the names are sorted for comparison. The listing also
  // contains the descriptor it is read through, which gets the same lowest free number both times
  // if nothing else stays open.
  std::sort(fds.begin(), fds.end());
  return fds;
}

using DosProgramsTestTimed = DosProgramsTest;

TEST_F(DosProgramsTestTimed, ShutdownFreesEverythingTheLibraryHolds) {
  install(true, false);
  sh_prepare();
  // The snapshot is taken after the handlers and files are ready, so that what is opened from here
  // on has to be closed by the shutdown.
  const std::vector<std::string> before = open_descriptors();
  open(path("a.txt"));
  open(path("b.txt"), 1006);
  ASSERT_EQ(cc.call("OpenDirectory", 1, dir).code, 0);
  qvCallResult copy = cc.call("CopyFile", path("big.bin"), path("copy"), qvCallTable{{"async", true}});
  ASSERT_EQ(copy.code, 0);
  // This takes the copy a step further, so the shutdown meets an operation that has already begun.
  ASSERT_EQ(cc.call("ContinueAsyncOperation", copy[0]).code, 0);
  ASSERT_EQ(cc.call("Run", "sleep 5").code, 0);
  ASSERT_EQ(dos_process_count(), 1u);
  std::vector<std::string> temps;
  for (int i = 0; i < 2; ++i) {
    qvCallResult r = cc.call("GetTempFileName");
    ASSERT_EQ(r.code, 0);
    temps.push_back(r.str(0));
  }
  const auto start = std::chrono::steady_clock::now();
  dos_free_all(cc.state());
  // The child sleeps for 5 seconds, so a shutdown that waited for it to end would miss the limit
  // of one second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  for (const std::string &temp : temps) EXPECT_FALSE(std::filesystem::exists(temp)) << temp;
  EXPECT_EQ(dos_process_count(), 0u);
  EXPECT_EQ(*xfer_async_list(), nullptr);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
