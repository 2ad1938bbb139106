// The socket layer: waits, connecting with a time-out, datagrams, sends to
// a closed peer, high descriptor numbers and the error texts.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "net/network/net_socket.h"
#include "network_fixture.h"
#include "platform/platform_services.h"

namespace {

int stream_socket() {
  int fd = -1;
  EXPECT_EQ(net_sock_create(&fd, AF_INET, SOCK_STREAM, 0), 0);
  EXPECT_EQ(net_sock_set_nonblocking(fd), 0);
  return fd;
}

// A listener with backlog 0 whose one queued connection is never accepted:
// further connects to it stay pending.
struct FullListener {
  qvTestSocket listener = net_test_listener(0);
  qvTestSocket queued = net_test_connect(listener.port());
};

TEST(SocketLayerTimed, WaitRemainingFollowsWaitAndLimit) {
  const double now = os_get_seconds(0);
  struct Row {
    double wait, limit, started_ago, low, high;
  } rows[] = {
      {-1, -1, 0, -1, -1},         // no limit
      {-1, 2.0, 0.5, 1.4, 1.5},    // limit - elapsed
      {-1, 0.2, 0.5, 0, 0},        // never below 0
      {1.0, -1, 0.25, 0.7, 0.75},  // wait - elapsed
      {0.3, 2.0, 0.5, 0.3, 0.3},   // the smaller of wait and limit left
      {1.0, 0.6, 0.5, 0.05, 0.1},
  };
  for (const Row &r : rows) {
    const qvSocketWait w{r.wait, r.limit, now - r.started_ago};
    const double left = net_wait_remaining(&w);
    EXPECT_GE(left, r.low) << r.wait << " " << r.limit;
    EXPECT_LE(left, r.high + 1e-3) << r.wait << " " << r.limit;
  }
}

TEST(SocketLayer, ErrorTexts) {
  EXPECT_STREQ(net_sock_error_text(0), "");
  EXPECT_STREQ(net_sock_error_text(-1), "timeout");
  EXPECT_STREQ(net_sock_error_text(-2), "closed");
  EXPECT_STREQ(net_sock_error_text(-3), "unknown error");
  EXPECT_STREQ(net_sock_error_text(ECONNREFUSED), "Connection refused");
  EXPECT_STREQ(net_sock_resolver_error_text(-2), "closed");
  EXPECT_STREQ(net_sock_resolver_error_text(HOST_NOT_FOUND), hstrerror(HOST_NOT_FOUND));
  EXPECT_STREQ(net_sock_gai_error_text(0), "");
  EXPECT_STREQ(net_sock_gai_error_text(-2), "host or service not provided, or not known");
  EXPECT_STREQ(net_sock_gai_error_text(-8), "service not supported for socket type");
  EXPECT_STREQ(net_sock_gai_error_text(-12), "argument buffer overflow");
  EXPECT_STREQ(net_sock_gai_error_text(-9), gai_strerror(-9));
}

TEST(SocketLayerTimed, ZeroWaitReportsWouldBlockAtOnce) {
  qvTestSocket udp = net_test_udp();
  const qvSocketWait none{0.0, 0.0, os_get_seconds(0)};
  EXPECT_EQ(net_sock_wait_ready(udp.fd, true, false, &none), -1);
  const qvSocketWait short_wait{0.05, -1, os_get_seconds(0)};
  const double start = os_get_seconds(0);
  EXPECT_EQ(net_sock_wait_ready(udp.fd, true, false, &short_wait), -1);
  EXPECT_GE(net_test_ms_since(start), 45);
  EXPECT_EQ(net_sock_wait_ready(udp.fd, false, true, &short_wait), 0);
}

TEST(SocketLayerTimed, ConnectToAClosedPortIsRefusedOnTheFirstSlice) {
  const int fd = stream_socket();
  const sockaddr_in a = net_test_ipv4(net_test_free_port());
  int32_t code = 0;
  const double start = os_get_seconds(0);
  EXPECT_EQ(net_sock_connect_timed(nullptr, fd, reinterpret_cast<const sockaddr *>(&a), sizeof a, 10000, &code),
            ECONNREFUSED);
  EXPECT_LT(net_test_ms_since(start), 50);
  ::close(fd);
  EXPECT_EQ(net_sock_connect_timed(nullptr, -1, reinterpret_cast<const sockaddr *>(&a), sizeof a, 0, &code), -2);
}

TEST(SocketLayerTimed, PendingConnectTimesOut) {
  FullListener full;
  const sockaddr_in a = net_test_ipv4(full.listener.port());
  for (int ms : {0, 200}) {
    const int fd = stream_socket();
    int32_t code = 0;
    const double start = os_get_seconds(0);
    EXPECT_EQ(net_sock_connect_timed(nullptr, fd, reinterpret_cast<const sockaddr *>(&a), sizeof a, ms, &code), -1);
    const double took = net_test_ms_since(start);
    EXPECT_GE(took, ms);
    EXPECT_LT(took, ms + 100) << ms;
    EXPECT_EQ(code, 0);
    ::close(fd);
  }
}

TEST(SocketLayer, ConnectAnyResolvesAndMakesTheSocket) {
  qvTestSocket listener = net_test_listener();
  int fd = -1, family = 0, failed = 0;
  int32_t code = 0;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  const std::string port = std::to_string(listener.port());
  EXPECT_EQ(net_connect_any(nullptr, &fd, &family, "127.0.0.1", port.c_str(), 1000, &hints, &failed, &code), 0);
  EXPECT_EQ(family, AF_INET);
  EXPECT_EQ(failed, 0);
  net_sock_close(&fd);
  EXPECT_NE(net_connect_any(nullptr, &fd, &family, "bad host", port.c_str(), 1000, &hints, &failed, &code), 0);
  EXPECT_EQ(failed, 1);
}

TEST(SocketLayer, AnEmptyDatagramIsData) {
  qvTestSocket receiver = net_test_udp();
  qvTestSocket sender = net_test_udp();
  net_sock_set_nonblocking(receiver.fd);
  const sockaddr_in to = net_test_ipv4(receiver.port());
  const qvSocketWait none{0.0, 0.0, 0.0};
  EXPECT_EQ(net_sock_peek(receiver.fd, &none, true), -1);
  ASSERT_EQ(::sendto(sender.fd, "", 0, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
  ASSERT_EQ(::sendto(sender.fd, "x", 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 1);
  const qvSocketWait wait{1.0, -1, os_get_seconds(0)};
  EXPECT_EQ(net_sock_peek(receiver.fd, &wait, true), 0);
  char buffer[8];
  size_t got = 99;
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  EXPECT_EQ(
      net_sock_recv_from(receiver.fd, buffer, sizeof buffer, &got, reinterpret_cast<sockaddr *>(&from), &length, &wait),
      0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(net_sock_peek(receiver.fd, &wait, true), 0);
  EXPECT_EQ(
      net_sock_recv_from(receiver.fd, buffer, sizeof buffer, &got, reinterpret_cast<sockaddr *>(&from), &length, &wait),
      0);
  EXPECT_EQ(got, 1u);
}

TEST(SocketLayer, StreamEndAndSendsToAClosedPeer) {
  qvTestSocket listener = net_test_listener();
  const int fd = stream_socket();
  const sockaddr_in a = net_test_ipv4(listener.port());
  int32_t code = 0;
  ASSERT_EQ(net_sock_connect_timed(nullptr, fd, reinterpret_cast<const sockaddr *>(&a), sizeof a, 1000, &code), 0);
  qvTestSocket peer = net_test_accept(listener);
  peer.close();
  const qvSocketWait wait{1.0, -1, os_get_seconds(0)};
  EXPECT_EQ(net_sock_peek(fd, &wait, false), -2);
  char buffer[4];
  size_t got = 0;
  EXPECT_EQ(net_sock_recv(fd, buffer, sizeof buffer, &got, &wait), -2);
  int result = 0;
  for (int i = 0; i < 10 && result != -2; ++i) {
    size_t sent = 0;
    result = net_sock_send(fd, "data", 4, &sent, &wait);
    if (result == 0) usleep(10000);
  }
  EXPECT_EQ(result, -2);  // and the process lives: no SIGPIPE
  ::close(fd);
}

// Descriptors above the select() limit wait like any other.
TEST(SocketLayer, DescriptorsOf1024AndMoreWaitNormally) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 4096) {
    limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 2048) GTEST_SKIP() << "descriptor limit too low";
  std::vector<int> filler;
  for (int i = 0; i < 1100; ++i) filler.push_back(::dup(0));
  qvTestSocket listener = net_test_listener();
  const int fd = stream_socket();
  ASSERT_GE(fd, 1024);
  const sockaddr_in a = net_test_ipv4(listener.port());
  int32_t code = 0;
  EXPECT_EQ(net_sock_connect_timed(nullptr, fd, reinterpret_cast<const sockaddr *>(&a), sizeof a, 1000, &code), 0);
  int accepted = -1;
  const qvSocketWait wait{1.0, -1, os_get_seconds(0)};
  EXPECT_EQ(net_sock_accept(listener.fd, &accepted, nullptr, nullptr, &wait), 0);
  EXPECT_GE(accepted, 1024);
  {
    FullListener full;
    const int pending = stream_socket();
    const sockaddr_in b = net_test_ipv4(full.listener.port());
    EXPECT_EQ(net_sock_connect_timed(nullptr, pending, reinterpret_cast<const sockaddr *>(&b), sizeof b, 50, &code),
              -1);
    ::close(pending);
  }
  qvTestSocket udp = net_test_udp();
  qvTestSocket sender = net_test_udp();
  net_sock_set_nonblocking(udp.fd);
  net_sock_set_nonblocking(listener.fd);
  const sockaddr_in to = net_test_ipv4(udp.port());
  ASSERT_EQ(::sendto(sender.fd, "u", 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 1);
  char buffer[4];
  size_t got = 0;
  EXPECT_EQ(net_sock_recv_from(udp.fd, buffer, sizeof buffer, &got, nullptr, nullptr, &wait), 0);
  ::close(accepted);
  ::close(fd);
  for (int f : filler) ::close(f);
}

TEST(SocketLayer, StopRequestOfThePollEndsAConnect) {
  FullListener full;
  qvPlatformServices services = *os_services();
  services.event_poll = [](qvVmState *, int, int *code) {
    *code = 1003;
    return 1;
  };
  os_install_services(&services);
  const int fd = stream_socket();
  const sockaddr_in a = net_test_ipv4(full.listener.port());
  int32_t code = 0;
  EXPECT_EQ(net_sock_connect_timed(nullptr, fd, reinterpret_cast<const sockaddr *>(&a), sizeof a, 5000, &code), -1);
  EXPECT_EQ(code, 1003);
  ::close(fd);
  os_services_reset();
}

TEST(SocketLayerTimed, MsLeftNeverGoesBelowZero) {
  qvTimeVal start;
  os_get_monotonic_time(&start);
  EXPECT_GT(net_ms_left(&start, 1000), 900);
  start.seconds -= 5;
  EXPECT_EQ(net_ms_left(&start, 1000), 0);
}

}  // namespace
