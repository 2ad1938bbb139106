// The committed output of tools/gen_error_tables.py must be what the script
// writes now from tools/error_messages.txt: an edit of the data file or the
// script shows up here until the outputs are generated again.
#include <gtest/gtest.h>

#include "support/generated_output.h"

namespace {

TEST(ErrorTablesGenerated, MatchTheGenerator) {
  qv_expect_generator_output("gen_error_tables.py",
                             {"include/quorvanta/error_codes.h", "src/runtime/generated/error_tables.inc"});
}

}  // namespace
