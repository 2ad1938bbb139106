// The language and country tables and the ids derived from LANG.
#include "os_fs_fixture.h"

#include "platform/os/os_system.h"

#include <cstring>
#include <set>
#include <string>

namespace {

// Checks the language and country tables row by row, then single entries, then the ids derived
// from the LANG variable. A row number and an id are different keys: the row calls walk a table in
// its stored order, while the other lookups go by id or code. Callers may keep ids but should not
// treat them as row numbers. Tests of LANG change the real environment and restore it after each
// case.
TEST(OsLocaleTables, CountsAndIdsCoverEveryConstant) {
  ASSERT_EQ(os_language_count(), 183);
  ASSERT_EQ(os_country_count(), 233);
  std::set<int> language_ids;
  int native_rows = 0;
  for (int row = 0; row < os_language_count(); row++) {
    const char *code, *native, *english;
    int id = os_language_row(row, &code, &native, &english);
    EXPECT_TRUE(language_ids.insert(id).second) << "language id " << id << " twice";
    EXPECT_EQ(std::strlen(code), 2u);
    EXPECT_NE(english, nullptr);
    if (native != nullptr) native_rows++;
    // Only the first seventeen rows carry native names.
    EXPECT_EQ(native != nullptr, row < 17) << "row " << row;
  }
  EXPECT_EQ(native_rows, 17);
  // The range 0 to 183 holds 184 ids for 183 rows, so exactly one, OS_LANGUAGE_UNKNOWN, has no
  // row.
  for (int id = 0; id <= 183; id++) EXPECT_EQ(language_ids.count(id), id == OS_LANGUAGE_UNKNOWN ? 0u : 1u) << id;

  // A multiset, since id 0 belongs to two rows. The sum still comes out: 233 ids, less the unknown
  // one, plus the second row of id 0, make 233 rows.
  std::multiset<int> country_ids;
  for (int row = 0; row < os_country_count(); row++) {
    const char *code2, *code3;
    int id = os_country_row(row, &code2, &code3);
    country_ids.insert(id);
    EXPECT_EQ(std::strlen(code2), 2u);
    EXPECT_EQ(std::strlen(code3), 3u);
  }
  for (int id = 0; id <= 232; id++)
    EXPECT_EQ(country_ids.count(id), id == 0 ? 2u : id == OS_COUNTRY_UNKNOWN ? 0u : 1u) << id;
  // 183 is one past the last row. Bad rows give -1, also with null output pointers.
  EXPECT_EQ(os_language_row(183, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(os_country_row(-1, nullptr, nullptr), -1);
}

TEST(OsLocaleTables, QuirkyAndSpotRows) {
  const char *a = nullptr, *b = nullptr, *c = nullptr;
  // Table order at the ends and at the moved rows.
  EXPECT_EQ(os_language_row(0, &a, &b, &c), 8);
  EXPECT_STREQ(a, "da");
  EXPECT_EQ(os_language_row(17, &a, &b, &c), 17);
  EXPECT_STREQ(c, "russian");
  EXPECT_EQ(b, nullptr);
  // An output the caller does not want may be null.
  EXPECT_EQ(os_language_row(182, &a, nullptr, &c), 183);
  EXPECT_STREQ(c, "zulu");
  EXPECT_EQ(os_country_row(0, &a, &b), 36);
  EXPECT_STREQ(a, "AD");
  EXPECT_EQ(os_country_row(232, &a, &b), 232);
  EXPECT_STREQ(b, "ZMB");
  EXPECT_EQ(os_country_row(14, &a, &b), 0);
  EXPECT_STREQ(a, "GB");
  EXPECT_EQ(os_country_row(15, &a, &b), 0);
  EXPECT_STREQ(a, "UK");
  EXPECT_STREQ(b, "GBR");

  // UK and GB are both the United Kingdom; id 0 answers with the first row.
  EXPECT_EQ(os_country_id_of_code("UK"), 0);
  EXPECT_EQ(os_country_id_of_code("GB"), 0);
  EXPECT_EQ(os_country_id_of_code("GBR"), 0);
  ASSERT_EQ(os_get_country_info(0, &a, &b), 1);
  EXPECT_STREQ(a, "GB");
  EXPECT_STREQ(b, "GBR");
  // Greece goes by "GRE", not the ISO "GRC".
  EXPECT_EQ(os_country_id_of_code("GRE"), 12);
  EXPECT_EQ(os_country_id_of_code("GRC"), OS_COUNTRY_UNKNOWN);
  EXPECT_EQ(os_country_id_of_code("CIV"), 84);
  EXPECT_EQ(os_country_id_of_code("deu"), OS_COUNTRY_UNKNOWN);  // case-sensitive
  EXPECT_EQ(os_country_id_of_code(""), OS_COUNTRY_UNKNOWN);
  EXPECT_EQ(os_get_country_info(OS_COUNTRY_UNKNOWN, &a, &b), 0);

  EXPECT_STREQ(os_get_language_native_name(1), "deutsch");
  // The literal is split after \x8D because a hex escape takes in every hex digit that follows,
  // and the "e" would become part of it.
  EXPECT_STREQ(os_get_language_native_name(14),
               "\xC4\x8D"
               "e\xC5\xA1tina");
  EXPECT_STREQ(os_get_language_native_name(5), "espa\xC3\xB1ol");
  EXPECT_STREQ(os_get_language_native_name(13), "greek");
  EXPECT_EQ(os_get_language_native_name(17), nullptr);
  EXPECT_STREQ(os_get_language_english_name(120), "norwegianbokmal");
  EXPECT_EQ(os_get_language_english_name(OS_LANGUAGE_UNKNOWN), nullptr);
  ASSERT_EQ(os_get_language_info(87, &a, &c), 1);
  EXPECT_STREQ(a, "km");
  EXPECT_STREQ(c, "centralkhmer");
  EXPECT_EQ(os_get_language_info(OS_LANGUAGE_UNKNOWN, &a, &c), 0);
  EXPECT_EQ(os_get_language_info(184, &a, &c), 0);
  EXPECT_EQ(os_language_id_of_code("de"), 1);
  EXPECT_EQ(os_language_id_of_code("DE"), OS_LANGUAGE_UNKNOWN);
}

TEST(OsLocaleLang, IdsFromLang) {
  // Language and country are looked up separately: "fr" gives language 4 but no country, and "de_"
  // keeps its language despite the empty country part. 18 and 38 come back wherever LANG yields no
  // known code.
  const struct {
    const char *lang;  // NULL: unset
    int language;
    int country;
  } cases[] = {
      {"de_DE.UTF-8", 1, 9}, {nullptr, 18, 38}, {"C", 18, 38},   {"C.UTF-8", 18, 38}, {"en_US", 0, 1},
      {"pt_BR.UTF-8", 6, 5}, {"fr", 4, 38},     {"en_GB", 0, 0}, {"xx_YY", 18, 38},   {"de_", 1, 38},
      {"d", 18, 38},         {"el_GR", 13, 12}, {"", 18, 38},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "(unset)");
    // Lives for one turn of the loop, so each case starts from the original LANG.
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(os_get_language_id(), c.language);
    EXPECT_EQ(os_get_country_id(), c.country);
  }
}

}  // namespace
