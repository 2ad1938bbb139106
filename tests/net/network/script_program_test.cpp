// Scripts in the real program: a server that answers curl from its event
// handlers, a receive callback that ends the run, and an end with an
// accepted connection, a queued event and a UDP object still open.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "asm/qvapplet.h"
#include "network_fixture.h"
#include "platform/os/os_time.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

const std::vector<std::string> kQuiet = {"-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"};

// The applet file of an assembled body.
std::string applet(const qvTempDir &dir, const std::string &body) {
  std::vector<uint8_t> bytes;
  bool is_applet = false;
  std::string error;
  EXPECT_EQ(qvasm_assemble_applet(".applet version=9.0\n.display 1 flags=0x800\n" + body + "RETURN r0 1\n", bytes,
                                  &is_applet, &error),
            0)
      << error;
  return dir.write("net.qva", std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> player(const std::string &path) {
  std::vector<std::string> argv = {QV_PLAYER, path};
  argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
  return argv;
}

// A server on 127.0.0.1:port whose "onreceivedata" handler reads what came,
// answers with a small HTTP response and closes the client; "onconnect"
// does nothing. The main chunk waits for events for ever.
std::string http_server(int port) {
  return ".function onreceive\n.params 1\n.maxstack 6\n"
         "GETGLOBAL r1 k\"receivedata\"\nGETTABLE r2 r0 k\"id\"\nLOADK r3 k0\nLOADBOOL r4 0 0\nCALL r1 4 1\n"
         "GETGLOBAL r1 k\"senddata\"\nGETTABLE r2 r0 k\"id\"\n"
         "LOADK r3 k\"HTTP/1.0 200 OK\\r\\nContent-Length: 6\\r\\nConnection: close\\r\\n\\r\\nhello\\n\"\n"
         "CALL r1 3 1\n"
         "GETGLOBAL r1 k\"closeconnection\"\nGETTABLE r2 r0 k\"id\"\nCALL r1 2 1\nRETURN r0 1\n.end\n"
         ".function onconnect\n.params 1\n.maxstack 2\nRETURN r0 1\n.end\n"
         ".maxstack 8\n"
         "GETGLOBAL r0 k\"createserver\"\nLOADK r1 k1\nLOADK r2 k" +
         std::to_string(port) +
         "\nLOADK r3 k\"127.0.0.1\"\nCALL r0 4 1\n"
         "GETGLOBAL r0 k\"installeventhandler\"\nNEWTABLE r1 0 2\nCLOSURE r2 onconnect\n"
         "SETTABLE r1 k\"onconnect\" r2\nCLOSURE r2 onreceive\nSETTABLE r1 k\"onreceivedata\" r2\nCALL r0 2 1\n"
         "loop: GETGLOBAL r0 k\"waitevent\"\nCALL r0 1 1\nJMP loop\n";
}

TEST(NetworkScriptsTimed, AScriptServerAnswersCurl) {
  qvTempDir dir;
  const int port = net_test_free_port();
  qvProcessOptions options;
  options.no_display = true;
  qvPeerProcess server(player(applet(dir, http_server(port))), options);
  // The probe's own connection stays open and idle in the server.
  ASSERT_TRUE(server.wait_for_port(port, 5000));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const qvProcessResult r = qv_run_process({"curl", "-s", "--noproxy", "*", "--max-time", "5", url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\n");
  }
  // A script in WaitEvent sees the data within the 20 ms poll interval.
  qvTestSocket client = net_test_connect(port);
  ASSERT_GE(client.fd, 0);
  usleep(50000);
  const double start = os_get_seconds(0);
  ASSERT_EQ(::send(client.fd, "GET /\r\n\r\n", 9, 0), 9);
  pollfd p{client.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_LT(net_test_ms_since(start), 100);
  server.stop();
}

// Runs the applet in the real program on a thread while `serve` plays the
// peer; the program's result.
template <class Serve>
qvProcessResult run_beside(const std::string &path, Serve serve) {
  qvProcessOptions options;
  options.no_display = true;
  options.timeout_ms = 10000;
  qvProcessResult result;
  std::thread program([&] { result = qv_run_process(player(path), options); });
  serve();
  program.join();
  return result;
}

// The peer's part: sends "data" and waits until the program has gone.
void send_until_closed(qvTestSocket peer) {
  ASSERT_GE(peer.fd, 0);
  ASSERT_EQ(::send(peer.fd, "data", 4, 0), 4);
  net_test_reads_eof(peer.fd, 5000);
}

// OpenConnection(1, host, port); ReceiveData(1, RECEIVEALL, True, cb) with a
// callback that returns 1; ConsolePrint("after").
TEST(NetworkScripts, AReceiveCallbackAnsweringOneEndsTheRunQuietly) {
  qvTestSocket listener = net_test_listener();
  qvTempDir dir;
  const std::string body =
      ".function cb\n.params 1\n.maxstack 2\nLOADK r1 k1\nRETURN r1 2\n.end\n"
      ".maxstack 8\n"
      "GETGLOBAL r0 k\"openconnection\"\nLOADK r1 k1\nLOADK r2 k\"127.0.0.1\"\nLOADK r3 k" +
      std::to_string(listener.port()) +
      "\nCALL r0 4 1\n"
      "GETGLOBAL r0 k\"receivedata\"\nLOADK r1 k1\nLOADK r2 k0\nLOADBOOL r3 1 0\nCLOSURE r4 cb\nCALL r0 5 1\n"
      "GETGLOBAL r0 k\"consoleprint\"\nLOADK r1 k\"after\"\nCALL r0 2 1\n";
  const qvProcessResult r = run_beside(applet(dir, body), [&] { send_until_closed(net_test_accept(listener, 5000)); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// CreateServer(1, port); CreateUDPObject(1); handlers for "onconnect" and
// "onreceivedata" that do nothing; one WaitEvent, then the end. A client
// that connects and sends at once leaves its "OnReceiveData" queued behind
// the "OnConnect" that WaitEvent runs.
TEST(NetworkScripts, TheEndFreesAcceptedConnectionsQueuedEventsAndUdpObjects) {
  qvTempDir dir;
  const int port = net_test_free_port();
  const std::string body =
      ".function nothing\n.params 1\n.maxstack 2\nRETURN r0 1\n.end\n"
      ".maxstack 8\n"
      "GETGLOBAL r0 k\"createserver\"\nLOADK r1 k1\nLOADK r2 k" +
      std::to_string(port) +
      "\nLOADK r3 k\"127.0.0.1\"\nCALL r0 4 1\n"
      "GETGLOBAL r0 k\"createudpobject\"\nLOADK r1 k1\nCALL r0 2 1\n"
      "GETGLOBAL r0 k\"installeventhandler\"\nNEWTABLE r1 0 2\nCLOSURE r2 nothing\n"
      "SETTABLE r1 k\"onconnect\" r2\nSETTABLE r1 k\"onreceivedata\" r2\nCALL r0 2 1\n"
      "GETGLOBAL r0 k\"waitevent\"\nCALL r0 1 1\n";
  const qvProcessResult r = run_beside(applet(dir, body), [&] {
    qvTestSocket client;
    for (int i = 0; i < 500 && client.fd < 0; ++i) {
      client = net_test_connect(port);
      if (client.fd < 0) usleep(10000);
    }
    send_until_closed(std::move(client));
  });
  // The sanitizers report leaks and bad frees on the error output.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// ResolveHostName("bad host") under strace: the resolver refuses the name
// without asking DNS (no internet socket is made).
TEST(NetworkScripts, ABadHostNameIsRefusedWithoutAQuery) {
  if (!qv_have_program("strace")) GTEST_SKIP() << "strace is not installed";
  qvTempDir dir;
  const std::string body = ".maxstack 4\nGETGLOBAL r0 k\"resolvehostname\"\nLOADK r1 k\"bad host\"\nCALL r0 2 1\n";
  std::vector<std::string> argv = {"strace", "-f", "-e", "trace=socket", "-o", dir.file("trace")};
  const std::vector<std::string> program = player(applet(dir, body));
  argv.insert(argv.end(), program.begin(), program.end());
  qvProcessOptions options;
  options.no_display = true;
  options.merge_err = true;
  // The leak checker cannot run under ptrace.
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  const qvProcessResult r = qv_run_process(argv, options);
  EXPECT_NE(r.out.find("host or service not provided, or not known"), std::string::npos) << r.out;
  const std::string trace = dir.read("trace");
  ASSERT_NE(trace.find("exited"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("socket(AF_INET"), std::string::npos) << trace;
}

}  // namespace
