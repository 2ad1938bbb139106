/*
 * Prepares the process for the network tests and builds the loopback sockets that play the other
 * end of a connection. The entry point tries to move into a network namespace before gtest starts,
 * and cases ask later whether that worked. Listeners, datagram sockets and free ports share one
 * step that binds to port 0, after which the kernel's choice is read back from the socket.
 * Descriptors travel between helpers in a move-only record, so exactly one owner closes each. The
 * fixture class loads the network library before a case, then frees it and resets shared services
 * afterwards.
 */
#include "network_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/network/net_services.h"
#include "platform/os/os_time.h"
#include "platform/platform_services.h"
#include "runtime/commands.h"
#include "support/run_process.h"
#include "vm/vm.h"

namespace {

// Set by main before the tests run and only read after that.
bool private_namespace = false;

// A new network namespace with `lo` up.
bool enter_private_namespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  // The interface ioctls need some socket to act on; nothing is sent through it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  // A new namespace starts with `lo` down. The flags are read first so that adding IFF_UP keeps
  // the others.
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// The port comes in host order. `length` receives the size of the family's own structure, which
// goes to bind and connect in place of the larger storage size.
sockaddr_storage loopback(int port, bool ipv6, socklen_t *length) {
  sockaddr_storage address{};
  if (ipv6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    a->sin6_addr = in6addr_loopback;
    *length = sizeof *a;
  } else {
    auto *a = reinterpret_cast<sockaddr_in *>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *length = sizeof *a;
  }
  return address;
}

// Port 0 lets the kernel choose a free one, so callers learn it from port(). SOCK_CLOEXEC keeps
// the descriptor out of programs the tests start.
qvTestSocket bound(int type, bool ipv6) {
  qvTestSocket s(::socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0));
  socklen_t length;
  const sockaddr_storage address = loopback(0, ipv6, &length);
  EXPECT_EQ(::bind(s.fd, reinterpret_cast<const sockaddr *>(&address), length), 0);
  return s;
}

}  // namespace

bool net_test_private_namespace(void) { return private_namespace; }

sockaddr_in net_test_ipv4(int port) {
  socklen_t length;
  const sockaddr_storage a = loopback(port, false, &length);
  return *reinterpret_cast<const sockaddr_in *>(&a);
}

qvTestSocket &qvTestSocket::operator=(qvTestSocket &&o) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &o) {
    close();
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

qvTestSocket::~qvTestSocket() { close(); }

void qvTestSocket::close() {
  if (fd >= 0) ::close(fd);
  // The -1 makes a second close do nothing, such as the destructor after an explicit close().
  fd = -1;
}

int qvTestSocket::port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
}

qvTestSocket net_test_listener(int backlog, bool ipv6) {
  qvTestSocket s = bound(SOCK_STREAM, ipv6);
  EXPECT_EQ(::listen(s.fd, backlog), 0);
  return s;
}

qvTestSocket net_test_udp(bool ipv6) { return bound(SOCK_DGRAM, ipv6); }

qvTestSocket net_test_accept(const qvTestSocket &listener, int ms) {
  pollfd p{listener.fd, POLLIN, 0};
  // A timeout (0) and an error (-1) both give the empty record, so accept4 runs only when a client
  // is waiting.
  if (::poll(&p, 1, ms) != 1) return qvTestSocket();
  return qvTestSocket(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
}

qvTestSocket net_test_connect(int port, bool ipv6) {
  qvTestSocket s(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t length;
  const sockaddr_storage address = loopback(port, ipv6, &length);
  if (::connect(s.fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) s.close();
  return s;
}

bool net_test_reads_eof(int fd, int ms) {
  const double start = os_get_seconds(0);
  for (;;) {
    // The time left is worked out anew each round, so a peer that keeps sending cannot stretch the
    // wait beyond `ms`. Data read on the way is thrown away.
    const int left = ms - static_cast<int>(net_test_ms_since(start));
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) != 1) return false;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An orderly end gives 0; a receive error such as a reset gives -1 and counts as the end too.
    if (n <= 0) return true;
  }
}

int net_test_free_port(void) {
  qvTestSocket s = bound(SOCK_STREAM, false);
  // The port is read before `s` is destroyed, and the destructor then frees it.
  return s.port();
}

int net_test_count_fds(void) {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (dirent *entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

std::string net_test_ip(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  const qvProcessResult r = qv_run_process(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

double net_test_ms_since(double start_seconds) { return (os_get_seconds(0) - start_seconds) * 1000.0; }

void NetworkTest::SetUp() { ASSERT_EQ(libs.add(cc, {"network"}), 0); }

void NetworkTest::TearDown() {
  // The services and the abort flag outlive the fixture, so they are reset here to keep one case's
  // leftovers from the next.
  libs.free_all();
  net_services_reset();
  os_services_reset();
  vm_words.abort.store(0);
}

double NetworkTest::constant(const char *name) {
  const char *text = nullptr;
  double value = -1;
  EXPECT_EQ(vm_find_constant(cc.state(), name, &text, &value), 1) << name;
  return value;
}

std::string NetworkTest::last_error_name() { return rt_error_args().name; }

int main(int argc, char **argv) {
  // unshare moves only the calling thread, and threads started later inherit its namespace, so
  // this has to come before anything that could start one.
  private_namespace = enter_private_namespace();
  ::testing::InitGoogleTest(&argc, argv);
  if (!private_namespace)
    std::fprintf(stderr, "network tests: no private network namespace, using the host's loopback\n");
  return RUN_ALL_TESTS();
}
