// The object registry (lookup by reference and handle, plugin types, the
// GetObjects table), the object-list kernel and object user data.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "command_call.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

struct TestObject {
  qvObjectHeader head;
  int payload;
};

class ObjectRegistry : public ::testing::Test {
 protected:
  void SetUp() override { rt_reset_registries(); }
  void TearDown() override { rt_reset_registries(); }

  // Appends an object with a handle (its own address) or an id.
  TestObject *add(TestObject *&list, int32_t type, int32_t id, bool with_handle) {
    objects_.push_back(std::make_unique<TestObject>());
    TestObject *obj = objects_.back().get();
    obj->head = {type, with_handle ? 0 : id, nullptr, nullptr, nullptr, 0};
    if (with_handle) obj->head.handle = obj;
    TestObject **tail = &list;
    while (*tail != nullptr) tail = reinterpret_cast<TestObject **>(&(*tail)->head.next);
    *tail = obj;
    return obj;
  }

  std::vector<std::unique_ptr<TestObject>> objects_;
};

TEST_F(ObjectRegistry, FindsByIdAndHandleTogether) {
  TestObject *brushes = nullptr;
  TestObject *anims = nullptr;
  ASSERT_EQ(rt_register_object_list(&brushes), 0);
  ASSERT_EQ(rt_register_object_list(&anims), 0);
  TestObject *by_id = add(brushes, 3, 5, false);
  TestObject *by_handle = add(brushes, 3, 0, true);
  TestObject *anim = add(anims, 4, 5, false);

  struct Case {
    int32_t type;
    qvObjectRef ref;
    void *want;
  } cases[] = {
      {3, {5, nullptr}, by_id},     {3, {0, by_handle}, by_handle}, {4, {5, nullptr}, anim},
      {3, {6, nullptr}, nullptr},   {3, {5, by_handle}, nullptr},  // both words must match
      {4, {0, by_handle}, nullptr},                                // a handle of another type
  };
  for (const Case &c : cases)
    EXPECT_EQ(static_cast<void *>(rt_find_object(c.type, c.ref)), c.want) << c.type << "/" << c.ref.id;

  EXPECT_EQ(rt_object_type_of(by_handle), 3);
  EXPECT_EQ(rt_object_type_of(by_id), -1);  // it has no handle
  EXPECT_EQ(rt_object_type_of(nullptr), -1);
  EXPECT_EQ(rt_count_objects(3), 2);
  EXPECT_EQ(rt_count_objects(4), 1);
  EXPECT_EQ(rt_count_objects(7), 0);
}

TEST_F(ObjectRegistry, HandleObjectIsNotFoundByItsZeroId) {
  TestObject *list = nullptr;
  rt_register_object_list(&list);
  TestObject *obj = add(list, 3, 0, true);
  obj->head.id = 5;  // even with an id, a handle object needs its handle
  EXPECT_EQ(rt_find_object(3, {5, nullptr}), nullptr);
  EXPECT_EQ(rt_find_object(3, {5, obj}), &obj->head);
}

int32_t attr_double(qvVmState *, int32_t attr, double *out) {
  *out = attr * 2.0;
  return 0;
}

TEST_F(ObjectRegistry, PluginTypesAreNumberedFrom63) {
  EXPECT_EQ(rt_count_plugin_types(), 0);
  TestObject *a = nullptr;
  TestObject *b = nullptr;
  int32_t type_a = 0;
  int32_t type_b = 0;
  ASSERT_EQ(
      rt_register_object_type(reinterpret_cast<qvObjectHeader **>(&a), "Widget", attr_double, &type_a, RT_CALL_NATIVE),
      0);
  ASSERT_EQ(
      rt_register_object_type(reinterpret_cast<qvObjectHeader **>(&b), "Gadget", attr_double, &type_b, RT_CALL_FOREIGN),
      0);
  EXPECT_EQ(type_a, 63);
  EXPECT_EQ(type_b, 64);
  EXPECT_EQ(rt_count_plugin_types(), 2);
  EXPECT_STREQ(rt_object_type_name(63), "Widget");
  EXPECT_STREQ(rt_object_type_name(64), "Gadget");
  EXPECT_EQ(rt_object_type_name(65), nullptr);
  EXPECT_EQ(rt_object_type_name(3), nullptr);

  double out = -1;
  EXPECT_EQ(rt_object_type_get_attr(nullptr, 63, 21, &out), 0);
  EXPECT_EQ(out, 42);
  out = -1;
  EXPECT_EQ(rt_object_type_get_attr(nullptr, 64, 21, &out), 0);  // foreign: never called
  EXPECT_EQ(out, -1);
  EXPECT_EQ(rt_object_type_get_attr(nullptr, 65, 21, &out), ERR_WRONGUSAGE);

  // A list without a type takes no number.
  TestObject *c = nullptr;
  ASSERT_EQ(rt_register_object_type(reinterpret_cast<qvObjectHeader **>(&c), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(rt_count_plugin_types(), 2);
  add(a, 63, 1, false);
  EXPECT_EQ(rt_count_objects(63), 1);
}

// GetObjects: the table is on the top when the walk is called; key i holds
// the handle or the id; the stack is left as it was.
TEST_F(ObjectRegistry, PushObjectsOfTypeFillsTheTableOnTop) {
  TestObject *list = nullptr;
  rt_register_object_list(&list);
  add(list, 3, 7, false);
  add(list, 4, 8, false);
  TestObject *h = add(list, 3, 0, true);

  qvCommandCall cc;
  cc.add("GetObjects", [](qvVmState *L) -> int32_t {
    vm_push_string(L, "below");
    vm_new_table(L);
    const int top = vm_get_top(L);
    const int32_t count = rt_push_objects_of_type(L, 3);
    if (vm_get_top(L) != top || vm_type_of(L, -2) != VM_TSTRING) return ERR_STACK;
    vm_push_number(L, count);
    return 2;
  });
  qvCallResult r = cc.call("GetObjects");
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.num(1), 2);
  const qvCallTable &t = r[0].tab();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].num(), 7);
  EXPECT_EQ(t[1].pointer(), h);
}

class ObjectData : public ::testing::Test {
 protected:
  void TearDown() override { rt_free_object_data(cc.state(), &list); }

  void set(const char *key, const qvCallValue &value) {
    cc.push(value);
    ASSERT_EQ(rt_set_object_data(cc.state(), key, -1, &list), 0);
    vm_pop(cc.state(), 1);
  }
  qvCallValue value_of(const qvObjectData *entry) {
    vm_raw_get_index(cc.state(), VM_REGISTRY_INDEX, entry->ref);
    qvCallValue v = cc.to_value(-1);
    vm_pop(cc.state(), 1);
    return v;
  }
  static std::vector<std::string> keys(const qvObjectData *first) {
    std::vector<std::string> out;
    for (const qvObjectData *e = first; e != nullptr; e = e->next) out.emplace_back(e->key);
    return out;
  }

  qvCommandCall cc;
  qvObjectData *list = nullptr;
};

TEST_F(ObjectData, KeysDifferingInCaseMakeOneEntry) {
  set("Speed", 1);
  set("name", "first");
  set("SPEED", 2);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"Speed", "name"}));
  qvObjectData *e = rt_find_object_data(list, "speed");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(value_of(e), qvCallValue(2));
  EXPECT_EQ(rt_find_object_data(list, "missing"), nullptr);
}

TEST_F(ObjectData, ClearRemovesOneEntry) {
  set("a", 1);
  set("b", 2);
  set("c", 3);
  EXPECT_EQ(rt_clear_object_data(cc.state(), &list, "B"), 1);
  EXPECT_EQ(rt_clear_object_data(cc.state(), &list, "b"), 0);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(rt_clear_object_data(cc.state(), &list, "a"), 1);
  EXPECT_EQ(rt_clear_object_data(cc.state(), &list, "c"), 1);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ObjectData, CopyIsIndependentOfTheSource) {
  set("x", "text");
  set("y", qvCallTable{{1, 2}});
  qvObjectData *copy = nullptr;
  ASSERT_EQ(rt_copy_object_data(cc.state(), list, &copy), 0);
  EXPECT_EQ(keys(copy), keys(list));
  EXPECT_NE(copy->ref, list->ref);
  rt_free_object_data(cc.state(), &list);
  EXPECT_EQ(list, nullptr);
  // The copy's values survive the source's references.
  vm_set_gc_threshold_kb(cc.state(), 0);  // collects at once
  EXPECT_EQ(value_of(copy), qvCallValue("text"));
  EXPECT_EQ(value_of(copy->next).tab()[1].num(), 2);
  rt_free_object_data(cc.state(), &copy);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace

namespace {

// ------------------------------------------------------------------ list kernel

struct KernelRecord {
  qvObjectHeader header;
  char tag;
};

// What the free function saw: the tags in freeing order, and whether the
// user data was already gone.
std::string g_freed;
bool g_data_left = false;

int32_t free_record(qvVmState *, KernelRecord *record) {
  g_freed += record->tag;
  g_data_left = g_data_left || record->header.data != nullptr;
  const int32_t code = record->tag == 'x' ? ERR_CLOSEFILE : 0;
  delete record;
  return code;
}

using KernelList = qvObjectListOf<KernelRecord, free_record>;

KernelRecord *make(KernelList &list, char tag, int32_t id, bool automatic) {
  auto *record = new KernelRecord{};
  record->tag = tag;
  rt_list_init(&record->header, 1, id, automatic);
  list.append(record);
  return record;
}

std::string tags(const KernelList &list) {
  std::string out;
  for (const KernelRecord &r : list) out += r.tag;
  return out;
}

TEST(ObjectListKernel, FindsAndReportsMisses) {
  KernelList list;
  make(list, 'a', 1, false);
  KernelRecord *b = make(list, 'b', 7, true);
  make(list, 'c', 2, false);
  EXPECT_EQ(tags(list), "abc");
  EXPECT_EQ(b->header.id, 0);
  EXPECT_EQ(b->header.handle, b);
  struct Case {
    qvObjectRef ref;
    char found;  // 0: a miss
    int32_t code;
    int32_t error_arg;
  } cases[] = {
      {{1, nullptr}, 'a', 0, -1},         {{2, nullptr}, 'c', 0, -1}, {{0, b}, 'b', 0, -1},
      {{0, nullptr}, 0, ERR_FINDFILE, 0},  // the handle record's id 0 is no id
      {{1, b}, 0, ERR_FINDARRAY, -1},      // both must match
      {{9, nullptr}, 0, ERR_FINDFILE, 9},
  };
  for (const Case &c : cases) {
    rt_set_error_arg(-1);
    KernelRecord *out = b;
    EXPECT_EQ(list.get(c.ref, ERR_FINDFILE, &out), c.code) << c.ref.id;
    EXPECT_EQ(out != nullptr ? out->tag : 0, c.found) << c.ref.id;
    EXPECT_EQ(list.find(c.ref), out);
    EXPECT_EQ(rt_error_args().arg, c.error_arg) << c.ref.id;
  }
  list.free_all(nullptr);
}

// Walks go in the order of appending, from the head or from any record, see
// changes made through the records they hand out, and serve the standard
// algorithms; a chain that frees nothing links and unlinks the same way.
TEST(ObjectListKernel, WalksInOrderFromAnyRecord) {
  KernelList list;
  EXPECT_EQ(tags(list), "");
  make(list, 'a', 1, false);
  KernelRecord *b = make(list, 'b', 2, false);
  make(list, 'c', 3, false);
  std::string from_b;
  for (const KernelRecord &r : rt_objects(static_cast<const KernelRecord *>(b))) from_b += r.tag;
  EXPECT_EQ(from_b, "bc");
  for (KernelRecord &r : list) r.tag = static_cast<char>(r.tag - 'a' + 'A');
  EXPECT_EQ(tags(list), "ABC");
  auto found = std::ranges::find_if(list, [](const KernelRecord &r) { return r.header.id == 2; });
  ASSERT_NE(found, list.end());
  EXPECT_EQ(&*found, b);
  EXPECT_EQ(std::ranges::distance(list), 3);

  qvObjectChain<KernelRecord> chain;
  KernelRecord own{};
  own.tag = 'o';
  rt_list_init(&own.header, 1, 5, false);
  chain.append(&own);
  EXPECT_EQ(chain.find(qvObjectRef{5, nullptr}), &own);
  chain.unlink(&own);
  EXPECT_EQ(chain.begin(), chain.end());
  list.free_all(nullptr);
}

TEST(ObjectListKernel, ReplacesUnlinksAndFrees) {
  qvCommandCall cc;
  KernelList list;
  g_freed.clear();
  g_data_left = false;
  make(list, 'a', 1, false);
  KernelRecord *b = make(list, 'b', 0, true);
  KernelRecord *x = make(list, 'x', 2, false);
  make(list, 'd', 3, false);

  // An explicit id replaces only the numbered record of that id.
  list.replace_id(cc.state(), 1);
  list.replace_id(cc.state(), 0);
  list.replace_id(cc.state(), 5);
  EXPECT_EQ(g_freed, "a");
  EXPECT_EQ(tags(list), "bxd");

  // Freeing releases the user data first and passes the free result on.
  vm_push_number(cc.state(), 3);
  ASSERT_EQ(rt_set_object_data(cc.state(), "k", -1, &b->header.data), 0);
  vm_pop(cc.state(), 1);
  EXPECT_EQ(list.free(cc.state(), b), 0);
  EXPECT_EQ(list.free(cc.state(), x), ERR_CLOSEFILE);
  EXPECT_FALSE(g_data_left);
  EXPECT_EQ(tags(list), "d");

  // Unlinking a record that is not in the list changes nothing.
  KernelRecord stray{};
  list.unlink(&stray);
  EXPECT_EQ(tags(list), "d");

  make(list, 'e', 4, false);
  list.free_all(cc.state());
  EXPECT_EQ(g_freed, "abxde");
  EXPECT_EQ(list.first(), nullptr);
}

}  // namespace

namespace {

// The lock a job takes on an object through the registry holds for every
// type, also one without checks of its own: the list kernel refuses to free
// a locked record, and shutdown frees it all the same.
TEST(ObjectListKernel, ALockedRecordIsRefusedUntilUnlockedButShutdownFreesIt) {
  rt_reset_registries();
  KernelList list;
  g_freed.clear();
  KernelRecord *a = make(list, 'a', 1, false);
  make(list, 'b', 2, false);
  ASSERT_EQ(rt_register_object_list(list.head()), 0);
  EXPECT_EQ(rt_lock_object(1, qvObjectRef{0, &g_freed}), ERR_FINDARRAY);
  EXPECT_EQ(rt_lock_object(1, qvObjectRef{7, nullptr}), ERR_WRONGUSAGE);  // a type with no not-found error
  ASSERT_EQ(rt_lock_object(1, qvObjectRef{1, nullptr}), 0);
  ASSERT_EQ(rt_lock_object(1, qvObjectRef{1, nullptr}), 0);
  EXPECT_EQ(list.free(nullptr, a), ERR_LOCKEDOBJ);
  ASSERT_EQ(rt_unlock_object(1, qvObjectRef{1, nullptr}), 0);
  EXPECT_EQ(list.free(nullptr, a), ERR_LOCKEDOBJ);  // still held once
  EXPECT_EQ(g_freed, "");
  list.free_all(nullptr);
  EXPECT_EQ(g_freed, "ab");
  rt_reset_registries();
}

}  // namespace
