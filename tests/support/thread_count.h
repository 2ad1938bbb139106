// The number of threads the test process has now, for the cases that check
// a start and stop leave no thread behind.
#pragma once

#include <cstddef>
#include <filesystem>

inline size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) n++;
  return n;
}
