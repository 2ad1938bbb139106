// External programs: the argument splitter, programs and documents, waiting
// and untracked starts, and the runner thread with its output and end events.
#include "os_fs_fixture.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_process.h"
#include "platform/os/os_time.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "platform/platform_services.h"

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- splitter

struct SplitCase {
  const char *text;
  int result;
  // Words and output are compared only when the expected result is 0; failing rows leave them
  // empty.
  std::vector<std::string> words;
  std::string output;
};

std::string words_text(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += (i ? " w" : "w") + std::to_string(i);
  return text;
}

TEST(OsSplitArguments, TableOfCases) {
  // The splitter takes 127 words and refuses 128, so these texts sit on both sides of its limit.
  // They are named variables because SplitCase stores only the pointer from c_str(), which must
  // stay valid through the loop.
  const std::string many127 = words_text(127);
  const std::string many128 = words_text(128);
  std::vector<std::string> expected127;
  for (int i = 0; i < 127; i++) expected127.push_back("w" + std::to_string(i));
  // A ">" outside quotes may stand anywhere, its file name may be quoted or set off by spaces, and
  // the last of several wins: ">a >b" gives "b". Empty quotes make an empty word but are refused
  // as a file name.
  const SplitCase cases[] = {
      {"", 0, {}, ""},
      {"   ", 0, {}, ""},
      {"a \"b c\" >out.txt", 0, {"a", "b c"}, "out.txt"},
      {"a  b   c", 0, {"a", "b", "c"}, ""},
      {"> out.txt a", 0, {"a"}, "out.txt"},
      {"a > \"my file.txt\"", 0, {"a"}, "my file.txt"},
      {"\">not a redirect\"", 0, {">not a redirect"}, ""},
      {"\"\" x", 0, {"", "x"}, ""},
      {"a\"b c\"", 0, {"a\"b", "c\""}, ""},  // only a leading quote opens a quoted word
      {"\"semi; colon\" $HOME", 0, {"semi; colon", "$HOME"}, ""},
      {">a >b", 0, {}, "b"},
      {"\"unclosed", ERR_WRONGUSAGE, {}, ""},
      {"a \"b c", ERR_WRONGUSAGE, {}, ""},
      {"a >", ERR_WRONGUSAGE, {}, ""},
      {"a >   ", ERR_WRONGUSAGE, {}, ""},
      {"a >\"\"", ERR_WRONGUSAGE, {}, ""},
      {many127.c_str(), 0, expected127, ""},
      {many128.c_str(), ERR_WRONGUSAGE, {}, ""},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(std::string("text: ") + c.text);
    std::vector<std::string> words;
    std::string output;
    ASSERT_EQ(os_split_arguments(c.text, &words, &output), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(output, c.output);
  }
}

// A dot in the last path component marks a document unless the ending is ".exe" in either case;
// the dot in "./dir.d/tool" does not count. "a.exe" has just five characters, so the ".exe"
// exception does not reach it. OS_LAUNCH_FORCE_EXE overrides the whole test.
TEST(OsLaunchIsDocument, ProgramsAndDocuments) {
  const struct {
    const char *path;
    int flags;
    bool document;
  } cases[] = {
      {"tool", 0, false},
      {"/opt/bin/tool", 0, false},
      {"./dir.d/tool", 0, false},
      {"tool.exe", 0, false},
      {"TOOL.EXE", 0, false},
      {"a.exe", 0, true},  // not longer than five characters
      {"report.pdf", 0, true},
      {"report.pdf", OS_LAUNCH_FORCE_EXE, false},
      {"/home/x/my report.PDF", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os_launch_is_document(c.path, c.flags), c.document);
  }
}

// ---------------------------------------------------------------- waiting and untracked starts

class OsProcessTest : public OsFsTest {
 protected:
  // True once the file exists (polled for at most `limit_ms`).
  bool wait_for_file(const std::string &name, int limit_ms) {
    for (int waited = 0; waited < limit_ms; waited += 10) {
      if (exists(name)) return true;
      os_sleep_ms(10);
    }
    // Looks once more, as the file may have appeared during the last sleep.
    return exists(name);
  }

  // No child of this process is left, finished or running.
  static bool no_children_left() {
    int status;
    // waitpid gives 0 while a child still runs and a process id for a finished one; only -1 with
    // ECHILD means there is none. A finished child found here is also collected, so a second call
    // could answer differently.
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
  }
};

TEST_F(OsProcessTest, WaitingRunUsesTheSplitterAndNoShell) {
  // The output name is relative and lands in dir_, the working directory given to the program.
  EXPECT_EQ(os_run_program("/bin/echo", "a \"b c\" >out.txt", dir_.c_str(), nullptr, 0), 0);
  EXPECT_EQ(read_file("out.txt"), "a b c\n");
  // Shell syntax inside a quoted word is a plain argument.
  EXPECT_EQ(os_run_program("/bin/echo", "\"x; touch pwned\" $HOME >log.txt", dir_.c_str(), nullptr, 0), 0);
  EXPECT_EQ(read_file("log.txt"), "x; touch pwned $HOME\n");
  EXPECT_FALSE(exists("pwned"));
  // Standard error goes to the output file too.
  EXPECT_EQ(os_run_program("/bin/sh", "-c \"echo err 1>&2; exit 4\" >err.txt", dir_.c_str(), nullptr, 0), 0);
  EXPECT_EQ(read_file("err.txt"), "err\n");
  EXPECT_TRUE(no_children_left());
}

TEST_F(OsProcessTest, ProgramPathWithSpacesIsOneWord) {
  ASSERT_EQ(mkdir(path("my tools").c_str(), 0755), 0);
  // The script writes its argument count and first argument to the file named by its second. Had
  // the program path or the quoted argument been split at a space, "2:one word" would not come
  // out.
  write_file("my tools/say", "#!/bin/sh\necho \"$#:$1\" > \"$2\"\n");
  ASSERT_EQ(chmod(path("my tools/say").c_str(), 0755), 0);
  std::string target = path("said.txt");
  // The target is not quoted, so it has to be free of spaces to stay one word.
  std::string args = "\"one word\" " + target;
  EXPECT_EQ(os_run_program(path("my tools/say").c_str(), args.c_str(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(read_file("said.txt"), "2:one word\n");
}

TEST_F(OsProcessTest, FailuresToStartAreReported) {
  std::string missing = path("no-such-program");
  EXPECT_EQ(os_run_program(missing.c_str(), "", nullptr, nullptr, 0), ERR_EXECUTE);
  // An untracked start reports a missing program too, so the caller learns of it although nobody
  // waits for the program's end.
  EXPECT_EQ(os_run_program(missing.c_str(), "", nullptr, nullptr, OS_LAUNCH_ASYNC), ERR_EXECUTE);
  EXPECT_EQ(os_run_program("no-such-program-on-path", nullptr, nullptr, nullptr, 0), ERR_EXECUTE);
  // A working directory that does not exist does not silently run elsewhere.
  EXPECT_EQ(os_run_program("/bin/true", "", path("nowhere").c_str(), nullptr, 0), ERR_EXECUTE);
  // Nor does output go to the console when its file cannot be made.
  EXPECT_EQ(os_run_program("/bin/echo", "x >no/dir/out.txt", dir_.c_str(), nullptr, 0), ERR_EXECUTE);
  EXPECT_EQ(os_run_program("/bin/echo", "\"open", nullptr, nullptr, 0), ERR_WRONGUSAGE);
  // A start that fails must not leave a child behind to be collected later.
  EXPECT_TRUE(no_children_left());
}

TEST_F(OsProcessTest, UntrackedStartReturnsAtOnceAndLeavesNoZombie) {
  // The ">" lies inside the quoted word, so the splitter leaves it alone and the shell itself
  // creates the marker, after a sleep that gives the next check its time.
  ASSERT_EQ(os_run_program("/bin/sh", "-c \"sleep 0.2; echo done > marker\"", dir_.c_str(), nullptr, OS_LAUNCH_ASYNC),
            0);
  EXPECT_FALSE(exists("marker"));  // still running in the background
  EXPECT_TRUE(wait_for_file("marker", 10000));
  // The marker can appear shortly before the shell ends. The check can still be relied on if the
  // program is no child of this process, which also spares the caller from collecting it.
  EXPECT_TRUE(no_children_left());
}

TEST_F(OsProcessTest, Latin1ArgumentsAndPathsAreConverted) {
  use_runtime_charset(RT_ENCODING_LATIN1);
  std::string dir_latin1 = dir_;
  // The argument and the output file's name both hold the Latin-1 byte E9, and both must reach the
  // host as C3 A9.
  EXPECT_EQ(os_run_program("/bin/echo", "caf\xE9 >caf\xE9.txt", dir_latin1.c_str(), nullptr, 0), 0);
  EXPECT_EQ(read_file("caf\xC3\xA9.txt"), "caf\xC3\xA9\n");
}

// ---------------------------------------------------------------- the runner thread

class OsRunnerTest : public OsProcessTest {
 protected:
  void SetUp() override {
    OsProcessTest::SetUp();
    os_services_reset();  // wake-ups go into the pipe
    // The queue and the pipe have to exist before a runner starts, since its events and wake-ups
    // go there.
    ASSERT_EQ(os_init_worker_queue(), 0);
    ASSERT_EQ(os_create_wakeup_pipe(nullptr, nullptr), 1);
  }
  void TearDown() override {
    // Runners must be stopped by now, because they post to the queue and pipe released here.
    os_free_worker_queue();
    os_close_wakeup_pipe();
    OsProcessTest::TearDown();
  }
  struct Seen {
    std::string output;
    int output_events = 0;
    bool finished = false;
    qvOsProcess *finished_record = nullptr;
    // Set when an output event names a process other than the one being collected.
    bool foreign_record = false;
  };

  // Collects events until the end event (at most `limit_ms`).
  Seen collect(qvOsProcess *process, int limit_ms) {
    Seen seen;
    qvTimeVal start;
    os_get_monotonic_time(&start);
    for (;;) {
      int32_t type, value, count;
      qvOsObjectRef ref;
      while (os_get_event(&type, &ref, &value, &count)) {
        if (type == OS_EVENT_RUN_OUTPUT) {
          auto *payload = static_cast<qvOsRunOutput *>(ref.handle);
          if (payload->process != process) seen.foreign_record = true;
          // The text lies directly behind the struct in the same block, so the single os_free
          // below releases both. The receiver of the event owns that block.
          EXPECT_EQ(payload->text, reinterpret_cast<char *>(payload + 1));
          seen.output += payload->text;
          seen.output_events++;
          os_free(payload);
        } else if (type == OS_EVENT_RUN_FINISHED) {
          seen.finished = true;
          seen.finished_record = static_cast<qvOsProcess *>(ref.handle);
        }
      }
      // Tested after the queue has been drained, so output that is already waiting is not dropped.
      if (seen.finished) return seen;
      qvTimeVal now;
      os_get_monotonic_time(&now);
      os_sub_time(&now, &start);
      // On a timeout the result holds what came so far and finished stays false, which is why
      // tests check that field.
      if (now.seconds * 1000 + now.microseconds / 1000 > static_cast<uint32_t>(limit_ms)) return seen;
      os_sleep_ms(5);
    }
  }

  // Empties the pipe while counting, so a second call would count only newer messages.
  static int wake_messages() {
    int n = 0;
    qvWakeMessage message;
    while (os_read_wakeup_message(&message)) n++;
    return n;
  }
};

TEST_F(OsRunnerTest, CapturedOutputAndExitStatusArriveAsEvents) {
  qvOsProcess process{};
  process.program = "/bin/sh";
  process.arguments = "-c \"echo hi; exit 3\"";
  process.launch_flags = OS_LAUNCH_ASYNC;
  process.capture_output = 1;
  ASSERT_EQ(os_start_program_thread(&process), 0);
  ASSERT_NE(process.runner, nullptr);
  // The exit status is read only after the end event has been seen.
  Seen seen = collect(&process, 20000);
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.finished_record, &process);
  EXPECT_EQ(seen.output, "hi\n");
  EXPECT_FALSE(seen.foreign_record);
  EXPECT_EQ(process.exit_code, 3);
  EXPECT_GE(wake_messages(), 1);
  // The runner works on a record that lives on this test's stack, so it has to be stopped before
  // the test returns. Stopping also clears the three handles.
  os_stop_program_thread(&process);
  EXPECT_EQ(process.runner, nullptr);
  EXPECT_EQ(process.mutex, nullptr);
  EXPECT_EQ(process.signal, nullptr);
  EXPECT_TRUE(no_children_left());
}

TEST_F(OsRunnerTest, LargeOutputArrivesWhole) {
  qvOsProcess process{};
  process.program = "/bin/sh";
  // 200000 bytes: more than a pipe holds and than one event carries.
  process.arguments = "-c \"head -c 200000 /dev/zero | tr '\\000' x\"";
  process.capture_output = 1;
  ASSERT_EQ(os_start_program_thread(&process), 0);
  Seen seen = collect(&process, 20000);
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.output, std::string(200000, 'x'));
  // The pieces are joined in order of arrival; at least two are needed, but their exact number is
  // left open.
  EXPECT_GE(seen.output_events, 2);
  EXPECT_EQ(process.exit_code, 0);
  os_stop_program_thread(&process);
}

TEST_F(OsRunnerTest, ProgramThatCannotRunEndsWithStatus127) {
  std::string missing = path("no-such-program");
  qvOsProcess process{};
  // The record holds just the pointer, so the string must outlive the run.
  process.program = missing.c_str();
  process.capture_output = 1;
  // Unlike os_run_program, the start succeeds here, and the missing program shows up later as exit
  // code 127, the status shells use for a command not found.
  ASSERT_EQ(os_start_program_thread(&process), 0);
  Seen seen = collect(&process, 20000);
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.output, "");
  EXPECT_EQ(process.exit_code, 127);
  os_stop_program_thread(&process);
}

TEST_F(OsRunnerTest, ProgramKilledBySignalStillEnds) {
  qvOsProcess process{};
  process.program = "/bin/sh";
  // The shell puts its own process id in place of $$, so it kills itself and leaves no exit status
  // of its own.
  process.arguments = "-c \"kill -9 $$\"";
  ASSERT_EQ(os_start_program_thread(&process), 0);
  Seen seen = collect(&process, 20000);
  EXPECT_TRUE(seen.finished);
  // A death by signal is reported as 128 plus the signal number, as shells do: 128 + 9 = 137.
  EXPECT_EQ(process.exit_code, 128 + 9);
  os_stop_program_thread(&process);
}

TEST_F(OsRunnerTest, BadArgumentTextFailsTheStart) {
  qvOsProcess process{};
  process.program = "/bin/echo";
  process.arguments = "\"unclosed";
  // The splitter's complaint arrives as ERR_THREAD here, whereas os_run_program returns
  // ERR_WRONGUSAGE for such text. The handles stay null and no event is queued, so there is
  // nothing to stop or wait for.
  EXPECT_EQ(os_start_program_thread(&process), ERR_THREAD);
  EXPECT_EQ(process.runner, nullptr);
  EXPECT_EQ(process.mutex, nullptr);
  int32_t type;
  EXPECT_EQ(os_get_event(&type, nullptr, nullptr, nullptr), 0);
}

using OsRunnerTestTimed = OsRunnerTest;

TEST_F(OsRunnerTestTimed, StoppingBeforeTheEndReturnsPromptly) {
  qvOsProcess process{};
  process.program = "/bin/sleep";
  process.arguments = "0.5";
  ASSERT_EQ(os_start_program_thread(&process), 0);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  os_stop_program_thread(&process);
  qvTimeVal now;
  os_get_monotonic_time(&now);
  os_sub_time(&now, &start);
  // Compares whole seconds, so any stop that takes less than two passes.
  EXPECT_LT(now.seconds, 2u);
  EXPECT_EQ(process.runner, nullptr);
  // The program itself runs on; collect it so that no child outlives the test.
  int status;
  // Blocks until the program ends. A process id comes back only because the stopped runner left
  // the program uncollected, which makes that the caller's task.
  EXPECT_GT(waitpid(-1, &status, 0), 0);
}

}  // namespace
