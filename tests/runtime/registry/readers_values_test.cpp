// The shared readers side by side on the same values: the on/off reader by
// the script's truth, the saturating and the bit-pattern integer readers,
// the text reader, and the colour and level arguments. Each row is one
// value; each column what one reader makes of it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "command_call.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

namespace {

// A reader's answer: the output, or the error it raised.
struct Outcome {
  int32_t code;
  qvCallValue value;
};
Outcome gives(qvCallValue v) { return {0, std::move(v)}; }
Outcome fails(int32_t code) { return {code, nil}; }

// Each command reads field "f" of the table in argument 1 (or, for the
// argument readers, argument 1 itself) and returns the output and the
// given flag (-1: none).
void add_readers(qvCommandCall &cc) {
  cc.add("FlagOff", [](qvVmState *L) -> int32_t {
    int given = 0;
    vm_push_boolean(L, rt_get_option_flag(L, 1, "f", false, &given) ? 1 : 0);
    vm_push_number(L, given);
    return 2;
  });
  cc.add("FlagOn", [](qvVmState *L) -> int32_t {
    int given = 0;
    vm_push_boolean(L, rt_get_option_flag(L, 1, "f", true, &given) ? 1 : 0);
    vm_push_number(L, given);
    return 2;
  });
  cc.add("Saturated", [](qvVmState *L) -> int32_t {
    int32_t out = -99;
    int given = 0;
    const int present = rt_get_option_int_saturated(L, 1, "f", &out, &given);
    vm_push_number(L, out);
    vm_push_number(L, present == given ? given : -1);
    return 2;
  });
  cc.add("Pattern", [](qvVmState *L) -> int32_t {
    int32_t out = -99;
    int given = 0;
    const int present = rt_get_option_int(L, 1, "f", &out, &given);
    vm_push_number(L, out);
    vm_push_number(L, present == given ? given : -1);
    return 2;
  });
  cc.add("Text", [](qvVmState *L) -> int32_t {
    std::string out = "old";
    int given = 0;
    const int present = rt_get_option_text(L, 1, "f", 8, &out, &given);
    vm_push_bytes(L, out.data(), out.size());
    vm_push_number(L, present == given ? given : -1);
    return 2;
  });
  cc.add("Colour", [](qvVmState *L) -> int32_t {
    vm_push_number(L, rt_arg_colour(L, 1));
    vm_push_number(L, -1);
    return 2;
  });
  cc.add("Level", [](qvVmState *L) -> int32_t {
    vm_push_number(L, rt_arg_level(L, 1));
    vm_push_number(L, -1);
    return 2;
  });
}

struct Row {
  const char *what;
  bool absent;  // no field, no argument
  qvCallValue value;
  Outcome flag_off, flag_on, saturated, pattern, text, colour, level;
};

TEST(SharedReaders, EachReaderOnEachValue) {
  qvCommandCall cc;
  add_readers(cc);
  const double nan = std::nan("");
  const qvCallTable table{{"x", 1}};
  const Row rows[] = {
      // Absent and Nil: the default, given not set; an argument must be there.
      {"absent", true, nil, gives(false), gives(true), gives(-99), gives(-99), gives("old"), fails(ERR_NUMEXPECTED),
       fails(ERR_STRORNUM)},
      {"nil", false, nil, gives(false), gives(true), gives(-99), gives(-99), gives("old"), gives(0), gives(0)},
      {"true", false, true, gives(true), gives(true), fails(ERR_NUMTABLEARG), fails(ERR_NUMTABLEARG),
       fails(ERR_STRTABLEARG), fails(ERR_NUMEXPECTED), fails(ERR_STRORNUM)},
      {"false", false, false, gives(false), gives(false), fails(ERR_NUMTABLEARG), fails(ERR_NUMTABLEARG),
       fails(ERR_STRTABLEARG), fails(ERR_NUMEXPECTED), fails(ERR_STRORNUM)},
      // The script's False and True.
      {"0", false, 0, gives(false), gives(false), gives(0), gives(0), gives("0"), gives(0), gives(0)},
      {"-0", false, -0.0, gives(false), gives(false), gives(0), gives(0), gives("-0"), gives(0), gives(0)},
      {"1", false, 1, gives(true), gives(true), gives(1), gives(1), gives("1"), gives(1), gives(1)},
      {"0.5", false, 0.5, gives(true), gives(true), gives(0), gives(0), gives("0.5"), gives(0), gives(0)},
      {"NaN", false, nan, gives(true), gives(true), gives(0), gives(0), gives("nan"), gives(0), gives(0)},
      // Saturation against the bit pattern of colours.
      {"3e9", false, 3e9, gives(true), gives(true), gives(2147483647), gives(-1294967296), gives("3000000"),
       gives(3000000000.0), gives(255)},
      {"1e300", false, 1e300, gives(true), gives(true), gives(2147483647), gives(-1), gives("1e+300"),
       gives(4294967295.0), gives(255)},
      {"-1e300", false, -1e300, gives(true), gives(true), gives(-2147483647 - 1), gives(-2147483647 - 1),
       gives("-1e+300"), gives(2147483648.0), gives(0)},
      {"-5e9", false, -5e9, gives(true), gives(true), gives(-2147483647 - 1), gives(-2147483647 - 1), gives("-500000"),
       gives(2147483648.0), gives(0)},
      // Strings: only the empty one is off; a number in a string converts.
      {"text", false, "abcdefghij", gives(true), gives(true), fails(ERR_NUMTABLEARG), fails(ERR_NUMTABLEARG),
       gives("abcdefg"), fails(ERR_NUMEXPECTED), fails(ERR_PERCENTFORMAT)},
      {"empty text", false, "", gives(false), gives(false), fails(ERR_NUMTABLEARG), fails(ERR_NUMTABLEARG), gives(""),
       fails(ERR_NUMEXPECTED), fails(ERR_PERCENTFORMAT)},
      {"text 0", false, "0", gives(true), gives(true), gives(0), gives(0), gives("0"), gives(0), gives(0)},
      {"text 12.9", false, "12.9", gives(true), gives(true), gives(12), gives(12), gives("12.9"), gives(12), gives(12)},
      {"zero byte", false, std::string("ab\0cd", 5), gives(true), gives(true), fails(ERR_NUMTABLEARG),
       fails(ERR_NUMTABLEARG), gives("ab"), fails(ERR_NUMEXPECTED), fails(ERR_PERCENTFORMAT)},
      // Levels: a share of 255, clamped; NaN in a text is no level.
      {"50%", false, "50%", gives(true), gives(true), fails(ERR_NUMTABLEARG), fails(ERR_NUMTABLEARG), gives("50%"),
       fails(ERR_NUMEXPECTED), gives(127)},
      {"300", false, 300, gives(true), gives(true), gives(300), gives(300), gives("300"), gives(300), gives(255)},
      {"-4", false, -4, gives(true), gives(true), gives(-4), gives(-4), gives("-4"), gives(4294967292.0), gives(0)},
      // The VM reads the text "nan" as NaN: every integer reader gives 0.
      {"text nan", false, "nan", gives(true), gives(true), gives(0), gives(0), gives("nan"), gives(0), gives(0)},
      {"table", false, table, gives(true), gives(true), fails(ERR_NUMTABLEARG), fails(ERR_NUMTABLEARG),
       fails(ERR_STRTABLEARG), fails(ERR_NUMEXPECTED), fails(ERR_STRORNUM)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    qvCallTable options;
    if (!row.absent && !row.value.is_nil()) options.entries.emplace_back("f", row.value);
    const bool given = !row.absent && !row.value.is_nil();
    const std::pair<const char *, const Outcome *> columns[] = {
        {"FlagOff", &row.flag_off}, {"FlagOn", &row.flag_on}, {"Saturated", &row.saturated}, {"Pattern", &row.pattern},
        {"Text", &row.text},        {"Colour", &row.colour},  {"Level", &row.level},
    };
    for (const auto &[reader, want] : columns) {
      SCOPED_TRACE(reader);
      const bool argument = std::string(reader) == "Colour" || std::string(reader) == "Level";
      const qvCallResult r =
          argument ? (row.absent ? cc.call(reader) : cc.call(reader, row.value)) : cc.call(reader, options);
      ASSERT_EQ(r.code, want->code);
      if (r.code != 0) {
        // Option fields record the field's name, arguments their number.
        if (argument) {
          EXPECT_EQ(r.error_arg, 1);
        } else {
          EXPECT_EQ(r.error_name, "f");
        }
        continue;
      }
      EXPECT_EQ(r[0], want->value);
      if (!argument) {
        EXPECT_EQ(r.num(1), given ? 1 : 0);
      }
    }
  }
}

}  // namespace
