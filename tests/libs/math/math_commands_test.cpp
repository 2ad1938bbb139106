// The math commands: a table of values (the edge cases of the conversions,
// shifts, rotations and casts), the errors, and registration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "libs/math/lib_math.h"
#include "quorvanta/error_codes.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "value_types.h"

namespace {

// Runs the math commands through qvCommandCall and checks their results, their error codes and
// their registration. The value and error cases are rows in tables, each naming a command, its
// arguments and the expected outcome, and one loop per table makes the calls. A fresh MathFixture
// serves each test, so no state passes from one test to the next. A new edge case normally needs
// only a new row.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// The ASSERT in SetUp keeps the test body from running when the library fails to register, so
// later failures point at the commands themselves.
struct MathFixture : ::testing::Test {
  qvCommandCall cc;
  qvLibraryStack libs;
  void SetUp() override { ASSERT_EQ(libs.add(cc, {"math"}), 0); }
};

struct ValueCase {
  const char* command;
  std::vector<qvCallValue> args;
  double want;
};

TEST_F(MathFixture, ComputesTheTable) {
  // Rows often come in groups that pin a boundary. Round takes ties to the even neighbour (2.5
  // gives 2, 3.5 gives 4) and clamps to the signed 32-bit range. Wrap excludes its upper bound, so
  // 10 in 0..10 gives 0. A third argument of 1 makes the shifts 64-bit, where a negative count
  // shifts the other way: Shl of 256 by -4 gives 16, while the 32-bit Shl of 1 by -1 gives 0.
  // Rotations first cut the value to the given width: 0x1FF as k_byte, rotated by 0, gives 255.
  const ValueCase cases[] = {
      {"Pi", {}, 3.141592653589793},
      {"Abs", {-2.5}, 2.5},
      {"Sgn", {-3}, -1},
      {"Sgn", {0.1}, 1},
      {"Sgn", {0}, 0},
      {"Sgn", {k_nan}, 0},
      {"Add", {1, 2}, 3},
      {"Sub", {1, 2}, -1},
      {"Mul", {3, 4}, 12},
      {"Div", {1, 4}, 0.25},
      {"RawDiv", {1, 0}, k_inf},
      {"RawDiv", {-1, 0}, -k_inf},
      {"Mod", {-7, 2}, -1},
      {"Mod", {7.5, 2}, 1.5},
      {"Pow", {2, 10}, 1024},
      {"Rt", {27, 3}, 3},
      {"Sqrt", {16}, 4},
      {"Exp", {0}, 1},
      {"Ln", {1}, 0},
      {"Ld", {8}, 3},
      {"Log", {1000, 10}, 3},
      {"Deg", {3.141592653589793}, 180},
      {"Rad", {180}, 3.141592653589793},
      {"Floor", {-1.5}, -2},
      {"Ceil", {-1.5}, -1},
      {"Int", {-1.5}, -1},
      {"Frac", {-1.5}, -0.5},
      {"Round", {2.5}, 2},
      {"Round", {3.5}, 4},
      {"Round", {-2.5}, -2},
      {"Round", {1e12}, 2147483647},
      {"Round", {-1e12}, -2147483648.0},
      {"Round", {k_nan}, 0},
      {"LdExp", {0.75, 4}, 12},
      {"Min", {3, 1, 2}, 1},
      {"Max", {1, k_nan, 3}, 3},
      {"Max", {1, 5}, 5},
      {"Limit", {5, 0, 3}, 3},
      {"Limit", {-5, 0, 3}, 0},
      {"Limit", {2, 0, 3}, 2},
      {"Wrap", {11, 0, 10}, 1},
      {"Wrap", {-1, 0, 10}, 9},
      {"Wrap", {25, 0, 10}, 15},
      {"Wrap", {10, 0, 10}, 0},
      {"IsNan", {k_nan}, 1},
      {"IsNan", {1}, 0},
      {"IsInf", {-k_inf}, 1},
      {"IsFinite", {k_inf}, 0},
      {"IsFinite", {1}, 1},
      {"Rnd", {1}, 0},
      {"Rnd", {0}, 0},
      {"BitComplement", {0}, 4294967295.0},
      {"BitComplement", {-1}, 0},
      {"BitXor", {12, 10}, 6},
      {"BitSet", {0, 31}, 2147483648.0},
      {"BitClear", {-1, 0}, 4294967294.0},
      {"BitTest", {4, 2}, 1},
      {"BitTest", {4, 1}, 0},
      {"Shl", {1, 31}, 2147483648.0},
      {"Shl", {1, 32}, 0},
      {"Shl", {1, -1}, 0},
      {"Shr", {-8, 1}, 2147483644},
      {"Shr", {8, 40}, 0},
      {"Sar", {-8, 1}, -4},
      {"Sar", {-8, 40}, -1},
      {"Sar", {8, 40}, 0},
      {"Sar", {2147483648.0, 31}, -1},
      {"Shl", {1, 40, 1}, 1099511627776.0},
      {"Shl", {1, 63, 1}, -9223372036854775808.0},
      {"Shl", {1, 64, 1}, 0},
      {"Shl", {256, -4, 1}, 16},
      {"Shl", {-1, 1, 1}, 0},
      {"Shr", {-1, 1, 1}, 0},
      {"Shr", {1024, 3, 1}, 128},
      {"Shr", {1, -40, 1}, 1099511627776.0},
      {"Shr", {1, -64, 1}, 0},
      {"Sar", {-8, 1, 1}, -4},
      {"Sar", {4, -2, 1}, 16},
      {"Sar", {-8, 64, 1}, 0},
      {"Sar", {-9.2233720368547758e18, 63, 1}, -1},
      {"Rol", {2147483649.0, 1}, 3},
      {"Ror", {1, 1, k_byte}, 128},
      {"Rol", {1, -1, k_byte}, 128},
      {"Rol", {1, -3, k_integer}, 536870912},
      {"Ror", {1, 1}, 2147483648.0},
      {"Rol", {0x8001, 1, k_short}, 3},
      {"Rol", {5, 32}, 5},
      {"Rol", {0x1FF, 0, k_byte}, 255},
      {"Cast", {255, 1, k_byte}, -1},
      {"Cast", {-1, 0, k_short}, 65535},
      {"Cast", {-1, 0, k_integer}, 4294967295.0},
      {"Cast", {4294967295.0, 1, k_integer}, -1},
      {"Cast", {0x18000, 1, k_short}, -32768},
      {"EndianSwap", {4660, 16}, 13330},
      {"EndianSwap", {287454020, 32}, 1144201745},
      {"EndianSwap", {0x12345678, 16}, 0x7856},
  };
  for (const ValueCase& c : cases) {
    qvCallResult r = cc.call_values(c.command, c.args);
    // Fatal checks, because the comparison below reads result 0 and needs a call that succeeded
    // with exactly one value.
    ASSERT_EQ(r.code, 0) << c.command;
    ASSERT_EQ(r.size(), 1u) << c.command;
    // NaN is unequal even to itself, so a row that wants NaN can't go through EXPECT_DOUBLE_EQ,
    // which otherwise allows a few units in the last place.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(r.num(0))) << c.command;
    else
      EXPECT_DOUBLE_EQ(r.num(0), c.want) << c.command << " " << c.args.size();
  }
  // A NaN in first place stays the result, whereas the Max row above passes over a NaN that comes
  // later and gives 3.
  EXPECT_TRUE(std::isnan(cc.call("Min", k_nan, 1).num(0)));
  // FrExp returns two values, so it doesn't fit the table: 12 is 0.75 * 2^4, the inverse of the
  // LdExp row.
  qvCallResult fr = cc.call("FrExp", 12);
  ASSERT_EQ(fr.size(), 2u);
  EXPECT_EQ(fr.num(0), 0.75);
  EXPECT_EQ(fr.num(1), 4);
}

struct ErrorCase {
  const char* command;
  std::vector<qvCallValue> args;
  int32_t code;
};

TEST_F(MathFixture, ReportsErrors) {
  // Several rows are the failing neighbours of value rows: BitSet accepts bit 31 but refuses 32,
  // and Div by 0 is an error where RawDiv gives infinity. The Max row puts its bad argument third,
  // so checking only the first two would miss it.
  const ErrorCase cases[] = {
      {"Div", {1, 0}, ERR_ZERODIVISION},
      {"Mod", {1, 0}, ERR_ZERODIVISION},
      {"Rt", {8, 0}, ERR_ZERODIVISION},
      {"Rt", {8, -3}, ERR_WRONGUSAGE},
      {"Rnd", {-1}, ERR_WRONGUSAGE},
      {"BitSet", {0, 32}, ERR_WRONGUSAGE},
      {"BitTest", {0, -1}, ERR_WRONGUSAGE},
      {"BitClear", {0, 32}, ERR_WRONGUSAGE},
      {"Rol", {1, 1, 2}, ERR_WRONGUSAGE},
      {"Ror", {1, 1, k_string}, ERR_WRONGUSAGE},
      {"Cast", {1, 1, 2}, ERR_WRONGUSAGE},
      {"EndianSwap", {1, 8}, ERR_WRONGUSAGE},
      {"RndStrong", {2, 5}, ERR_WRONGUSAGE},
      {"RndStrong", {k_string, 0}, ERR_MEM},
      {"Abs", {}, ERR_MISSINGPARAMTR},
      {"Abs", {1, 2}, ERR_TOOMANYARGS},
      {"Pi", {1}, ERR_TOOMANYARGS},
      {"Min", {1}, ERR_MISSINGPARAMTR},
      {"Shl", {1, 2, 0, 4}, ERR_TOOMANYARGS},
      {"Sin", {"x"}, ERR_NUMEXPECTED},
      {"Max", {1, 2, qvCallTable{}}, ERR_NUMEXPECTED},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(cc.call_values(c.command, c.args).code, c.code) << c.command;
  EXPECT_EQ(cc.call("Sin", nil).num(0), 0);   // nil counts as 0
  EXPECT_EQ(cc.call("Abs", "-4").num(0), 4);  // numeric strings convert
}

TEST_F(MathFixture, RegistersCommandsAndConstants) {
  int count = 0;
  // The table ends at an entry with a null name. The count of 55 and the names at 0 and 54 must
  // change together with k_order in math_table_test.cpp.
  for (const qvCommandEntry* e = lib_math_commands; e->name != nullptr; e++, count++) {
    EXPECT_NE(cc.global(e->name).kind, qvCallKind::Nil) << e->name;
  }
  EXPECT_EQ(count, 55);
  EXPECT_STREQ(lib_math_commands[0].name, "Abs");
  EXPECT_STREQ(lib_math_commands[54].name, "Pi");
  const char* str = nullptr;
  double num = 0;
  ASSERT_TRUE(vm_find_constant(cc.state(), "pi", &str, &num));
  EXPECT_EQ(num, 3.141592653589793);
  ASSERT_TRUE(vm_find_constant(cc.state(), "nan", &str, &num));
  uint64_t bits = 0;
  // Comparing bits pins the exact NaN, positive and quiet with an empty payload, which a test with
  // == or isnan could not do.
  std::memcpy(&bits, &num, sizeof bits);
  EXPECT_EQ(bits, UINT64_C(0x7FF8000000000000));
  ASSERT_TRUE(vm_find_constant(cc.state(), "inf", &str, &num));
  EXPECT_EQ(num, k_inf);
}

}  // namespace
