// Shared helpers of the media tests: the fixture pictures, loading them
// through the built-in back end and comparing a load with the netpbm
// picture a reference tool wrote (support/netpbm.h reads those); a file
// size limit for the writers' failure tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/picture_codecs.h"
#include "support/library_stack.h"
#include "support/netpbm.h"
#include "support/size_limit.h"

std::string media_fixture(const std::string &name);

// One built-in load of a file.
struct qvLoad {
  int32_t rc = -1, width = 0, height = 0, depth = 0, alpha = 0, pen = -1, format = -1;
  std::vector<uint32_t> argb;
  std::vector<uint8_t> pens;
  std::vector<uint32_t> palette;  // empty when none was handed out
};
qvLoad qv_load_builtin(const std::string &file, uint32_t flags);

// Asserts that an ARGB load equals a P6 reference (in the bits of mask).
void qv_expect_equals_netpbm(const qvLoad &got, const qvNetpbm &ref, const std::string &what, uint32_t mask = 0xFFFFFF);
std::string qv_file_bytes(const std::string &file);

// Writer tests: the back ends installed into the saver dispatch.
class qvMediaWriteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
