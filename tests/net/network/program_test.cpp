// The network library in the real program: a script connects to the test's
// listener and prints what it sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/qvapplet.h"
#include "network_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

TEST(NetworkProgram, AScriptConnectsAndTheEndClosesTheConnection) {
  qvTestSocket listener = net_test_listener();
  const std::string port = std::to_string(listener.port());
  // The script calls openconnection with 1, the address and the port, then prints
  // getconnectionport(1). The first CALL number is one more than the arguments, the second one
  // more than the results: "4 1" passes three and keeps none.
  const std::string body = "GETGLOBAL r0 k\"openconnection\"\nLOADK r1 k1\nLOADK r2 k\"127.0.0.1\"\nLOADK r3 k" + port +
                           "\nCALL r0 4 1\n"
                           "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"getconnectionport\"\nLOADK r2 k1\n"
                           "CALL r1 2 2\nCALL r0 2 1\n";
  std::vector<uint8_t> bytes;
  bool is_applet = false;
  std::string error;
  ASSERT_EQ(qvasm_assemble_applet(".applet version=9.0\n.display 1 flags=0x800\n" + body + "RETURN r0 1\n", bytes,
                                  &is_applet, &error),
            0)
      << error;
  qvTempDir tmp;
  const std::string path = tmp.write("net.qva", std::string(bytes.begin(), bytes.end()));
  qvProcessOptions options;
  options.no_display = true;
  const qvProcessResult r =
      qv_run_process({QV_PLAYER, path, "-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, port + "\n");
  // The program has already ended. The kernel completed its connection into the listener's
  // backlog, where it waits to be accepted.
  qvTestSocket peer = net_test_accept(listener, 500);
  ASSERT_GE(peer.fd, 0);
  // The script never closes the connection, so this end of stream comes from the program's exit.
  EXPECT_TRUE(net_test_reads_eof(peer.fd, 500));
}

}  // namespace
