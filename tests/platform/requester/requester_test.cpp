// Requesters and notifications: the console versions driven through a pipe
// on standard input (their questions captured from standard output), one
// GTK system request answered by xdotool under the test X server, and
// notifications with and without libnotify.
#include "support/x11_fixture.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/platform_services.h"
#include "platform/requester/requester.h"
#include "support/temp_dir.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// GTK and the libraries under it keep caches for the life of the process;
// what they never free is theirs, not a leak of the requesters.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-x11-2.0.so\nleak:libgdk-x11-2.0.so\nleak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libpango\nleak:libnotify.so\nleak:libpixman-1.so\n";
}

namespace {

// Feeds `input` to standard input and captures standard output until
// finish(); both are put back afterwards.
class Console {
 public:
  explicit Console(const std::string &input) {
    std::fflush(stdout);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    captured_ = std::tmpfile();
    dup2(fileno(captured_), STDOUT_FILENO);
  }

  ~Console() { finish(); }

  std::string finish() {
    if (captured_ == nullptr) return output_;
    std::fflush(stdout);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_in_, STDIN_FILENO);
    close(saved_out_);
    close(saved_in_);
    std::rewind(captured_);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, captured_)) > 0) output_.append(buffer, got);
    std::fclose(captured_);
    captured_ = nullptr;
    return output_;
  }

 private:
  int saved_in_ = -1;
  int saved_out_ = -1;
  FILE *captured_ = nullptr;
  std::string output_;
};

// The console requesters: GTK is not bound in these cases.
class ConsoleRequester : public ::testing::Test {
 protected:
  void SetUp() override {
    os_unbind_optional_libraries();
    os_services_reset();
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
    file_ = tmp_.write("existing.txt", "x");
  }

  qvTempDir tmp_;
  std::string dir_;
  std::string file_;
};

int system_request(const char *buttons, const std::string &input, std::string *output) {
  Console console(input);
  qvSystemRequest request{buttons, X11_ICON_QUESTION, 0, -1};
  EXPECT_EQ(x11_system_request(nullptr, nullptr, "Title", "Pick one", &request), 0);
  *output = console.finish();
  return request.result;
}

TEST_F(ConsoleRequester, CustomButtonsAnswerTheirNumberAndTheLastZero) {
  const struct {
    const char *input;
    int answer;
  } cases[] = {{"1\n", 1}, {"2\n", 2}, {"3\n", 0}};
  for (const auto &c : cases) {
    std::string output;
    EXPECT_EQ(system_request("A|B|C", c.input, &output), c.answer) << c.input;
    EXPECT_EQ(output, "Pick one\n(1) A\n(2) B\n(3) C\nYour choice: ");
  }
}

TEST_F(ConsoleRequester, InvalidChoicesAreAskedAgain) {
  std::string output;
  EXPECT_EQ(system_request("A|B|C", "4\nx\n0\n2\n", &output), 2);
  const std::string invalid = "Invalid choice. Valid choices between 1 and 3, try again.\n";
  size_t count = 0;
  for (size_t at = output.find(invalid); at != std::string::npos; at = output.find(invalid, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << output;
}

TEST_F(ConsoleRequester, StandardSetsAndTheEndOfInputAnswerZero) {
  std::string output;
  EXPECT_EQ(system_request("yes|no", "1\n", &output), 0);
  EXPECT_EQ(output, "Pick one\n");
  // No answer at all: the question is not asked forever.
  EXPECT_EQ(system_request("A|B|C", "", &output), 0);
}

TEST_F(ConsoleRequester, FileRequestAsksAgainUntilTheFileExists) {
  Console console("/tmp/quorvanta-missing/none.txt\n" + dir_ + "\n" + file_ + "\n");
  qvFileResult result{};
  EXPECT_EQ(x11_file_request(nullptr, nullptr, "Open", nullptr, X11_FILE_OPEN, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &result),
            0);
  std::string output = console.finish();
  EXPECT_EQ(output, "Open: /tmp/quorvanta-missing/none.txt does not exist, try again.\nOpen: " + dir_ +
                        " is a directory, try again.\nOpen: ");
  ASSERT_EQ(result.ok, 1);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(std::string(result.directory), dir_ + "/");
  EXPECT_EQ(std::string(result.names), "existing.txt");
  os_free(result.directory);
  os_free(result.names);
}

TEST_F(ConsoleRequester, SavingOverAFileAsksFirstAndAnEmptyLineCancels) {
  {
    Console console(file_ + "\nn\n" + file_ + "\nY\n");
    qvFileResult result{};
    EXPECT_EQ(x11_file_request(nullptr, nullptr, "Save", nullptr, X11_FILE_SAVE, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &result),
              0);
    std::string question = file_ + " does already exist. Overwrite? (y/n) ";
    EXPECT_EQ(console.finish(), "Save: " + question + "Save: " + question);
    EXPECT_EQ(result.ok, 1);
    os_free(result.directory);
    os_free(result.names);
  }
  {
    Console console("\n");
    qvFileResult result{};
    EXPECT_EQ(x11_file_request(nullptr, nullptr, "Open", nullptr, X11_FILE_OPEN, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &result),
              0);
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.directory, nullptr);
  }
}

TEST_F(ConsoleRequester, PathRequestWantsADirectory) {
  Console console(file_ + "\n" + dir_ + "\n");
  char *path = nullptr;
  EXPECT_EQ(x11_path_request(nullptr, nullptr, "Folder", 0, nullptr, nullptr, nullptr, &path), 0);
  EXPECT_EQ(console.finish(), "Folder: " + file_ + " is not a directory, try again.\nFolder: ");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), dir_);
  os_free(path);
}

TEST_F(ConsoleRequester, StringRequestChecksLengthAndNumbers) {
  {
    Console console("abcdef\nabc\n");
    char *text = nullptr;
    EXPECT_EQ(x11_string_request(nullptr, nullptr, "T", "Name", "", 0, 4, 0, nullptr, nullptr, &text), 0);
    EXPECT_EQ(console.finish(), "Name: String too long, 4 characters max. Try again.\nName: ");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    os_free(text);
  }
  {
    // The console refuses a minus sign in a number.
    Console console("-5\n12a\n42\n");
    char *text = nullptr;
    EXPECT_EQ(x11_string_request(nullptr, nullptr, "T", "Age", "", X11_STRING_NUMBERS, 0, 0, nullptr, nullptr, &text),
              0);
    const std::string refused = "Age: Only numbers accepted, try again.\n";
    EXPECT_EQ(console.finish(), refused + refused + "Age: ");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "42");
    os_free(text);
  }
}

TEST_F(ConsoleRequester, StringRequestHandsBackTheScriptsEncoding) {
  qvPlatformServices hooks = *os_services();
  hooks.text_mode = [] { return static_cast<int>(OS_TEXT_LATIN1); };
  os_install_services(&hooks);
  Console console("caf\xC3\xA9\n");
  char *text = nullptr;
  EXPECT_EQ(x11_string_request(nullptr, nullptr, "T", "Word", "", 0, 4, 0, nullptr, nullptr, &text), 0);
  console.finish();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "caf\xE9");
  os_free(text);
}

TEST_F(ConsoleRequester, ListRequest) {
  const struct {
    const char *input;
    int index;
  } cases[] = {{"2\n", 1}, {"\n", -1}, {"9\n1\n", 0}, {"", -1}};
  for (const auto &c : cases) {
    Console console(c.input);
    int index = 99;
    EXPECT_EQ(x11_list_request(nullptr, nullptr, "T", "Fruit", "apple\0pear\0", 0, nullptr, nullptr, &index), 0);
    std::string output = console.finish();
    EXPECT_EQ(index, c.index) << c.input;
    EXPECT_EQ(output.rfind("Fruit\n(1) apple\n(2) pear\nYour choice: ", 0), 0u) << output;
  }
}

TEST_F(ConsoleRequester, ColorRequest) {
  {
    Console console("123456\n#12345\n#123456\n");
    int32_t color = 0;
    x11_color_request(nullptr, nullptr, "Colour", -1, nullptr, nullptr, &color);
    std::string prompt = "Enter RGB color in a hexadecimal notation: ";
    EXPECT_EQ(console.finish(), prompt + "Error. Color must be prefixed with a '#' character.\n" + prompt +
                                    "Error. Color must use be 6 characters (two per red, green, blue).\n" + prompt);
    EXPECT_EQ(color, 0x123456);
  }
  {
    Console console("\n");
    int32_t color = 0;
    x11_color_request(nullptr, nullptr, "Colour", 0x123456, nullptr, nullptr, &color);
    EXPECT_EQ(color, -1);
  }
}

TEST_F(ConsoleRequester, FontRequest) {
  Console console("DejaVu Sans\nbig\n12\n");
  qvFontResult font;
  x11_font_request(nullptr, nullptr, "Font", nullptr, 0, nullptr, nullptr, &font);
  EXPECT_EQ(console.finish(), "Enter font name: Enter font size: Error. Invalid size specified.\nEnter font size: ");
  EXPECT_STREQ(font.name, "DejaVu Sans");
  EXPECT_EQ(font.size, 12);
}

// ---------------------------------------------------------------- GTK and notifications

// Runs a program to its end, or stops it soon after `done` is set: its
// exit status, -1 when stopped or not started.
int run_until_done(const std::vector<std::string> &arguments, const std::atomic<bool> &done,
                   std::string *output = nullptr) {
  qvProcessOptions options;
  options.stop = &done;
  qvProcessResult run = qv_run_process(arguments, options);
  if (output != nullptr) *output = run.out;
  return run.status == 127 ? -1 : run.status;
}

class GtkRequester : public qvInputLocked<X11Test> {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // GLib locks with futexes of its own, unseen by ThreadSanitizer, which
    // then takes every hand-over inside GTK for a race.
    GTEST_SKIP() << "GTK under ThreadSanitizer";
#endif
    qvInputLocked::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!os_ensure_gtk_bound()) GTEST_SKIP() << "GTK 2 is not installed";
    if (!qv_have_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(x11_start_gtk_thread(), 1);
  }

  // A title no other test process shows.
  std::string title(const char *what) { return std::string("quorvanta-") + what + "-" + std::to_string(getpid()); }

  // Runs the request while a helper thread lets xdotool find its dialog by
  // title and send it the commands of `chain` (on window %1). xdotool gives
  // up when a window of a parallel test vanishes under its search: it is
  // run again until it succeeds. With `inspect`, the dialog's window is
  // handed to it first. Should the keys go astray, Escape ends the dialog
  // (as a close) after a minute instead of leaving the test waiting.
  template <typename Request>
  void answer(const std::string &name, std::vector<std::string> chain, Request request,
              std::function<void(Window)> inspect = nullptr) {
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread helper([&] {
      if (inspect) {
        std::string found;
        while (!done && found.empty()) {
          std::string output;
          if (run_until_done({"xdotool", "search", "--sync", "--name", name}, done, &output) == 0) found = output;
          if (found.empty()) usleep(50000);
        }
        if (!found.empty()) inspect(static_cast<Window>(std::strtoul(found.c_str(), nullptr, 10)));
      }
      std::vector<std::string> command = {"xdotool", "search", "--sync", "--name", name};
      command.insert(command.end(), chain.begin(), chain.end());
      while (!done && !answered) {
        answered = run_until_done(command, done) == 0;
        if (!answered) usleep(50000);
      }
    });
    qvBackgroundProcess watchdog =
        qv_start_process({"xdotool", "sleep", "60", "search", "--name", name, "key", "--window", "%1", "Escape"});
    request();
    done = true;
    helper.join();
    EXPECT_TRUE(answered);
    qv_stop_process(&watchdog);
  }
};

TEST_F(GtkRequester, OkButtonAnswersZeroWhenTheDialogGetsReturn) {
  // A focused display is the dialog's transient parent.
  TestDisplay *display = add_display(20, 20, 120, 90);
  ASSERT_EQ(open_window(display, 1), 0);
  display->fields.has_focus = 1;
  std::string name = title("ok");
  // The dialog is looked at before it is answered, on a connection of the
  // helper thread's own.
  Window transient_for = 0;
  auto look = [&](Window dialog) {
    Display *own = XOpenDisplay(server_.c_str());
    if (own == nullptr) return;
    qvTimeVal start;
    os_get_monotonic_time(&start);
    while (!XGetTransientForHint(own, dialog, &transient_for) && ms_since(start) < 10000) usleep(20000);
    XCloseDisplay(own);
  };
  qvSystemRequest request{"OK", X11_ICON_INFORMATION, 0, -1};
  answer(
      name, {"key", "Return"},
      [&] { EXPECT_EQ(x11_system_request(nullptr, nullptr, name.c_str(), "Press Return", &request), 0); }, look);
  EXPECT_EQ(request.result, 0);
  // The button's own response, not the window close (-4).
  EXPECT_EQ(x11_last_dialog_response(), 0);
  EXPECT_EQ(transient_for, window_of(display));
}

TEST_F(GtkRequester, ButtonSetsKeepTheirValues) {
  // GTK reads an underscore in a label as its mnemonic; the stock buttons
  // have theirs.
  const struct {
    const char *buttons;
    const char *key;
    int answer;
  } cases[] = {{"First|_Second|Third", "alt+s", 2}, {"yes|NO|cancel", "alt+n", 2}, {"Yes|No|Cancel", "alt+y", 1}};
  int round = 0;
  for (const auto &c : cases) {
    // A name of its own each round: the last dialog may not be gone yet.
    std::string name = title(("buttons" + std::to_string(++round)).c_str());
    qvSystemRequest request{c.buttons, X11_ICON_NONE, 0, -1};
    answer(name, {"key", "--window", "%1", c.key},
           [&] { EXPECT_EQ(x11_system_request(nullptr, nullptr, name.c_str(), "Pick", &request), 0); });
    EXPECT_EQ(request.result, c.answer) << c.buttons;
  }
}

TEST_F(GtkRequester, NumericStringKeepsDigitsMinusAndPoint) {
  std::string name = title("string");
  char *text = nullptr;
  // Keys one by one: xdotool's "type" would take the rest of the chain as text.
  answer(name, {"key", "--window", "%1", "1", "a", "2", "minus", "b", "period", "3", "alt+o"}, [&] {
    EXPECT_EQ(x11_string_request(nullptr, nullptr, name.c_str(), "Number", "", X11_STRING_NUMBERS, 0, 0, nullptr,
                                 nullptr, &text),
              0);
  });
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "12-.3");
  os_free(text);
}

TEST_F(GtkRequester, ListAndColourAnswerTheirPresetsUnchanged) {
  std::string list_name = title("list");
  int index = -1;
  answer(list_name, {"key", "--window", "%1", "alt+o"}, [&] {
    EXPECT_EQ(x11_list_request(nullptr, nullptr, list_name.c_str(), "Fruit", "apple\0pear\0<plum>\0", 2, nullptr,
                               nullptr, &index),
              0);
  });
  EXPECT_EQ(index, 2);

  std::string colour_name = title("colour");
  int32_t colour = 0;
  answer(colour_name, {"key", "--window", "%1", "alt+o"},
         [&] { x11_color_request(nullptr, nullptr, colour_name.c_str(), 0x123456, nullptr, nullptr, &colour); });
  EXPECT_EQ(colour, 0x123456);
}

TEST_F(GtkRequester, FileRequestHandsBackThePreselectedFile) {
  qvTempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const std::string dir = tmp.path;
  tmp.write("picture.png", "x");
  std::string name = title("file");
  qvFileFilter filter{nullptr, "Pictures", "png|.jpg", 0};
  qvFileResult result{};
  answer(name, {"key", "--window", "%1", "alt+o"}, [&] {
    EXPECT_EQ(x11_file_request(nullptr, nullptr, name.c_str(), nullptr, X11_FILE_OPEN, dir.c_str(), "picture.png",
                               &filter, nullptr, nullptr, nullptr, &result),
              0);
  });
  EXPECT_EQ(result.ok, 1);
  EXPECT_EQ(result.count, 1);
  if (result.ok) {
    EXPECT_EQ(std::string(result.directory), dir + "/");
    EXPECT_STREQ(result.names, "picture.png");
  }
  os_free(result.directory);
  os_free(result.names);
}

class Notifications : public X11Test {};

TEST_F(Notifications, WithoutLibnotifyNothingHappens) {
  os_ensure_notify_bound();
  void *saved = dynlib_optional.notify;
  dynlib_optional.notify = nullptr;
  std::fflush(stdout);
  Console console("");
  EXPECT_EQ(x11_show_notification("Title", "Text", X11_ICON_INFORMATION, 1000), 0);
  EXPECT_EQ(console.finish(), "");
  dynlib_optional.notify = saved;
}

using NotificationsTimed = Notifications;

TEST_F(NotificationsTimed, WithoutABusTheCallReturnsAtOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "GLib's bus threads under ThreadSanitizer";
#endif
  if (!os_ensure_gtk_bound() || !os_ensure_notify_bound()) GTEST_SKIP() << "libnotify is not installed";
  const char *saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string previous = saved != nullptr ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvanta-bus", 1);
  qvTimeVal start;
  os_get_monotonic_time(&start);
  EXPECT_EQ(x11_show_notification("Title", "Text", X11_ICON_WARNING, 0), 0);
  EXPECT_EQ(x11_show_notification("Caf\xC3\xA9", "", X11_ICON_NONE, 500), 0);
  EXPECT_LT(ms_since(start), 20000.0);
  x11_close_notifications();
  if (saved != nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// Start-up binds no desktop library; the first requester binds GTK (and
// nothing else), the first notification libnotify.
// Kept mapped, as the binding keeps these libraries (they allocate as they
// load).
bool installed(const char *file) {
  void *handle = dlopen(file, RTLD_LAZY | RTLD_NODELETE);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST_F(Notifications, RequesterAndNotificationBindTheirLibrariesOnFirstUse) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "GTK under ThreadSanitizer";
#endif
  EXPECT_EQ(dynlib_optional.gtk, nullptr);
  EXPECT_EQ(dynlib_optional.glib, nullptr);
  EXPECT_EQ(dynlib_optional.gobject, nullptr);
  EXPECT_EQ(dynlib_optional.pango, nullptr);
  EXPECT_EQ(dynlib_optional.notify, nullptr);
  EXPECT_EQ(dynlib_optional.xss, nullptr);
  EXPECT_EQ(dynlib_optional.gtk_available, 0);
  if (!installed("libgtk-x11-2.0.so.0") || !installed("libnotify.so.4")) {
    GTEST_SKIP() << "GTK 2 or libnotify is not installed";
  }

  ASSERT_EQ(x11_start_gtk_thread(), 1);
  EXPECT_EQ(dynlib_optional.gtk_available, 1);
  EXPECT_NE(dynlib_optional.gtk_api.gtk_dialog_run, nullptr);
  EXPECT_NE(dynlib_optional.gobject_api.g_object_unref, nullptr);
  EXPECT_EQ(dynlib_optional.notify, nullptr);
  EXPECT_EQ(dynlib_optional.alsa, nullptr);
  x11_stop_gtk_thread();

  const char *saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string previous = saved != nullptr ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvanta-bus", 1);
  EXPECT_EQ(x11_show_notification("Title", "Text", X11_ICON_INFORMATION, 0), 0);
  EXPECT_NE(dynlib_optional.notify, nullptr);
  EXPECT_NE(dynlib_optional.notify_api.notify_notification_show, nullptr);
  x11_close_notifications();
  if (saved != nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
