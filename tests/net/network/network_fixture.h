// The network tests run in a private network namespace (entered by this
// executable's main before anything else) where only `lo` exists: no test
// reaches another machine, a stray name lookup fails at once, and fixed
// ports cannot collide with other test executables. Without the namespace
// (not root, or no namespaces) they use the host's loopback and the cases
// that change interfaces skip.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libs/network/lib_network.h"
#include "net/network/net_objects.h"
#include "support/command_call.h"
#include "support/library_stack.h"

// Whether main entered the private namespace.
bool net_test_private_namespace(void);
// Skips a case that needs the private namespace.
#define NET_NEEDS_NAMESPACE()                                                               \
  do {                                                                                      \
    if (!net_test_private_namespace()) GTEST_SKIP() << "no private network namespace here"; \
  } while (0)

// A peer socket of the test: a listener, an accepted or connected stream,
// or a datagram socket, on 127.0.0.1 (or ::1), closed with the record.
struct qvTestSocket {
  int fd = -1;
  qvTestSocket() = default;
  explicit qvTestSocket(int f) : fd(f) {}
  qvTestSocket(qvTestSocket &&o) noexcept : fd(o.fd) { o.fd = -1; }
  qvTestSocket &operator=(qvTestSocket &&o) noexcept;
  ~qvTestSocket();
  void close();
  int port() const;  // the local port
};

// 127.0.0.1:port.
sockaddr_in net_test_ipv4(int port);
// A listening stream socket on an ephemeral port.
qvTestSocket net_test_listener(int backlog = 8, bool ipv6 = false);
// A bound datagram socket on an ephemeral port.
qvTestSocket net_test_udp(bool ipv6 = false);
// Accepts one client within `ms` (fd -1 when none came).
qvTestSocket net_test_accept(const qvTestSocket &listener, int ms = 2000);
// A blocking connect to 127.0.0.1 (or ::1): the socket, or fd -1 refused.
qvTestSocket net_test_connect(int port, bool ipv6 = false);
// True when the stream reads EOF within `ms`.
bool net_test_reads_eof(int fd, int ms);
// A port where nothing listens (bound once, then closed).
int net_test_free_port(void);
// Open descriptors of the process.
int net_test_count_fds(void);
double net_test_ms_since(double start_seconds);
// Runs `ip` with the arguments (a test failure when it fails): its output.
std::string net_test_ip(const std::vector<std::string> &args);
// A veth pair qvnet0/qvnet1 (links down) for one case, deleted with the
// record. Only inside the private namespace.
struct qvVethPair {
  qvVethPair() { net_test_ip({"link", "add", "qvnet0", "type", "veth", "peer", "name", "qvnet1"}); }
  ~qvVethPair() { net_test_ip({"link", "del", "qvnet0"}); }
  qvVethPair(const qvVethPair &) = delete;
  qvVethPair &operator=(const qvVethPair &) = delete;
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  double constant(const char *name);
  static std::string last_error_name();

  qvCommandCall cc;
  qvLibraryStack libs;
};

// n bytes of a fixed pseudo-random sequence, a transfer body no codec
// shortens.
inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(n, '\0');
  for (char &c : out) c = static_cast<char>(generator());
  return out;
}
