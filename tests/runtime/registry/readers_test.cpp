// The shared argument readers, the result-table setters and the option-table
// readers, called from commands as the libraries call them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "command_call.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

namespace {

// ------------------------------------------------------------------ arguments

int32_t cmd_percent(qvVmState *L) {
  // Takes the value, the base and whether more than 100% is allowed. The fraction flag starts at
  // -1, which no row expects, so a reader that failed to set it would be noticed.
  int fraction = -1;
  const double v = rt_arg_number_or_percent(L, 1, vm_to_number(L, 2), static_cast<int>(vm_to_number(L, 3)), &fraction);
  vm_push_number(L, v);
  vm_push_number(L, fraction);
  return 2;
}

// A percentage is taken of the base: "50%" of 640 is 320. With base 0 there is nothing to take it
// of, so the result is the fraction 0.5 and the flag is 1. Allowing more than 100% turns "150%"
// into 960, but negative and NaN percentages stay errors. A nil value reads as 0.
TEST(Readers, NumberOrPercent) {
  qvCommandCall cc;
  cc.add("Pct", cmd_percent);
  struct Case {
    qvCallValue value;
    double base;
    int allow;
    int32_t code;
    double want;
    int fraction;
  } cases[] = {
      {"50%", 640, 0, 0, 320, 0},
      {"50%", 0, 0, 0, 0.5, 1},
      {"150%", 640, 0, ERR_PERCENTFORMAT, 0, 0},
      {"150%", 640, 1, 0, 960, 0},
      {"-5%", 640, 1, ERR_PERCENTFORMAT, 0, 0},
      {"nan%", 640, 1, ERR_PERCENTFORMAT, 0, 0},
      {"12", 640, 0, 0, 12, 0},
      {"12 px", 640, 0, 0, 12, 0},  // what follows a plain number is ignored
      {"%", 640, 0, ERR_PERCENTFORMAT, 0, 0},
      {"abc", 640, 0, ERR_PERCENTFORMAT, 0, 0},
      {7.5, 640, 0, 0, 7.5, 0},
      {nil, 640, 0, 0, 0, 0},
      {qvCallTable{}, 640, 0, ERR_STRORNUM, 0, 0},
      {true, 640, 0, ERR_STRORNUM, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    qvCallResult r = cc.call("Pct", c.value, c.base, c.allow);
    ASSERT_EQ(r.code, c.code);
    // An error row checks only the code and the recorded argument, as the command returned no
    // results.
    if (c.code != 0) {
      EXPECT_EQ(r.error_arg, 1);
      continue;
    }
    EXPECT_DOUBLE_EQ(r.num(0), c.want);
    EXPECT_EQ(r.num(1), c.fraction);
  }
}

TEST(Readers, ObjectReferencesAndNewIds) {
  qvCommandCall cc;
  // Pushes both halves of the reference, so the test sees that the unused one is empty: a pointer
  // gives id 0 with the handle, and 5.9 gives id 5 with a null handle.
  cc.add("Ref", [](qvVmState *L) -> int32_t {
    const qvObjectRef ref = rt_arg_object_ref(L, 1);
    vm_push_number(L, ref.id);
    vm_push_pointer(L, ref.handle);
    return 2;
  });
  // The nil mark is needed beside the id because nil also gives id 0, which alone could not be
  // told from a 0 passed in.
  cc.add("NewId", [](qvVmState *L) -> int32_t {
    const qvNewObjectId id = rt_arg_new_object_id(L, 1);
    vm_push_number(L, id.id);
    vm_push_number(L, id.nil);
    return 2;
  });
  int target = 0;
  qvCallResult r = cc.call("Ref", &target);
  EXPECT_EQ(r.num(0), 0);
  EXPECT_EQ(r.pointer(1), &target);
  r = cc.call("Ref", 5.9);
  EXPECT_EQ(r.num(0), 5);
  EXPECT_EQ(r.pointer(1), nullptr);
  EXPECT_EQ(cc.call("Ref", 1e30).num(0), INT32_MAX);  // saturated
  EXPECT_EQ(cc.call("Ref", nil).num(0), 0);
  EXPECT_EQ(cc.call("Ref", "x").code, ERR_NUMEXPECTED);

  r = cc.call("NewId", nil);
  EXPECT_EQ(r.num(0), 0);
  EXPECT_EQ(r.num(1), 1);
  r = cc.call("NewId", 4);
  EXPECT_EQ(r.num(0), 4);
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(cc.call("NewId", qvCallTable{}).code, ERR_NUMEXPECTED);
}

// An absent argument and a nil one differ. Absent is an error for the required readers and gives
// the default to the optional ones; nil reads as 0 in all four integer readers and turns the flag
// off in spite of its default.
TEST(Readers, IntegersAndFlags) {
  // Each reader's answer for argument 1 (the optional ones default to -7,
  // the flag to on).
  qvCommandCall cc;
  cc.add("Int", [](qvVmState *L) -> int32_t {
    vm_push_number(L, rt_arg_int(L, 1));
    return 1;
  });
  cc.add("Int64", [](qvVmState *L) -> int32_t {
    // Results travel as doubles, which cannot hold INT64_MAX exactly; it rounds up to 2 to the
    // power 63. The expected max64 goes through the same cast, so the two still compare equal.
    vm_push_number(L, static_cast<double>(rt_arg_int64(L, 1)));
    return 1;
  });
  cc.add("OptInt", [](qvVmState *L) -> int32_t {
    vm_push_number(L, rt_opt_int(L, 1, -7));
    return 1;
  });
  cc.add("OptInt64", [](qvVmState *L) -> int32_t {
    vm_push_number(L, static_cast<double>(rt_opt_int64(L, 1, -7)));
    return 1;
  });
  cc.add("Flag", [](qvVmState *L) -> int32_t {
    vm_push_number(L, rt_opt_flag(L, 1, true) ? 1 : 0);
    return 1;
  });
  constexpr double max32 = INT32_MAX, min32 = INT32_MIN;
  const double max64 = static_cast<double>(INT64_MAX), min64 = static_cast<double>(INT64_MIN);
  // The required and the optional readers have their own code columns, since an absent argument
  // fails only for the first. The flag has a third, as it takes true and false, which the integer
  // readers refuse. Numbers out of range stop at the nearest limit: 3e9 gives 2147483647 in 32
  // bits and stays 3e9 in 64.
  struct Case {
    const char *what;
    // An empty list passes no argument at all, while a list holding nil passes one.
    std::vector<qvCallValue> args;
    int32_t arg_code;  // of Int and Int64
    double i32, i64;
    int32_t opt_code;  // of OptInt and OptInt64
    double opt32, opt64;
    int32_t flag_code;
    double flag;
  } cases[] = {
      {"absent", {}, ERR_NUMEXPECTED, 0, 0, 0, -7, -7, 0, 1},
      {"nil", {nil}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"true", {true}, ERR_NUMEXPECTED, 0, 0, ERR_NUMEXPECTED, 0, 0, 0, 1},
      {"false", {false}, ERR_NUMEXPECTED, 0, 0, ERR_NUMEXPECTED, 0, 0, 0, 0},
      {"3.9", {3.9}, 0, 3, 3, 0, 3, 3, 0, 1},
      {"-3.9", {-3.9}, 0, -3, -3, 0, -3, -3, 0, 1},
      {"0.5", {0.5}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"numeric string", {"12"}, 0, 12, 12, 0, 12, 12, 0, 1},
      {"other string", {"abc"}, ERR_NUMEXPECTED, 0, 0, ERR_NUMEXPECTED, 0, 0, ERR_NUMEXPECTED, 0},
      {"NaN", {std::nan("")}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"3e9", {3e9}, 0, max32, 3e9, 0, max32, 3e9, 0, 1},
      {"+huge", {1e300}, 0, max32, max64, 0, max32, max64, 0, 1},
      {"-huge", {-1e300}, 0, min32, min64, 0, min32, min64, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *name : {"Int", "Int64"}) {
      qvCallResult r = cc.call_values(name, c.args);
      ASSERT_EQ(r.code, c.arg_code) << name;
      if (r.code != 0) {
        EXPECT_EQ(r.error_arg, 1);
        continue;
      }
      // Index 3 is '6' in "Int64" and the terminator in "Int", so it picks the expected width
      // without reading past the name.
      EXPECT_EQ(r.num(0), name[3] == '6' ? c.i64 : c.i32) << name;
    }
    for (const char *name : {"OptInt", "OptInt64"}) {
      qvCallResult r = cc.call_values(name, c.args);
      ASSERT_EQ(r.code, c.opt_code) << name;
      if (r.code == 0) {
        // The same test one prefix later: index 6 is '6' in "OptInt64" and the terminator in
        // "OptInt".
        EXPECT_EQ(r.num(0), name[6] == '6' ? c.opt64 : c.opt32) << name;
      }
    }
    qvCallResult r = cc.call_values("Flag", c.args);
    ASSERT_EQ(r.code, c.flag_code);
    if (r.code == 0) {
      EXPECT_EQ(r.num(0), c.flag);
    }
  }
}

// The text holds one two-byte character, so it counts 4 characters but 5 bytes. The byte 0xFF
// cannot occur in UTF-8: it is an error in that mode and an ordinary byte in the other.
TEST(Readers, StringCharsAndSubstrings) {
  qvCommandCall cc;
  // The mode comes first and the text second, which is why the invalid text is recorded as
  // argument 2.
  cc.add("Chars", [](qvVmState *L) -> int32_t {
    const qvTextArg text = rt_arg_text(L, 2, static_cast<int>(vm_to_number(L, 1)));
    vm_push_number(L, static_cast<double>(text.len));
    vm_push_number(L, static_cast<double>(text.bytes));
    return 2;
  });
  qvCallResult r = cc.call("Chars", RT_MODE_UTF8, "h\xc3\xa4us");
  EXPECT_EQ(r.num(0), 4);
  EXPECT_EQ(r.num(1), 5);
  r = cc.call("Chars", RT_MODE_BYTES, "h\xc3\xa4us");
  EXPECT_EQ(r.num(0), 5);
  EXPECT_EQ(r.num(1), 5);
  r = cc.call("Chars", RT_MODE_UTF8, "a\xff");
  EXPECT_EQ(r.code, ERR_INVALIDUTF8ARG);
  EXPECT_EQ(r.error_arg, 2);
  EXPECT_EQ(cc.call("Chars", RT_MODE_BYTES, "a\xff").num(0), 2);

  // Arguments 2 to 4 are the start, the length and the mode.
  cc.add("Sub", [](qvVmState *L) -> int32_t {
    size_t length = 0;
    const char *text = vm_check_string(L, 1, &length);
    rt_push_substring(L, text, length, static_cast<size_t>(vm_to_number(L, 2)), static_cast<size_t>(vm_to_number(L, 3)),
                      static_cast<int>(vm_to_number(L, 4)));
    return 1;
  });
  // Start counts from 0, and start and length are in characters or bytes by the mode. From 1 for
  // 2, UTF-8 gives the two-byte character and "u", three bytes in all, while byte mode gives just
  // that character's two bytes. A length past the end is cut ("hello" from 3 for 10 is "lo"), and
  // a start past the end gives an empty string.
  struct Case {
    const char *text;
    int start, length, mode;
    const char *want;
  } cases[] = {
      {"h\xc3\xa4us", 1, 2, RT_MODE_UTF8, "\xc3\xa4u"},
      {"h\xc3\xa4us", 1, 2, RT_MODE_BYTES, "\xc3\xa4"},
      {"hello", 3, 10, RT_MODE_BYTES, "lo"},
      {"hello", 9, 1, RT_MODE_BYTES, ""},
      {"h\xc3\xa4us", 2, 99, RT_MODE_UTF8, "us"},
      {"h\xc3\xa4us", 9, 1, RT_MODE_UTF8, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cc.call("Sub", c.text, c.start, c.length, c.mode).str(0), c.want) << c.text << " " << c.start;
}

TEST(Readers, ConstantNames) {
  qvCommandCall cc;
  // The entry with a null name ends the list. A constant whose name ends in "$" holds a text, the
  // other a number.
  static const qvConstantEntry constants[] = {{"BRUSH", nullptr, 3}, {"NAME$", "text", 0}, {nullptr, nullptr, 0}};
  vm_register_constants(cc.state(), constants, 0);
  // The consumed count includes the "#", so "#BRUSH" is 6. "#brush+1" is also 6, because case is
  // ignored and the name stops at the "+"; in "#NAME$ rest" the "$" belongs to the name. A digit
  // after "#", or nothing, is a syntax error, and a text without "#" is wrong usage.
  struct Case {
    const char *text;
    int32_t code;
    int consumed;
    const char *str;
    double num;
  } cases[] = {
      {"#BRUSH", 0, 6, nullptr, 3},          {"#brush+1", 0, 6, nullptr, 3},
      {"#NAME$ rest", 0, 6, "text", 0},      {"#1BRUSH", ERR_SYNTAXERROR, 0, nullptr, 0},
      {"#", ERR_SYNTAXERROR, 0, nullptr, 0}, {"BRUSH", ERR_WRONGUSAGE, 0, nullptr, 0},
      {"#NOPE", ERR_FINDCST, 0, nullptr, 0},
  };
  for (const Case &c : cases) {
    int consumed = 0;
    const char *str = nullptr;
    double num = 0;
    ASSERT_EQ(rt_parse_constant_name(cc.state(), c.text, &consumed, &str, &num), c.code) << c.text;
    if (c.code != 0) continue;
    EXPECT_EQ(consumed, c.consumed) << c.text;
    // A row with a text expects a string constant; the others are compared by number.
    if (c.str != nullptr) {
      EXPECT_STREQ(str, c.str);
    } else {
      EXPECT_EQ(num, c.num);
    }
  }
  // A name runs at most 64 characters.
  std::string long_name = "#" + std::string(70, 'A');
  int consumed = 0;
  // With 70 letters the name is past the limit, and the answer is an unknown constant rather than
  // a syntax error.
  EXPECT_EQ(rt_parse_constant_name(cc.state(), long_name.c_str(), &consumed, nullptr, nullptr), ERR_FINDCST);
}

// ------------------------------------------------------------------ result tables

// The table is on the top of the stack when a setter is called, and every
// setter leaves the stack as it found it.
TEST(Readers, ResultSettersFillTheTableOnTop) {
  qvCommandCall cc;
  // Static, so that the commands below can take its address without a capture.
  static int target;
  cc.add("Info", [](qvVmState *L) -> int32_t {
    // A marker under the table. The check after the setters looks for a string at this place,
    // which catches a stack that has the right depth but the wrong contents.
    vm_push_string(L, "below");
    vm_new_table(L);
    const int top = vm_get_top(L);
    rt_set_field_int(L, "int", -7);
    // Must come back as 4294967295; read as a signed number it would be -1.
    rt_set_field_uint(L, "colour", 0xFFFFFFFFu);
    rt_set_field_number(L, "number", 2.5);
    rt_set_field_string(L, "text", "abc");
    // The length is passed because the text has a zero byte inside, where a plain string would end
    // after "a".
    rt_set_field_bytes(L, "bytes", "a\0b", 3);
    rt_set_field_boolean(L, "flag", 1);
    // A reference with an id is stored as a number, and one with a handle as a pointer.
    rt_set_field_object(L, "by_id", {12, nullptr});
    rt_set_field_object(L, "by_handle", {0, &target});
    if (vm_get_top(L) != top || vm_type_of(L, -2) != VM_TSTRING) return ERR_STACK;
    return 1;
  });
  qvCallResult r = cc.call("Info");
  ASSERT_EQ(r.code, 0);
  const qvCallTable &t = r[0].tab();
  EXPECT_EQ(t["int"].num(), -7);
  EXPECT_EQ(t["colour"].num(), 4294967295.0);
  EXPECT_EQ(t["number"].num(), 2.5);
  EXPECT_EQ(t["text"].str(), "abc");
  EXPECT_EQ(t["bytes"].str(), std::string("a\0b", 3));
  EXPECT_TRUE(t["flag"].boolean_value());
  EXPECT_EQ(t["by_id"].num(), 12);
  EXPECT_EQ(t["by_handle"].pointer(), &target);

  cc.add("Push", [](qvVmState *L) -> int32_t {
    rt_push_object_ref(L, {3, nullptr});
    // The command's result count is this call's return value plus one for the push before it, so
    // the size of 2 checked below also proves that the call returns 1.
    return rt_push_object_ref(L, {0, &target}) + 1;
  });
  r = cc.call("Push");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.num(0), 3);
  EXPECT_EQ(r.pointer(1), &target);
}

}  // namespace
