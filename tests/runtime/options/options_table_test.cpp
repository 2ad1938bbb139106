// The generated option table: its size, spot rows, the lookup, and that the
// committed file is what tools/gen_option_table.py writes now.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "runtime/options/options_table.h"
#include "runtime/text/charset.h"
#include "support/generated_output.h"

namespace {

TEST(OptionTable, SeventySixOptionsInTheirSlots) {
  ASSERT_EQ(std::size(rt_option_table), 76u);
  // A set drops duplicates, so its final size of 76 proves that no two options share a slot. Slots
  // start at 1, and RT_OPTION_SLOTS is an exclusive bound.
  std::set<int32_t> slots;
  int headings = 0;
  for (const qvOptionDef &def : rt_option_table) {
    EXPECT_GE(def.slot, 1);
    EXPECT_LT(def.slot, RT_OPTION_SLOTS);
    slots.insert(def.slot);
    // A heading is carried by the option that opens a group; the others in it have null.
    if (def.group_heading != nullptr) headings++;
    // An option has a value template exactly when it takes a value, so code printing the help can
    // rely on either field.
    EXPECT_EQ(def.takes_value != 0, def.value_template != nullptr) << def.name;
  }
  EXPECT_EQ(slots.size(), 76u);
  EXPECT_EQ(headings, 8);
}

TEST(OptionTable, SpotRows) {
  const qvOptionDef &first = rt_option_table[0];
  EXPECT_STREQ(first.name, "WINDOW");
  EXPECT_EQ(first.slot, RT_OPT_WINDOW);
  EXPECT_EQ(first.takes_value, 0);
  EXPECT_STREQ(first.group_heading, "Arguments controlling the window style:");
  EXPECT_STREQ(first.help, "open script in a window (default)");

  // Looked up in lower case although the table spells names in capitals: the search ignores case.
  const qvOptionDef *backfill = rt_find_option("backfill");
  ASSERT_NE(backfill, nullptr);
  EXPECT_EQ(backfill->slot, RT_OPT_BACKFILL);
  EXPECT_STREQ(backfill->group_heading, "Arguments controlling backfill style:");
  EXPECT_STREQ(backfill->value_template, "<mode>");
  EXPECT_STREQ(backfill->choices, "color|gradient|texture|picture");

  const qvOptionDef *color = rt_find_option("StartColor");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->group_heading, nullptr);
  EXPECT_STREQ(color->choices, "$RRGGBB");

  const qvOptionDef *encoding = rt_find_option("ENCODING");
  ASSERT_NE(encoding, nullptr);
  EXPECT_STREQ(encoding->help, "specify script's encoding (default: utf8)");
  EXPECT_STREQ(encoding->choices, "utf8|iso8859_1");

  const qvOptionDef &last = rt_option_table[75];
  EXPECT_STREQ(last.name, "SOFTTIMER");
  // The last index is 75 but its slot is 76, because slots count from 1.
  EXPECT_EQ(last.slot, 76);

  // This help text points at the row before it, so moving rows around would make it describe the
  // wrong option.
  EXPECT_STREQ(rt_find_option("NOSCALESWITCH")->help, "negated version of the argument above");
  EXPECT_STREQ(rt_find_option("AUDIODEVICE")->value_template, "<name>");
  EXPECT_EQ(rt_find_option("NOSUCHOPTION"), nullptr);
  // An empty name finds nothing, just like an unknown one.
  EXPECT_EQ(rt_find_option(""), nullptr);
}

TEST(OptionTableGenerated, MatchesTheGenerator) {
  // A change to the generator has to be committed together with a freshly written
  // option_table.inc, or this check fails.
  qv_expect_generator_output("gen_option_table.py", {"src/runtime/generated/option_table.inc"});
}

}  // namespace
