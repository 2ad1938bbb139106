// The math library's command table holds its 55 commands in the library's
// fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/math/lib_math.h"
#include "support/command_table.h"

namespace {

// Compares the names in lib_math_commands with a written-out list, so a command that is added,
// dropped, renamed or moved fails the test until k_order changes with it.
const std::vector<std::string> k_order = {
    "Abs",    "Sin",           "Cos",      "Tan",    "ASin", "ACos", "ATan",  "ATan2",  "Ceil",       "Floor",
    "Mod",    "FrExp",         "LdExp",    "Sqrt",   "Min",  "Max",  "Log",   "Ld",     "Ln",         "Exp",
    "Deg",    "Pow",           "Rad",      "Rnd",    "RndF", "Add",  "Sub",   "Div",    "Mul",        "Round",
    "Int",    "Frac",          "Shr",      "Shl",    "Rt",   "Wrap", "Limit", "BitSet", "BitTest",    "BitClear",
    "BitXor", "BitComplement", "Sgn",      "Sar",    "Ror",  "Rol",  "Cast",  "Hypot",  "EndianSwap", "RndStrong",
    "IsNan",  "IsInf",         "IsFinite", "RawDiv", "Pi",
};

// Vector equality covers the length as well as each position, so an extra entry at the end fails
// too.
TEST(MathCommandTable, HoldsTheLibraryOrder) { EXPECT_EQ(qv_table_names(lib_math_commands), k_order); }

}  // namespace
