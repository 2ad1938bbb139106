// Argument checks, field checks and callback readers, called through the
// command-call helper as commands would be.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_call.h"
#include "exec_fixture.h"

namespace {

// Each command checks its second argument and returns what it read.
const qvCommandEntry check_commands[] = {
    {"CheckNumber",
     [](qvVmState* L) -> int32_t {
       // A failed check leaves the command with an error code instead of returning, so the push
       // runs just for values that were accepted.
       vm_push_number(L, vm_check_number(L, 2));
       return 1;
     }},
    {"CheckUnsigned",
     [](qvVmState* L) -> int32_t {
       vm_push_number(L, vm_check_unsigned(L, 2));
       return 1;
     }},
    {"OptNumber",
     [](qvVmState* L) -> int32_t {
       // The default stands in for an argument that is absent. A nil that was passed counts as
       // present and reads as 0, so 42 shows which of the two happened.
       vm_push_number(L, vm_opt_number(L, 2, 42));
       return 1;
     }},
    {"OptUnsigned",
     [](qvVmState* L) -> int32_t {
       vm_push_number(L, vm_opt_unsigned(L, 2, 7));
       return 1;
     }},
    {"CheckString",
     [](qvVmState* L) -> int32_t {
       // The odd starting length makes it visible if the reader leaves len unset. Pushing by
       // length afterwards keeps text with an embedded NUL whole.
       size_t len = 99;
       const char* s = vm_check_string(L, 2, &len);
       vm_push_bytes(L, s, len);
       // This has to come after the check, since it reads the type of the same stack slot once the
       // check has had its chance to change it.
       vm_push_number(L, vm_type_of(L, 2));  // converted in place?
       return 2;
     }},
    {"OptString",
     [](qvVmState* L) -> int32_t {
       size_t len = 99;
       const char* s = vm_opt_string(L, 2, "default", &len);
       // Text and length go back separately, so the test can tell that the length is also filled
       // in when the default is used.
       vm_push_string(L, s);
       vm_push_number(L, static_cast<double>(len));
       return 2;
     }},
    {"CheckTable",
     [](qvVmState* L) -> int32_t {
       vm_check_table(L, 2);
       return 0;
     }},
    {"CheckFunction",
     [](qvVmState* L) -> int32_t {
       vm_check_function(L, 2);
       return 0;
     }},
    {"CheckThread",
     [](qvVmState* L) -> int32_t {
       vm_push_boolean(L, vm_check_thread(L, 2) != nullptr);
       return 1;
     }},
    {"CheckUserdata",
     [](qvVmState* L) -> int32_t {
       vm_push_pointer(L, vm_check_userdata(L, 2));
       return 1;
     }},
    {"CheckType",
     [](qvVmState* L) -> int32_t {
       // Argument 1 carries the wanted type tag. The other checks ignore that slot, which is why
       // the tests pass them a 0 there.
       vm_check_type(L, 2, static_cast<int>(vm_check_number(L, 1)));
       return 0;
     }},
    {nullptr, nullptr},
};

// Runs the commands above through a qvCommandCall bound to the fixture's VM state. The helper
// depends on L, so it is created after the base set-up and released before the base tear-down.
class AuxCheckTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    cc = std::make_unique<qvCommandCall>(L);
    cc->add_table(check_commands);
  }
  void TearDown() override {
    cc.reset();
    ExecTest::TearDown();
  }
  std::unique_ptr<qvCommandCall> cc;
};

// One failing call and the error code it must give. With a single entry in args the checked second
// argument is missing altogether.
struct qvCheckFailure {
  const char* command;
  std::vector<qvCallValue> args;
  int32_t code;
};

TEST_F(AuxCheckTest, FailuresRecordTheArgumentNumber) {
  static int handle;
  // CheckType compares the type strictly: nil is refused as a number and 1 as a string, though
  // CheckNumber and CheckString accept them. Thread and boolean tags have no code of their own
  // there and report ERR_UDEXPECTED, while CheckThread reports ERR_THREADEXPECTED.
  const std::vector<qvCheckFailure> cases = {
      {"CheckNumber", {0, qvCallTable{}}, ERR_NUMEXPECTED},
      {"CheckNumber", {0, "12x"}, ERR_NUMEXPECTED},
      {"CheckNumber", {0}, ERR_NUMEXPECTED},  // missing
      {"CheckUnsigned", {0, true}, ERR_NUMEXPECTED},
      {"OptNumber", {0, "x"}, ERR_NUMEXPECTED},
      {"CheckString", {0, qvCallTable{}}, ERR_STREXPECTED},
      {"CheckString", {0}, ERR_STREXPECTED},
      {"OptString", {0, false}, ERR_STREXPECTED},
      {"CheckTable", {0, 5}, ERR_TABEXPECTED},
      {"CheckTable", {0}, ERR_TABEXPECTED},
      {"CheckFunction", {0, "f"}, ERR_FUNCEXPECTED},
      {"CheckUserdata", {0, 5}, ERR_UDEXPECTED},
      {"CheckThread", {0, nil}, ERR_THREADEXPECTED},
      {"CheckThread", {0, &handle}, ERR_THREADEXPECTED},
      {"CheckType", {VM_TNUMBER, nil}, ERR_NUMEXPECTED},
      {"CheckType", {VM_TSTRING, 1}, ERR_STREXPECTED},
      {"CheckType", {VM_TTABLE, 1}, ERR_TABEXPECTED},
      {"CheckType", {VM_TFUNCTION, 1}, ERR_FUNCEXPECTED},
      {"CheckType", {VM_TUSERDATA, &handle}, ERR_UDEXPECTED},
      {"CheckType", {VM_TTHREAD, 1}, ERR_UDEXPECTED},
      {"CheckType", {VM_TBOOLEAN, 1}, ERR_UDEXPECTED},
  };
  for (const qvCheckFailure& c : cases) {
    qvCallResult r = cc->call_values(c.command, c.args);
    EXPECT_EQ(r.code, c.code) << c.command << " with " << c.args.size() << " arguments";
    // The position is recorded even when nothing was passed at it.
    EXPECT_EQ(r.error_arg, 2) << c.command;
  }
}

TEST_F(AuxCheckTest, NumbersNilAndNumericStringsPass) {
  EXPECT_EQ(cc->call("CheckNumber", 0, nil).num(0), 0) << "nil is 0, not an error";
  EXPECT_EQ(cc->call("CheckNumber", 0, "12").num(0), 12);
  // A leading $ marks hexadecimal text: FF is 15 * 16 + 15 = 255.
  EXPECT_EQ(cc->call("CheckNumber", 0, "$FF").num(0), 255);
  EXPECT_EQ(cc->call("CheckNumber", 0, -2.5).num(0), -2.5);
  EXPECT_EQ(cc->call("OptNumber", 0).num(0), 42) << "absent";
  EXPECT_EQ(cc->call("OptNumber", 0, nil).num(0), 0) << "nil is not absent";
  EXPECT_EQ(cc->call("OptUnsigned", 0).num(0), 7);
  EXPECT_EQ(cc->call("OptUnsigned", 0, -1).num(0), 4294967295.0);
}

TEST_F(AuxCheckTest, UnsignedConversion) {
  // In the ordinary rows the fraction is dropped towards zero and the low 32 bits are kept:
  // 4294967297.5 becomes 4294967297, less 4294967296 leaves 1, and -1 wraps to 4294967295. NaN
  // gives 0.
  const std::vector<std::pair<double, double>> cases = {
      {-1, 4294967295.0},
      {4294967296.0, 0},
      {4294967295.0, 4294967295.0},
      {4294967297.5, 1},
      {-2147483648.0, 2147483648.0},
      {-1e20, 2147483648.0},  // saturates at the smallest 32-bit integer
      {1e30, 4294967295.0},   // saturates at the largest 64-bit pattern
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {3.9, 3},
      {-0.5, 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cc->call("CheckUnsigned", 0, in).num(0), out) << in;
}

TEST_F(AuxCheckTest, StringsConvertInPlace) {
  qvCallResult r = cc->call("CheckString", 0, 1.5);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "1.5");
  EXPECT_EQ(r.num(1), VM_TSTRING) << "the argument itself became a string";
  r = cc->call("CheckString", 0, nil);
  EXPECT_EQ(r.str(0), "");
  // The explicit length 3 is needed, because a std::string built from the bare literal would end
  // at the NUL.
  r = cc->call("CheckString", 0, std::string("a\0b", 3));
  EXPECT_EQ(r.str(0), std::string("a\0b", 3));

  r = cc->call("OptString", 0);
  EXPECT_EQ(r.str(0), "default");
  EXPECT_EQ(r.num(1), 7);
  r = cc->call("OptString", 0, nil);
  EXPECT_EQ(r.str(0), "") << "nil is not absent";
}

TEST_F(AuxCheckTest, UserdataAndThreads) {
  static int handle;
  EXPECT_EQ(cc->call("CheckUserdata", 0, &handle).pointer(0), &handle);
  // A thread can't be written as a plain C++ argument here, so a command makes one and its result
  // is passed on to the checks.
  cc->add("MakeThread", [](qvVmState* L) -> int32_t {
    vm_new_thread(L);
    return 1;
  });
  qvCallResult t = cc->call("MakeThread");
  ASSERT_EQ(t.code, 0);
  EXPECT_TRUE(cc->call("CheckThread", 0, t[0])[0].boolean_value());
  EXPECT_EQ(cc->call("CheckType", VM_TTHREAD, t[0]).code, 0);
  EXPECT_EQ(cc->call("CheckType", VM_TTABLE, qvCallTable{}).code, 0);
}

// Field checks name the field; callback readers report instead of raising.
TEST_F(AuxCheckTest, FieldsAndCallbackResults) {
  // The number picks the stack slot to read; the name serves for the error report, where it comes
  // back as error_name.
  cc->add("Fields", [](qvVmState* L) -> int32_t {
    vm_push_number(L, vm_check_number_field(L, 1, "width"));
    size_t len = 0;
    vm_push_string(L, vm_check_string_field(L, 2, &len, "title"));
    vm_push_number(L, vm_check_int_field(L, 3, "colour"));
    return 3;
  });
  qvCallResult r = cc->call("Fields", "640", 12, 4294967295.0);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 640);
  EXPECT_EQ(r.str(1), "12");
  // 4294967295 has all 32 low bits set, which read as a signed integer is -1. The next call shows
  // that -7.5 is cut towards zero, to -7, not rounded down to -8.
  EXPECT_EQ(r.num(2), -1) << "the unsigned pattern as an integer";
  EXPECT_EQ(cc->call("Fields", -3, "t", -7.5).num(2), -7);

  r = cc->call("Fields", qvCallTable{}, "t", 1);
  EXPECT_EQ(r.code, ERR_NUMTABLEARG);
  EXPECT_EQ(r.error_name, "width");
  // The width is valid this time, so the checks get as far as the title and that is the name
  // reported.
  r = cc->call("Fields", 1, qvCallTable{}, 1);
  EXPECT_EQ(r.code, ERR_STRTABLEARG);
  EXPECT_EQ(r.error_name, "title");

  cc->add("Callback", [](qvVmState* L) -> int32_t {
    // Starting at -1 shows that the readers write 0 on success and don't just leave the variable
    // alone.
    int32_t n_error = -1;
    int32_t s_error = -1;
    size_t len = 99;
    const double n = vm_get_callback_number(L, 1, &n_error);
    const char* s = vm_get_callback_string(L, 1, &len, &s_error);
    vm_push_number(L, n);
    vm_push_number(L, n_error);
    // On failure s is null, and pushing it yields nil, which the test looks for in the third
    // result.
    vm_push_string(L, s);
    vm_push_number(L, s_error);
    vm_push_number(L, static_cast<double>(len));
    return 5;
  });
  r = cc->call("Callback", "7");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 7);
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.str(2), "7");
  EXPECT_EQ(r.num(3), 0);
  // A table suits neither reader: both fall back to an empty result (0, or null with length 0) and
  // set their own error code, while the command still finishes normally.
  r = cc->call("Callback", qvCallTable{});
  ASSERT_EQ(r.code, 0) << "nothing is raised";
  EXPECT_EQ(r.num(0), 0);
  EXPECT_EQ(r.num(1), ERR_NUMCALLBACK);
  EXPECT_TRUE(r[2].is_nil());
  EXPECT_EQ(r.num(3), ERR_STRCALLBACK);
  EXPECT_EQ(r.num(4), 0);
}

TEST_F(AuxCheckTest, FindStringInList) {
  // The closing nullptr ends the search, as no count is passed. "fill" and "Fill" differ just in
  // case, so finding index 2 and not 0 proves that case matters.
  const char* const list[] = {"fill", "outline", "Fill", nullptr};
  EXPECT_EQ(vm_find_string_in_list("outline", list), 1);
  EXPECT_EQ(vm_find_string_in_list("Fill", list), 2) << "byte-wise";
  EXPECT_EQ(vm_find_string_in_list("none", list), -1);
}

}  // namespace
