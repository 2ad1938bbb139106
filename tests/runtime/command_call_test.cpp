// The command-call helper that the libraries test their commands with, and
// the library stack it registers them on.
#include <string>

#include "command_call.h"
#include "support/library_stack.h"
#include "vm/vm_fixture.h"

namespace {

// The VM's globals, services and words are shared by the whole process, so they are reset around
// each test to keep one test's registrations from reaching the next.
class CommandCallTest : public ::testing::Test {
 protected:
  void SetUp() override { vm_test_reset_globals(); }
  void TearDown() override {
    vm_services_reset();
    vm_words_reset();
  }
};

int32_t brush_register(qvVmState* L) {
  static const qvCommandEntry commands[] = {
      {"CreateBrush",
       [](qvVmState* s) -> int32_t {
         // Static so that the pointer stays valid after the command returns; only its address
         // matters.
         static int brush;
         // With nil as the first argument the command returns the new object, one result; with
         // anything else it returns none. The test tells the two paths apart by the number of
         // results.
         if (vm_type_of(s, 1) == VM_TNIL) {
           vm_check_number(s, 2);
           vm_check_number(s, 3);
           vm_push_pointer(s, &brush);
           return 1;
         }
         return 0;
       }},
      {nullptr, nullptr},
  };
  vm_register_library(L, nullptr, commands, 0);
  return 0;
}

// A stand-in brush library, registered as start-up registers libraries.
const qvLibraryEntry kStandInLibraries[] = {{"brush", brush_register, nullptr, nullptr}};

TEST_F(CommandCallTest, CallsRegisteredLibrariesByName) {
  qvCommandCall cc;
  qvLibraryStack libs;
  EXPECT_EQ(libs.add(cc, kStandInLibraries, 1, {"brush"}), 0);
  qvCallResult r = cc.call("CreateBrush", nil, 10, 10);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r.pointer(0), nullptr);
  EXPECT_EQ(cc.call("createbrush", 1, 10, 10).size(), 0u) << "names in any case";

  // The failed check of the second argument ends the command before it pushes anything, so the
  // result has the argument's position but no values.
  r = cc.call("CreateBrush", nil, "wide", 10);
  EXPECT_EQ(r.code, ERR_NUMEXPECTED);
  EXPECT_EQ(r.error_arg, 2);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(cc.call("NoSuchCommand").code, ERR_FUNCDECLA);
}

TEST_F(CommandCallTest, ValuesBothWays) {
  qvCommandCall cc;
  int calls = 0;
  // The return value is the number of results taken from the top of the stack. Returning the
  // argument count therefore hands all arguments back in their order.
  cc.add("Echo", [&calls](qvVmState* s) -> int32_t {
    calls++;
    return vm_get_top(s);  // every argument back
  });
  static int object;
  // The explicit length carries the zero byte inside the string through both directions. The table
  // mixes string and integer keys and nests a second table, where key 1 holds 2.
  qvCallResult r = cc.call("Echo", nil, true, 3, 2.5, "text", std::string("a\0b", 3), &object,
                           qvCallTable{{"x", 1}, {0, "zero"}, {"inner", qvCallTable{{1, 2}}}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_TRUE(r[0].is_nil());
  EXPECT_TRUE(r[1].boolean_value());
  EXPECT_EQ(r.num(2), 3);
  EXPECT_EQ(r.num(3), 2.5);
  EXPECT_EQ(r.str(4), "text");
  EXPECT_EQ(r.str(5), std::string("a\0b", 3));
  EXPECT_EQ(r.pointer(6), &object);
  const qvCallTable& t = r[7].tab();
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t["x"], qvCallValue(1));
  EXPECT_EQ(t[0], qvCallValue("zero"));
  EXPECT_EQ(t["inner"].tab()[1], qvCallValue(2));
  // Reading an absent key from the constant table gives nil.
  EXPECT_TRUE(t["missing"].is_nil());
}

TEST_F(CommandCallTest, FunctionsThreadsAndGlobals) {
  qvCommandCall cc;
  // A command that calls its callback with 20 and returns its result.
  cc.add("Apply", [](qvVmState* s) -> int32_t {
    // Checked before the call, so a number in place of the callback gives ERR_FUNCEXPECTED. The
    // copy and the 20 are then consumed by vm_call, which leaves one result: 2 * 20 = 40.
    vm_check_function(s, 1);
    vm_push_copy(s, 1);
    vm_push_number(s, 20);
    vm_call(s, 1, 1);
    return 1;
  });
  // Naming the function pointer type turns the lambda into a plain C function, the form passed
  // here as a function value.
  qvVmCFunction twice = [](qvVmState* s) -> int32_t {
    vm_push_number(s, 2 * vm_check_number(s, 1));
    return 1;
  };
  EXPECT_EQ(cc.call("Apply", twice).num(0), 40);
  EXPECT_EQ(cc.call("Apply", 5).code, ERR_FUNCEXPECTED);

  // VM values that have no C++ form travel as references.
  cc.add("NewThread", [](qvVmState* s) -> int32_t {
    vm_new_thread(s);
    return 1;
  });
  cc.add("IsThread", [](qvVmState* s) -> int32_t {
    vm_push_boolean(s, vm_to_thread(s, 1) != nullptr);
    return 1;
  });
  // The value is copied out of a temporary result and must still name the same thread when it is
  // passed back below.
  qvCallValue thread = cc.call("NewThread")[0];
  EXPECT_EQ(thread.kind, qvCallKind::Ref);
  EXPECT_EQ(thread.ref_type, VM_TTHREAD);
  EXPECT_TRUE(cc.call("IsThread", thread)[0].boolean_value());

  cc.set_global("Limit", 12);
  // Global names match in any case, as command names do.
  EXPECT_EQ(cc.global("limit"), qvCallValue(12));
  EXPECT_TRUE(cc.global("unset").is_nil());
  // A global that holds a number is no command, so calling it fails like an unknown name.
  EXPECT_EQ(cc.call("Limit").code, ERR_FUNCDECLA);
}

TEST_F(CommandCallTest, RaisedAndReturnedErrorsAndTheirRecords) {
  qvCommandCall cc;
  // A returned 1045 is taken as an error code, not as a number of results, and gives the same code
  // as the raised one below.
  cc.add("Returns", [](qvVmState*) -> int32_t { return 1045; });
  cc.add("Raises", [](qvVmState* s) -> int32_t {
    // Set before the raise, so that the call's result can report the name with the code.
    vm_services.set_error_name("a.png");
    return vm_raise_error(s, 1045);
  });
  cc.add("Table", [](qvVmState* s) -> int32_t {
    vm_check_table(s, 3);
    return 0;
  });
  EXPECT_EQ(cc.call("Returns").code, 1045);
  qvCallResult r = cc.call("Raises");
  EXPECT_EQ(r.code, 1045);
  EXPECT_EQ(r.error_name, "a.png");
  r = cc.call("Table", 1, 2, 3);
  EXPECT_EQ(r.code, ERR_TABEXPECTED);
  EXPECT_EQ(r.error_arg, 3);
  r = cc.call("Table", 1, 2, qvCallTable{});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.error_arg, 0) << "cleared before every call";
}

}  // namespace
