// Connections and datagrams against python3 peers started by the test.
#include <unistd.h>

#include "network_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Listens on the port, makes the ready file, accepts one client and prints
// the client's port.
const char *const tcp_peer = R"(
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
open(sys.argv[2], "w").close()
c, _ = s.accept()
print(c.getpeername()[1], flush=True)
c.recv(1)
)";

// Sends an empty datagram, then "after", from the port it prints.
const char *const udp_peer = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
s.sendto(b"", ("127.0.0.1", int(sys.argv[1])))
s.sendto(b"after", ("127.0.0.1", int(sys.argv[1])))
)";

std::string wait_for_line(qvPeerProcess &peer) {
  // A loaded machine can take seconds to start python.
  for (int i = 0; i < 1000 && peer.output().find('\n') == std::string::npos; ++i) usleep(10000);
  const std::string &out = peer.output();
  return out.substr(0, out.find('\n'));
}

TEST_F(NetworkTest, TheLocalPortIsWhatThePeerSees) {
  qvTempDir tmp;
  const std::string ready = tmp.path + "/ready";
  const int port = net_test_free_port();
  qvPeerProcess peer({"python3", "-c", tcp_peer, std::to_string(port), ready});
  ASSERT_TRUE(peer.wait_for_file(ready));
  const qvCallResult r = cc.call("OpenConnection", nil, "127.0.0.1", port);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(std::to_string(static_cast<int>(cc.call("GetLocalPort", r[0]).num(0))), wait_for_line(peer));
}

TEST_F(NetworkTest, AnEmptyDatagramFromPythonArrives) {
  ASSERT_EQ(cc.call("CreateUDPObject", 1, 0, "127.0.0.1").code, 0);
  const int port = static_cast<int>(cc.call("GetLocalPort", 1, 117).num(0));
  qvPeerProcess peer({"python3", "-c", udp_peer, std::to_string(port)});
  const std::string sender = wait_for_line(peer);
  qvCallResult r;
  for (int i = 0; i < 200; ++i) {
    r = cc.call("ReceiveUDPData", 1);
    if (r.str(1) != "") break;
    usleep(10000);
  }
  EXPECT_EQ(r.str(0), "");
  EXPECT_EQ(r.str(1), "127.0.0.1");
  EXPECT_EQ(std::to_string(static_cast<int>(r.num(2))), sender);
  for (int i = 0; i < 200; ++i) {
    r = cc.call("ReceiveUDPData", 1);
    if (r.str(1) != "") break;
    usleep(10000);
  }
  EXPECT_EQ(r.str(0), "after");
}

}  // namespace
