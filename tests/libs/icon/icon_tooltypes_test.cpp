// Tool types between their text form and tables, and the property
// commands that carry them.
#include <string>

#include "icon_fixture.h"
#include "libs/icon/icon_tooltypes.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// Checks the tool type parser and formatter directly, then the commands that carry tool types and
// other properties into and out of an icon. SetIconProperties takes tool types as tables or as raw
// strings, and GetIconProperties reports both forms. The fixture makes icon 1 with a single image
// before each test, while the parser cases need no VM and run without it.
class IconProperties : public IconTest {
 protected:
  void SetUp() override {
    IconTest::SetUp();
    make(1, 16, 16, 0xFF0000);
    ASSERT_EQ(cc.call("CreateIcon", 1, list({brush_entry(1)})).code, 0);
  }
  qvCallTable props() {
    const qvCallResult r = cc.call("GetIconProperties", 1);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one. The empty table lets the caller go on to its own checks
    // after a failure.
    EXPECT_EQ(r.code, 0);
    return r.size() > 0 ? r[0].tab() : qvCallTable{};
  }
};

TEST(IconToolTypes, ParsingCases) {
  struct Case {
    const char *text;
    bool reported;
    const char *key, *value;
    bool enabled;
  };
  // The rows fix the grammar. Parentheses around the text mark it as disabled, and blanks around
  // the key, the equals sign and the value are dropped. A key starts with a letter or an
  // underscore and ends at a blank, so "KEY WITH SPACE" gives "KEY". Inside quotes "=" and ")" are
  // plain characters, and what follows the closing quote is ignored.
  const Case cases[] = {
      {"WINDOW=CON:", true, "WINDOW", "CON:", true},
      {"(DONOTWAIT)", true, "DONOTWAIT", "", false},
      {"  ( SIZE = 10 )", true, "SIZE", "10", false},
      {"lower=1", true, "lower", "1", true},
      {"_X", true, "_X", "", true},
      {"TITLE=\"a = b)\" rest", true, "TITLE", "a = b)", true},
      {"KEY WITH SPACE", true, "KEY", "", true},
      {"1ST=2", false, "", "", true},
      {"-X", false, "", "", true},
      {"", false, "", "", true},
  };
  for (const Case &c : cases) {
    qvToolType t;
    EXPECT_EQ(icon_tooltype_parse(c.text, &t), c.reported) << c.text;
    // For refused texts only the return value counts; the other columns of those rows are fillers.
    if (!c.reported) continue;
    EXPECT_EQ(t.key, c.key) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
    EXPECT_EQ(t.enabled, c.enabled) << c.text;
  }
  // Keys and values are cut to 255 bytes, texts to 1023.
  qvToolType t;
  ASSERT_TRUE(icon_tooltype_parse((std::string(300, 'K') + "=" + std::string(300, 'v')).c_str(), &t));
  EXPECT_EQ(t.key.size(), 255u);
  EXPECT_EQ(t.value.size(), 255u);
  // The full text "(K...K=v)" would take 2000 + 4 = 2004 bytes, so the cut applies to the finished
  // text and not just to the key.
  EXPECT_EQ(icon_tooltype_text(std::string(2000, 'K').c_str(), "v", false).size(), 1023u);
}

TEST_F(IconProperties, ToolTypesRoundTrip) {
  // The first table leaves out "enabled" and the second leaves out "value": they default to true
  // and to the empty string, and an empty value is written without an equals sign.
  const qvCallTable tooltypes =
      list({qvCallTable{{"key", "WINDOW"}, {"value", "CON:"}}, qvCallTable{{"key", "DONOTWAIT"}, {"enabled", false}}});
  ASSERT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"tooltypes", tooltypes}}).code, 0);
  const qvCallTable p = props();
  EXPECT_EQ(p["rawtooltypes"].tab()[0].str(), "WINDOW=CON:");
  EXPECT_EQ(p["rawtooltypes"].tab()[1].str(), "(DONOTWAIT)");
  const qvCallTable parsed = p["tooltypes"].tab();
  EXPECT_EQ(parsed[0].tab()["key"].str(), "WINDOW");
  EXPECT_EQ(parsed[0].tab()["value"].str(), "CON:");
  EXPECT_TRUE(parsed[0].tab()["enabled"].boolean_value());
  EXPECT_EQ(parsed[1].tab()["key"].str(), "DONOTWAIT");
  EXPECT_EQ(parsed[1].tab()["value"].str(), "");
  EXPECT_FALSE(parsed[1].tab()["enabled"].boolean_value());
  // Both keys: the raw strings win.
  ASSERT_EQ(cc.call("SetIconProperties", 1,
                    qvCallTable{{"tooltypes", tooltypes}, {"rawtooltypes", list({"  ( SIZE = 10 )", "9=x"})}})
                .code,
            0);
  const qvCallTable q = props();
  EXPECT_EQ(q["rawtooltypes"].tab().size(), 2u);
  // "9=x" is kept as a raw string, but its key starts with a digit, so it does not parse and is
  // missing from the table form.
  EXPECT_EQ(q["tooltypes"].tab().size(), 1u);
  EXPECT_EQ(q["tooltypes"].tab()[0].tab()["key"].str(), "SIZE");
}

TEST_F(IconProperties, PropertyValuesAndErrors) {
  ASSERT_EQ(cc.call("SetIconProperties", 1,
                    qvCallTable{{"type", 3}, {"viewmode", 2}, {"iconx", 7}, {"stacksize", 4096}, {"defaulttool", "t"}})
                .code,
            0);
  qvCallTable p = props();
  EXPECT_EQ(p["type"].num(), 3);
  EXPECT_EQ(p["viewmode"].num(), 2);
  EXPECT_EQ(p["iconx"].num(), 7);
  EXPECT_EQ(p["stacksize"].num(), 4096);
  EXPECT_EQ(p["defaulttool"].str(), "");  // only projects report it
  // Only the type is given here, yet the tool "t" appears: it was stored by the first call
  // although not reported, and a property that is not named keeps its value.
  ASSERT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"type", 4}}).code, 0);
  EXPECT_EQ(props()["defaulttool"].str(), "t");

  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"type", 0}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"viewmode", 6}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"tooltypes", 5}}).code, ERR_TABEXPECTED2);
  // The error names the field at fault in lower case, as the script wrote it.
  EXPECT_STREQ(rt_error_args().name, "tooltypes");
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"rawtooltypes", list({"a", 5})}}).code, ERR_STRINGEXPECTED);
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"tooltypes", list({qvCallTable{{"value", "v"}}})}}).code,
            ERR_MISSINGFIELD);
  EXPECT_STREQ(rt_error_args().name, "key");
  qvCallTable many, many_tables;
  // 255 entries are one too many in either form. After the pop_back below, 254 are accepted, which
  // pins the limit from both sides.
  for (int i = 0; i < 255; ++i) {
    many.entries.push_back({i, "K"});
    many_tables.entries.push_back({i, qvCallTable{{"key", "K"}}});
  }
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"rawtooltypes", many}}).code, ERR_INTERNAL);
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"tooltypes", many_tables}}).code, ERR_INTERNAL);
  many.entries.pop_back();
  EXPECT_EQ(cc.call("SetIconProperties", 1, qvCallTable{{"rawtooltypes", many}}).code, 0);
  EXPECT_EQ(cc.call("SetIconProperties", "x.png", qvCallTable{}).code, ERR_UNSUPPORTEDFEAT);
  // A failed call changed nothing.
  EXPECT_EQ(props()["type"].num(), 4);
}

}  // namespace
