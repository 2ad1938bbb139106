// A pseudo-terminal pair per case, relayed by socat: the port under test is
// the link `a`, and the test itself is the device at the other end through
// the link `b`, opened in raw mode. The serial library is registered in a
// VM of the command-call helper.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "libs/serial/lib_serial.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens port 1 on `a` with the defaults.
  void open_port();
  // stty's settings of a device ("-a": the words of the listing; "-g": the
  // one line).
  static std::set<std::string> stty_words(const std::string &device);
  static std::string stty_saved(const std::string &device);
  // The peer's side: writes every byte; reads `count` bytes, waiting at most
  // `ms` milliseconds in all.
  void peer_write(const std::string &bytes) const;
  std::string peer_read(size_t count, int ms) const;
  // PollSerialQueue of port 1, polled until it reports `count` (at most
  // about two seconds); returns the last answer.
  double wait_queue(double count);
  // The value of one of the library's constants.
  double constant(const char *name);
  // Stops the relay: the pty masters close and `a` hangs up.
  void stop_relay();
  // What the last failure recorded for its message.
  static std::string last_error_name();

  qvCommandCall cc;
  qvLibraryStack libs;
  qvTempDir tmp;
  std::string a, b;
  int peer = -1;

 private:
  qvBackgroundProcess relay_;
};
