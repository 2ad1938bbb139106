// Joysticks read from FIFOs that stand in for the kernel's devices, the
// desktop services, and the empty native hooks.
#include <gtest/gtest.h>

#include "platform/os/joystick.h"
#include "platform/os/native_hooks.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_desktop.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test works in a fresh temporary directory, and the two printf-style patterns make
// joystick_scan look there instead of at real devices. A test makes the FIFOs first, scans, opens
// a writer, sends records and polls. The open joysticks outlive a single call and are shared by
// the whole process, so they are closed both before and after each test.
class X11Joystick : public ::testing::Test {
 protected:
  void SetUp() override {
    os_close_joysticks();
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
    input_ = dir_ + "/input-js%d";
    old_ = dir_ + "/js%d";
  }
  void TearDown() override {
    // The scan owns the reading ends and the fixture the writing ends, so both have to be closed
    // here.
    for (int fd : writers_) close(fd);
    os_close_joysticks();
    tmp_.remove();
  }

  std::string device(const char *kind, int number) { return dir_ + "/" + kind + std::to_string(number); }

  void make_fifo(const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

  // Opens the writing end of a FIFO the scan has opened for reading.
  int writer(const std::string &path) {
    // A non-blocking open for writing fails with ENXIO while nobody has the FIFO open for reading,
    // so joystick_scan must come first. Without O_NONBLOCK a wrong order would hang the test
    // instead of failing it.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    writers_.push_back(fd);
    return fd;
  }

  // The records wait in the FIFO until os_poll_joysticks reads them. A failed ASSERT leaves only
  // this function, not the test that called it.
  static void send(int fd, std::vector<qvJoystickEvent> events) {
    ASSERT_EQ(write(fd, events.data(), events.size() * sizeof(qvJoystickEvent)),
              static_cast<ssize_t>(events.size() * sizeof(qvJoystickEvent)));
  }

  qvTempDir tmp_;
  std::string dir_, input_, old_;
  std::vector<int> writers_;
};

TEST_F(X11Joystick, ScanStopsAtTheFirstNumberWithNoDevice) {
  make_fifo(device("input-js", 0));
  make_fifo(device("js", 2));  // old-style device 2: number 1 is missing first
  int count = -1;
  ASSERT_EQ(joystick_scan(input_.c_str(), old_.c_str(), &count), 0);
  EXPECT_EQ(count, 1);
  // Index 1 is the first one past the count, and the error comes back even with null for both
  // results.
  EXPECT_EQ(os_get_joystick_state(1, nullptr, nullptr), 1405);
  // Without this close the next scan would just repeat the old count of 1.
  os_close_joysticks();

  make_fifo(device("js", 1));  // old-style device 1 fills the gap
  ASSERT_EQ(joystick_scan(input_.c_str(), old_.c_str(), &count), 0);
  // Number 0 comes from the input-js pattern, 1 and 2 from the js pattern: each number may be
  // found under either name.
  EXPECT_EQ(count, 3);
  // Scanned once per run: a new device is not seen until the joysticks close.
  make_fifo(device("input-js", 3));
  ASSERT_EQ(joystick_scan(input_.c_str(), old_.c_str(), &count), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(X11Joystick, EventsGiveDirectionsAndButtons) {
  make_fifo(device("input-js", 0));
  int count = 0;
  ASSERT_EQ(joystick_scan(input_.c_str(), old_.c_str(), &count), 0);
  ASSERT_EQ(count, 1);
  int fd = writer(device("input-js", 0));
  // Initial-state records count like the others.
  send(fd, {{0, 1, 0x81, 0}, {0, 0, 0x82, 0}, {0, 0, 0x82, 1}});
  struct Row {
    int16_t x, y;
    int direction;
  };
  // An axis counts only beyond 16000 in either direction: 16000 gives no direction, 16001 gives
  // right. Negative y is up.
  const Row rows[] = {
      {0, 0, JOY_NO_DIRECTION},
      {16000, 0, JOY_NO_DIRECTION},
      {16001, 0, JOY_RIGHT},
      {-16001, 0, JOY_LEFT},
      {0, -20000, JOY_UP},
      {0, 20000, JOY_DOWN},
      {32767, -32768, JOY_UP_RIGHT},
      {32767, 32767, JOY_DOWN_RIGHT},
      {-32768, 32767, JOY_DOWN_LEFT},
      {-32768, -32768, JOY_UP_LEFT},
      {0, -16000, JOY_NO_DIRECTION},
  };
  for (const Row &row : rows) {
    // Both axes are sent for every row because the state lasts from poll to poll; a row that sent
    // only one would inherit the other from the row before.
    send(fd, {{10, row.x, 0x02, 0}, {11, row.y, 0x02, 1}});
    os_poll_joysticks();
    int direction = -1;
    uint32_t buttons = 0;
    ASSERT_EQ(os_get_joystick_state(0, &direction, &buttons), 0);
    EXPECT_EQ(direction, row.direction) << row.x << "," << row.y;
    // Bit 0 was set by the 0x81 record before the loop and stays set, since no release has been
    // sent.
    EXPECT_EQ(buttons, 1u);
  }
  // A further axis moves y too; buttons beyond 31 are ignored.
  send(fd, {{20, 0, 0x02, 0}, {21, 30000, 0x02, 3}, {22, 1, 0x01, 5}, {23, 0, 0x01, 0}, {24, 1, 0x01, 40}});
  // One poll takes in all five records. Axis 3 brings y to 30000, past 16000, hence down; button 5
  // goes down, button 0 is released and 40 is dropped, leaving 1 << 5 = 32.
  os_poll_joysticks();
  int direction = -1;
  uint32_t buttons = 0;
  ASSERT_EQ(os_get_joystick_state(0, &direction, &buttons), 0);
  EXPECT_EQ(direction, JOY_DOWN);
  EXPECT_EQ(buttons, 1u << 5);
  EXPECT_EQ(joystick_direction(16001, 16001), JOY_DOWN_RIGHT);
}

TEST(X11Desktop, FreeMemoryFromMeminfo) {
  qvTempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const std::string path =
      tmp.write("meminfo", "MemTotal:       16384 kB\nMemFree:         123456 kB\nBuffers: 1 kB\n");
  // The number is returned in kB as it stands in the file, and is found by its label, not by its
  // line.
  EXPECT_EQ(x11_free_memory_from(path.c_str()), 123456);
  tmp.write("meminfo", "MemTotal: 1 kB\n");
  EXPECT_EQ(x11_free_memory_from(path.c_str()), 0);
  // A missing label and a file that can't be opened both give 0, so a caller can't tell them
  // apart.
  EXPECT_EQ(x11_free_memory_from("/nonexistent/meminfo"), 0);
  EXPECT_GT(x11_get_free_memory(), 0);
}

TEST(X11Desktop, SystemPathsAndThePreferencesDirectory) {
  const char *saved_home = std::getenv("HOME");
  // A copy is kept because setenv may invalidate the pointer getenv returned. Once HOME is changed
  // the checks are all EXPECT, so a failure still reaches the restore at the end.
  std::string home = saved_home != nullptr ? saved_home : "";
  qvTempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const char *dir = tmp.path.c_str();
  setenv("HOME", dir, 1);
  char buffer[512];
  EXPECT_EQ(os_get_system_path(6, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), dir);
  EXPECT_EQ(os_get_system_path(13, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), "/tmp");
  // The buffer still holds "/tmp" here, so the empty string shows that an unknown number clears
  // it.
  EXPECT_EQ(os_get_system_path(99, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), "");

  EXPECT_EQ(os_get_prefs_dir(buffer, sizeof buffer), 0);
  std::string prefs = std::string(dir) + "/.quorvantix/preferences";
  EXPECT_EQ(std::string(buffer), prefs);
  struct stat info {};
  EXPECT_EQ(stat(prefs.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_NE(os_get_prefs_dir(buffer, sizeof buffer), 0);  // exists now: the caller ignores it

  unsetenv("HOME");
  // An unset HOME still counts as success, with an empty path.
  EXPECT_EQ(os_get_system_path(6, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), "");
  if (saved_home != nullptr) setenv("HOME", home.c_str(), 1);
}

TEST(X11Desktop, ProgramPathPortsAndUrls) {
  char path[4096];
  os_get_program_path(path, sizeof path, 1);
  EXPECT_NE(std::string(path).find("test_platform"), std::string::npos) << path;
  char small[5];
  // Five bytes hold four characters and the terminator: a long path is cut, not refused.
  os_get_program_path(small, sizeof small, 1);
  EXPECT_EQ(std::string(small).size(), 4u);

  EXPECT_EQ(os_create_port("MYPORT"), 1256);
  EXPECT_EQ(os_send_message("OTHERPORT", "hello", nullptr), 1275);
  EXPECT_EQ(std::string(os_recorded_error_name()), "OTHERPORT");
  // A program that is not there is no error either.
  const char *saved_path = std::getenv("PATH");
  std::string path_value = saved_path != nullptr ? saved_path : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(os_open_url("https://example.invalid/"), 0);
  setenv("PATH", path_value.c_str(), 1);
}

TEST(X11NativeHooks, AnswerWithoutDoingAnything) {
  // Only the address matters: hooks that hand back their argument must return this very pointer.
  int token = 0;
  EXPECT_EQ(os_native_font_close(&token), &token);
  EXPECT_EQ(os_native_font_size(&token, 12), &token);
  EXPECT_EQ(os_native_font_init(), 0);
  EXPECT_EQ(os_native_font_kerning(&token, 'A', 'V'), 0);
  EXPECT_EQ(os_bitmap_font_kerning(&token, 'A', 'V'), 0);
  EXPECT_EQ(os_native_anim_open("x.anim", nullptr), nullptr);
  EXPECT_EQ(os_native_anim_close(&token), &token);
  // Starts non-null, so that the null afterwards proves the failing hook cleared it; the video
  // pointer below works the same way.
  void *picture = &token;
  EXPECT_EQ(os_native_picture_load("x.png", nullptr, &picture), 1358);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(os_native_picture_free(&token), &token);
  void *video = &token;
  EXPECT_EQ(os_native_video_open("clip.avi", nullptr, &video), 1450);
  EXPECT_EQ(std::string(os_recorded_error_name()), "clip.avi");
  EXPECT_EQ(video, nullptr);
  EXPECT_EQ(os_native_video_draw(nullptr, nullptr), 1055);
  // 99 tells an echoed argument from a plain 0: close and the unknown selector 9 echo it, while
  // the format name and position queries give 0.
  EXPECT_EQ(os_native_video_entry(OS_NATIVE_VIDEO_CLOSE, 99), 99);
  EXPECT_EQ(os_native_video_entry(OS_NATIVE_VIDEO_FORMAT_NAME, 99), 0);
  EXPECT_EQ(os_native_video_entry(OS_NATIVE_VIDEO_POSITION, 99), 0);
  EXPECT_EQ(os_native_video_entry(9, 99), 99);
  EXPECT_EQ(os_debug_device_hook(&token), &token);
  EXPECT_EQ(os_shutdown_hook(&token), &token);
  EXPECT_EQ(os_applet_loaded_hook(), 0);
  EXPECT_EQ(os_poll_user_abort(), 0);
  EXPECT_EQ(os_display_startup_hook(), 1);
  EXPECT_EQ(x11_pre_open_hook(), 0);
}

}  // namespace
