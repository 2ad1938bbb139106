// The test-side process runner: a program that runs past its time-out is
// ended together with everything it started, so nothing outlives the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "run_process.h"

TEST(qvRunProcess, ATimeOutEndsWhatTheProgramStartedToo) {
  qvProcessOptions o;
  o.timeout_ms = 300;
  const qvProcessResult r = qv_run_process({"sh", "-c", "sleep 30 & echo $!; wait"}, o);
  const pid_t child = static_cast<pid_t>(std::stol(r.out));
  ASSERT_GT(child, 0) << r.out;
  // Ended: gone, or a zombie its new parent has not reaped yet.
  auto running = [child] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
  };
  for (int tries = 0; running() && tries < 100; ++tries) usleep(10000);
  EXPECT_FALSE(running());
}
