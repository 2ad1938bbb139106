// OpenConnection and CloseConnection on the inbuilt socket, the time-out and
// protocol settings, and the library's table and shutdown.
#include <unistd.h>

#include <thread>

#include "network_fixture.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "support/command_table.h"
#include "vm/vm.h"

namespace {

// A listener with backlog 0 whose one queued connection is never accepted.
struct FullListener {
  // Members are initialised in the order of their declaration, so the listener must come first:
  // the queued connection needs its port. On Linux a backlog of 0 still holds one finished
  // connection, and further connects stay pending.
  qvTestSocket listener = net_test_listener(0);
  qvTestSocket queued = net_test_connect(listener.port());
};

// The event poll as the event library answers it: stop once the run ends.
int poll_abort(qvVmState *, int, int *code) {
  // Returning 0 lets the wait continue; returning 1 ends it with the error stored in code.
  if (vm_words.abort.load() == 0) return 0;
  *code = ERR_USERABORT;
  return 1;
}

using NetworkTestTimed = NetworkTest;

TEST_F(NetworkTestTimed, ConnectingToAClosedPortFailsAtOnce) {
  const double start = os_get_seconds(0);
  // Nothing listens on this port, so the loopback interface refuses at once and the time-out plays
  // no part. The 50 ms limit would expose a wait.
  const qvCallResult r = cc.call("OpenConnection", 1, "127.0.0.1", net_test_free_port());
  EXPECT_LT(net_test_ms_since(start), 50);
  EXPECT_EQ(r.code, ERR_SOCKET);
  char message[256];
  rt_format_error(r.code, message, sizeof message);
  // The message joins the general network error with the system's reason, separated by a line
  // break.
  EXPECT_STREQ(message, "The following network error occurred:\nConnection refused");
}

TEST_F(NetworkTestTimed, TheTimeoutBoundsAPendingConnect) {
  FullListener full;
  // A time-out of 0 gives up at once instead of waiting without limit. For 300 the lower bound
  // shows that the whole time was waited, and the upper bound leaves room for a slow machine.
  struct Row {
    int timeout, low, high;
  } rows[] = {{0, 0, 50}, {300, 300, 600}};
  for (const Row &row : rows) {
    ASSERT_EQ(cc.call("SetNetworkTimeout", row.timeout).code, 0);
    const double start = os_get_seconds(0);
    const qvCallResult r = cc.call("OpenConnection", 1, "127.0.0.1", full.listener.port());
    const double took = net_test_ms_since(start);
    EXPECT_EQ(r.code, ERR_SOCKET);
    EXPECT_EQ(last_error_name(), "timeout");
    EXPECT_GE(took, row.low);
    EXPECT_LT(took, row.high) << row.timeout;
  }
  // Zero is the smallest time-out allowed; a negative one is rejected.
  EXPECT_EQ(cc.call("SetNetworkTimeout", -1).code, ERR_WRONGUSAGE);
}

TEST_F(NetworkTestTimed, TheAbortFlagEndsAPendingConnect) {
  FullListener full;
  // The installed services are copied so that only the event poll changes. The table is passed by
  // address, so the copy has to stay alive during the connect.
  qvPlatformServices services = *os_services();
  services.event_poll = poll_abort;
  os_install_services(&services);
  // The flag is raised from a second thread because this one is blocked inside the connect. The
  // delay of 100 ms gives the connect time to become pending.
  std::thread stopper([] {
    usleep(100000);
    vm_words.abort.store(1);
  });
  const qvCallResult r = cc.call("OpenConnection", 1, "127.0.0.1", full.listener.port());
  const double aborted = os_get_seconds(0);
  // The thread must be joined before its object is destroyed, otherwise the C++ runtime ends the
  // program.
  stopper.join();
  EXPECT_LT(net_test_ms_since(aborted), 50);
  EXPECT_EQ(r.code, ERR_USERABORT);
}

TEST_F(NetworkTest, AnAutomaticHandleAndItsLocalPort) {
  qvTestSocket listener = net_test_listener();
  // With nil as the id, the command creates a handle and returns it as its single result; the
  // queries below take that handle in place of a number.
  const qvCallResult r = cc.call("OpenConnection", nil, "127.0.0.1", listener.port());
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  qvTestSocket peer = net_test_accept(listener);
  // An IPv6 address structure is large enough for either family, and the port sits at the same
  // offset in both, so it can be read through the IPv4 type.
  sockaddr_in6 from{};
  socklen_t length = sizeof from;
  ASSERT_EQ(getpeername(peer.fd, reinterpret_cast<sockaddr *>(&from), &length), 0);
  const int peer_port = ntohs(reinterpret_cast<sockaddr_in *>(&from)->sin_port);
  // The local port is compared with what the other end of the same connection sees, so the check
  // does not depend on the library's own bookkeeping.
  EXPECT_EQ(cc.call("GetLocalPort", r[0]).num(0), peer_port);
  EXPECT_EQ(cc.call("GetLocalIP", r[0]).str(0), "127.0.0.1");
  EXPECT_EQ(cc.call("GetConnectionPort", r[0]).num(0), listener.port());
  // The surplus argument 99 has no effect; the result 1 is the value of IPV4.
  EXPECT_EQ(cc.call("GetConnectionProtocol", r[0], 99).num(0), 1);
  EXPECT_EQ(cc.call("CloseConnection", r[0]).code, 0);
  EXPECT_TRUE(net_test_reads_eof(peer.fd, 500));
  // A closed automatic handle gives a different error from an unknown numeric id, which gives
  // ERR_FINDCLIENT.
  EXPECT_EQ(cc.call("CloseConnection", r[0]).code, ERR_FINDARRAY);
}

TEST_F(NetworkTest, PortsOutsideTheRangeMakeNoSocket) {
  const int before = net_test_count_fds();
  // Valid ports run from 1 to 65535, so 0 and 65536 test both edges. The equal descriptor count
  // afterwards shows that no socket was left behind.
  for (int port : {0, 65536, -1}) EXPECT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", port).code, ERR_WRONGUSAGE);
  EXPECT_EQ(net_test_count_fds(), before);
  EXPECT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", 80, "no table").code, ERR_TABEXPECTED);
}

TEST_F(NetworkTest, ASecondConnectionOfTheIdClosesTheFirst) {
  qvTestSocket listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  qvTestSocket first = net_test_accept(listener);
  // The kernel completes this connect into the listener's queue, so it can return before the test
  // accepts it.
  ASSERT_EQ(cc.call("OpenConnection", 1, "localhost", listener.port()).code, 0);
  // End of file at the first peer proves that the old connection was really closed and not just
  // replaced in the table; the second peer must see none.
  EXPECT_TRUE(net_test_reads_eof(first.fd, 500));
  qvTestSocket second = net_test_accept(listener);
  EXPECT_FALSE(net_test_reads_eof(second.fd, 50));
}

// A script's False is the number 0, and the empty string is false too: both
// connect in plain text to a server that speaks no SSL (the first bytes the
// peer reads are the script's own, not a handshake). Every true value asks
// for SSL, which the inbuilt socket refuses without touching the server.
TEST_F(NetworkTest, TheSslOptionFollowsTheScriptsTruth) {
  qvTestSocket listener = net_test_listener();
  // Negative zero equals zero and so counts as false.
  const qvCallValue plain[] = {0, false, "", -0.0};
  for (const qvCallValue &off : plain) {
    SCOPED_TRACE(testing::PrintToString(off));
    ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port(), qvCallTable{{"ssl", off}}).code, 0);
    qvTestSocket peer = net_test_accept(listener);
    ASSERT_NE(peer.fd, -1);
    ASSERT_EQ(cc.call("SendData", 1, "hello").code, 0);
    char got[6] = {};
    // MSG_WAITALL keeps reading until all five bytes are there, even if they arrive in parts. The
    // sixth byte of the buffer stays zero and ends the string for the comparison.
    ASSERT_EQ(recv(peer.fd, got, 5, MSG_WAITALL), 5);
    EXPECT_STREQ(got, "hello");
    EXPECT_EQ(cc.call("CloseConnection", 1).code, 0);
  }
  // The string "0" is true because it is not empty, and an empty table is true as well; only zero
  // and the empty string switch SSL off.
  const qvCallValue secure[] = {1, true, "0", 0.5, qvCallTable{}};
  for (const qvCallValue &on : secure) {
    SCOPED_TRACE(testing::PrintToString(on));
    const qvCallResult r = cc.call("OpenConnection", 1, "127.0.0.1", listener.port(), qvCallTable{{"ssl", on}});
    EXPECT_EQ(r.code, ERR_SOCKET);
    EXPECT_EQ(last_error_name(), "ssl requires a network adapter");
  }
  // The plain connections were accepted one by one above, so one found here could only come from a
  // refused SSL attempt.
  EXPECT_EQ(net_test_accept(listener, 50).fd, -1);
}

TEST_F(NetworkTest, LookupsOfMissingObjects) {
  const qvCallResult r = cc.call("CloseConnection", 7);
  EXPECT_EQ(r.code, ERR_FINDCLIENT);
  char message[256];
  rt_format_error(r.code, message, sizeof message);
  EXPECT_STREQ(message, "Could not find connection 7!");
  EXPECT_EQ(cc.call("CloseServer", 7).code, ERR_FINDSERVER);
  EXPECT_EQ(cc.call("CloseUDPObject", 7).code, ERR_FINDUDPOBJECT);
  // The address of a local variable stands for a handle that was not created by the library. It
  // gives the same error as a handle already closed.
  int stale = 0;
  EXPECT_EQ(cc.call("CloseConnection", &stale).code, ERR_FINDARRAY);
}

TEST_F(NetworkTest, IPv6AndResolverFailures) {
  qvTestSocket listener = net_test_listener(8, true);
  // The option picks IPv6 for this one connection, and the query below returns the same value, 2.
  ASSERT_EQ(cc.call("OpenConnection", 1, "::1", listener.port(), qvCallTable{{"protocol", 2}}).code, 0);
  EXPECT_EQ(cc.call("GetConnectionIP", 1).str(0), "::1");
  EXPECT_EQ(cc.call("GetLocalProtocol", 1).num(0), 2);
  // A host name cannot contain a space, so the lookup fails, and the resolver's text becomes the
  // error detail.
  const qvCallResult bad = cc.call("OpenConnection", 2, "bad host", 80);
  EXPECT_EQ(bad.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "host or service not provided, or not known");
  // Unchecked: an unknown protocol resolves any family.
  EXPECT_EQ(cc.call("SetNetworkProtocol", 7).code, 0);
  // The IPv6 address still connects although the protocol set above is not one of the defined
  // values.
  EXPECT_EQ(cc.call("OpenConnection", 3, "::1", listener.port()).code, 0);
}

TEST_F(NetworkTest, TheCommandAndConstantTables) {
  const std::vector<std::string> full = {"OpenConnection",
                                         "CloseConnection",
                                         "CreateServer",
                                         "CloseServer",
                                         "SendData",
                                         "ReceiveData",
                                         "GetConnectionIP",
                                         "GetConnectionPort",
                                         "GetHostName",
                                         "ToIP",
                                         "ToHostName",
                                         "DownloadFile",
                                         "UploadFile",
                                         "SetNetworkTimeout",
                                         "GetLocalIP",
                                         "GetLocalPort",
                                         "CreateUDPObject",
                                         "CloseUDPObject",
                                         "SendUDPData",
                                         "ReceiveUDPData",
                                         "IsOnline",
                                         "GetMACAddress",
                                         "GetConnectionProtocol",
                                         "GetLocalProtocol",
                                         "SetNetworkProtocol",
                                         "ResolveHostName",
                                         "GetLocalInterfaces"};
  // The comparison covers the order too, so a command added, removed or moved in the table has to
  // be changed here as well.
  EXPECT_EQ(qv_table_names(lib_network_commands), full);
  const std::vector<std::pair<std::string, double>> constants = {{"RECEIVEALL", 0},
                                                                 {"RECEIVEBYTES", 1},
                                                                 {"RECEIVELINE", 2},
                                                                 {"FTPASCII", 97},
                                                                 {"FTPBINARY", 105},
                                                                 {"DOWNLOADFILE_STATUS", 0},
                                                                 {"UPLOADFILE_STATUS", 0},
                                                                 {"UPLOADFILE_RESPONSE", 1},
                                                                 {"NETWORKCONNECTION", 99},
                                                                 {"NETWORKSERVER", 115},
                                                                 {"NETWORKUDP", 117},
                                                                 {"RECEIVEDATA_PACKET", 0},
                                                                 {"IPAUTO", 0},
                                                                 {"IPV4", 1},
                                                                 {"IPV6", 2},
                                                                 {"IPUNKNOWN", 3},
                                                                 {"UDPSERVER", 0},
                                                                 {"UDPCLIENT", 1},
                                                                 {"UDPNONE", 2}};
  size_t i = 0;
  // The table ends at an entry with a null name, so its length is not known beforehand.
  for (const qvConstantEntry *e = lib_network_constants; e->name != nullptr; ++e, ++i) {
    // Stops the test before the index passes the end of the expected list when the table has more
    // entries; the count after the loop catches a table with fewer.
    ASSERT_LT(i, constants.size());
    EXPECT_EQ(e->name, constants[i].first);
    EXPECT_EQ(constant(e->name), constants[i].second) << e->name;
  }
  EXPECT_EQ(i, constants.size());
}

TEST_F(NetworkTest, FreeAllClosesEveryDescriptor) {
  qvTestSocket listener = net_test_listener();
  // Counted after the listener is opened, so its descriptor is in both totals. Connections waiting
  // in its queue take no descriptor because they are not accepted.
  const int before = net_test_count_fds();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  // Numbered and automatic objects are both created, because the shutdown has to release both
  // kinds.
  ASSERT_EQ(cc.call("OpenConnection", nil, "127.0.0.1", listener.port()).code, 0);
  ASSERT_EQ(cc.call("CreateServer", 1).code, 0);
  ASSERT_EQ(cc.call("CreateUDPObject", 1).code, 0);
  ASSERT_EQ(cc.call("CreateUDPObject", nil, 0, "*", 2).code, 0);
  // Shows that the objects hold descriptors at this point; without it the equal counts at the end
  // could pass with nothing having been opened.
  EXPECT_GT(net_test_count_fds(), before);
  network_free_all(cc.state());
  EXPECT_EQ(net_test_count_fds(), before);
}

}  // namespace
