// The library's own polls in the pump's network step: which passes raise
// "OnConnect", "OnReceiveData", "OnDisconnect" and "OnReceiveUDPData", and
// the poll-first pass against the pass that peeks every socket.
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "fakenet_fixture.h"
#include "net/network/net_events.h"
#include "stream_fixture.h"

namespace {

using Event = std::pair<int32_t, const void *>;
// The callback has no context argument, so its findings go into these two lists. pass() empties
// `seen` each time, while `clients` grows over a whole case.
std::vector<Event> seen;
std::vector<const void *> clients;

int32_t record(int32_t type, void *object, void *object2) {
  seen.emplace_back(type, object);
  // For a connect event the first object is the server and the second the accepted client.
  if (type == NET_EVENT_CONNECT) clients.push_back(object2);
  return 0;
}

constexpr uint32_t ALL_EVENTS = (1u << NET_EVENT_CONNECT) | (1u << NET_EVENT_DISCONNECT) |
                                (1u << NET_EVENT_RECEIVE_DATA) | (1u << NET_EVENT_RECEIVE_UDP);

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PumpPollTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    seen.clear();
    clients.clear();
  }
  void TearDown() override {
    // The switch outlives the fixture, and one case turns it off, so it is set back for the next.
    net_set_poll_first(true);
    StreamTest::TearDown();
  }
  std::vector<Event> pass(uint32_t wanted = ALL_EVENTS) {
    seen.clear();
    EXPECT_EQ(net_poll_network(wanted, record), 0);
    return seen;
  }
  qvConnectionNode *node(int id) {
    qvConnectionNode *found = nullptr;
    EXPECT_EQ(net_find_connection(qvObjectRef{id, nullptr}, &found), 0);
    return found;
  }
};

TEST_F(PumpPollTest, AServerAcceptsOneClientPerPass) {
  ASSERT_EQ(cc.call("CreateServer", 1, 0, "127.0.0.1").code, 0);
  const int port = static_cast<int>(cc.call("GetLocalPort", 1, constant("NETWORKSERVER")).num(0));
  std::vector<qvTestSocket> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(net_test_connect(port));
  sleep_ms(20);
  const void *server = *net_server_list();
  // Three clients are waiting, yet each pass reports one; the fourth pass finds none left.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), (std::vector<Event>{{NET_EVENT_CONNECT, server}}));
  EXPECT_TRUE(pass().empty());
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_NE(clients[0], clients[1]);
  EXPECT_NE(clients[1], clients[2]);
  EXPECT_NE(clients[0], clients[2]);
  // Each accepted client is a connection of its own, under its handle.
  std::vector<std::string> got(3);
  for (int i = 0; i < 3; ++i) {
    // The accepted clients were given no number by the script, so the commands reach them through
    // their handles.
    void *handle = static_cast<const qvConnectionNode *>(clients[i])->header.handle;
    ASSERT_EQ(cc.call("SendData", handle, "to " + std::to_string(i)).code, 0);
  }
  for (int i = 0; i < 3; ++i) {
    char buffer[16] = {};
    ASSERT_GT(::recv(peers[i].fd, buffer, sizeof buffer, 0), 0);
    got[i] = buffer;
  }
  // The kernel's accept order is the connect order.
  EXPECT_EQ(got, (std::vector<std::string>{"to 0", "to 1", "to 2"}));
}

TEST_F(PumpPollTest, FreeingTheLibraryClosesAcceptedConnections) {
  const int before = net_test_count_fds();
  ASSERT_EQ(cc.call("CreateServer", 1, 0, "127.0.0.1").code, 0);
  ASSERT_EQ(cc.call("CreateUDPObject", 1).code, 0);
  const int port = static_cast<int>(cc.call("GetLocalPort", 1, constant("NETWORKSERVER")).num(0));
  qvTestSocket client = net_test_connect(port);
  ASSERT_EQ(::send(client.fd, "data", 4, 0), 4);
  sleep_ms(20);
  // One pass both accepts the client and notices the data it has already sent.
  EXPECT_EQ(pass().size(), 2u);  // the client, and its data
  network_free_all(cc.state());
  // The server, the UDP object and the accepted connection are all closed again.
  EXPECT_EQ(net_test_count_fds(), before + 1);  // the test's own client
  EXPECT_TRUE(net_test_reads_eof(client.fd, 500));
}

TEST_F(PumpPollTest, DataComesOnceAndTheDisconnectAfterItOnce) {
  connect();
  peer_send("0123456789");
  peer.close();
  sleep_ms(20);
  const void *c = node(1);
  // The data and the close are both waiting, but only the data is reported. The disconnect is held
  // back until the data has been read.
  EXPECT_EQ(pass(), (std::vector<Event>{{NET_EVENT_RECEIVE_DATA, c}}));
  // Unread data raises nothing more.
  EXPECT_TRUE(pass().empty());
  const qvCallResult r = cc.call("ReceiveData", 1, 0);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "0123456789");
  EXPECT_EQ(pass(), (std::vector<Event>{{NET_EVENT_DISCONNECT, c}}));
  EXPECT_TRUE(pass().empty());
}

TEST_F(PumpPollTest, WithoutAReceiveHandlerTheDataStaysForReceiveData) {
  connect();
  peer_send("kept");
  sleep_ms(20);
  EXPECT_TRUE(pass(1u << NET_EVENT_DISCONNECT).empty());
  // Data for an event nobody asked for must not be marked as reported.
  EXPECT_EQ(node(1)->data_event, 0);
  EXPECT_EQ(cc.call("ReceiveData", 1, 0, false).str(0), "kept");
}

TEST_F(PumpPollTest, AnAdapterConnectionRaisesNothing) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  fake.incoming = "data";
  fake.peer_closed = true;
  EXPECT_TRUE(pass().empty());
  // The pass leaves the adapter alone altogether: it does not even try to receive, though data and
  // a close are waiting.
  EXPECT_EQ(fake.receive_calls, 0);
}

TEST_F(PumpPollTest, UdpDataComesOnceUntilReadAndAnEmptyDatagramCounts) {
  ASSERT_EQ(cc.call("CreateUDPObject", 1, 0, "127.0.0.1").code, 0);
  const int port = static_cast<int>(cc.call("GetLocalPort", 1, constant("NETWORKUDP")).num(0));
  qvTestSocket sender = net_test_udp();
  const sockaddr_in to = net_test_ipv4(port);
  const void *udp = *net_udp_list();
  // An empty datagram is a real message, unlike a stream, where reading 0 bytes means the end. It
  // must raise the event like any other.
  for (const std::string datagram : {"", "x"}) {
    SCOPED_TRACE(datagram.size());
    ASSERT_EQ(
        ::sendto(sender.fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
        static_cast<ssize_t>(datagram.size()));
    sleep_ms(10);
    EXPECT_EQ(pass(), (std::vector<Event>{{NET_EVENT_RECEIVE_UDP, udp}}));
    // The waiting datagram is announced once; only reading it makes room for a new event.
    EXPECT_TRUE(pass().empty());
    const qvCallResult r = cc.call("ReceiveUDPData", 1);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.str(0), datagram);
    EXPECT_TRUE(pass().empty());
  }
}

// ---------------------------------------------------------------- the two forms of a pass

enum class State { Idle, DataWaiting, ReaderOnly, DataThenClosed, Closed, Reset };

// Connection 1 in the state, its peer in `peer`.
void make_state(State state, qvCommandCall &cc, qvTestSocket &peer, const qvTestSocket &listener) {
  // The states all use number 1, so the caller has to close the connection before it builds the
  // next one.
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  peer = net_test_accept(listener);
  ASSERT_GE(peer.fd, 0);
  auto send = [&](const char *text) { ASSERT_GT(::send(peer.fd, text, std::strlen(text), MSG_NOSIGNAL), 0); };
  switch (state) {
    case State::Idle:
      break;
    case State::DataWaiting:
      send("waiting");
      break;
    case State::ReaderOnly:
      send("0123456789");
      sleep_ms(10);
      // Four of the ten bytes are taken. The other six have already left the socket for the
      // connection's reader, so polling the socket alone would show nothing.
      ASSERT_EQ(cc.call("ReceiveData", 1, 1, 4).str(0), "0123");
      break;
    case State::DataThenClosed:
      send("last words");
      peer.close();
      break;
    case State::Closed:
      peer.close();
      break;
    case State::Reset: {
      // Lingering switched on with a time of 0 makes close send a reset instead of an orderly end.
      const linger hard{1, 0};
      ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      peer.close();
      break;
    }
  }
  // Gives the kernel time to deliver the data, end or reset before a pass looks.
  sleep_ms(10);
}

TEST_F(PumpPollTest, ThePollFirstPassQueuesWhatPeekingEverySocketQueues) {
  struct Row {
    const char *name;
    State state;
    std::vector<int32_t> events;
  };
  // The reader-only row is the hard one for the poll-first form, because the socket has nothing to
  // show. In the closed row with data, a single pass gives the data event alone.
  const std::vector<Row> rows = {
      {"idle", State::Idle, {}},
      {"data waiting", State::DataWaiting, {NET_EVENT_RECEIVE_DATA}},
      {"bytes left in the reader only", State::ReaderOnly, {NET_EVENT_RECEIVE_DATA}},
      {"data waiting and peer closed", State::DataThenClosed, {NET_EVENT_RECEIVE_DATA}},
      {"closed with nothing unread", State::Closed, {NET_EVENT_DISCONNECT}},
      {"reset by the peer", State::Reset, {NET_EVENT_DISCONNECT}},
  };
  listener = net_test_listener();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The state is built anew for each form, because a pass changes what the next one would
    // report.
    for (bool poll_first : {false, true}) {
      SCOPED_TRACE(poll_first ? "poll first" : "peek every socket");
      make_state(row.state, cc, peer, listener);
      net_set_poll_first(poll_first);
      std::vector<int32_t> types;
      for (const Event &e : pass()) types.push_back(e.first);
      EXPECT_EQ(types, row.events);
      ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
    }
  }
}

}  // namespace
