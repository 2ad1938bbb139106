// Waits for something another thread does: polls `done` every 20 ms until
// it holds or `limit` has passed, and tells whether it held.
#pragma once

#include <chrono>
#include <thread>

template <typename Done>
bool qv_wait_for(Done done, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
