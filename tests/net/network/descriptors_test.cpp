// Sockets are close-on-exec: a program started while a connection or a
// server is open holds no copy of it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "network_fixture.h"
#include "platform/os/os_process.h"
#include "quorvanta/error_codes.h"

namespace {

// "sleep 3" through the platform's program runner, killed at the end.
struct Sleeper {
  qvOsProcess record{};
  pid_t pid = -1;
  Sleeper() {
    record.program = "sleep";
    record.arguments = "3";
    EXPECT_EQ(os_launch_program("sleep", "3", nullptr, OS_LAUNCH_ASYNC, &record, &pid, nullptr), 0);
    EXPECT_GT(pid, 0);
    // Until the exec, the forked child holds every descriptor.
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (int i = 0; i < 200; ++i) {
      char target[256] = "";
      if (readlink(exe.c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).find("sleep") != std::string::npos)
        break;
      usleep(5000);
    }
  }
  ~Sleeper() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

TEST_F(NetworkTest, AStartedProgramHoldsNoConnection) {
  qvTestSocket listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  qvTestSocket peer = net_test_accept(listener);
  Sleeper child;
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  EXPECT_TRUE(net_test_reads_eof(peer.fd, 200));
}

TEST_F(NetworkTest, AStartedProgramHoldsNoServerPort) {
  ASSERT_EQ(cc.call("CreateServer", 1, 0, "127.0.0.1").code, 0);
  const double port = cc.call("GetLocalPort", 1, 115).num(0);
  Sleeper child;
  ASSERT_EQ(cc.call("CloseServer", 1).code, 0);
  EXPECT_EQ(cc.call("CreateServer", 2, port, "127.0.0.1").code, 0);
}

}  // namespace
