#include "stream_fixture.h"

#include <poll.h>
#include <sys/socket.h>

#include "fakenet_fixture.h"

void StreamTest::SetUp() { NetworkTest::SetUp(); }

void StreamTest::TearDown() {
  NetworkTest::TearDown();
  qvFakeNet::remove();
}

void StreamTest::connect(int id) {
  listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", id, "127.0.0.1", listener.port()).code, 0);
  peer = net_test_accept(listener);
  ASSERT_GE(peer.fd, 0);
}

void StreamTest::peer_send(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(peer.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

std::string StreamTest::peer_read(size_t want, int ms) {
  std::string got;
  char buffer[65536];
  while (got.size() < want) {
    pollfd p{peer.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) break;
    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

qvConnection *net_test_connection(int id) {
  qvConnectionNode *node = nullptr;
  EXPECT_EQ(net_find_connection(qvObjectRef{id, nullptr}, &node), 0);
  return node != nullptr ? node->connection : nullptr;
}
