// Reading what the netpbm tools (pngtopam, pamcut, giftopnm, djpeg, ...)
// write: a reference picture made by an independent tool, to compare
// pixels with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A netpbm picture (P5, P6 or P7) with its samples as read.
struct qvNetpbm {
  int width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<uint32_t> samples;
  // The sample brought to 8 bits: the high byte of 16-bit samples,
  // v x 255 / maxval below 8 bits.
  uint32_t eight(size_t index) const;
};
bool qv_parse_netpbm(const std::string &bytes, qvNetpbm *out);
// Runs a reference tool on the file (or on stdin bytes) and parses its output.
qvNetpbm qv_netpbm_of(const std::vector<std::string> &args, const std::string &input = {});
// The colours of a P6 picture (0xRRGGBB), row by row.
std::vector<uint32_t> qv_netpbm_rgb(const qvNetpbm &pic);
