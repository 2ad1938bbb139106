// The serial commands on a pseudo-terminal: opening and the line settings as
// stty sees them, errors, data both ways, the input queue, time-outs, hang-up
// and giving the device its settings back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "libs/serial/serial_ports.h"
#include "net/serial/serial_port.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "serial_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast truncates, so 50.9 ms counts as 50. The steady clock keeps a change of the system time
// out of the measured bounds.
int64_t ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The count includes ".", ".." and the descriptor that opendir itself holds. It is therefore good
// only for comparing two calls, as each carries the same three extra entries.
int open_descriptors() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) n++;
  closedir(d);
  return n;
}

// The message of a failure with what it recorded.
std::string message(int32_t code) {
  char text[2048];
  rt_format_error(code, text, sizeof text);
  return text;
}

// The word after "speed" in stty's listing.
std::string speed_of(const std::string &device) {
  qvProcessResult r = qv_run_process({"stty", "-F", device, "speed"});
  // Without a newline find gives npos and substr keeps the whole output. Empty output stays empty,
  // which the caller rules out before it compares speeds.
  return r.out.substr(0, r.out.find('\n'));
}

// The run includes 0x00, 0x0A, 0x0D, 0x11 and 0x13, which a C string, newline translation or
// software flow control would cut, change or swallow.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; i++) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST_F(SerialTest, OpenPutsTheDeviceIntoRawModeAt9600) {
  open_port();
  std::set<std::string> w = stty_words(a);
  // stty writes a flag that is off with a leading minus, so "icanon" and "-icanon" are different
  // words. The second loop checks that the opposite spelling is absent.
  for (const char *word : {"-icanon", "-echo", "-isig", "-opost", "ignpar", "clocal", "cread", "9600"})
    EXPECT_TRUE(w.count(word)) << word;
  for (const char *word : {"-ignpar", "icanon", "echo", "opost", "-clocal", "-cread"})
    EXPECT_FALSE(w.count(word)) << word;
}

TEST_F(SerialTest, EveryBaudConstantGivesItsSpeed) {
  open_port();
  const struct {
    const char *constant;
    const char *speed;
  } rates[] = {{"BAUD_300", "300"},       {"BAUD_2400", "2400"},   {"BAUD_4800", "4800"},   {"BAUD_9600", "9600"},
               {"BAUD_19200", "19200"},   {"BAUD_38400", "38400"}, {"BAUD_57600", "57600"}, {"BAUD_115200", "115200"},
               {"BAUD_460800", "460800"}, {"BAUD_600", "600"},     {"BAUD_1200", "1200"}};
  for (auto r : rates) {
    // The constant is an index and not a speed. The setter takes it and GetBaudRate returns the
    // same index; only the device shows the rate itself.
    const double index = constant(r.constant);
    ASSERT_EQ(cc.call("SetBaudRate", 1, index).code, 0) << r.constant;
    EXPECT_TRUE(stty_words(a).count(r.speed)) << r.constant;
    EXPECT_EQ(cc.call("GetBaudRate", 1).num(0), index) << r.constant;
  }
}

TEST_F(SerialTest, StopBitsAndFlowControlReachTheDevice) {
  open_port();
  ASSERT_EQ(cc.call("SetStopBits", 1, constant("STOP_2")).code, 0);
  EXPECT_TRUE(stty_words(a).count("cstopb"));
  ASSERT_EQ(cc.call("SetFlowControl", 1, constant("FLOW_HARDWARE")).code, 0);
  std::set<std::string> w = stty_words(a);
  EXPECT_TRUE(w.count("crtscts") && w.count("-ixon")) << "hardware";
  // The modes follow each other on the open port, so each must also clear what the one before it
  // set: XON/XOFF has to drop crtscts, and off has to drop ixon.
  ASSERT_EQ(cc.call("SetFlowControl", 1, constant("FLOW_XON_XOFF")).code, 0);
  w = stty_words(a);
  EXPECT_TRUE(w.count("ixon") && w.count("ixoff") && w.count("ixany") && w.count("-crtscts")) << "xon/xoff";
  ASSERT_EQ(cc.call("SetFlowControl", 1, constant("FLOW_OFF")).code, 0);
  w = stty_words(a);
  EXPECT_TRUE(w.count("-ixon") && w.count("-crtscts")) << "off";
  ASSERT_EQ(cc.call("SetStopBits", 1, constant("STOP_1")).code, 0);
  EXPECT_TRUE(stty_words(a).count("-cstopb"));
}

TEST_F(SerialTest, GettersReportWhatWasSet) {
  // A pty keeps 8 data bits and no parity whatever it is given; the open
  // records what the options give all the same.
  ASSERT_EQ(cc.call("OpenSerialPort", 1, a, qvCallTable{{"databits", 2}, {"parity", 1}, {"rts", 1}}).code, 0);
  EXPECT_EQ(cc.call("GetDataBits", 1).num(0), 2);
  EXPECT_EQ(cc.call("GetParity", 1).num(0), 1);
  // RTS is recorded from the option, although a pty has no modem lines to raise. DTR is left out
  // of the table and stays at its default of 0.
  EXPECT_EQ(cc.call("GetRTS", 1).num(0), 1);
  EXPECT_EQ(cc.call("GetDTR", 1).num(0), 0);
  const struct {
    const char *set, *get;
    int value;
  } cases[] = {{"SetBaudRate", "GetBaudRate", 7},
               {"SetStopBits", "GetStopBits", 1},
               {"SetDataBits", "GetDataBits", 3},
               {"SetParity", "GetParity", 0},
               {"SetFlowControl", "GetFlowControl", 2}};
  // Each value differs from the one recorded so far (baud 3, stop bits 0, data bits 2, parity 1,
  // flow control 0), so a setter that returned 0 without recording anything would fail here.
  for (auto c : cases) {
    ASSERT_EQ(cc.call(c.set, 1, c.value).code, 0) << c.set;
    EXPECT_EQ(cc.call(c.get, 1).num(0), c.value) << c.get;
  }
}

TEST_F(SerialTest, RefusedSettingsAreUsageErrorsAndKeepTheRecord) {
  open_port();
  // Index 5 is not the default 3, so the getter below can tell a record that was kept from one
  // that fell back to the default.
  ASSERT_EQ(cc.call("SetBaudRate", 1, 5).code, 0);
  // The speeds have indexes 0 to 10, so 11 is the first one refused.
  EXPECT_EQ(cc.call("SetBaudRate", 1, 11).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetBaudRate", 1).num(0), 5);
  EXPECT_EQ(cc.call("SetParity", 1, 3).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetDataBits", 1, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetDataBits", 1).num(0), 3);
  EXPECT_EQ(cc.call("GetParity", 1).num(0), 0);
  // A pty has no modem lines: TIOCMGET fails.
  EXPECT_EQ(cc.call("SetDTR", 1, 1).code, ERR_WRONGUSAGE);
  // A line that could not be raised must not be recorded as raised, unlike the same setting given
  // as an option of the open.
  EXPECT_EQ(cc.call("GetDTR", 1).num(0), 0);
  EXPECT_EQ(cc.call("SetRTS", 1, 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetRTS", 1).num(0), 0);
}

TEST_F(SerialTest, FailedOpensNameTheDeviceAndLeakNothing) {
  qvCallResult r = cc.call("OpenSerialPort", 2, "/nonexistent/tty");
  EXPECT_EQ(r.code, ERR_OPENSERIAL);
  EXPECT_EQ(message(r.code), "Error opening serial port /nonexistent/tty!");
  // "/dev/null" opens but is no terminal: its descriptor must be closed.
  const int before = open_descriptors();
  EXPECT_EQ(cc.call("OpenSerialPort", 2, "/dev/null").code, ERR_OPENSERIAL);
  EXPECT_EQ(open_descriptors(), before);
  // A name too long to keep is refused whole, never cut.
  const std::string too_long = "/dev/" + std::string(SERIAL_DEVICE_SIZE, 'x');
  r = cc.call("OpenSerialPort", 2, too_long);
  EXPECT_EQ(r.code, ERR_OPENSERIAL);
  // The error record has a size limit of its own, so the message may carry a shortened name even
  // though the device name itself is never shortened.
  EXPECT_EQ(rt_error_args().name, too_long.substr(0, RT_ERROR_NAME_SIZE - 1));
  // A failed open must leave no port behind under its id.
  EXPECT_EQ(cc.call("GetBaudRate", 2).code, ERR_FINDSERIAL);
}

TEST_F(SerialTest, LookupsAndArgumentErrors) {
  qvCallResult r = cc.call("CloseSerialPort", 9);
  EXPECT_EQ(r.code, ERR_FINDSERIAL);
  EXPECT_EQ(message(r.code), "Could not find serial connection 9!");
  // With nil for the id the command makes a handle and returns it as its single result; with a
  // number it is found under that number.
  qvCallResult h = cc.call("OpenSerialPort", nil, a);
  ASSERT_EQ(h.code, 0);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(cc.call("GetDataBits", h[0]).num(0), 3);
  EXPECT_EQ(cc.call("CloseSerialPort", h[0]).code, 0);
  // A closed handle is reported as ERR_FINDARRAY, while an unknown number gives ERR_FINDSERIAL.
  EXPECT_EQ(cc.call("CloseSerialPort", h[0]).code, ERR_FINDARRAY);
  open_port();
  EXPECT_EQ(cc.call("ReadSerialData", 1, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("WriteSerialData", 1, "").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("OpenSerialPort", 3, a, 5).code, ERR_TABEXPECTED);
  EXPECT_EQ(cc.call("OpenSerialPort", 3).code, ERR_MISSINGPARAMTR);
}

TEST_F(SerialTest, AllByteValuesPassBothWays) {
  open_port();
  const std::string bytes = all_bytes();
  peer_write(bytes);
  std::string got;
  // A read may return fewer bytes than asked for, so each round asks for the rest: after a first
  // 100 bytes the next request is for 156. Fifty rounds of 100 ms bound a failing run to about
  // five seconds.
  for (int i = 0; i < 50 && got.size() < bytes.size(); i++) {
    qvCallResult r = cc.call("ReadSerialData", 1, 256 - got.size(), 100);
    ASSERT_EQ(r.code, 0);
    got += r.str(0);
    // The reported count must equal the string's length; a result cut at the zero byte would break
    // this.
    EXPECT_EQ(r.num(1), static_cast<double>(r.str(0).size()));
  }
  EXPECT_EQ(got, bytes);
  qvCallResult w = cc.call("WriteSerialData", 1, bytes);
  ASSERT_EQ(w.code, 0);
  // A write returns the number of bytes taken and then a time-out flag.
  EXPECT_EQ(w.num(0), 256);
  EXPECT_EQ(w.num(1), 0);
  EXPECT_EQ(peer_read(256, 2000), bytes);
}

using SerialTestTimed = SerialTest;

// SerialTestTimed is the same fixture under a second suite name, so a test filter can select or
// leave out the tests that depend on timing.
TEST_F(SerialTestTimed, TimedReadOfNothingTimesOut) {
  open_port();
  auto start = Clock::now();
  qvCallResult r = cc.call("ReadSerialData", 1, 16, 50);
  int64_t took = ms_since(start);
  ASSERT_EQ(r.code, 0);
  // Running out of time is no error: the code is 0, the string is empty, the count is 0 and the
  // third result, the time-out flag, is 1.
  EXPECT_EQ(r.str(0), "");
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.num(2), 1);
  EXPECT_GE(took, 50);
  EXPECT_LT(took, 500);
}

TEST_F(SerialTestTimed, PlainReadReturnsAtOnceWhenBytesWait) {
  open_port();
  peer_write("hello");
  // The bytes pass through another process and may arrive in pieces. Without this wait the plain
  // read could return just the first of them.
  ASSERT_EQ(wait_queue(5), 5);
  auto start = Clock::now();
  // The read asks for 16 bytes while 5 are queued; it must hand over the 5 and not wait for the
  // buffer to fill.
  qvCallResult r = cc.call("ReadSerialData", 1, 16);
  ASSERT_EQ(r.code, 0);
  EXPECT_LT(ms_since(start), 500);
  EXPECT_EQ(r.str(0), "hello");
  EXPECT_EQ(r.num(1), 5);
  EXPECT_EQ(r.num(2), 0);
}

TEST_F(SerialTest, QueueIsCountedAndCleared) {
  open_port();
  // 3,000 bytes are three scratch buffers and more; a terminal's input
  // queue holds about 4 KiB.
  for (size_t size : {size_t{100}, size_t{3000}}) {
    peer_write(std::string(size, 'q'));
    // Everything has to arrive before the queue is cleared, or late bytes would show up in the
    // count that follows.
    EXPECT_EQ(wait_queue(static_cast<double>(size)), static_cast<double>(size));
    ASSERT_EQ(cc.call("ClearSerialQueue", 1).code, 0);
    EXPECT_EQ(cc.call("PollSerialQueue", 1).num(0), 0) << size;
  }
  peer_write("zz");
  ASSERT_EQ(wait_queue(2), 2);
  EXPECT_EQ(cc.call("FlushSerialPort", 1).code, 0);
  EXPECT_EQ(cc.call("PollSerialQueue", 1).num(0), 0);
}

TEST_F(SerialTestTimed, TimedWriteToAPeerThatNeverReadsReturnsInTime) {
  open_port();
  // This is 1,048,576 bytes with nobody reading at the far end, so the queues fill up and the
  // write has to give up with part of it unsent.
  const std::string mib(1 << 20, 'w');
  auto start = Clock::now();
  qvCallResult r = cc.call("WriteSerialData", 1, mib, 100);
  EXPECT_LT(ms_since(start), 1000);
  ASSERT_EQ(r.code, 0);
  EXPECT_LT(r.num(0), mib.size());
  // A partial write is no time-out; nothing written is.
  EXPECT_EQ(r.num(1), r.num(0) > 0 ? 0 : 1);
  // The queues are full now: the next timed write moves nothing.
  start = Clock::now();
  r = cc.call("WriteSerialData", 1, mib, 100);
  EXPECT_LT(ms_since(start), 1000);
  ASSERT_EQ(r.code, 0);
  // The relay may still move a little between the two writes, so a small count is accepted as
  // well, and then the flag must be 0.
  EXPECT_EQ(r.num(1), r.num(0) > 0 ? 0 : 1);
}

TEST_F(SerialTestTimed, HungUpDeviceGivesIoErrorsAndStillCloses) {
  open_port();
  // Ending socat closes the master side of the pty, which hangs up the device while the port still
  // holds it open.
  stop_relay();
  auto start = Clock::now();
  EXPECT_EQ(cc.call("ReadSerialData", 1, 16, 100).code, ERR_SERIALIO);
  // The hang-up has to end the wait at once; sitting out the 100 ms would make it look like a
  // time-out.
  EXPECT_LT(ms_since(start), 100);
  EXPECT_EQ(cc.call("WriteSerialData", 1, "x").code, ERR_SERIALIO);
  EXPECT_EQ(cc.call("WriteSerialData", 1, "x", 100).code, ERR_SERIALIO);
  EXPECT_EQ(cc.call("PollSerialQueue", 1).code, ERR_SERIALIO);
  EXPECT_EQ(message(ERR_SERIALIO), "Serial I/O error!");
  // Closing must succeed and drop the id even though the device can no longer take its settings
  // back.
  EXPECT_EQ(cc.call("CloseSerialPort", 1).code, 0);
  EXPECT_EQ(cc.call("GetBaudRate", 1).code, ERR_FINDSERIAL);
}

TEST_F(SerialTest, OptionsAreRecordedUnchecked) {
  const std::string speed = speed_of(a);
  ASSERT_FALSE(speed.empty());
  qvCallResult h = cc.call("OpenSerialPort", nil, a, qvCallTable{{"baudrate", 99}, {"dtr", 1}, {"stopbits", 1}});
  ASSERT_EQ(h.code, 0);
  // The setters refuse a bad index and keep the old record, but the open stores its options as
  // given, so the getter reports 99 although no speed has that index.
  EXPECT_EQ(cc.call("GetBaudRate", h[0]).num(0), 99);
  EXPECT_EQ(cc.call("GetDTR", h[0]).num(0), 1);
  EXPECT_EQ(cc.call("GetStopBits", h[0]).num(0), 1);
  // The refused speed leaves the device at the one it had; the others apply.
  EXPECT_EQ(speed_of(a), speed);
  EXPECT_TRUE(stty_words(a).count("cstopb"));
}

TEST_F(SerialTest, ClosingGivesTheDeviceItsSettingsBack) {
  const std::string before = stty_saved(a);
  ASSERT_EQ(cc.call("OpenSerialPort", 1, a, qvCallTable{{"baudrate", 7}, {"flowcontrol", 2}}).code, 0);
  ASSERT_EQ(cc.call("SetStopBits", 1, 1).code, 0);
  // If the settings had not really changed, the comparison after the close would prove nothing.
  ASSERT_NE(stty_saved(a), before);
  ASSERT_EQ(cc.call("CloseSerialPort", 1).code, 0);
  EXPECT_EQ(stty_saved(a), before);
  // The same when the library frees its ports at shutdown.
  ASSERT_EQ(cc.call("OpenSerialPort", 1, a, qvCallTable{{"baudrate", 8}}).code, 0);
  ASSERT_EQ(cc.call("OpenSerialPort", 2, b).code, 0);
  serial_free_all(cc.state());
  EXPECT_EQ(stty_saved(a), before);
  EXPECT_EQ(cc.call("GetBaudRate", 1).code, ERR_FINDSERIAL);
}

TEST_F(SerialTest, ReopeningAnIdClosesTheOldPortFirst) {
  const std::string before = stty_saved(a);
  ASSERT_EQ(cc.call("OpenSerialPort", 1, a, qvCallTable{{"baudrate", 0}}).code, 0);
  ASSERT_EQ(cc.call("OpenSerialPort", 1, a).code, 0);
  // The second open saved what the first had given back, not its 300 baud.
  EXPECT_TRUE(stty_words(a).count("9600"));
  ASSERT_EQ(cc.call("CloseSerialPort", 1).code, 0);
  EXPECT_EQ(stty_saved(a), before);
}

TEST_F(SerialTest, LongDeviceNamesOpen) {
  std::string link = tmp.path + "/";
  // The padding makes the path exactly 60 characters long. The directory with its slash must not
  // exceed 60, because the subtraction is unsigned.
  link += std::string(60 - link.size(), 'l');
  ASSERT_EQ(link.size(), 60u);
  ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
  ASSERT_EQ(cc.call("OpenSerialPort", 1, link).code, 0);
  peer_write("long");
  EXPECT_EQ(cc.call("ReadSerialData", 1, 4, 1000).str(0), "long");
}

// An fd_set has room for descriptors 0 to 1023, so a wait built on select could not serve a port
// numbered 1024 or higher.
TEST_F(SerialTest, TimedReadWorksOnHighDescriptorNumbers) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  if (limit.rlim_cur < 4096) {
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096) GTEST_SKIP() << "hard descriptor limit below 4096";
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<int> fillers;
  // open returns the lowest free number, so the last filler has the highest number in use and the
  // port opened next lands above it, past 1023.
  for (int i = 0; i < 1100; i++) fillers.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fillers.back(), 1024);
  open_port();
  qvCallResult r = cc.call("ReadSerialData", 1, 16, 50);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.num(2), 1);
  peer_write("fd");
  r = cc.call("ReadSerialData", 1, 2, 1000);
  EXPECT_EQ(r.str(0), "fd");
  EXPECT_EQ(cc.call("WriteSerialData", 1, "up", 1000).num(0), 2);
  EXPECT_EQ(peer_read(2, 1000), "up");
  ASSERT_EQ(cc.call("CloseSerialPort", 1).code, 0);
  for (int fd : fillers) close(fd);
  // The limit belongs to the whole process, so later tests would inherit the raised one.
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(SerialTestTimed, TimerSignalsDoNotEndATimedWait) {
  open_port();
  // The handler goes in before the timer exists, so that even the first signal finds it in place.
  ASSERT_EQ(os_install_timer_signal(), 0);
  void *timer = nullptr;
  ASSERT_EQ(os_create_posix_timer(1, 5, 0, &timer), 1);
  auto start = Clock::now();
  // The first signal falls well inside the 300 ms, so an interrupted wait has to carry on with the
  // time that remains.
  qvCallResult r = cc.call("ReadSerialData", 1, 16, 300);
  int64_t took = ms_since(start);
  // The timer is removed before the checks, since a failing ASSERT leaves the test and would let
  // it run on into the next one.
  os_delete_posix_timer(timer);
  os_free_timer_system();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "");
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.num(2), 1);
  // A signal ending the wait would end it within 5 ms; the clocks of the
  // test and of the wait may round a millisecond apart.
  EXPECT_GE(took, 295);
}

}  // namespace
