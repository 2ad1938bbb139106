// TIMG picture files for the picture-loading tests, written by
// tests/support/make_timg.py (not by the code under test), and the pixel
// formulas that script uses, so that tests can predict what a load gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_process.h"

// Runs the script (QV_TIMG_SCRIPT_DIR: the folder of the script, a
// compile definition of the test): `args` after the output path (see the script's usage).
inline void qv_make_timg(const std::string &out, const std::vector<std::string> &args) {
  std::vector<std::string> argv{"python3", std::string(QV_TIMG_SCRIPT_DIR) + "/make_timg.py", out};
  argv.insert(argv.end(), args.begin(), args.end());
  qvProcessResult r = qv_run_process(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

inline uint32_t qv_timg_grid(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x & 255) << 16 | static_cast<uint32_t>(y & 255) << 8 |
         static_cast<uint32_t>((x * 7 + y * 3) & 255);
}
inline int qv_timg_pen(int x, int y, int depth) { return (x + 2 * y) % (1 << depth); }
inline uint32_t qv_timg_palette(int i) { return 0xFF000000u | static_cast<uint32_t>(i) * 0x010203u; }
