/*
 * Turns a netpbm tool's output into samples and colours. qv_netpbm_of runs the tool and hands its
 * output to qv_parse_netpbm, which reads the header token by token and then the binary samples. A
 * failed run or parse is recorded as a non-fatal test failure, and the picture is still returned.
 */
#include "support/netpbm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "support/run_process.h"

uint32_t qvNetpbm::eight(size_t index) const {
  const uint32_t v = samples[index];
  if (maxval == 255) return v;
  if (maxval == 65535) return v >> 8;
  // With maxval 31, a sample of 10 gives 2550 / 31 = 82, rounded down.
  return v * 255 / static_cast<uint32_t>(maxval);
}

bool qv_parse_netpbm(const std::string &bytes, qvNetpbm *out) {
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') at++;
      } else {
        at++;
      }
    }
    const size_t start = at;
    while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at]))) at++;
    // An empty token means the input has ended, which also stops the P7 loop.
    return bytes.substr(start, at - start);
  };
  const std::string magic = token();
  if (magic == "P5" || magic == "P6") {
    out->width = std::atoi(token().c_str());
    out->height = std::atoi(token().c_str());
    out->maxval = std::atoi(token().c_str());
    out->depth = magic == "P5" ? 1 : 3;
    // The last token stops at the whitespace after maxval. Just one byte is skipped, since a
    // sample may itself have the value of a whitespace character.
    at++;
  } else if (magic == "P7") {
    for (std::string key = token(); key != "ENDHDR" && !key.empty(); key = token()) {
      if (key == "WIDTH") out->width = std::atoi(token().c_str());
      if (key == "HEIGHT") out->height = std::atoi(token().c_str());
      if (key == "DEPTH") out->depth = std::atoi(token().c_str());
      if (key == "MAXVAL") out->maxval = std::atoi(token().c_str());
      if (key == "TUPLTYPE") token();
    }
    at++;
  } else {
    return false;
  }
  const size_t count = static_cast<size_t>(out->width) * out->height * out->depth;
  const size_t size = out->maxval > 255 ? 2 : 1;
  // On short data the header fields are already set but the samples stay untouched; extra bytes
  // are ignored.
  if (bytes.size() < at + count * size) return false;
  out->samples.resize(count);
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + at;
  // Two-byte samples come high byte first: 0x12 0x34 gives 0x1234.
  for (size_t i = 0; i < count; i++) out->samples[i] = size == 2 ? (p[2 * i] << 8 | p[2 * i + 1]) : p[i];
  return true;
}

qvNetpbm qv_netpbm_of(const std::vector<std::string> &args, const std::string &input) {
  qvNetpbm pic;
  qvProcessOptions options;
  options.input = input;
  const qvProcessResult r = qv_run_process(args, options);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  EXPECT_TRUE(qv_parse_netpbm(r.out, &pic)) << args[0];
  return pic;
}

std::vector<uint32_t> qv_netpbm_rgb(const qvNetpbm &pic) {
  std::vector<uint32_t> out;
  // The depth is not looked at, so the samples must be RGB triples; an incomplete last triple is
  // dropped.
  for (size_t i = 0; i + 2 < pic.samples.size(); i += 3)
    out.push_back(pic.eight(i) << 16 | pic.eight(i + 1) << 8 | pic.eight(i + 2));
  return out;
}
