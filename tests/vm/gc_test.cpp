// The collector: what it keeps and frees (roots, closures and upvalues,
// weak tables), userdata finalizers, the threshold, and the shrinking of
// the string table, the work buffer, stacks and call-record arrays.
#include <cstdint>
#include <string>
#include <vector>

#include "gc_fixture.h"
#include "vm/vm_memory.h"
#include "vm/vm_metamethod.h"

namespace {

// Finalizer calls, in order, by the first byte of the userdata's block.
std::vector<int> finalized;

int32_t record_finalizer(qvVmState* L) {
  EXPECT_EQ(cmd_argc(L), 1);
  EXPECT_EQ(cmd_arg(L, 1)->tag, VM_TUSERDATA);
  // Writing the block shows a finalizer running on freed memory.
  unsigned char* block = static_cast<unsigned char*>(vm_userdata_block(vm_val_userdata(cmd_arg(L, 1))));
  finalized.push_back(block[0]);
  block[1] = 1;
  return 0;
}

class GcCollect : public GcTest {
 protected:
  qvVmTable* gc_meta = nullptr;

  void SetUp() override {
    GcTest::SetUp();
    finalized.clear();
  }

  // The metatable with "__gc" = fn shared by the userdata of a test
  // (anchored).
  qvVmTable* finalizer_meta(qvVmCFunction fn = record_finalizer) {
    gc_meta = vm_table_new(L, 0, 0);
    anchor(gc_meta);
    set_field(gc_meta, "__gc", object_value(command(fn)));
    return gc_meta;
  }

  // A userdata whose block starts with id, with the finalizer metatable
  // when one was made.
  qvVmUserdata* userdata(int id) {
    qvVmUserdata* u = vm_userdata_new(L, 8);
    static_cast<unsigned char*>(vm_userdata_block(u))[0] = static_cast<unsigned char>(id);
    if (gc_meta != nullptr) u->metatable = gc_meta;
    return u;
  }
};

TEST_F(GcCollect, RootsAndClosuresKeepWhatTheyReach) {
  // Reachable: from the stack, the registry, the globals, a closure's
  // upvalue and environment, a prototype's constants. The rest goes.
  qvVmTable* kept_by_stack = vm_table_new(L, 0, 0);
  anchor(kept_by_stack);
  qvVmTable* kept_by_registry = vm_table_new(L, 0, 0);
  set_field(vm_val_table(&L->g->registry), "r", object_value(kept_by_registry));
  set_global("g", string_value("global string"));
  ASSERT_EQ(run(R"(
        .function get
          GETUPVAL r0 u0
          RETURN r0 2
        .end
        .maxstack 3
        NEWTABLE r0 0 0
        SETTABLE r0 k"field" k"deep"
        CLOSURE r1 get capture(r0)
        SETGLOBAL r1 k"getter"
        NEWTABLE r2 0 0
        RETURN r0 1
    )"),
            0);
  ASSERT_EQ(collect(), 0);
  ASSERT_EQ(collect(), 0);

  ASSERT_EQ(run(R"(
        .maxstack 2
        GETGLOBAL r0 k"getter"
        CALL r0 1 2
        GETTABLE r1 r0 k"field"
        GETGLOBAL r0 k"g"
        RETURN r0 3
    )"),
            0);
  EXPECT_EQ(str(0), "global string");
  EXPECT_EQ(str(1), "deep");
  // Read after the collections: the sanitizer reports a freed object.
  EXPECT_EQ(kept_by_stack->kind, VM_TTABLE);
  EXPECT_EQ(kept_by_registry->kind, VM_TTABLE);
  expect_exact_accounting(L);
}

TEST_F(GcCollect, GarbageIsFreedWithExactAccounting) {
  const size_t base_tables = count_kind(VM_TTABLE);
  ASSERT_EQ(collect(), 0);
  // The string table's slot array may stay larger than at the start.
  auto bytes_without_buckets = [this] { return L->g->nblocks - sizeof(uint64_t) * L->g->strt.size; };
  const size_t floor_bytes = bytes_without_buckets();
  for (int i = 0; i < 200; i++) {
    qvVmTable* t = vm_table_new(L, 4, 2);
    set_field(t, "k", string_value(("garbage " + std::to_string(i)).c_str()));
    vm_userdata_new(L, 32);
    vm_new_script_closure(L, 0, &L->globals);
  }
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_kind(VM_TTABLE), base_tables);
  EXPECT_EQ(count_kind(VM_TUSERDATA), 0u);
  EXPECT_EQ(count_kind(VM_TFUNCTION), 0u);
  // Once the string table has shrunk back, nothing is left over.
  for (int i = 0; i < 8; i++) ASSERT_EQ(collect(), 0);
  EXPECT_LE(bytes_without_buckets(), floor_bytes);
  expect_exact_accounting(L);
}

// Weak keys: an entry goes when its key is an otherwise unreachable object;
// string, number and reachable keys stay, and values are strong.
TEST_F(GcCollect, WeakKeys) {
  qvVmTable* t = weak_table("k");
  qvVmTable* lost_key = vm_table_new(L, 0, 0);
  qvVmTable* kept_key = vm_table_new(L, 0, 0);
  anchor(kept_key);
  qvVmTable* strong_value = vm_table_new(L, 0, 0);
  set_field(t, object_value(lost_key), number_value(1));
  set_field(t, object_value(kept_key), object_value(strong_value));
  set_field(t, "name", number_value(2));
  set_field(t, number_value(5), number_value(3));
  set_field(t, object_value(vm_new_c_closure(L, 0)), number_value(4));
  vm_val_set_number(vm_table_set_int(L, t, 1), 6);  // array part
  ASSERT_EQ(count_entries(t), 6u);

  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_entries(t), 4u);
  EXPECT_TRUE(has_key(t, object_value(kept_key)));
  EXPECT_TRUE(has_key(t, string_value("name")));
  EXPECT_TRUE(has_key(t, number_value(5)));
  EXPECT_TRUE(has_key(t, number_value(1)));
  // The value of a live key was kept although nothing else holds it.
  const qvValue live_key = object_value(kept_key);
  const qvValue* v = vm_table_get(t, &live_key);
  ASSERT_EQ(v->tag, VM_TTABLE);
  EXPECT_EQ(vm_val_table(v)->kind, VM_TTABLE);
  expect_exact_accounting(L);
}

// Weak values: table, function, userdata and thread values go when nothing
// else reaches them; strings, numbers and reachable values stay.
TEST_F(GcCollect, WeakValues) {
  qvVmTable* t = weak_table("v");
  qvVmTable* kept = vm_table_new(L, 0, 0);
  anchor(kept);
  set_field(t, "table", object_value(vm_table_new(L, 0, 0)));
  set_field(t, "function", object_value(vm_new_c_closure(L, 0)));
  set_field(t, "userdata", object_value(vm_userdata_new(L, 4)));
  set_field(t, "thread", object_value(vm_new_thread_state(L)));
  set_field(t, "string", string_value("a string only this table holds"));
  set_field(t, "number", number_value(7));
  set_field(t, "kept", object_value(kept));
  vm_val_set_object(vm_table_set_int(L, t, 1), vm_table_new(L, 0, 0));  // array part
  vm_val_set_number(vm_table_set_int(L, t, 2), 8);
  ASSERT_EQ(count_entries(t), 9u);
  const size_t threads = count_kind(VM_TTHREAD);

  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_entries(t), 4u);
  for (const char* gone : {"table", "function", "userdata", "thread"})
    EXPECT_FALSE(has_key(t, string_value(gone))) << gone;
  const qvValue string_key = string_value("string");
  EXPECT_EQ(vm_table_get(t, &string_key)->tag, VM_TSTRING);
  EXPECT_TRUE(has_key(t, string_value("number")));
  EXPECT_TRUE(has_key(t, string_value("kept")));
  EXPECT_TRUE(vm_val_is_nil(vm_table_get_int(t, 1)));
  EXPECT_EQ(vm_val_number(vm_table_get_int(t, 2)), 8);
  EXPECT_EQ(count_kind(VM_TTHREAD), threads - 1);
  expect_exact_accounting(L);
}

TEST_F(GcCollect, WeakKeysAndValues) {
  qvVmTable* t = weak_table("kv");
  qvVmTable* kept = vm_table_new(L, 0, 0);
  anchor(kept);
  set_field(t, object_value(vm_table_new(L, 0, 0)), number_value(1));  // key lost
  set_field(t, "v", object_value(vm_table_new(L, 0, 0)));              // value lost
  set_field(t, object_value(kept), object_value(kept));                // both live
  set_field(t, "s", string_value("text"));                             // strings stay
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_entries(t), 2u);
  EXPECT_TRUE(has_key(t, object_value(kept)));
  EXPECT_TRUE(has_key(t, string_value("s")));
}

// A traversal that holds only its current key goes on after a collection
// took that entry's value: the dead key still leads on (here, to the end,
// every value being collected) instead of raising ERR_INVNEXTKEY.
TEST_F(GcCollect, TraversalSurvivesCollectedValues) {
  for (bool string_keys : {false, true}) {
    qvVmTable* t = weak_table("v");
    for (int i = 0; i < 6; i++) {
      qvValue key =
          string_keys ? string_value(("key " + std::to_string(i)).c_str()) : object_value(vm_table_new(L, 0, 0));
      anchor(key);
      set_field(t, key, object_value(vm_table_new(L, 0, 0)));
    }
    qvValue it[2];
    vm_val_set_nil(&it[0]);
    ASSERT_EQ(vm_table_next(L, t, it), 1);
    vm_val_set_nil(&it[1]);  // the traversal keeps the key, not the value
    ASSERT_EQ(collect(), 0);
    int found = -1;
    EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { found = vm_table_next(s, t, it); }), 0) << string_keys;
    EXPECT_EQ(found, 0);
  }
}

// "__gc" runs once, after the collection that finds its userdata
// unreachable; the block is freed by the next one.
TEST_F(GcCollect, FinalizerRunsOnceAndTheNextCollectionFrees) {
  finalizer_meta();
  userdata(1);
  qvVmUserdata* kept = userdata(2);
  anchor(kept);
  const size_t size = sizeof(qvVmUserdata) + 8;
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(finalized, std::vector<int>{1});
  EXPECT_EQ(count_kind(VM_TUSERDATA), 2u) << "finalized, not yet freed";
  const size_t before = L->g->nblocks;
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(finalized, std::vector<int>{1});
  EXPECT_EQ(count_kind(VM_TUSERDATA), 1u);
  EXPECT_LE(L->g->nblocks, before - size);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(finalized, std::vector<int>{1});
  expect_exact_accounting(L);
}

// A finalizer that stores its userdata brings it back; it is not finalized
// a second time when it becomes garbage again.
TEST_F(GcCollect, ResurrectedUserdataIsNotFinalizedAgain) {
  finalizer_meta([](qvVmState* s) -> int32_t {
    record_finalizer(s);
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(s, "saved"));
    *vm_table_set(s, vm_val_table(&s->globals), &key) = *cmd_arg(s, 1);
    return 0;
  });
  userdata(7);
  ASSERT_EQ(collect(), 0);
  ASSERT_EQ(finalized, std::vector<int>{7});
  ASSERT_EQ(get_global("saved").tag, VM_TUSERDATA);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_kind(VM_TUSERDATA), 1u);
  set_global("saved", vm_nil_object);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_kind(VM_TUSERDATA), 0u);
  EXPECT_EQ(finalized, std::vector<int>{7});
}

// What a pending userdata reaches survives its finalizer's collection,
// also as the key of a weak-key table; as a weak value it goes at once.
TEST_F(GcCollect, FinalizedUserdataInWeakTables) {
  finalizer_meta();
  qvVmTable* weak_keys = weak_table("k");
  qvVmTable* weak_values = weak_table("v");
  qvVmUserdata* u = userdata(3);
  set_field(weak_keys, object_value(u), number_value(1));
  set_field(weak_values, "u", object_value(u));
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(finalized, std::vector<int>{3});
  EXPECT_EQ(count_entries(weak_keys), 1u);
  EXPECT_EQ(count_entries(weak_values), 0u);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_entries(weak_keys), 0u);
  EXPECT_EQ(count_kind(VM_TUSERDATA), 0u);
}

// A failing finalizer ends the collection's finalizer calls with its
// code; the ones still pending run at the next collection.
int32_t raising_finalizer(qvVmState* L) {
  record_finalizer(L);
  vm_raise_error(L, 1500);
  return 0;
}

TEST_F(GcCollect, FailingFinalizerLeavesTheRestPending) {
  finalizer_meta(raising_finalizer);
  userdata(1);
  userdata(2);
  userdata(3);
  EXPECT_EQ(collect(), 1500);
  EXPECT_EQ(finalized.size(), 1u);
  EXPECT_NE(L->g->tmudata, nullptr);
  EXPECT_EQ(L->allow_hook, 1) << "hooks are back on after a failing finalizer";
  EXPECT_EQ(collect(), 1500);
  EXPECT_EQ(collect(), 1500);
  EXPECT_EQ(finalized.size(), 3u);
  EXPECT_EQ(L->g->tmudata, nullptr);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_kind(VM_TUSERDATA), 0u);
}

// Closing the VM runs every pending finalizer, failing ones included, and
// frees everything.
TEST_F(GcCollect, CloseRunsPendingFinalizers) {
  finalizer_meta([](qvVmState* s) -> int32_t {
    record_finalizer(s);
    return finalized.size() == 2 ? 1500 : 0;
  });
  anchor(userdata(1));
  userdata(2);
  userdata(3);
  vm_close(L);
  L = nullptr;
  EXPECT_EQ(finalized.size(), 3u);
  EXPECT_EQ(tracked.live_bytes, 0u);
}

TEST_F(GcCollect, ThresholdFollowsTheLiveSize) {
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(L->g->gc_threshold, 2 * L->g->nblocks);
  // A userdata waiting for its finalizer does not count toward the next
  // threshold: it is freed by the next collection.
  finalizer_meta(raising_finalizer);
  userdata(1);
  EXPECT_EQ(collect(), 1500);
  EXPECT_EQ(L->g->gc_threshold, 2 * L->g->nblocks - (sizeof(qvVmUserdata) + 8));
}

// After a deep recursion, collections give the stack and the call records
// back.
TEST_F(GcCollect, DeepRecursionShrinksStackAndCallRecords) {
  static int32_t deepest_stack;
  static int32_t deepest_ci;
  set_command("Probe", [](qvVmState* s) -> int32_t {
    deepest_stack = s->stack_size;
    deepest_ci = s->size_ci;
    return 0;
  });
  ASSERT_EQ(run(R"(
        .function f
          .params 1
          .maxstack 12
          EQ 1 r0 k0
          JMP bottom
          GETGLOBAL r1 k"f"
          SUB r2 r0 k1
          CALL r1 2 2
          RETURN r1 2
 bottom:  GETGLOBAL r1 k"Probe"
          CALL r1 1 1
          RETURN r0 2
        .end
        .maxstack 2
        CLOSURE r0 f
        SETGLOBAL r0 k"f"
        LOADK r1 k2000
        CALL r0 2 2
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 0);
  EXPECT_GE(deepest_stack, 2000 * 2);  // a callee's frame starts two slots up
  EXPECT_GE(deepest_ci, 2000);
  for (int i = 0; i < 16; i++) ASSERT_EQ(collect(), 0);
  EXPECT_LE(L->stack_size, 2 * (VM_BASIC_STACK_SIZE + VM_EXTRA_STACK));
  EXPECT_LE(L->size_ci, 2 * VM_BASIC_CI_SIZE);
  expect_exact_accounting(L);
  // The state works as before.
  ASSERT_EQ(run("LOADK r0 k5\nRETURN r0 2\n"), 0);
  EXPECT_EQ(num(0), 5);
}

TEST_F(GcCollect, StringTableAndWorkBufferShrink) {
  for (int i = 0; i < 5000; i++) vm_new_cstring(L, ("transient " + std::to_string(i)).c_str());
  EXPECT_GE(L->g->strt.size, 4096u);
  ASSERT_NE(vm_work_buffer(L, 4096), nullptr);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(L->g->buffsize, 2048u);
  for (int i = 0; i < 16; i++) ASSERT_EQ(collect(), 0);
  EXPECT_LE(L->g->strt.size, 2 * VM_MIN_STRTAB_SIZE * 2);
  EXPECT_LE(L->g->buffsize, 64u);
  // Fixed strings survive and stay interned.
  EXPECT_EQ(vm_new_cstring(L, "__index"), L->g->tm_name[VM_TM_INDEX]);
  EXPECT_EQ(vm_new_cstring(L, "not enough memory")->mark & VM_MARK_FIXED, VM_MARK_FIXED);
  expect_exact_accounting(L);
}

// Interning and concatenation in a loop: the collector keeps the string
// table small while the script runs, and the results are right.
TEST_F(GcCollect, StringChurnStaysSmall) {
  ASSERT_EQ(run(R"(
        .maxstack 8
        LOADK r0 k""
        LOADK r1 k1
        LOADK r2 k20000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: LOADK r4 k"item"
        MOVE r5 r1
        LOADK r6 k";"
        CONCAT r0 r4 r6
  test: FORLOOP r1 body
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(str(0), "item20000;");
  EXPECT_LT(L->g->strt.nuse, 20000u);
}

// A key built as "k" .. i makes one string, the key itself: the number
// joins as text without becoming a string object of its own. With the
// collector held off, every string made stays counted.
TEST_F(GcCollect, ConcatenatedNumbersMakeNoStringsOfTheirOwn) {
  L->g->gc_threshold = SIZE_MAX;
  const uint32_t before = L->g->strt.nuse;
  ASSERT_EQ(run(R"(
        .maxstack 8
        NEWTABLE r0 0 0
        LOADK r1 k1
        LOADK r2 k5000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: LOADK r5 k"k"
        MOVE r6 r1
        CONCAT r5 r5 r6
        SETTABLE r0 r5 r1
  test: FORLOOP r1 body
        GETTABLE r7 r0 k"k4999"
        RETURN r7 2
    )"),
            0);
  EXPECT_EQ(num(0), 4999);
  // The program's own constants ("k", "k4999") come on top of the keys.
  EXPECT_LE(L->g->strt.nuse - before, 5000u + 2u);
}

}  // namespace
