// Numbers to text and back, values as text, byte images and encodings.
#include <cstring>

#include "libs/string/string_commands.h"
#include "runtime/json/json.h"
#include "string_fixture.h"

// Val reads as much of the start as forms a number and also returns how many characters it used:
// "12abc" gives 12 and 2. A lone "$" or "0x" uses nothing, but a lone "%" counts as 0 with one
// character used. ToNumber wants the whole text to fit instead, so "12z" is 0 in base 10 and
// 1*1296 + 2*36 + 35 = 1403 in base 36. Bases 1 and 37 lie just outside the accepted range.
TEST_F(StringLib, NumbersToTextAndBack) {
  // StrStr cuts the text of the number instead of rounding it: -0.999 becomes "-0.99", and
  // 1.25e-20 loses its exponent unless enough places are asked for. The second argument of BinStr
  // selects the width: 7 gives 8 digits, 6 gives 16 and 1 gives 32, keeping the low bits, so
  // 4294967296 + 3 shows as 3. PadNum drops the fraction and never shortens a number that is
  // already wider.
  run({
      {BOTH, "Val", {"12abc"}, {12, 2}},
      {BOTH, "Val", {"-$ff"}, {-255, 4}},
      {BOTH, "Val", {"$-10"}, {-16, 4}},
      {BOTH, "Val", {"0x1F"}, {31, 4}},
      {BOTH, "Val", {"%101"}, {5, 4}},
      {BOTH, "Val", {"%"}, {0, 1}},
      {BOTH, "Val", {"-%"}, {0, 2}},
      {BOTH, "Val", {"1.5e2x"}, {150, 5}},
      {BOTH, "Val", {".5"}, {0.5, 2}},
      {BOTH, "Val", {"."}, {0, 0}},
      {BOTH, "Val", {" 1"}, {0, 0}},
      {BOTH, "Val", {"$"}, {0, 0}},
      {BOTH, "Val", {"0x"}, {0, 0}},
      {BOTH, "Val", {"abc"}, {0, 0}},
      {BOTH, "ToNumber", {"ff", 16}, {255}},
      {BOTH, "ToNumber", {"0x1f", 16}, {31}},
      {BOTH, "ToNumber", {" -101 ", 2}, {-5}},
      {BOTH, "ToNumber", {"12z", 10}, {0}},
      {BOTH, "ToNumber", {"12z", 36}, {1403}},
      {BOTH, "ToNumber", {"12!", 16}, {0}},
      {BOTH, "ToNumber", {"", 16}, {0}},
      {BOTH, "ToNumber", {"$ff"}, {255}},
      {BOTH, "ToNumber", {"3.5"}, {3.5}},
      {BOTH, "ToNumber", {"1", 37}, {}, ERR_WRONGUSAGE},
      {BOTH, "ToNumber", {"1", 1}, {}, ERR_WRONGUSAGE},
      {BOTH, "StrStr", {3.14159}, {"3.14"}},
      {BOTH, "StrStr", {3.14159, 0}, {"3"}},
      {BOTH, "StrStr", {3.14159, -1}, {"3."}},
      {BOTH, "StrStr", {3.1, 4}, {"3.1"}},
      {BOTH, "StrStr", {2}, {"2"}},
      {BOTH, "StrStr", {-0.999}, {"-0.99"}},
      {BOTH, "StrStr", {1.25e-20}, {"1.25"}},
      {BOTH, "StrStr", {1.25e-20, 9}, {"1.25e-20"}},
      {BOTH, "StrStr", {1.2345e-20, 1}, {"1.2"}},
      {BOTH, "HexStr", {255}, {"$ff"}},
      {BOTH, "HexStr", {0}, {"$0"}},
      {BOTH, "HexStr", {4096.9}, {"$1000"}},
      {BOTH, "HexStr", {-1}, {"$ffffffffffffffff"}},
      {BOTH, "BinStr", {5, 7}, {"00000101"}},
      {BOTH, "BinStr", {-1}, {"11111111111111111111111111111111"}},
      {BOTH, "BinStr", {-1, 7}, {"00000000"}},
      {BOTH, "BinStr", {0x1FFFF, 6}, {"1111111111111111"}},
      {BOTH, "BinStr", {4294967296.0 + 3, 1}, {"00000000000000000000000000000011"}},
      {BOTH, "BinStr", {5, 3}, {""}},
      {BOTH, "PadNum", {7, 3}, {"007"}},
      {BOTH, "PadNum", {1234, 2}, {"1234"}},
      {BOTH, "PadNum", {7.9, 2}, {"07"}},
      {BOTH, "PadNum", {5000000000.0, 12}, {"005000000000"}},
      {BOTH, "PadNum", {7, 0}, {}, ERR_WRONGUSAGE},
      {BOTH, "PadNum", {-1, 3}, {}, ERR_WRONGUSAGE},
      {BOTH, "PadNum", {7}, {}, ERR_MISSINGPARAMTR},
      {BOTH, "CRC32Str", {"123456789"}, {0xCBF43926u}},
      {BOTH, "CRC32Str", {""}, {}, ERR_WRONGUSAGE},
  });
}

TEST_F(StringLib, ToStringNamesEveryType) {
  run({
      {BOTH, "ToString", {nil}, {"Nil"}},
      {BOTH, "ToString", {true}, {"true"}},
      {BOTH, "ToString", {false}, {"false"}},
      {BOTH, "ToString", {2.5}, {"2.5"}},
      {BOTH, "ToString", {"x"}, {"x"}},
  });
  // The rest of the text differs from run to run, so just the prefix is compared; rfind with
  // position 0 can match nowhere but at the start.
  qvCallResult r = cc.call("ToString", qvCallTable{});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0).rfind("Table: ", 0), 0u) << r.str(0);
  int x = 0;
  // A pointer reaches the command as user data. Formatting the same address with "%p" gives the
  // exact text to expect on this platform.
  r = cc.call("ToString", &x);
  char want[64];
  std::snprintf(want, sizeof want, "UserData: %p", static_cast<void*>(&x));
  EXPECT_EQ(r.str(0), want);
}

TEST_F(StringLib, ToStringAsksTheMetamethodFirst) {
  // ToString runs on a table whose metatable has "__tostring".
  cc.add("ObjectText", [](qvVmState* L) -> int32_t {
    // Clearing the stack puts the object at index 1, where the command looks for its argument. The
    // second table becomes the metatable.
    vm_set_top(L, 0);
    vm_new_table(L);
    vm_new_table(L);
    vm_push_string(L, "__tostring");
    // The unary plus turns the lambda without captures into a plain function pointer.
    vm_push_c_function(
        L, +[](qvVmState* S) -> int32_t {
          vm_push_string(S, "an object");
          return 1;
        });
    // With the key and the function on top, the metatable is at -3. Storing them takes both off
    // the stack, and attaching the metatable removes that too, so the object is left alone as
    // argument 1.
    vm_set_table(L, -3);
    vm_set_metatable(L, 1);
    // The command is called as a plain function on the same stack, and its count of results is
    // passed on as this function's own.
    return string_cmd_to_string(L);
  });
  qvCallResult r = cc.call("ObjectText");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "an object");
}

TEST_F(StringLib, AddressesKeepTheirFullWidth) {
  // The address needs 47 bits, which a double holds exactly. Passing it through 32 bits anywhere
  // would leave 0x34567890.
  const double address = 0x7f1234567890;
  qvCallResult r = cc.call("ToUserData", address);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.pointer(0)), static_cast<uintptr_t>(0x7f1234567890));
  r = cc.call("ToNumber", r[0]);
  EXPECT_EQ(r.num(0), address);
  // A negative number is no address and gives a null pointer.
  r = cc.call("ToUserData", -5);
  EXPECT_EQ(r.pointer(0), nullptr);
}

TEST_F(StringLib, ByteImagesOfValues) {
  // The second argument selects the kind of value and with it the size: 1 takes four bytes, 6 two,
  // 7 one, 11 a float and 12 a double. By default the high byte comes first, so 1 as two bytes is
  // 00 01; with a third argument of 1 it is 01 00. ByteVal reads the same images back and fails
  // when the string has fewer bytes than the kind needs.
  run({
      {BOTH, "ByteStrStr", {1, 6}, {std::string("\0\1", 2)}},
      {BOTH, "ByteStrStr", {1, 6, 1}, {std::string("\1\0", 2)}},
      {BOTH, "ByteStrStr", {-1, 1}, {"\xff\xff\xff\xff"}},
      {BOTH, "ByteStrStr", {0x1234, 7}, {"\x34"}},
      {BOTH, "ByteStrStr", {1.0, 12}, {std::string("\x3f\xf0\0\0\0\0\0\0", 8)}},
      {BOTH, "ByteStrStr", {1.0, 11, 2}, {std::string("\0\0\x80\x3f", 4)}},
      {BOTH, "ByteStrStr", {1, 3}, {}, ERR_WRONGUSAGE},
      {BOTH, "ByteVal", {std::string("\0\1", 2), 6}, {1}},
      {BOTH, "ByteVal", {std::string("\0\1", 2), 6, 1}, {256}},
      {BOTH, "ByteVal", {"\xff\xff\xff\xff"}, {4294967295.0}},
      {BOTH, "ByteVal", {std::string("\x3f\xf0\0\0\0\0\0\0", 8), 12}, {1.0}},
      {BOTH, "ByteVal", {"\x01", 6}, {}, ERR_MEMRANGE},
      {BOTH, "ByteVal", {"", 7}, {}, ERR_MEMRANGE},
      {BOTH, "ByteVal", {"abcd", 3}, {}, ERR_WRONGUSAGE},
  });
}

TEST_F(StringLib, DigestsAndBase64) {
  // The second argument of Base64Str gives the direction, 0 to encode and 1 to decode, and may not
  // be left out. Decoding skips a line break but refuses a character outside the alphabet.
  run({
      {BOTH, "MD5Str", {"abc"}, {"900150983cd24fb0d6963f7d28e17f72"}},
      {BOTH, "MD5Str", {""}, {}, ERR_WRONGUSAGE},
      {BOTH, "Base64Str", {"Man", 0}, {"TWFu"}},
      {BOTH, "Base64Str", {"Ma", 0}, {"TWE="}},
      {BOTH, "Base64Str", {"TWFu", 1}, {"Man"}},
      {BOTH, "Base64Str", {"TW\nFu", 1}, {"Man"}},
      {BOTH, "Base64Str", {"T*Fu", 1}, {}, ERR_BADBASE64},
      {BOTH, "Base64Str", {"Man"}, {}, ERR_MISSINGPARAMTR},
  });
}

TEST_F(StringLib, TablesSurviveTheBuiltInSerializer) {
  qvCallResult r = cc.call("SerializeTable", qvCallTable{{1, "one"}, {"k", 2.5}}, "inbuilt");
  ASSERT_EQ(r.code, 0);
  r = cc.call("DeserializeTable", r[0], "inbuilt");
  ASSERT_EQ(r.code, 0);
  // An integer key and a string key must both come back with their own type, as must a string
  // value and a fractional number.
  EXPECT_EQ(r[0].tab()[1], qvCallValue("one"));
  EXPECT_EQ(r[0].tab()["k"], qvCallValue(2.5));
  EXPECT_EQ(cc.call("SerializeTable", "x").code, ERR_TABEXPECTED);
  EXPECT_NE(cc.call("DeserializeTable", "garbage", "inbuilt").code, 0);
}

// What SerializeTable hands back, DeserializeTable reads: a key the reader
// would refuse fails when the table is serialized, nested tables included.
TEST_F(StringLib, LongKeysRoundTripOrFailWhenSerialized) {
  ASSERT_EQ(rt_json_create_record(), 0);
  // Each form names an adapter, the longest key it accepts and the error it gives for a longer
  // one.
  struct Form {
    const char* adapter;
    size_t longest;
    int32_t refused;
  } forms[] = {{"inbuilt", 256, ERR_WRONGUSAGE}, {"default", 128, ERR_SERIALIZE}};
  for (const Form& form : forms) {
    // The lengths sit around the two limits: 128 passes in both adapters, 255 and 256 in "inbuilt"
    // alone, and 257 in neither.
    for (size_t length : {128u, 255u, 256u, 257u, 4096u}) {
      for (bool nested : {false, true}) {
        SCOPED_TRACE(::testing::Message() << form.adapter << " key of " << length << (nested ? " nested" : ""));
        std::string key(length, 'k');
        qvCallTable inner{{1, 2}, {key, "v"}};
        qvCallResult r = cc.call("SerializeTable", nested ? qvCallTable{{"in", inner}} : inner, form.adapter);
        // The refusal has to come from SerializeTable itself, so there is no text to read back and
        // the round trip ends here.
        if (length > form.longest) {
          EXPECT_EQ(r.code, form.refused);
          continue;
        }
        ASSERT_EQ(r.code, 0);
        r = cc.call("DeserializeTable", r[0], form.adapter);
        ASSERT_EQ(r.code, 0);
        const qvCallTable& t = nested ? r[0].tab()["in"].tab() : r[0].tab();
        EXPECT_EQ(t[key], qvCallValue("v"));
        EXPECT_EQ(t[1], qvCallValue(2));
      }
    }
  }
  rt_json_free_record();
}
