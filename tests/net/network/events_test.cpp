// The network library's side of the event pump and of the event queue: the
// walk over its objects, and closing objects purging their queued events.
#include <utility>
#include <vector>

#include "net/network/net_events.h"
#include "net/network/net_services.h"
#include "network_fixture.h"

namespace {

// The walk's callback and the purge hook are plain functions with no test object, so both append
// to this one list. It outlives a test, which is why SetUp clears it.
std::vector<std::pair<int32_t, const void *>> seen;

int32_t record_event(int32_t type, void *object, void *) {
  seen.emplace_back(type, object);
  return 0;
}

void record_purge(qvVmState *, int32_t type, const void *object) { seen.emplace_back(type, object); }

class NetworkEventsTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    seen.clear();
  }
  // The services go back first, so the base teardown no longer runs with the polls or the purge
  // hook that a test installed.
  void TearDown() override {
    net_services_reset();
    NetworkTest::TearDown();
  }
};

TEST_F(NetworkEventsTest, TheWalkGoesOverUdpObjectsServersAndConnections) {
  qvTestSocket listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  ASSERT_EQ(cc.call("CreateServer", 1).code, 0);
  ASSERT_EQ(cc.call("CreateUDPObject", 1).code, 0);
  qvNetServices services = *net_services();
  // The slots are taken by position: UDP object, server, then two for connections. Each stub
  // claims its object is due. The server stub clears the client, and the event then carries the
  // server itself.
  services.polls = {
      [](qvUdpObject *) { return 1; },
      [](qvServer *, qvConnectionNode **client) {
        *client = nullptr;
        return 1;
      },
      [](qvConnectionNode *) { return 1; },
      [](qvConnectionNode *) { return 1; },
      nullptr,
  };
  net_install_services(&services);
  // Each list holds one object here, so its head is the object just created.
  const void *udp = *net_udp_list(), *server = *net_server_list(), *connection = *net_connection_list();
  EXPECT_EQ(net_poll_network(0xFFFFFFFFu, record_event), 0);
  const std::vector<std::pair<int32_t, const void *>> all = {
      {17, udp}, {14, server}, {16, connection}, {15, connection}};
  EXPECT_EQ(seen, all);
  seen.clear();
  // The mask has one bit per event type: bit 15 alone lets only type 15 through, although the
  // other stubs still answer that they are due.
  EXPECT_EQ(net_poll_network(1u << 15, record_event), 0);
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, const void *>>{{15, connection}}));
  // Without the network library's polls (a NULL slot takes its default)
  // nothing is ever due, and the purge is left as it was.
  services.purge_events = record_purge;
  services.polls = {};
  net_install_services(&services);
  EXPECT_EQ(net_services()->purge_events, record_purge);
  seen.clear();
  EXPECT_EQ(net_poll_network(0xFFFFFFFFu, record_event), 0);
  EXPECT_TRUE(seen.empty());
  // Installing NULL brings back the default services, the purge hook included.
  net_install_services(nullptr);
  EXPECT_EQ(net_services()->purge_events, net_default_services()->purge_events);
  EXPECT_EQ(net_poll_network(0xFFFFFFFFu, record_event), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(NetworkEventsTest, ClosingPurgesTheObjectsQueuedEvents) {
  qvNetServices services = *net_services();
  services.purge_events = record_purge;
  net_install_services(&services);
  qvTestSocket listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  ASSERT_EQ(cc.call("CreateServer", 1).code, 0);
  ASSERT_EQ(cc.call("CreateUDPObject", 1).code, 0);
  // The addresses are noted while the objects exist. After the closes they are only compared,
  // never followed.
  const void *udp = *net_udp_list(), *server = *net_server_list(), *connection = *net_connection_list();
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  ASSERT_EQ(cc.call("CloseServer", 1).code, 0);
  ASSERT_EQ(cc.call("CloseUDPObject", 1).code, 0);
  // A connection can have two types of event queued, so closing it purges twice, 16 before 15,
  // while the server and the UDP object purge once.
  const std::vector<std::pair<int32_t, const void *>> purged = {
      {16, connection}, {15, connection}, {14, server}, {17, udp}};
  EXPECT_EQ(seen, purged);
  // Shutdown leaves the queue alone.
  seen.clear();
  ASSERT_EQ(cc.call("CreateUDPObject", 2).code, 0);
  // UDP object 2 is still open at this point, so there is something for the shutdown to free.
  network_free_all(cc.state());
  EXPECT_TRUE(seen.empty());
}

}  // namespace
