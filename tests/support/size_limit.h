// A full disk for a test: the process may not write files past a size.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

// Runs `step` while the process may not write files past `bytes` (the
// file size limit stands in for a full disk: a write is cut off there and
// fails instead of raising SIGXFSZ).
template <typename Step>
void with_size_limit(off_t bytes, Step step) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit cut = saved;
  cut.rlim_cur = static_cast<rlim_t>(bytes);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  step();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
}
