/*
 * Joins two pseudo-terminals through a socat process, so the serial commands can be tested without
 * hardware. The commands open one end, a, through cc, while the test holds the other, b, as the
 * descriptor peer. Bytes cross the relay with some delay, which is why wait_queue and peer_read
 * wait for them. The settings are read by running stty on the device, independently of the
 * library's own record. Teardown frees the library before it stops the relay, so open ports are
 * closed while their device still exists.
 */
#include "serial_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

void SerialTest::SetUp() {
  rt_reset_registries();
  ASSERT_EQ(libs.add(cc, {"serial"}), 0);
  ASSERT_TRUE(qv_have_program("socat")) << "socat is installed by scripts/install-deps";
  a = tmp.file("ttyA");
  b = tmp.file("ttyB");
  relay_ = qv_start_process(
      {"socat", "-d", "-d", "-lf", tmp.file("socat.log"), "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  ASSERT_GT(relay_.pid, 0);
  // The links appear only once socat is running; 500 rounds of 10 ms allow it about five seconds.
  for (int i = 0; i < 500 && !(exists(a) && exists(b)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists(a) && exists(b)) << tmp.read("socat.log");
  peer = open(b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  termios t;
  ASSERT_EQ(tcgetattr(peer, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(peer, TCSANOW, &t), 0);
}

void SerialTest::TearDown() {
  libs.free_all();
  if (peer >= 0) close(peer);
  stop_relay();
  rt_reset_registries();
}

void SerialTest::open_port() { ASSERT_EQ(cc.call("OpenSerialPort", 1, a).code, 0); }

std::set<std::string> SerialTest::stty_words(const std::string &device) {
  qvProcessResult r = qv_run_process({"stty", "-F", device, "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> words;
  std::istringstream in(r.out);
  // stty ends its groups with semicolons, so "baud;" has to become "baud" to be found as a word.
  for (std::string word; in >> word;) {
    while (!word.empty() && word.back() == ';') word.pop_back();
    words.insert(word);
  }
  return words;
}

std::string SerialTest::stty_saved(const std::string &device) {
  qvProcessResult r = qv_run_process({"stty", "-F", device, "-g"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

void SerialTest::peer_write(const std::string &bytes) const {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(peer, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

std::string SerialTest::peer_read(size_t count, int ms) const {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{peer, POLLIN, 0};
    // The time left is tested first because poll takes a negative time-out as no limit and would
    // wait forever.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    // Reading no more than is still missing leaves later bytes queued for the next call.
    ssize_t n = read(peer, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

double SerialTest::wait_queue(double count) {
  double last = -1;
  for (int i = 0; i < 200; i++) {
    qvCallResult r = cc.call("PollSerialQueue", 1);
    if (r.code != 0) return -1;
    last = r.num(0);
    if (last == count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After about two seconds the last count is returned even if it is wrong, so the caller's check
  // shows how many bytes arrived.
  return last;
}

double SerialTest::constant(const char *name) {
  const char *text = nullptr;
  double value = -1;
  EXPECT_EQ(vm_find_constant(cc.state(), name, &text, &value), 1) << name;
  return value;
}

void SerialTest::stop_relay() {
  if (relay_.pid > 0) qv_stop_process(&relay_);
}

std::string SerialTest::last_error_name() { return rt_error_args().name; }
