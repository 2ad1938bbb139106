// The command interface's tables, metatables, environments, traversal,
// concatenation, script upvalues, calls and the collector's thresholds.
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "api_fixture.h"
#include "vm/vm_gc.h"

namespace {

// __index answers every key with "<key>!", __newindex stores the value
// under "_" .. key.
int32_t index_handler(qvVmState* s) {
  // The handler runs with the table at 1 and the key at 2. It joins a copy of the key, so the
  // argument stays in place, and vm_concat leaves one value on top for the return of 1 to hand
  // back.
  vm_push_copy(s, 2);
  vm_push_string(s, "!");
  vm_concat(s, 2);
  return 1;
}

int32_t newindex_handler(qvVmState* s) {
  vm_push_string(s, "_");
  vm_push_copy(s, 2);
  vm_concat(s, 2);
  vm_push_copy(s, 3);
  // The store has to be raw. The table has no "_v" yet, so vm_set_table would call this handler
  // again with "_v", then "__v", without end. The raw set also pops the key and the value.
  vm_raw_set(s, 1);
  return 0;
}

// The body checks with EXPECT because the ASSERT macros return without a value, which does not
// compile in a lambda that returns int32_t.
TEST_F(ApiTest, TablesWithAndWithoutMetamethods) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_new_table(s);  // 1: the table
              vm_new_table(s);  // 2: its metatable
              vm_push_string(s, "__index");
              vm_push_c_function(s, index_handler);
              // The key and the handler lie at 3 and 4, so the metatable keeps its absolute index
              // 2 while both are popped into it.
              vm_raw_set(s, 2);
              vm_push_string(s, "__newindex");
              vm_push_c_function(s, newindex_handler);
              vm_raw_set(s, 2);
              // The metatable is popped from slot 2 here, so the first key pushed below lands
              // there.
              EXPECT_EQ(vm_set_metatable(s, 1), 1);

              vm_push_string(s, "k");
              // The key on top is replaced by the value found, so one pop per lookup keeps the
              // table alone on the frame.
              vm_get_table(s, 1);
              EXPECT_STREQ(vm_to_string(s, -1), "k!");
              vm_pop(s, 1);
              vm_push_string(s, "k");
              vm_raw_get(s, 1);
              EXPECT_EQ(vm_type_of(s, -1), VM_TNIL) << "raw access skips __index";
              vm_pop(s, 1);

              vm_push_string(s, "v");
              vm_push_number(s, 5);
              // The key "v" is absent, so __newindex runs and the value 5 ends up under "_v".
              vm_set_table(s, 1);
              vm_push_string(s, "_v");
              vm_raw_get(s, 1);
              EXPECT_EQ(vm_to_number(s, -1), 5) << "__newindex stored it";
              vm_pop(s, 1);
              vm_push_string(s, "w");
              vm_push_number(s, 6);
              vm_raw_set(s, 1);
              vm_push_string(s, "w");
              // Now "w" is present, so the lookup finds 6 and __index is not asked; the handler
              // would have given "w!".
              vm_get_table(s, 1);
              EXPECT_EQ(vm_to_number(s, -1), 6);
              vm_pop(s, 1);

              // Script arrays start at 0.
              for (int i = 0; i < 3; i++) {
                // Slots 0, 1 and 2 receive 0, 10 and 20, and each store pops its value.
                vm_push_number(s, i * 10);
                vm_raw_set_index(s, 1, i);
              }
              vm_raw_get_index(s, 1, 0);
              vm_raw_get_index(s, 1, 2);
              EXPECT_EQ(vm_to_number(s, -2), 0);
              EXPECT_EQ(vm_to_number(s, -1), 20);
              // The three values are the table and the two elements just read, 0 and 20.
              EXPECT_EQ(vm_get_top(s), 3) << "setting the metatable popped it";
              return 0;
            }),
            0);
}

// The body ends in a deliberate misuse, so the expected code is ERR_STACK and the checks before it
// must leave the frame as the fixed indices assume.
TEST_F(ApiTest, Metatables) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_new_table(s);
              // A result of 0 also means that nothing was pushed, which is why the next table
              // lands at 2.
              EXPECT_EQ(vm_get_metatable(s, 1), 0) << "a fresh table has the default";
              vm_new_table(s);
              EXPECT_EQ(vm_set_metatable(s, 1), 1);
              EXPECT_EQ(vm_get_metatable(s, 1), 1);
              EXPECT_EQ(vm_type_of(s, -1), VM_TTABLE);
              vm_pop(s, 1);
              // Nil is accepted in place of a table and is popped in the same way.
              vm_push_nil(s);  // back to the default
              EXPECT_EQ(vm_set_metatable(s, 1), 1);
              EXPECT_EQ(vm_get_metatable(s, 1), 0);

              // The userdata lands at 2, since the failed lookup above pushed nothing, and its
              // metatable goes to 3 until it is popped.
              vm_new_userdata(s, 8);
              vm_new_table(s);
              EXPECT_EQ(vm_set_metatable(s, 2), 1);
              EXPECT_EQ(vm_get_metatable(s, 2), 1);
              vm_pop(s, 1);

              // The number is at 3 and the table at 4. The call refuses with 0 but still pops, so
              // a caller must not pop the table again.
              vm_push_number(s, 1);
              vm_new_table(s);
              EXPECT_EQ(vm_set_metatable(s, 3), 0) << "numbers have no metatable";
              EXPECT_EQ(vm_get_top(s), 3) << "the table was popped anyway";
              EXPECT_EQ(vm_get_metatable(s, 3), 0);
              vm_push_number(s, 2);
              vm_set_metatable(s, 1);  // not a table: misuse
              return 0;
            }),
            ERR_STACK);
}

TEST_F(ApiTest, Environments) {
  ASSERT_EQ(load("LOADK r0 k1\nRETURN r0 2\n"), 0);
  // An absolute index is needed. When the argument lambda runs, in_command has already pushed its
  // trampoline above the function, so -1 would name the trampoline.
  const int fn = vm_get_top(L);
  ASSERT_EQ(in_command(
                [](qvVmState* s) -> int32_t {
                  vm_get_environment(s, 1);
                  EXPECT_TRUE(vm_raw_equal(s, -1, VM_GLOBALS_INDEX));
                  vm_new_table(s);
                  // Setting the environment pops the new table, so the lookup that follows pushes
                  // the function's environment into slot 3.
                  EXPECT_EQ(vm_set_environment(s, 1), 1);
                  vm_get_environment(s, 1);
                  EXPECT_FALSE(vm_raw_equal(s, -1, VM_GLOBALS_INDEX));
                  vm_push_c_function(s, index_handler);
                  vm_get_environment(s, -1);
                  EXPECT_TRUE(vm_raw_equal(s, -1, VM_GLOBALS_INDEX)) << "commands have none";
                  vm_new_table(s);
                  // Counted from the top, -1 is the new table, -2 the environment just read and -3
                  // the command, which refuses an environment.
                  EXPECT_EQ(vm_set_environment(s, -3), 0);
                  return 0;
                },
                [fn](qvVmState* s) {
                  vm_push_copy(s, fn);
                  return 1;
                }),
            0);
}

TEST_F(ApiTest, TraversalVisitsEveryEntryOnce) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_new_table(s);
              for (int i = 1; i <= 5; i++) {
                vm_push_number(s, i * 2);
                vm_raw_set_index(s, 1, i);
              }
              for (const char* k : {"a", "b", "c"}) {
                vm_push_string(s, k);
                vm_push_boolean(s, 1);
                vm_raw_set(s, 1);
              }
              std::set<std::string> seen;
              vm_push_nil(s);
              // vm_next takes the key on top and pushes the next key and its value. The nil above
              // starts the traversal, and at the end it returns 0 and pushes nothing.
              while (vm_next(s, 1)) {
                // The key is at -2 below its value. Converting it directly would turn the number 1
                // into the string "1" in place, and the next step would then look for a key that
                // the table lacks.
                vm_push_copy(s, -2);
                seen.insert(vm_to_string(s, -1));  // a copy: the key stays as it is
                // The copy and the value go, while the key stays on top for the next call of
                // vm_next.
                vm_pop(s, 2);
              }
              EXPECT_EQ(vm_get_top(s), 1);
              EXPECT_EQ(seen, (std::set<std::string>{"1", "2", "3", "4", "5", "a", "b", "c"}));
              return 0;
            }),
            0);
}

TEST_F(ApiTest, Concatenation) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              // Joining no values pushes an empty string, so the frame grows by one.
              vm_concat(s, 0);
              EXPECT_STREQ(vm_to_string(s, -1), "");
              vm_push_number(s, 7);
              vm_concat(s, 1);
              EXPECT_EQ(vm_type_of(s, -1), VM_TNUMBER) << "one value stays as it is";
              vm_push_string(s, "a");
              vm_push_number(s, 1.5);
              vm_push_nil(s);
              vm_push_string(s, "b");
              // Nil adds no text, so "a", 1.5, nil and "b" give "a1.5b". The frame then holds the
              // empty string, the number 7 and this result.
              vm_concat(s, 4);
              EXPECT_STREQ(vm_to_string(s, -1), "a1.5b");
              EXPECT_EQ(vm_get_top(s), 3);
              vm_new_table(s);
              // The table has no __concat, so this raises ERR_CONCAT, the code that in_command
              // returns.
              vm_concat(s, 2);
              return 0;
            }),
            ERR_CONCAT);
}

// Numbers join with exactly the text tostring gives them, wherever they
// stand in the range and however many there are (the longest texts, all
// numbers, fill the work buffer to its last reserved byte).
TEST_F(ApiTest, ConcatenatedNumbersReadAsTheirText) {
  // The list includes both signed zeros, the smallest subnormal and the largest finite double, the
  // infinities and both signs of NaN. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
  // it is stored as 9007199254740992.
  const double numbers[] = {0.0,
                            -0.0,
                            7,
                            -42,
                            99,
                            100,
                            1e14 - 1,
                            1e14,
                            -1e14,
                            1e15,
                            123456789012345678.0,
                            9007199254740993.0,
                            0.1,
                            1.0 / 3,
                            -2.5e-7,
                            -1.2345678901234e-308,
                            5e-324,
                            1.7976931348623157e308,
                            HUGE_VAL,
                            -HUGE_VAL,
                            std::nan(""),
                            -std::nan("")};
  ASSERT_EQ(in_command([&](qvVmState* s) -> int32_t {
              // The 22 numbers joined at once, and later the 40 copies, need more than the 20 free
              // slots of a command.
              EXPECT_TRUE(vm_check_stack(s, 48));
              std::string all;
              for (double n : numbers) {
                vm_push_number(s, n);
                // The text is copied into a std::string before the pop takes the string off the
                // stack.
                const std::string text = vm_to_string(s, -1);
                vm_pop(s, 1);
                SCOPED_TRACE(text);
                all += text;
                vm_push_string(s, "<");
                vm_push_number(s, n);
                vm_push_string(s, ">");
                vm_concat(s, 3);
                EXPECT_EQ(vm_to_string(s, -1), "<" + text + ">");
                vm_pop(s, 1);
                vm_push_number(s, n);
                // The nil makes this a real join of two values; with a count of 1 the number would
                // stay a number.
                vm_push_nil(s);
                vm_concat(s, 2);
                EXPECT_EQ(vm_type_of(s, -1), VM_TSTRING) << "a number joined with nothing is its text";
                EXPECT_EQ(vm_to_string(s, -1), text);
                vm_pop(s, 1);
              }
              for (double n : numbers) vm_push_number(s, n);
              vm_concat(s, static_cast<int>(std::size(numbers)));
              EXPECT_EQ(vm_to_string(s, -1), all);
              vm_pop(s, 1);
              for (int i = 0; i < 40; i++) vm_push_number(s, -1.2345678901234e-308);
              vm_concat(s, 40);
              // The text has 21 characters, so the result is 40 * 21 = 840 bytes long.
              EXPECT_EQ(vm_string_length(s, -1), 40u * std::strlen("-1.2345678901234e-308"));
              return 0;
            }),
            0);
}

// "__concat" gets a number on its left already turned into its text.
TEST_F(ApiTest, ConcatMetamethodSeesConvertedOperands) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_push_number(s, 5);
              vm_new_table(s);
              vm_new_table(s);
              vm_push_string(s, "__concat");
              vm_push_c_function(s, [](qvVmState* c) -> int32_t {
                vm_push_copy(c, 1);
                return 1;
              });
              // The number is at 1, the table at 2 and the metatable at 3. With the key and the
              // function on top, -3 is the metatable; after they are popped, -2 below is the
              // table.
              vm_raw_set(s, -3);
              vm_set_metatable(s, -2);
              vm_concat(s, 2);
              // The type is checked first because vm_to_string would turn a number into a string
              // in place and hide the difference.
              EXPECT_EQ(vm_type_of(s, -1), VM_TSTRING);
              EXPECT_STREQ(vm_to_string(s, -1), "5");
              return 0;
            }),
            0);
}

TEST_F(ApiTest, UpvaluesOfScriptClosures) {
  // f captures r0 and r1 of the main function; only the named chunk
  // reports names.
  const char* named = R"(
        .maxstack 3
        .function f
          .upvalues 2
          .upvalnames "count" "label"
          GETUPVAL r0 u0
          RETURN r0 2
        .end
        LOADK r0 k5
        LOADK r1 k"x"
        CLOSURE r2 f capture(r0, r1)
        RETURN r2 2
    )";
  ASSERT_EQ(run(named), 0);
  ASSERT_EQ(results.size(), 1u);
  *L->top++ = results[0];
  // The closure is back on the stack, and its absolute index stays right while upvalues are pushed
  // above it.
  const int fn = vm_get_top(L);
  // Upvalues count from 1. Each successful lookup returns the name and pushes the value, hence the
  // pop of two below.
  EXPECT_STREQ(vm_get_upvalue(L, fn, 1), "count");
  EXPECT_EQ(vm_to_number(L, -1), 5);
  EXPECT_STREQ(vm_get_upvalue(L, fn, 2), "label");
  EXPECT_STREQ(vm_to_string(L, -1), "x");
  vm_pop(L, 2);
  // Past the last upvalue the result is null and nothing is pushed.
  EXPECT_EQ(vm_get_upvalue(L, fn, 3), nullptr);
  EXPECT_EQ(vm_get_top(L), fn);
  vm_push_number(L, 9);
  EXPECT_STREQ(vm_set_upvalue(L, fn, 1), "count");
  // The new value was popped, so the closure is on top again and can be called. It returns 9
  // instead of 5, so the setter wrote the variable that GETUPVAL reads.
  ASSERT_EQ(vm_protected_call(L, 0, 1, 0), 0);
  EXPECT_EQ(vm_to_number(L, -1), 9);
  vm_pop(L, 1);

  std::string unnamed = named;
  // Only the names are cut out. The directive for two upvalues stays, so the closure still
  // captures both.
  unnamed.replace(unnamed.find(".upvalnames"), std::string(".upvalnames \"count\" \"label\"").size(), "");
  ASSERT_EQ(run(unnamed), 0);
  *L->top++ = results[0];
  EXPECT_EQ(vm_get_upvalue(L, -1, 1), nullptr) << "no names, no upvalues";
  vm_push_number(L, 1);
  EXPECT_EQ(vm_set_upvalue(L, -2, 1), nullptr);
  // The two values are the closure and the number 1, which a failed set leaves for the caller to
  // remove.
  EXPECT_EQ(vm_get_top(L), 2) << "nothing popped";
}

// All results of a call may lie past the frame's limit; they stay usable.
TEST_F(ApiTest, ManyResultsOfACall) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_push_c_function(s, [](qvVmState* c) -> int32_t {
                vm_check_stack(c, 30);
                for (int i = 0; i < 30; i++) vm_push_number(c, i);
                return 30;
              });
              // The callee returns 30 values although the calling frame started with room for 20.
              EXPECT_EQ(vm_call(s, 0, VM_MULTRET), 0);
              EXPECT_EQ(vm_get_top(s), 30);
              EXPECT_EQ(vm_to_number(s, 30), 29);
              // The limit covers the results; more values need room made.
              vm_set_top(s, 30);
              // The 30 results use up the frame, so even one more push needs room made first.
              EXPECT_EQ(vm_check_stack(s, 1), 1);
              vm_push_number(s, 30);
              vm_pop(s, 31);
              // A protected call of a failing command returns its code.
              vm_push_c_function(s, [](qvVmState*) -> int32_t { return ERR_NUMEXPECTED; });
              vm_push_number(s, 1);
              EXPECT_EQ(vm_protected_call(s, 1, VM_MULTRET, 0), ERR_NUMEXPECTED);
              // The failed call removed both the function and its argument.
              EXPECT_EQ(vm_get_top(s), 0);
              vm_push_c_function(s, [](qvVmState*) -> int32_t { return ERR_NUMEXPECTED; });
              // If the code were raised, the body would end here and in_command would return it
              // instead of 0.
              EXPECT_EQ(vm_call(s, 0, 1), ERR_NUMEXPECTED) << "returned, not raised";
              return 0;
            }),
            0);
}

TEST_F(ApiTest, CollectorThresholds) {
  const int32_t count = vm_gc_count_kb(L);
  // Sizes are kept in bytes and reported in KB, rounded down: 2500 bytes would read as 2.
  EXPECT_EQ(count, static_cast<int32_t>(L->g->nblocks >> 10));
  EXPECT_EQ(vm_gc_threshold_kb(L), static_cast<int32_t>(L->g->gc_threshold >> 10));
  // 4194304 KB is 2^32 bytes. The threshold becomes SIZE_MAX instead, which also keeps the
  // collector from running during the loop below.
  vm_set_gc_threshold_kb(L, 4194304);
  EXPECT_EQ(L->g->gc_threshold, SIZE_MAX) << "no threshold";
  EXPECT_EQ(vm_gc_threshold_kb(L), INT32_MAX);

  // Garbage goes at once when the new threshold is already reached.
  const size_t before = L->g->nblocks;
  for (int i = 0; i < 100; i++) {
    vm_new_table_sized(L, 64, 0);
    vm_pop(L, 1);
  }
#ifndef QV_GC_TORTURE  // which collects at every push
  // With no threshold none of the 100 tables has been collected, and their array parts alone take
  // 6400 values.
  EXPECT_GT(L->g->nblocks, before + 100 * 64 * sizeof(qvValue));
#endif
  // A threshold of 0 is below any use of memory, so the call collects before it returns.
  vm_set_gc_threshold_kb(L, 0);
  // The margin is less than the array part of one of the tables, so the garbage must be gone.
  EXPECT_LT(L->g->nblocks, before + 64 * sizeof(qvValue));
  EXPECT_EQ(L->g->gc_threshold, 2 * L->g->nblocks) << "the collection set a new one";
  vm_set_gc_threshold_kb(L, 100);
  EXPECT_EQ(vm_gc_threshold_kb(L), 100);
}

int32_t noisy_panic(qvVmState*) { return 7; }

TEST_F(ApiTest, PanicFunction) {
  qvVmCFunction old = vm_set_panic(L, noisy_panic);
  EXPECT_NE(old, nullptr);
  // Setting returns the function that was in place. This checks that noisy_panic was installed and
  // puts the old one back.
  EXPECT_EQ(vm_set_panic(L, old), noisy_panic);
}

}  // namespace
