// The committed output of tools/gen_charset_tables.py must be what the
// script writes now: a change to the script, or a python3 with other
// Unicode data, shows up here until the tables are generated again.
#include <gtest/gtest.h>

#include "support/generated_output.h"

namespace {

// Nothing else is generated there, so nothing can be forgotten.
TEST(GeneratedTables, MatchTheGenerator) {
  qv_expect_generator_output(
      "gen_charset_tables.py",
      {"src/runtime/generated/unicode_tables.inc", "src/runtime/generated/collation_base_map.inc",
       "src/runtime/generated/collation_case.bin", "src/runtime/generated/collation_nocase.bin"},
      true);
}

}  // namespace
