// The command interface's stack: indices, the frame's limit, moving
// values, queries, conversions in place and pushes.
#include <cstring>
#include <vector>

#include "api_fixture.h"

namespace {

// As the args of in_command this runs at the base level, so the values become arguments 1 to 3.
// The returned count is used as the number of arguments and must match the pushes.
int push_three(qvVmState* L) {
  vm_push_number(L, 1);
  vm_push_string(L, "two");
  vm_push_boolean(L, 1);
  return 3;
}

// The numbers on the frame, bottom to top (non-numbers as -1).
std::vector<double> frame_numbers(qvVmState* L) {
  std::vector<double> out;
  // The type is tested first because vm_to_number also reads a string such as "12" as 12 and gives
  // 0 for text that is no number. The -1 keeps such slots apart from the numbers used here.
  for (int i = 1; i <= vm_get_top(L); i++) out.push_back(vm_type_of(L, i) == VM_TNUMBER ? vm_to_number(L, i) : -1);
  return out;
}

TEST_F(ApiTest, IndicesAndTheTopOfAFrame) {
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  EXPECT_EQ(vm_get_top(s), 3);
                  // Index 5 is above the top of 3 but within the frame's room, so it reads as no
                  // value and is not misuse.
                  EXPECT_EQ(vm_type_of(s, 5), VM_TNONE);
                  EXPECT_EQ(vm_to_number(s, 5), 0);
                  EXPECT_STREQ(vm_type_name(s, vm_type_of(s, 5)), "no value");
                  EXPECT_EQ(vm_type_of(s, 1), VM_TNUMBER);
                  EXPECT_EQ(vm_type_of(s, -1), VM_TBOOLEAN);
                  EXPECT_EQ(vm_type_of(s, -3), VM_TNUMBER);
                  // The registry and the globals are reached through special indices and take no
                  // slot of the frame.
                  EXPECT_EQ(vm_type_of(s, VM_REGISTRY_INDEX), VM_TTABLE);
                  EXPECT_EQ(vm_type_of(s, VM_GLOBALS_INDEX), VM_TTABLE);
                  // A negative index names the slot that becomes the new top: -3 of three values
                  // is slot 1, so two are popped.
                  vm_set_top(s, -3);  // pops two
                  EXPECT_EQ(vm_get_top(s), 1);
                  // The top goes from 1 to 4, and slots 2 to 4 are filled with nil.
                  vm_set_top(s, 4);  // new slots are nil
                  EXPECT_EQ(vm_get_top(s), 4);
                  EXPECT_EQ(vm_type_of(s, 4), VM_TNIL);
                  vm_set_top(s, -1);  // pops nothing
                  EXPECT_EQ(vm_get_top(s), 4);
                  vm_set_top(s, 0);
                  return 0;
                },
                push_three),
            0);
}

TEST_F(ApiTest, MovingValuesAbout) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              for (int i = 1; i <= 5; i++) vm_push_number(s, i);
              // The top value 5 moves down to slot 2, and the values from there on shift up by
              // one.
              vm_insert(s, 2);  // 1 5 2 3 4
              EXPECT_EQ(frame_numbers(s), (std::vector<double>{1, 5, 2, 3, 4}));
              // Of five values -2 is slot 4, which holds the 3. The 4 above it moves down.
              vm_remove(s, -2);  // 1 5 2 4
              EXPECT_EQ(frame_numbers(s), (std::vector<double>{1, 5, 2, 4}));
              vm_push_copy(s, 1);
              // The copy of 1 is popped from the top and overwrites the 2 in slot 3, so the count
              // goes back to four.
              vm_replace(s, 3);  // 1 5 1 4
              EXPECT_EQ(frame_numbers(s), (std::vector<double>{1, 5, 1, 4}));
              vm_insert(s, -1);  // the top onto itself: no change
              vm_remove(s, 4);
              EXPECT_EQ(frame_numbers(s), (std::vector<double>{1, 5, 1}));
              return 3;
            }),
            0);
  // The three results now lie at the base level above mark, since in_command asks for all results.
  EXPECT_EQ(results_count(), 3);
}

TEST_F(ApiTest, TheFrameLimitAndCheckStack) {
  // A command has 20 free slots: the 21st push is misuse.
  EXPECT_EQ(in_command([](qvVmState* s) -> int32_t {
              for (int i = 0; i < 21; i++) vm_push_number(s, i);
              return 0;
            }),
            ERR_STACK);
  // With room made first, it works; the frame may not exceed 2048 values.
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              EXPECT_EQ(vm_check_stack(s, 30), 1);
              for (int i = 0; i < 30; i++) vm_push_number(s, i);
              // A request that cannot be met returns 0 and does not raise, so the body goes on.
              EXPECT_EQ(vm_check_stack(s, 3000), 0);
              // The 30 values in use count towards the limit: 30 + 2018 is exactly 2048 and
              // passes, while one slot more makes 2049 and is refused.
              EXPECT_EQ(vm_check_stack(s, 2048 - 30), 1);
              EXPECT_EQ(vm_check_stack(s, 2048 - 29), 0);
              return 30;
            }),
            0);
  EXPECT_EQ(results_count(), 30);
}

// Misuse raises ERR_STACK; every case here is caught on its own.
TEST_F(ApiTest, MisuseRaisesStackOverflow) {
  // Each case starts with the three values of push_three. So 4 is above the top, -4 is below the
  // first slot, -5 would set a top below the empty frame, and joining four values asks for one too
  // many.
  const std::vector<std::function<void(qvVmState*)>> misuse = {
      [](qvVmState* s) { vm_push_copy(s, 4); },
      [](qvVmState* s) { vm_push_copy(s, 0); },
      [](qvVmState* s) { vm_push_copy(s, -4); },
      [](qvVmState* s) { vm_remove(s, VM_GLOBALS_INDEX); },
      [](qvVmState* s) { vm_set_top(s, -5); },
      [](qvVmState* s) { vm_set_top(s, 1000); },
      [](qvVmState* s) { vm_push_copy(s, vm_upvalue_index(1)); },  // no upvalues
      [](qvVmState* s) { vm_raw_get_index(s, 1, 1); },             // not a table
      [](qvVmState* s) { vm_type_of(s, 100000); },                 // past the stack
      [](qvVmState* s) {
        // The number on top is a valid value to move; only the target makes the call misuse.
        vm_push_number(s, 1);
        vm_replace(s, VM_GLOBALS_INDEX);  // the globals stay a table
      },
      [](qvVmState* s) { vm_concat(s, 4); },
      [](qvVmState* s) { vm_push_c_closure(s, nullptr, 256); },
  };
  for (size_t i = 0; i < misuse.size(); i++) {
    // The checks raise only while no error has been thrown in the run. Each case throws one, so
    // without this reset the next would pass silently and return 0.
    vm_words.error_thrown = 0;
    // The body holds op by reference, which is fine because in_command runs it before it returns.
    const auto& op = misuse[i];
    EXPECT_EQ(in_command(
                  [&op](qvVmState* s) -> int32_t {
                    op(s);
                    return 0;
                  },
                  push_three),
              ERR_STACK)
        << "case " << i;
    // The failed call has removed the trampoline and its arguments, so the next case starts from
    // the same stack.
    EXPECT_EQ(vm_get_top(L), mark) << "case " << i;
  }
}

// After an error has been thrown in the run the checks are silent, but no
// access leaves the stack (the address sanitizer watches).
TEST_F(ApiTest, SilentChecksStayInsideTheStack) {
  // With this word set, misuse is ignored instead of raised, which is why the whole body is
  // expected to end with 0.
  vm_words.error_thrown = 1;
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  for (int i = 0; i < 100; i++) vm_push_number(s, i);
                  const int top = vm_get_top(s);
                  // The three arguments and the 20 free slots make 23. The other 80 pushes are
                  // dropped.
                  EXPECT_EQ(top, 3 + 20) << "pushes stop at the frame's limit";
                  // Each call from here to the join of 1000 values has a bad index or count and
                  // must do nothing. The top is compared with its saved value afterwards.
                  vm_push_copy(s, 500);
                  vm_push_copy(s, -500);
                  vm_remove(s, 500);
                  vm_insert(s, -500);
                  vm_replace(s, 0);
                  vm_set_top(s, 100000);
                  vm_set_top(s, -100);
                  vm_raw_get_index(s, 1, 1);
                  vm_raw_set(s, VM_GLOBALS_INDEX - 9);
                  vm_concat(s, 1000);
                  // The same query raises ERR_STACK while the checks are active; here it answers
                  // that there is no value.
                  EXPECT_EQ(vm_type_of(s, 100000), VM_TNONE);
                  EXPECT_EQ(vm_to_string(s, -500), nullptr);
                  EXPECT_EQ(vm_get_top(s), top);
                  vm_set_top(s, 0);
                  // The frame is empty, so there are not even five values to move from the state
                  // to itself.
                  vm_move_values(s, s, 5);
                  return 0;
                },
                push_three),
            0);
}

TEST_F(ApiTest, QueriesAndConversions) {
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  // 1 nil, 2 0, 3 "12", 4 "x", 5 false, 6 ""
                  EXPECT_EQ(vm_is_number(s, 1), 1) << "nil counts as 0";
                  // A string counts as a number when its text reads as one: "12" does and "x" does
                  // not.
                  EXPECT_EQ(vm_is_number(s, 3), 1);
                  EXPECT_EQ(vm_is_number(s, 4), 0);
                  EXPECT_EQ(vm_to_number(s, 3), 12);
                  EXPECT_EQ(vm_to_number(s, 4), 0);
                  // A number passes as a string, but nil does not, although vm_string_length below
                  // converts nil as well.
                  EXPECT_EQ(vm_is_string(s, 2), 1);
                  EXPECT_EQ(vm_is_string(s, 1), 0);
                  EXPECT_EQ(vm_to_boolean(s, 2), 1) << "0 is true here";
                  // Of the values tried here only nil, false and the missing slot 7 are false; 0
                  // and the empty string are true.
                  EXPECT_EQ(vm_to_boolean(s, 6), 1);
                  EXPECT_EQ(vm_to_boolean(s, 1), 0);
                  EXPECT_EQ(vm_to_boolean(s, 5), 0);
                  EXPECT_EQ(vm_to_boolean(s, 7), 0);
                  // Numbers and nil turn into strings in place.
                  EXPECT_STREQ(vm_to_string(s, 2), "0");
                  EXPECT_EQ(vm_type_of(s, 2), VM_TSTRING);
                  // Asking for the length converts too: nil becomes an empty string. The queries
                  // on slots 1 and 2 therefore come before these conversions.
                  EXPECT_EQ(vm_string_length(s, 1), 0u);
                  EXPECT_EQ(vm_type_of(s, 1), VM_TSTRING);
                  // A boolean has no conversion to text, so the result is null, the length 0 and
                  // the slot unchanged.
                  EXPECT_EQ(vm_to_string(s, 5), nullptr);
                  EXPECT_EQ(vm_string_length(s, 5), 0u);
                  EXPECT_EQ(vm_type_of(s, 5), VM_TBOOLEAN);
                  return 0;
                },
                [](qvVmState* s) {
                  vm_push_nil(s);
                  vm_push_number(s, 0);
                  vm_push_string(s, "12");
                  vm_push_string(s, "x");
                  vm_push_boolean(s, 0);
                  vm_push_string(s, "");
                  return 6;
                }),
            0);

  // The number 3 at index 1 becomes the string "3" there.
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  EXPECT_STREQ(vm_to_string(s, 1), "3");
                  EXPECT_EQ(vm_type_of(s, 1), VM_TSTRING);
                  // Nothing was pushed, so the single result is the argument's own slot, which now
                  // holds a string.
                  return 1;
                },
                [](qvVmState* s) {
                  vm_push_number(s, 3);
                  return 1;
                }),
            0);
  EXPECT_EQ(vm_type_of(L, -1), VM_TSTRING);
}

TEST_F(ApiTest, TypeNames) {
  const char* expected[] = {"no value", "nil",   "boolean",  "userdata", "number",
                            "string",   "table", "function", "userdata", "thread"};
  // Tags start at -1, so the name of tag t is at t + 1. "userdata" stands there twice, for tags 2
  // and 7.
  for (int tag = -1; tag <= 8; tag++) EXPECT_STREQ(vm_type_name(L, tag), expected[tag + 1]);
  // A tag outside the known range gets the name of a missing value.
  EXPECT_STREQ(vm_type_name(L, 42), "no value");
}

TEST_F(ApiTest, EqualityAndOrder) {
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  // 1 nil, 2 0, 3 "a", 4 "b", 5 "a", 6 2
                  EXPECT_EQ(vm_equal(s, 1, 2), 0) << "different types are not equal";
                  // Slots 3 and 5 were pushed separately, but equal text makes them equal, in the
                  // raw comparison as well.
                  EXPECT_EQ(vm_equal(s, 3, 5), 1);
                  EXPECT_EQ(vm_raw_equal(s, 3, 5), 1);
                  EXPECT_EQ(vm_raw_equal(s, 3, 9), 0) << "a missing value";
                  EXPECT_EQ(vm_less_than(s, 3, 4, 0), 1);
                  EXPECT_EQ(vm_less_than(s, 4, 3, 1), 0);
                  EXPECT_EQ(vm_less_than(s, 2, 6, 0), 1);
                  // A missing operand makes the order false and raises nothing, unlike the mixed
                  // types below.
                  EXPECT_EQ(vm_less_than(s, 2, 9, 0), 0);
                  // This call ends the body with ERR_NUMSTRCMP, so it has to come after all other
                  // checks.
                  vm_less_than(s, 2, 3, 0);  // number against string raises
                  return 0;
                },
                [](qvVmState* s) {
                  vm_push_nil(s);
                  vm_push_number(s, 0);
                  vm_push_string(s, "a");
                  vm_push_string(s, "b");
                  vm_push_string(s, "a");
                  vm_push_number(s, 2);
                  return 6;
                }),
            ERR_NUMSTRCMP);
}

int32_t dummy_command(qvVmState*) { return 0; }

TEST_F(ApiTest, PushesAndWhatTheyHandOut) {
  // Static storage lets the lambda use the address without capturing the variable.
  static int anchor;
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              // The length is given explicitly because the text contains a zero byte. For the same
              // reason the bytes are compared with memcmp, as a C string comparison would stop
              // after "a".
              vm_push_bytes(s, "a\0b", 3);
              EXPECT_EQ(vm_string_length(s, -1), 3u);
              EXPECT_EQ(std::memcmp(vm_to_string(s, -1), "a\0b", 3), 0);
              // A null string pointer is accepted and pushes nil.
              vm_push_string(s, nullptr);
              EXPECT_EQ(vm_type_of(s, -1), VM_TNIL);
              // The result is pushed and its text returned as well. The doubled percent sign gives
              // a single one.
              EXPECT_STREQ(vm_push_format(s, "%s=%d%%", "x", 12), "x=12%");
              vm_push_literal(s, "lit");
              EXPECT_STREQ(vm_to_string(s, -1), "lit");
              vm_push_pointer(s, &anchor);
              EXPECT_EQ(vm_to_userdata(s, -1), &anchor);
              EXPECT_EQ(vm_to_pointer(s, -1), &anchor);
              EXPECT_EQ(vm_is_userdata(s, -1), 1);
              void* block = vm_new_userdata(s, 24);
              // The address returned on creation is the one that the value on the stack gives
              // back.
              EXPECT_EQ(vm_to_userdata(s, -1), block);
              EXPECT_EQ(vm_type_of(s, -1), VM_TUSERDATA);
              vm_new_table_sized(s, 4, 2);
              EXPECT_NE(vm_to_pointer(s, -1), nullptr);
              vm_push_c_function(s, dummy_command);
              EXPECT_EQ(vm_is_c_function(s, -1), 1);
              EXPECT_EQ(vm_to_c_function(s, -1), dummy_command);
              qvVmState* co = vm_new_thread(s);
              EXPECT_EQ(vm_to_thread(s, -1), co);
              // Below the new thread lies the command, which is no thread and so gives null.
              EXPECT_EQ(vm_to_thread(s, -2), nullptr);
              EXPECT_EQ(vm_to_pointer(s, 1), nullptr) << "strings have no identity";
              return 0;
            }),
            0);
}

TEST_F(ApiTest, CommandClosuresAndTheirUpvalues) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_push_number(s, 10);
              vm_push_string(s, "up");
              // The two values on top become upvalues 1 and 2 in the order of their pushing, and
              // the closure takes their place.
              vm_push_c_closure(
                  s,
                  [](qvVmState* c) -> int32_t {
                    // The closure was created with 10. The body stores 11 before the call, so this
                    // shows that the command reads the changed upvalue.
                    EXPECT_EQ(vm_to_number(c, vm_upvalue_index(1)), 11) << "set below";
                    EXPECT_STREQ(vm_to_string(c, vm_upvalue_index(2)), "up");
                    // An upvalue past the count is misuse.
                    vm_type_of(c, vm_upvalue_index(3));
                    ADD_FAILURE() << "not reached";
                    return 0;
                  },
                  2);
              EXPECT_EQ(vm_get_top(s), 1) << "the upvalues were popped";
              // Upvalues of a command have no names. An empty string means that the upvalue exists
              // and its value was pushed, while null below means that there is none.
              EXPECT_STREQ(vm_get_upvalue(s, 1, 2), "");
              EXPECT_STREQ(vm_to_string(s, -1), "up");
              vm_pop(s, 1);
              EXPECT_EQ(vm_get_upvalue(s, 1, 3), nullptr);
              vm_push_number(s, 11);
              EXPECT_STREQ(vm_set_upvalue(s, 1, 1), "");
              EXPECT_EQ(vm_get_top(s), 1);
              // The bad upvalue index in the closure raises ERR_STACK through this call, and the
              // outer protected call returns it.
              return vm_call(s, 0, 0);
            }),
            ERR_STACK);

  // vm_push_upvalues hands out all of them, with room made as needed.
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              for (int i = 0; i < 19; i++) vm_push_number(s, i);
              vm_push_c_closure(
                  s,
                  [](qvVmState* c) -> int32_t {
                    // The 15 nils leave 5 of the 20 free slots, too few for 19 upvalues unless
                    // vm_push_upvalues makes room itself.
                    for (int i = 0; i < 15; i++) vm_push_nil(c);
                    EXPECT_EQ(vm_push_upvalues(c), 19);
                    // The upvalues come out in order, so the last one, 18, is on top.
                    EXPECT_EQ(vm_to_number(c, -1), 18);
                    vm_push_nil(c);  // the limit moved with them
                    return 0;
                  },
                  19);
              return vm_call(s, 0, 0);
            }),
            0);
  // The trampoline was pushed with no upvalues. Multiplying by 0 makes the command return no
  // results whatever the count is, so this checks only that the call does not raise.
  EXPECT_EQ(in_command([](qvVmState* s) -> int32_t { return vm_push_upvalues(s) * 0; }), 0)
      << "a command closure without upvalues";
}

TEST_F(ApiTest, MovingValuesBetweenThreads) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              qvVmState* co = vm_new_thread(s);
              vm_push_number(s, 1);
              vm_push_number(s, 2);
              // The values keep their order, so 2 is on top on the other side. Only the thread
              // itself stays behind on this frame.
              vm_move_values(s, co, 2);
              EXPECT_EQ(vm_get_top(s), 1);
              EXPECT_EQ(vm_get_top(co), 2);
              EXPECT_EQ(vm_to_number(co, -1), 2);
              // More than the other side's frame holds.
              for (int i = 0; i < 19; i++) vm_push_number(s, i);
              // The coroutine already holds two values, and 2 + 19 = 21 is one more than its 20
              // slots. The sending frame is still within its own limit, with the thread and 19
              // numbers.
              vm_move_values(s, co, 19);
              return 0;
            }),
            ERR_STACK);
}

// Resume arguments reach a coroutine that yielded inside its hook, which
// stands in a script frame rather than a command's.
TEST_F(ApiTest, MovingValuesToACoroutineThatYieldedInAHook) {
  ASSERT_EQ(load(R"(
        .maxstack 2
        LOADK r0 k1
        LOADK r1 k2
        ADD r0 r0 r1
        RETURN r0 2
    )"),
            0);
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  qvVmState* co = vm_new_thread(s);
                  vm_push_copy(s, 1);
                  // The function must be on the coroutine's own stack before the first resume,
                  // which starts it without arguments.
                  vm_move_values(s, co, 1);
                  vm_set_hook(
                      co, [](qvVmState* c, qvVmDebugInfo*, int32_t*) { vm_yield(c, 0); }, VM_MASK_COUNT, 1);
                  // The count hook fires with a count of 1 and yields no values, so this resume
                  // returns before the script has finished.
                  EXPECT_EQ(vm_resume(co, 0), 0);
                  EXPECT_NE(co->ci, co->base_ci) << "suspended in the hook";
                  // The count is taken in the suspended script frame, whose size is not fixed
                  // here, so only the growth by two is checked.
                  const int before = vm_get_top(co);
                  vm_push_number(s, 7);
                  vm_push_number(s, 8);
                  vm_move_values(s, co, 2);
                  EXPECT_EQ(vm_get_top(co), before + 2);
                  // Without the hook the next resume runs to the end; otherwise the hook could
                  // yield again after another instruction.
                  vm_set_hook(co, nullptr, 0, 0);
                  EXPECT_EQ(vm_resume(co, 2), 0) << "the values have no call to go to";
                  // The script still computes 1 + 2 = 3, so the 7 and 8 passed to the resume did
                  // not reach its registers.
                  EXPECT_EQ(vm_to_number(co, -1), 3);
                  return 0;
                },
                [](qvVmState* s) {
                  // in_command has already pushed the trampoline, so the loaded function is second
                  // from the top.
                  vm_push_copy(s, -2);  // the loaded function
                  return 1;
                }),
            0);
}

}  // namespace
