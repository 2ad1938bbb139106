// REQUIRETAGS: the items of the first group whose name begins the plugin's
// name, with their number or string values, and the syntax errors.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/require_tags.h"

namespace {

// The list as "key=number" and "key='string'" joined with blanks.
std::string describe(const qvRequireTag *tag) {
  std::string out;
  for (; tag != nullptr; tag = tag->next) {
    if (!out.empty()) out += ' ';
    out += tag->key;
    out += '=';
    if (tag->string != nullptr)
      out += "'" + std::string(tag->string) + "'";
    else
      out += std::to_string(static_cast<long long>(tag->number));
  }
  return out;
}

struct TagCase {
  const char *text;
  const char *plugin;
  int32_t code;
  const char *items;
};

void PrintTo(const TagCase &c, std::ostream *os) { *os << '"' << c.text << "\" for " << c.plugin; }

class RequireTags : public testing::TestWithParam<TagCase> {};

TEST_P(RequireTags, ParsesTheGroupOfThePlugin) {
  const TagCase &c = GetParam();
  qvRequireTag *tags = nullptr;
  EXPECT_EQ(rt_parse_require_tags(c.text, c.plugin, &tags), c.code);
  EXPECT_EQ(describe(tags), c.items);
  rt_free_require_tags(tags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequireTags,
    testing::Values(
        // The plugin jpg and any plugin whose name begins with "jpg".
        TagCase{"jpg[Quality=90, Name='My name']", "jpg", 0, "Quality=90 Name='My name'"},
        TagCase{" JPG [ Quality= 90 ]", "jpgextra", 0, "Quality=90"},
        TagCase{"png[Level=9] jpg[Quality=$10]", "jpg", 0, "Quality=16"}, TagCase{"jpg[A=1] jpg[B=2]", "jpg", 0, "A=1"},
        TagCase{"jpg[On=true, Off=false, Text=abc, Quoted='1']", "jpg", 0, "On=1 Off=0 Text='abc' Quoted='1'"},
        TagCase{"png[Level=9]", "jpg", 0, ""}, TagCase{"", "jpg", 0, ""}, TagCase{"jpg[]", "jpg", 0, ""},
        // Syntax errors.
        TagCase{"[A=1]", "jpg", ERR_REQUIRETAGFMT, ""}, TagCase{"jp g[A=1]", "jpg", ERR_REQUIRETAGFMT, ""},
        TagCase{"jpg[1A=1]", "jpg", ERR_REQUIRETAGFMT, ""}, TagCase{"jpg[A]", "jpg", ERR_REQUIRETAGFMT, ""},
        TagCase{"jpg[A='open]", "jpg", ERR_REQUIRETAGFMT, ""}, TagCase{"jpg[A=1 B=2]", "jpg", ERR_REQUIRETAGFMT, ""},
        TagCase{"jpg[A=1,", "jpg", ERR_REQUIRETAGFMT, ""}, TagCase{"jpg", "jpg", ERR_REQUIRETAGFMT, ""},
        // An error in an earlier group counts; one after the match does not.
        TagCase{"png[A] jpg[B=1]", "jpg", ERR_REQUIRETAGFMT, ""}, TagCase{"jpg[B=1] png[A]", "jpg", 0, "B=1"}));

}  // namespace
