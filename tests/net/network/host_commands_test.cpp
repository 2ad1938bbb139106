// Name resolution and host information through the commands, against what
// python's resolver says on the same machine. Names come from /etc/hosts
// ("localhost") or are numeric; rows that would ask DNS outside the private
// namespace skip there.
#include <cstdlib>
#include <set>
#include <string>

#include "network_fixture.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "support/run_process.h"

namespace {

// Prepends the socket import and returns the output with its final newline, which callers have to
// allow for. A failing script is reported with its error text, but the test runs on.
std::string python(const std::string &code) {
  const qvProcessResult r = qv_run_process({"python3", "-c", "import socket\n" + code});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Entries of a ResolveHostName table as "protocol address" lines.
std::string entries(const qvCallResult &r) {
  std::string out;
  const qvCallTable &table = r[0].tab();
  for (size_t i = 0; i < table.size(); ++i) {
    const qvCallValue &entry = table[static_cast<double>(i)];
    out += std::to_string(static_cast<int>(entry.tab()["protocol"].num())) + " " + entry.tab()["address"].str() + "\n";
  }
  return out;
}

class HostCommandTest : public NetworkTest {
 protected:
  void TearDown() override {
    // The environment belongs to the whole process, so a host set by one test would otherwise
    // still be asked in the next.
    unsetenv("QUORVANTA_ONLINEHOST");
    NetworkTest::TearDown();
  }
};

TEST_F(HostCommandTest, ResolveHostNameListsTheResolversAnswerInOrder) {
  qvCallResult r = cc.call("ResolveHostName", "localhost");
  ASSERT_EQ(r.code, 0);
  // Asking for stream sockets only keeps an address from being listed once per socket type. The
  // families are mapped to the commands' own protocol numbers, 1 for IPv4 and 2 for IPv6.
  const std::string expected = python(
      "for a in socket.getaddrinfo('localhost', None, 0, socket.SOCK_STREAM):\n"
      "  print({socket.AF_INET: 1, socket.AF_INET6: 2}.get(a[0], 3), a[4][0])\n");
  EXPECT_EQ(entries(r), expected);
  r = cc.call("ResolveHostName", "::1");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(entries(r), "2 ::1\n");
  r = cc.call("ResolveHostName", "bad host");
  EXPECT_EQ(r.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "host or service not provided, or not known");
}

TEST_F(HostCommandTest, ToIPByProtocol) {
  struct Row {
    const char *host;
    int protocol;
    int32_t code;
    const char *text;  // the address, or the recorded error text
    bool namespace_only;
  };
  const Row rows[] = {
      {"localhost", 1, 0, "127.0.0.1", false},
      {"127.0.0.1", 1, 0, "127.0.0.1", false},
      {"::1", 2, 0, "::1", false},
      {"127.0.0.1", 2, ERR_SOCKET, "cannot resolve hostname", false},
      {"x", 3, ERR_WRONGUSAGE, nullptr, false},
      {"127.0.0.9", 1, ERR_SOCKET, nullptr, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.host) + " " + std::to_string(row.protocol));
    // Leaves out just this row, so the others are still checked outside the namespace.
    if (row.namespace_only && !net_test_private_namespace()) continue;
    const qvCallResult r = cc.call("ToIP", row.host, row.protocol);
    ASSERT_EQ(r.code, row.code);
    if (row.code == 0) {
      EXPECT_EQ(r.str(0), row.text);
    } else if (row.text != nullptr) {
      EXPECT_EQ(last_error_name(), row.text);
    }
  }
}

TEST_F(HostCommandTest, HostNamesMatchPython) {
  qvCallResult r = cc.call("ToHostName", "127.0.0.1");
  ASSERT_EQ(r.code, 0);
  // Python's print ends its line, so the newline is added to the command's result before
  // comparing.
  EXPECT_EQ(r.str(0) + "\n", python("print(socket.gethostbyaddr('127.0.0.1')[0])"));
  r = cc.call("GetHostName");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0) + "\n", python("print(socket.gethostname())"));
}

TEST_F(HostCommandTest, LocalInterfacesAndTheHardwareAddress) {
  NET_NEEDS_NAMESPACE();
  // Even when asked for everything, the fresh namespace lists no interface and has no hardware
  // address. What appears later therefore comes from the pair created below.
  qvCallResult r = cc.call("GetLocalInterfaces", true);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r[0].tab().size(), 0u);
  EXPECT_EQ(cc.call("GetMACAddress").str(0), "Unknown");
  qvVethPair pair;
  net_test_ip({"addr", "add", "198.51.100.1/24", "dev", "qvnet0"});
  net_test_ip({"addr", "add", "169.254.7.7/16", "dev", "qvnet1"});
  net_test_ip({"addr", "add", "fe80::7/64", "dev", "qvnet1"});
  // A multiset ignores the order of the interfaces but still shows an entry that is listed twice.
  auto listed = [&](bool all) {
    std::multiset<std::string> out;
    const qvCallResult got = cc.call("GetLocalInterfaces", all);
    EXPECT_EQ(got.code, 0);
    const qvCallTable &table = got[0].tab();
    for (size_t i = 0; i < table.size(); ++i) {
      const qvCallTable &e = table[static_cast<double>(i)].tab();
      out.insert(e["name"].str() + " " + std::to_string(static_cast<int>(e["protocol"].num())) + " " +
                 e["address"].str());
    }
    return out;
  };
  EXPECT_EQ(listed(false), (std::multiset<std::string>{"qvnet0 1 198.51.100.1"}));
  EXPECT_EQ(listed(true),
            (std::multiset<std::string>{"qvnet0 1 198.51.100.1", "qvnet1 1 169.254.7.7", "qvnet1 2 fe80::7"}));
  EXPECT_NE(cc.call("GetMACAddress").str(0), "Unknown");
}

using HostCommandTestTimed = HostCommandTest;

TEST_F(HostCommandTestTimed, IsOnlineAsksTheConfiguredHost) {
  // Nothing accepts on this socket: the system completes the connection while it waits in the
  // listen queue, and that is enough to count as online.
  qvTestSocket v4 = net_test_listener();
  setenv("QUORVANTA_ONLINEHOST", ("127.0.0.1:" + std::to_string(v4.port())).c_str(), 1);
  EXPECT_EQ(cc.call("IsOnline")[0], true);
  qvTestSocket v6 = net_test_listener(8, true);
  // The brackets separate the colons of the IPv6 address from the one before the port.
  setenv("QUORVANTA_ONLINEHOST", ("[::1]:" + std::to_string(v6.port())).c_str(), 1);
  EXPECT_EQ(cc.call("IsOnline")[0], true);
  ASSERT_EQ(cc.call("SetNetworkTimeout", 500).code, 0);
  // Nobody listens on this port. Being offline is an answer, not an error, so the code stays 0 and
  // the result is false, within about the 500 ms timeout.
  setenv("QUORVANTA_ONLINEHOST", ("127.0.0.1:" + std::to_string(net_test_free_port())).c_str(), 1);
  double start = os_get_seconds(0);
  qvCallResult r = cc.call("IsOnline");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r[0], false);
  EXPECT_LT(net_test_ms_since(start), 600);
  // Skipping ends the test here, but the checks above have already run.
  if (!net_test_private_namespace()) GTEST_SKIP() << "the built-in host is asked only inside the private namespace";
  unsetenv("QUORVANTA_ONLINEHOST");
  start = os_get_seconds(0);
  r = cc.call("IsOnline");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r[0], false);
  EXPECT_LT(net_test_ms_since(start), 1000);
}

}  // namespace
