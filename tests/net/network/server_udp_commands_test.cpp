// Servers and UDP objects through their commands.
#include <arpa/inet.h>
#include <unistd.h>

#include "network_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

// Receives on a UDP object until a datagram came (at most about 2 s).
qvCallResult receive(qvCommandCall &cc, const qvCallValue &udp, qvCallValue maximum = nil) {
  qvCallResult r;
  for (int i = 0; i < 200; ++i) {
    r = maximum.is_nil() ? cc.call("ReceiveUDPData", udp) : cc.call("ReceiveUDPData", udp, maximum);
    if (r.code != 0 || r.str(1) != "") break;
    usleep(10000);
  }
  return r;
}

TEST_F(NetworkTest, AnIPv6ServerTakesNoIPv4Clients) {
  const qvCallResult r = cc.call("CreateServer", nil, 0, "*", 32, 2);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(cc.call("GetLocalIP", r[0], 115).str(0), "::");
  EXPECT_EQ(cc.call("GetLocalProtocol", r[0], 115).num(0), 2);
  const int port = static_cast<int>(cc.call("GetLocalPort", r[0], 115).num(0));
  EXPECT_GE(net_test_connect(port, true).fd, 0);
  EXPECT_LT(net_test_connect(port, false).fd, 0);
}

TEST_F(NetworkTest, AServerOnEveryIPv4Address) {
  ASSERT_EQ(cc.call("CreateServer", 1, 0).code, 0);
  EXPECT_EQ(cc.call("GetLocalIP", 1, 115).str(0), "0.0.0.0");
  EXPECT_EQ(cc.call("GetLocalProtocol", 1, 115).num(0), 1);
  EXPECT_EQ(cc.call("GetConnectionIP", 1, 115).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetLocalIP", 1, 98).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateServer", 2, 65536).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateServer", 2, -1).code, ERR_WRONGUSAGE);
  // A port in use is an operating-system failure.
  const int port = static_cast<int>(cc.call("GetLocalPort", 1, 115).num(0));
  const qvCallResult busy = cc.call("CreateServer", 2, port, "127.0.0.1");
  EXPECT_EQ(busy.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "Address already in use");
  // IPAUTO walks the interface's addresses.
  EXPECT_EQ(cc.call("CreateServer", 3, 0, "::1", 4, 0).code, 0);
  EXPECT_EQ(cc.call("GetLocalProtocol", 3, 115).num(0), 2);
  EXPECT_EQ(cc.call("CloseServer", 1).code, 0);
  EXPECT_EQ(cc.call("CloseServer", 1).code, ERR_FINDSERVER);
}

TEST_F(NetworkTest, DatagramsBetweenTwoUdpServers) {
  const qvCallResult a = cc.call("CreateUDPObject", nil, 0, "127.0.0.1");
  const qvCallResult b = cc.call("CreateUDPObject", nil, 0, "127.0.0.1");
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(b.code, 0);
  const double a_port = cc.call("GetLocalPort", a[0], 117).num(0);
  const double b_port = cc.call("GetLocalPort", b[0], 117).num(0);
  const qvCallResult none = cc.call("ReceiveUDPData", b[0]);
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(none.str(0), "");
  EXPECT_EQ(none.str(1), "");
  EXPECT_EQ(none.num(2), 0);
  const qvCallResult sent = cc.call("SendUDPData", a[0], "hello", "127.0.0.1", b_port);
  ASSERT_EQ(sent.code, 0);
  EXPECT_EQ(sent.num(0), 5);
  const qvCallResult got = receive(cc, b[0]);
  ASSERT_EQ(got.code, 0);
  EXPECT_EQ(got.str(0), "hello");
  EXPECT_EQ(got.str(1), "127.0.0.1");
  EXPECT_EQ(got.num(2), a_port);
  EXPECT_EQ(cc.call("GetConnectionIP", a[0], 117).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SendUDPData", a[0], "", "127.0.0.1", b_port).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SendUDPData", a[0], "x", "127.0.0.1", 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SendUDPData", a[0], "x", "127.0.0.1", 65536).code, ERR_WRONGUSAGE);
}

TEST_F(NetworkTest, EmptyDatagramsAndTooSmallMaximums) {
  ASSERT_EQ(cc.call("CreateUDPObject", 1, 0, "127.0.0.1").code, 0);
  const int port = static_cast<int>(cc.call("GetLocalPort", 1, 117).num(0));
  qvTestSocket peer = net_test_udp();
  const sockaddr_in to = net_test_ipv4(port);
  ASSERT_EQ(::sendto(peer.fd, "", 0, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
  const qvCallResult empty = receive(cc, 1);
  ASSERT_EQ(empty.code, 0);
  EXPECT_EQ(empty.str(0), "");
  EXPECT_EQ(empty.str(1), "127.0.0.1");
  EXPECT_EQ(empty.num(2), peer.port());
  ASSERT_EQ(::sendto(peer.fd, "abc", 3, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 3);
  usleep(20000);
  EXPECT_EQ(cc.call("ReceiveUDPData", 1, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ReceiveUDPData", 1, -5).code, ERR_WRONGUSAGE);
  const qvCallResult cut = receive(cc, 1, 2);
  EXPECT_EQ(cut.str(0), "ab");
}

TEST_F(NetworkTest, AUdpClientTalksToItsPeer) {
  qvTestSocket peer = net_test_udp();
  ASSERT_EQ(cc.call("CreateUDPObject", 1, peer.port(), "127.0.0.1", 1).code, 0);
  EXPECT_EQ(cc.call("GetConnectionIP", 1, 117).str(0), "127.0.0.1");
  EXPECT_EQ(cc.call("GetConnectionPort", 1, 117).num(0), peer.port());
  EXPECT_EQ(cc.call("GetConnectionProtocol", 1, 117).num(0), 1);
  ASSERT_EQ(cc.call("SendUDPData", 1, "ping").num(0), 4);
  char buffer[16];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ASSERT_EQ(::recvfrom(peer.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length), 4);
  ASSERT_EQ(::sendto(peer.fd, "pong", 4, 0, reinterpret_cast<const sockaddr *>(&from), length), 4);
  const qvCallResult got = receive(cc, 1);
  EXPECT_EQ(got.str(0), "pong");
  EXPECT_EQ(got.num(2), peer.port());
}

TEST_F(NetworkTest, UdpUsageErrors) {
  EXPECT_EQ(cc.call("CreateUDPObject", 1, 0, "*", 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateUDPObject", 1, 65536).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateUDPObject", 1, 0, "*", 3).code, ERR_WRONGUSAGE);
  // IPAUTO: the socket waits for the first send to know its family.
  ASSERT_EQ(cc.call("CreateUDPObject", 1, 0, "*", 2, 0).code, 0);
  const qvCallResult named = cc.call("SendUDPData", 1, "x", "localhost", 9);
  EXPECT_EQ(named.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "Name or service not known");
  // Without a bound socket nothing can arrive.
  EXPECT_EQ(cc.call("ReceiveUDPData", 1).code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "connection refused");
  // The first send makes the socket.
  qvTestSocket peer = net_test_udp();
  EXPECT_EQ(cc.call("SendUDPData", 1, "x", "127.0.0.1", peer.port()).num(0), 1);
  EXPECT_EQ(cc.call("GetLocalProtocol", 1, 117).num(0), 1);
}

}  // namespace
