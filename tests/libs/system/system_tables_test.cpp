// Tables, lists and value helpers: iteration, copies (cycles included), raw
// access and metatables, list counts with recorded sizes, Sort.
#include <cmath>
#include <cstdlib>
#include <random>

#include "system_fixture.h"

namespace {

// Descending order and a find-the-value-2 callback, as a script defines them.
const char* const helpers = R"(
    .function desc
      .params 2
      .maxstack 3
      LT 0 r1 r0
      JMP no
      LOADK r2 k1
      RETURN r2 2
  no: LOADK r2 k0
      RETURN r2 2
    .end
    .function always
      .params 2
      .maxstack 3
      LOADK r2 k1
      RETURN r2 2
    .end
    .function find2
      .params 2
      .maxstack 3
      EQ 0 r1 k2
      JMP none
      RETURN r0 2
none: RETURN r0 1
    .end
    .function failing
      .params 2
      .maxstack 4
      GETGLOBAL r2 k"getitem"
      CALL r2 1 1
      RETURN r0 1
    .end
    .maxstack 2
    CLOSURE r0 desc
    SETGLOBAL r0 k"desc"
    CLOSURE r0 always
    SETGLOBAL r0 k"always"
    CLOSURE r0 find2
    SETGLOBAL r0 k"find2"
    CLOSURE r0 failing
    SETGLOBAL r0 k"failing"
    RETURN r0 1
)";

// Builds a list the way the commands index it: keys count up from 0 in argument order, so list({5,
// 2, 9}) holds 5 at 0, 2 at 1 and 9 at 2.
qvCallTable list(std::initializer_list<qvCallValue> items) {
  qvCallTable t;
  int i = 0;
  for (const qvCallValue& v : items) t.entries.push_back({qvCallValue(i++), v});
  return t;
}

class TablesTest : public SystemLibTest {
 protected:
  // Running the helper script leaves desc, always, find2 and failing as globals, which the tests
  // fetch with cc->global. The base SetUp must come first, because it prepares what run_script
  // works on.
  void SetUp() override {
    SystemLibTest::SetUp();
    ASSERT_EQ(run_script(helpers), 0);
  }
  // A table kept in the VM as a global, for commands that change it.
  void make_global(const char* name, const qvCallTable& t) { cc->set_global(name, t); }
  // Reads one item of a global list through RawGet, so the tests see what is stored in the VM and
  // not the C++ table it was made from. A call that returns no value yields nil here instead of an
  // access past the end of the result.
  qvCallValue item(const char* name, int i) {
    qvCallResult r = cc->call("RawGet", ref_of(name), i);
    EXPECT_EQ(r.code, 0);
    return r.size() > 0 ? r[0] : qvCallValue();
  }
};

// The count follows the recorded size once one is set: three stored items count as 3, then as 10
// after SetListItems, although items 3 to 9 hold nothing.
TEST_F(TablesTest, ListCountsFollowRecordedSizes) {
  make_global("t", list({1, 2, 3}));
  EXPECT_EQ(cc->call("ListItems", ref_of("t")).num(0), 3);
  ASSERT_EQ(cc->call("SetListItems", ref_of("t"), 10).code, 0);
  EXPECT_EQ(cc->call("ListItems", ref_of("t")).num(0), 10);
  EXPECT_EQ(cc->call("SetListItems", ref_of("t"), -1).code, ERR_WRONGUSAGE);
  // Index -1 means the last item by the recorded size, 10 - 1 = 9, so this also shows that the
  // refused size of -1 left the 10 in place. The nil still arrives as one returned value.
  EXPECT_EQ(cc->call("GetItem", ref_of("t"), -1).size(), 1u);  // item 9: nil

  qvCallResult created = cc->call("CreateList");
  ASSERT_EQ(created.code, 0);
  cc->set_global("c", created[0]);
  EXPECT_EQ(cc->call("ListItems", ref_of("c")).num(0), 0);
}

// Traces one list through its changes: a b c becomes z a b c, then z a b c end, then far is added
// at 5. Removing the last item and item 0 leaves a b c end, so item 4 is nil and the count is 4.
TEST_F(TablesTest, InsertAndRemoveShiftItemsAndKeepRecordedSizes) {
  make_global("t", list({"a", "b", "c"}));
  ASSERT_EQ(cc->call("InsertItem", ref_of("t"), "z", 0).code, 0);
  EXPECT_EQ(item("t", 0).str(), "z");
  EXPECT_EQ(item("t", 3).str(), "c");
  ASSERT_EQ(cc->call("InsertItem", ref_of("t"), "end").code, 0);
  EXPECT_EQ(item("t", 4).str(), "end");
  ASSERT_EQ(cc->call("InsertItem", ref_of("t"), "far", 99).code, 0);  // past the end: appended
  EXPECT_EQ(item("t", 5).str(), "far");

  qvCallResult last = cc->call("RemoveItem", ref_of("t"));
  ASSERT_EQ(last.code, 0);
  EXPECT_EQ(last.str(0), "far");
  qvCallResult first = cc->call("RemoveItem", ref_of("t"), 0);
  EXPECT_EQ(first.str(0), "z");
  EXPECT_EQ(item("t", 0).str(), "a");
  EXPECT_TRUE(item("t", 4).is_nil());
  EXPECT_EQ(cc->call("ListItems", ref_of("t")).num(0), 4);

  // A recorded size counts over holes and moves with the list.
  qvCallResult created = cc->call("CreateList");
  cc->set_global("r", created[0]);
  ASSERT_EQ(cc->call("SetListItems", ref_of("r"), 3).code, 0);  // three Nil items
  // With two arguments the 7 is the value and not a position. It lands at index 3, behind the
  // three recorded nil items, and the recorded size grows to 4; the removal below takes it back to
  // 3.
  ASSERT_EQ(cc->call("InsertItem", ref_of("r"), 7).code, 0);
  EXPECT_EQ(item("r", 3).num(), 7);
  EXPECT_EQ(cc->call("ListItems", ref_of("r")).num(0), 4);
  EXPECT_EQ(cc->call("RemoveItem", ref_of("r")).num(0), 7);
  EXPECT_EQ(cc->call("ListItems", ref_of("r")).num(0), 3);

  // Removing from an empty list succeeds and returns no value at all, which differs from returning
  // one nil.
  qvCallResult empty = cc->call("RemoveItem", qvCallTable{});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.size(), 0u);
}

// Pack and Unpack both work from index 0. Concat turns the number 1 into text, gives an empty
// string for an empty list, and fails on a table among the items.
TEST_F(TablesTest, PackUnpackConcat) {
  qvCallResult packed = cc->call("Pack", 1, "two", 3);
  ASSERT_EQ(packed.code, 0);
  EXPECT_EQ(packed[0].tab()[0].num(), 1);
  EXPECT_EQ(packed[0].tab()[2].num(), 3);
  qvCallResult unpacked = cc->call("Unpack", list({5, 6, 7}));
  ASSERT_EQ(unpacked.size(), 3u);
  EXPECT_EQ(unpacked.num(2), 7);

  EXPECT_EQ(cc->call("Concat", list({"a", 1, "c"}), ", ").str(0), "a, 1, c");
  // The range counts from 0 as well: starting at 1 skips a, and the result ends with c.
  EXPECT_EQ(cc->call("Concat", list({"a", "b", "c", "d"}), "-", 1, 2).str(0), "b-c");
  EXPECT_EQ(cc->call("Concat", qvCallTable{}).str(0), "");
  EXPECT_EQ(cc->call("Concat", list({"a", qvCallTable{}})).code, ERR_STRINGEXPECTED);
}

// Without an order function the empty string at index 1 ends the list, so b is the sole item
// sorted and a stays at index 2. With desc the same three values are all sorted, and the empty
// string, the smallest, goes last.
TEST_F(TablesTest, SortWithoutOrderFunctionStopsAtTheFirstEmptyString) {
  make_global("t", list({"b", "", "a"}));
  ASSERT_EQ(cc->call("Sort", ref_of("t")).code, 0);
  EXPECT_EQ(item("t", 0).str(), "b");
  EXPECT_EQ(item("t", 2).str(), "a");

  make_global("u", list({"pear", "apple", "fig", "banana"}));
  ASSERT_EQ(cc->call("Sort", ref_of("u")).code, 0);
  EXPECT_EQ(item("u", 0).str(), "apple");
  EXPECT_EQ(item("u", 3).str(), "pear");

  // With an order function every item up to the first Nil takes part.
  make_global("v", list({"b", "", "a"}));
  ASSERT_EQ(cc->call("Sort", ref_of("v"), cc->global("desc")).code, 0);
  EXPECT_EQ(item("v", 0).str(), "b");
  EXPECT_EQ(item("v", 1).str(), "a");
  EXPECT_EQ(item("v", 2).str(), "");
}

TEST_F(TablesTest, SortOrdersByScriptFunctionAndRefusesAnInconsistentOne) {
  qvCallTable t;
  // 37 and 200 share no factor, so i * 37 % 200 hits each number from 0 to 199 once, in mixed
  // order. Sorted descending, item i must therefore be 199 - i.
  for (int i = 0; i < 200; ++i) t.entries.push_back({qvCallValue(i), qvCallValue((i * 37) % 200)});
  make_global("t", t);
  ASSERT_EQ(cc->call("Sort", ref_of("t"), cc->global("desc")).code, 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(item("t", i).num(), 199 - i);

  // The C++ table t still has the mixed order, because the sort above changed the VM's copy. The
  // function always answers 1, which puts a before b and also b before a, and Sort reports that
  // instead of returning some order.
  make_global("u", t);
  EXPECT_EQ(cc->call("Sort", ref_of("u"), cc->global("always")).code, ERR_SORTFUNC);
  EXPECT_EQ(cc->call("Sort", list({1, 2}), 5).code, ERR_FUNCEXPECTED);
}

// The array copy of a number list runs the same algorithm as the table
// walk, with the built-in order and with an order function: same order,
// -0 and 0 and NaN placed alike.
TEST_F(TablesTest, NumberFastPathMatchesTheTableWalk) {
  // The fixed seed repeats the same lists on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 16; ++round) {
    // Even rounds use the built-in order and odd rounds desc, eight of each.
    bool with_function = round % 2 == 1;
    qvCallTable t;
    int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      // The cast comes before the subtraction because rng() is unsigned: 3 - 25 must give -22 and
      // not wrap around. With 50 possible values and up to 300 items, long lists are full of
      // duplicates.
      double v = static_cast<double>(rng() % 50) - 25;
      if (rng() % 17 == 0) v = -0.0;
      if (rng() % 53 == 0) v = std::nan("");
      t.entries.push_back({qvCallValue(i), qvCallValue(v)});
    }
    make_global("fast", t);
    make_global("slow", t);
    qvCallValue order = with_function ? cc->global("desc") : qvCallValue();
    // The switch is set before each Sort, so that two equal lists go through the two different
    // paths.
    sys_set_sort_fast_path(true);
    int32_t fast_code = cc->call("Sort", ref_of("fast"), order).code;
    sys_set_sort_fast_path(false);
    int32_t slow_code = cc->call("Sort", ref_of("slow"), order).code;
    ASSERT_EQ(fast_code, 0);
    ASSERT_EQ(slow_code, 0);
    for (int i = 0; i < n; ++i) {
      double a = item("fast", i).num();
      double b = item("slow", i).num();
      // NaN is unequal to itself, so its positions are compared first and the values only where
      // there is a number.
      ASSERT_EQ(std::isnan(a), std::isnan(b)) << i;
      if (!std::isnan(a)) {
        ASSERT_EQ(a, b) << i;
        // -0 and 0 compare equal, so only the sign bit shows whether the two paths placed them
        // alike.
        ASSERT_EQ(std::signbit(a), std::signbit(b)) << i;
      }
    }
  }
}

TEST_F(TablesTest, DeepCopyEndsOnCyclesAndCopiesSharedSubtablesTwice) {
  // t = {self = t, a = s, b = s, inner = {back = t}} with s = {1}
  ASSERT_EQ(run_script(R"(
        .maxstack 4
        NEWTABLE r0 0 0
        NEWTABLE r1 0 0
        SETTABLE r1 k0 k1
        SETTABLE r0 k"self" r0
        SETTABLE r0 k"a" r1
        SETTABLE r0 k"b" r1
        NEWTABLE r2 0 0
        SETTABLE r2 k"back" r0
        SETTABLE r0 k"inner" r2
        SETGLOBAL r0 k"t"
        GETGLOBAL r1 k"copytable"
        MOVE r2 r0
        CALL r1 2 2
        SETGLOBAL r1 k"c"
        GETGLOBAL r1 k"copytable"
        MOVE r2 r0
        LOADK r3 k1
        CALL r1 3 2
        SETGLOBAL r1 k"s"
        RETURN r0 1
    )"),
            0);
  // Raw equality of two tables is identity, which is what tells a copy from a shared table. Both
  // values are popped again to leave the stack balanced.
  auto same = [&](const char* a, const char* b) {
    vm_get_global(L(), a);
    vm_get_global(L(), b);
    bool eq = vm_raw_equal(L(), -1, -2) != 0;
    vm_pop(L(), 2);
    return eq;
  };
  // Stores global[key] under a global name of its own, so that same() can compare it. The stack
  // goes from table, value, name to table, name, value by the insert, because vm_set_table expects
  // the key below the value; the last pop removes the table.
  auto field = [&](const char* global, const char* key, const char* into) {
    vm_get_global(L(), global);
    vm_push_string(L(), key);
    vm_raw_get(L(), -2);
    vm_push_string(L(), into);
    vm_insert(L(), -2);
    vm_set_table(L(), VM_GLOBALS_INDEX);
    vm_pop(L(), 1);
  };
  field("c", "self", "c_self");
  field("c", "a", "c_a");
  field("c", "b", "c_b");
  field("t", "a", "t_a");
  field("c", "inner", "c_inner");
  field("c_inner", "back", "c_back");
  EXPECT_FALSE(same("c", "t"));
  EXPECT_TRUE(same("c_self", "c"));  // the cycle resolves to the copy
  EXPECT_TRUE(same("c_back", "c"));  // also from deeper down
  EXPECT_FALSE(same("c_a", "t_a"));  // copied...
  EXPECT_FALSE(same("c_a", "c_b"));  // ...and twice
  // The second copy also has the content of the original, the 1 stored at key 0.
  EXPECT_EQ(cc->call("RawGet", ref_of("c_b"), 0).num(0), 1);

  // The global s was made with 1 as the second argument of copytable. That copies the top level
  // alone, so its field a is still the original's subtable.
  field("s", "a", "s_a");
  EXPECT_TRUE(same("s_a", "t_a"));
}

// Nesting deeper than the stack allows ends with a stack error, not a crash.
TEST_F(TablesTest, DeepCopyOfAVeryDeepTableFailsCleanly) {
  // Room for the values below; the loop has at most four on the stack at once: parent, new table,
  // key and a copy of the new table.
  vm_check_stack(L(), 6);
  vm_new_table(L());
  vm_push_string(L(), "deep");
  vm_push_copy(L(), -2);
  vm_set_table(L(), VM_GLOBALS_INDEX);
  // Each turn stores a new table as n in the current one, then removes the parent from below it,
  // so the new table is the next parent. The stack stays at one value while the chain hanging from
  // the global deep grows to 5000 levels.
  for (int i = 0; i < 5000; ++i) {
    vm_new_table(L());
    vm_push_string(L(), "n");
    vm_push_copy(L(), -2);
    vm_set_table(L(), -4);
    vm_remove(L(), -2);
  }
  vm_pop(L(), 1);
  EXPECT_EQ(cc->call("CopyTable", ref_of("deep")).code, ERR_STACK);
  // The copy of the top level alone does not descend, so it succeeds on the same table. It also
  // shows that the VM still runs scripts after the stack error.
  EXPECT_EQ(run_script(R"(
        .maxstack 4
        GETGLOBAL r0 k"copytable"
        GETGLOBAL r1 k"deep"
        LOADK r2 k1
        CALL r0 3 2
        SETGLOBAL r0 k"shallow"
        RETURN r0 1
    )"),
            0);
}

// The callback find2 returns the key when the value is 2 and nothing otherwise. A returned value
// ends the walk and becomes the command's result; if no call returns one, the command returns no
// values.
TEST_F(TablesTest, IterationAndCallbacks) {
  make_global("t", list({5, 2, 9}));
  qvCallResult found = cc->call("ForEachI", ref_of("t"), cc->global("find2"));
  ASSERT_EQ(found.code, 0);
  EXPECT_EQ(found.num(0), 1);  // the index of the value 2
  qvCallResult none = cc->call("ForEach", list({5, 6}), cc->global("find2"));
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(cc->call("ForEach", ref_of("t"), cc->global("find2")).num(0), 1);
  // A failing callback ends the walk; its code is the command's.
  EXPECT_EQ(cc->call("ForEach", ref_of("t"), cc->global("failing")).code, ERR_MISSINGPARAMTR);
  // The depth must be back at 0 although the callback ended with an error, or later code would
  // still seem to run inside a callback.
  EXPECT_EQ(rt_get_attr(L(), RT_ATTR_CALLBACK_DEPTH, -1), 0);

  qvCallResult p = cc->call("Pairs", ref_of("t"));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(p[2].is_nil());
  // IPairs has two uses. With the table alone it gives the start index -1 as third value; with an
  // index it gives the next index and item, so -1 leads to 0 and 5. After the last index, 2, it
  // returns nothing, which ends a loop.
  qvCallResult first = cc->call("IPairs", ref_of("t"));
  EXPECT_EQ(first.num(2), -1);
  qvCallResult step = cc->call("IPairs", ref_of("t"), -1);
  EXPECT_EQ(step.num(0), 0);
  EXPECT_EQ(step.num(1), 5);
  EXPECT_EQ(cc->call("IPairs", ref_of("t"), 2).size(), 0u);
  EXPECT_EQ(cc->call("NextItem", qvCallTable{}).size(), 1u);
  EXPECT_EQ(cc->call("TableItems", qvCallTable{{"x", 1}, {"y", 2}}).num(0), 2);
  EXPECT_TRUE(cc->call("IsTableEmpty", qvCallTable{})[0].boolean_value());
}

TEST_F(TablesTest, ValueHelpers) {
  // Key lookup ignores case: NAME and Name both find the key name.
  EXPECT_TRUE(cc->call("HaveItem", qvCallTable{{"name", 1}}, "NAME")[0].boolean_value());
  EXPECT_TRUE(cc->call("HasItem", qvCallTable{{"name", 1}}, "Name")[0].boolean_value());
  EXPECT_FALSE(cc->call("HaveItem", qvCallTable{{"name", 1}}, "other")[0].boolean_value());

  // A null picked marks a condition that IIf refuses, where there is no result to compare. Zero,
  // the empty string, nil and false choose the second value, and a table is an error.
  struct Case {
    qvCallValue cond;
    int32_t code;
    const char* picked;
  };
  const Case cases[] = {
      {1, 0, "a"},   {0, 0, "b"},    {"x", 0, "a"},   {"", 0, "b"},
      {nil, 0, "b"}, {true, 0, "a"}, {false, 0, "b"}, {qvCallTable{}, ERR_WRONGDTYPE, nullptr},
  };
  for (const Case& c : cases) {
    qvCallResult r = cc->call("IIf", c.cond, "a", "b");
    ASSERT_EQ(r.code, c.code);
    if (c.picked != nullptr) {
      EXPECT_EQ(r.str(0), c.picked);
    }
  }

  // The type numbers are fixed values that scripts compare against, so each is checked literally,
  // the negative one for booleans included.
  EXPECT_EQ(cc->call("GetType", true).num(0), -1);
  EXPECT_EQ(cc->call("GetType", nil).num(0), 0);
  EXPECT_EQ(cc->call("GetType", 1.5).num(0), 2);
  EXPECT_EQ(cc->call("GetType", "s").num(0), 3);
  EXPECT_EQ(cc->call("GetType", qvCallTable{}).num(0), 4);
  EXPECT_EQ(cc->call("GetType", cc->global("desc")).num(0), 5);
  int x = 0;
  EXPECT_EQ(cc->call("GetType", &x).num(0), 9);
  EXPECT_TRUE(cc->call("IsNil", nil)[0].boolean_value());

  char block[16];
  // Held as void pointers so that they are passed as addresses, since character pointers are taken
  // as text. Offsets count bytes: 0 + 5 and 8 - 3 both reach block + 5.
  void* base = block;
  void* middle = block + 8;
  EXPECT_EQ(cc->call("IncreasePointer", base, 5).pointer(0), block + 5);
  EXPECT_EQ(cc->call("DecreasePointer", middle, 3).pointer(0), block + 5);
  EXPECT_EQ(cc->call("IncreasePointer", 5, 1).code, ERR_UDEXPECTED);
}

TEST_F(TablesTest, RawAccessAndMetatables) {
  make_global("t", qvCallTable{});
  // A __metatable field locks the metatable: GetMetaTable returns the field's value instead of the
  // table, and SetMetaTable refuses to replace or remove it.
  make_global("mt", qvCallTable{{"__metatable", "locked"}});
  EXPECT_TRUE(cc->call("GetMetaTable", ref_of("t"))[0].is_nil());
  ASSERT_EQ(cc->call("SetMetaTable", ref_of("t"), ref_of("mt")).code, 0);
  EXPECT_EQ(cc->call("GetMetaTable", ref_of("t")).str(0), "locked");
  EXPECT_EQ(cc->call("SetMetaTable", ref_of("t"), nil).code, ERR_PROTMETATABLE);
  // The table is still locked here, so this code shows that the argument's type is checked before
  // the lock.
  EXPECT_EQ(cc->call("SetMetaTable", ref_of("t"), 5).code, ERR_TABLEORNIL);

  ASSERT_EQ(cc->call("RawSet", ref_of("t"), "k", 4).code, 0);
  EXPECT_EQ(cc->call("RawGet", ref_of("t"), "k").num(0), 4);
  EXPECT_TRUE(cc->call("RawEqual", ref_of("t"), ref_of("t"))[0].boolean_value());
  EXPECT_FALSE(cc->call("RawEqual", ref_of("t"), ref_of("mt"))[0].boolean_value());
}

TEST_F(TablesTest, GarbageCollectionSettings) {
  // The number given here is read back as the second value of GCInfo; the first is the memory in
  // use, which can only be tested for being above zero.
  ASSERT_EQ(cc->call("CollectGarbage", 4096).code, 0);
  qvCallResult info = cc->call("GCInfo");
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info.num(1), 4096);
  EXPECT_GT(info.num(0), 0);
  EXPECT_EQ(cc->call("CollectGarbage").code, 0);
}

}  // namespace
