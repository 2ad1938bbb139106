// The generated error tables: the constants, the gaps between them, the
// message ids that catalogs rely on and the texts that other modules quote.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "runtime/errors/error_messages.h"

namespace {

// Numbers inside 1000-1670 that are no code at all, and codes without a name.
const std::set<int32_t> kNoCode = {1249, 1273, 1406, 1407, 1408, 1603, 1604, 1605, 1606};
// The last two of these still carry a message of their own; only 1660 has neither a name nor a
// message id.
const std::set<int32_t> kUnnamed = {1660, 1661, 1662};

TEST(ErrorCodes, ConstantTableCoversEveryNamedCodeOnce) {
  std::span<const qvErrorConstant> table = rt_error_constants();
  // The range 1000-1670 holds 671 numbers; less the nine holes and the three unnamed codes that
  // leaves 659.
  EXPECT_EQ(table.size(), 659u);
  std::set<std::string> names;
  int32_t previous = 0;
  for (const qvErrorConstant &entry : table) {
    // Strictly rising codes also rule out duplicates, so together with the size check and the
    // range loop below no entry can lie outside 1000-1670.
    EXPECT_GT(entry.code, previous) << entry.name;
    previous = entry.code;
    EXPECT_EQ(std::strncmp(entry.name, "ERR_", 4), 0) << entry.name;
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
    EXPECT_FALSE(kNoCode.count(entry.code) || kUnnamed.count(entry.code)) << entry.code;
  }
  std::set<int32_t> codes;
  for (const qvErrorConstant &entry : table) codes.insert(entry.code);
  // Checks both directions: a code that should have a name must be in the table, and a hole or an
  // unnamed code must not be. A failure names the exact number, which the size check alone cannot
  // do.
  for (int32_t code = RT_FIRST_BUILTIN_CODE; code <= RT_LAST_BUILTIN_CODE; code++) {
    bool expected = !kNoCode.count(code) && !kUnnamed.count(code);
    EXPECT_EQ(codes.count(code) == 1, expected) << code;
  }
}

TEST(ErrorCodes, SpotValuesOfTheHeaderAndTheTable) {
  // These pin the header's constants when the test is compiled, so a shifted value stops the
  // build. The loop below looks up the run-time table by name instead.
  static_assert(ERR_MEM == 1000 && ERR_USERABORT == 1003 && ERR_OPENFONT == 1064);
  static_assert(ERR_STRORNUM == 1183 && ERR_ERRORCALLED == 1239 && ERR_APPLET == 1248);
  static_assert(ERR_NOTADIR == 1250 && ERR_SHORTIF == 1272 && ERR_KEYNOTFOUND == 1274);
  static_assert(ERR_NOJOYATPORT == 1405 && ERR_FINDCLIENT == 1409 && ERR_RANDOMIZE == 1602);
  static_assert(ERR_VIDEOINIT == 1607 && ERR_NOPALETTEMODE == 1659 && ERR_TRAYICON == 1663);
  static_assert(ERR_YIELD == 1635 && ERR_TEXTCONVERT2 == 1670);
  struct Spot {
    const char *name;
    int32_t code;
  };
  const Spot spots[] = {
      {"ERR_MEM", 1000},          {"ERR_READFILE", 1045},   {"ERR_WRONGUSAGE", 1055},   {"ERR_UNEXPECTEDSYM", 1099},
      {"ERR_FUNCARGS", 1100},     {"ERR_VMMISMATCH", 1199}, {"ERR_8OR16BITONLY", 1299}, {"ERR_BADPLATFORM", 1399},
      {"ERR_NEWQVPLUGIN", 1400},  {"ERR_SAVERALPHA", 1499}, {"ERR_EMPTYTABLE", 1599},   {"ERR_OLDAPPLET", 1566},
      {"ERR_TEXTCONVERT2", 1670},
  };
  for (const Spot &spot : spots) {
    // Without this flag a name missing from the table would pass silently, because the inner loop
    // would simply match nothing.
    bool found = false;
    for (const qvErrorConstant &entry : rt_error_constants()) {
      if (std::strcmp(entry.name, spot.name) == 0) {
        EXPECT_EQ(entry.code, spot.code) << spot.name;
        found = true;
      }
    }
    EXPECT_TRUE(found) << spot.name;
  }
}

TEST(ErrorCodes, MessageIdsKeepTheFixedOnesAndAreUnique) {
  struct Fixed {
    int32_t code;
    int id;
    const char *text;
  };
  // Catalogs address messages by id, not by error code: entry 3 of a catalog replaces the text of
  // 1045. Renumbering one of these would attach existing translations to the wrong message.
  const Fixed fixed[] = {
      {1000, 13, "Out of memory!"},
      {1003, 51, "User abort!"},
      {1014, 15, "Not enough arguments!"},
      {1045, 3, "Cannot read file %s !"},
      {1052, 4, "Cannot write to file %s !"},
      {1055, 66, "Wrong usage/parameters for this command!\nRead the documentation!"},
      {1183, 218, "String or number expected in argument %d!"},
      {1193, 228, "Too many arguments for this function!"},
      {1250, 310, "%s is not a directory!"},
      {1566, 763, "This functionality is only available to applets compiled by Quorvanta %s or higher!"},
      {1635, 873, "This error is for internal use only."},
  };
  for (const Fixed &f : fixed) {
    EXPECT_EQ(rt_code_message_id(f.code), f.id) << f.code;
    EXPECT_STREQ(rt_builtin_message(f.id), f.text) << f.code;
  }

  // Free texts, unnamed 1660, the holes and everything outside have no id.
  for (int32_t code : {1064, 1239, 1660, 1249, 1273, 1406, 1603, 1606, 999, 1671, 0, -1}) {
    EXPECT_EQ(rt_code_message_id(code), -1) << code;
  }

  std::set<int> ids;
  for (int32_t code = RT_FIRST_BUILTIN_CODE; code <= RT_LAST_BUILTIN_CODE; code++) {
    int id = rt_code_message_id(code);
    // Codes without an id are skipped here; the count after the loop catches a code that loses its
    // id by mistake.
    if (id < 0) continue;
    EXPECT_LT(id, RT_MESSAGE_COUNT) << code;
    // If two codes shared an id, a replacement text meant for one would change the other as well.
    EXPECT_TRUE(ids.insert(id).second) << "message " << id << " given twice, again to " << code;
    const char *text = rt_builtin_message(id);
    // Fatal, because the next line reads the first character through this pointer.
    ASSERT_NE(text, nullptr) << code;
    EXPECT_NE(text[0], '\0') << code;
  }
  // The total equals that of the named constants, but the sets differ: 1064 and 1239 have names
  // and no id, 1661 and 1662 have ids and no name.
  EXPECT_EQ(ids.size(), 659u);  // 662 codes less the two free-text ones and 1660
}

TEST(ErrorCodes, MessagesOfTheirOwnAndQuotedTexts) {
  struct Message {
    int id;
    const char *text;
  };
  const Message messages[] = {
      {0, "No error occurred!"},
      {91, "Unknown error code!"},
      {92, "current line"},
      {95, "done"},
      {108, "failed"},
      {116, "Cannot open font %s with size %d!"},
      {194, "File"},
      {280, "In function"},
      {402, "Error"},
      {217, "OK|Cancel"},
      {307, "Cancel"},
      {338, "Yes"},
      {339, "No"},
      {792, "Full screen (best fit)|Windowed|Full screen (manual select)|Cancel"},
  };
  for (const Message &m : messages) EXPECT_STREQ(rt_builtin_message(m.id), m.text) << m.id;
  EXPECT_EQ(rt_code_message_id(ERR_UNKNOWN), RT_MSG_UNKNOWN_CODE);  // same text, one message

  // Texts with quotes inside them and escapes come through whole.
  EXPECT_STREQ(rt_builtin_message(rt_code_message_id(ERR_NOALPHA)), "Image \"%s\" does not have an alpha channel!");
  // The built-in text is returned raw, so its "%%" is still doubled here; filling the message
  // turns it into a single "%".
  EXPECT_STREQ(rt_builtin_message(rt_code_message_id(ERR_MISSINGOPBRACK)), "Missing \"[\" after \"%%f\" in pattern!");
  EXPECT_STREQ(rt_builtin_message(rt_code_message_id(ERR_SOCKET)), "The following network error occurred:\n%s");
  EXPECT_STREQ(rt_builtin_message(rt_code_message_id(ERR_FINDARRAY)), "Requested object not found!");
  EXPECT_STREQ(rt_builtin_message(rt_code_message_id(ERR_FINDBRUSH)), "Could not find brush %d!");

  // Valid ids run from 0 to RT_MESSAGE_COUNT - 1. Outside them this lookup gives null, while
  // rt_get_message gives an empty text.
  EXPECT_EQ(rt_builtin_message(-1), nullptr);
  EXPECT_EQ(rt_builtin_message(RT_MESSAGE_COUNT), nullptr);
}

}  // namespace
