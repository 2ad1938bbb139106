// The index the object-list kernel keeps beside a list: every lookup gives
// what a plain walk of the links gives, through adds, frees, renames,
// records handed to another list and growth, with numeric ids, automatic
// ids (handles) and ids that name more than one record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"

namespace {

struct Rec {
  qvObjectHeader header;
  int serial;
  bool passed_over;  // a stand-in for a detached record a lookup skips
};

int32_t free_rec(qvVmState *, Rec *r) {
  delete r;
  return 0;
}

using RecList = qvObjectListOf<Rec, free_rec>;

// The records a plain walk from the first one finds for a reference.
std::vector<Rec *> walk(const RecList &list, qvObjectRef ref) {
  std::vector<Rec *> out;
  for (Rec &r : list)
    if (r.header.id == ref.id && r.header.handle == ref.handle) out.push_back(&r);
  return out;
}

std::vector<Rec *> matches(RecList &list, qvObjectRef ref) {
  std::vector<qvObjectHeader *> all(64);
  size_t n = rt_list_matches(list.record(), ref, all.data(), all.size());
  all.resize(n);
  std::vector<Rec *> out;
  for (qvObjectHeader *h : all) out.push_back(reinterpret_cast<Rec *>(h));
  return out;
}

// One step of a sequence: the records are named by their serial number (the
// order they were made in).
enum Op : char {
  kAdd = 'a',       // a record of id `x` at the tail (no replacing)
  kCreate = 'c',    // a creator's add: the record of id `x` goes first
  kAuto = 'h',      // a record with an automatic id
  kFree = 'f',      // free record `x`
  kDetach = 'd',    // record `x` gives up its id: {0, its address}
  kRename = 'r',    // record `x` takes id `y`
  kHandOver = 'o',  // record `x` leaves for the other list, or comes back
  kFreeAll = 'A',   // free every record of the list
};
struct Step {
  Op op;
  int x = 0, y = 0;
};

struct Sequence {
  const char *what;
  std::vector<Step> steps;
};

class IndexedList {
 public:
  ~IndexedList() {
    lists_[0].free_all(nullptr);
    lists_[1].free_all(nullptr);
  }
  void run(const Step &s) {
    switch (s.op) {
      case kCreate:
        lists_[0].replace_id(nullptr, s.x);
        [[fallthrough]];
      case kAdd:
        add(s.x, false);
        break;
      case kAuto:
        add(0, true);
        break;
      case kFree:
        lists_[where_[s.x]].free(nullptr, made_[s.x]);
        made_[s.x] = nullptr;
        break;
      case kDetach:
        lists_[where_[s.x]].rename(made_[s.x], qvObjectRef{0, made_[s.x]});
        break;
      case kRename:
        lists_[where_[s.x]].rename(made_[s.x], qvObjectRef{s.y, nullptr});
        break;
      case kHandOver:
        lists_[where_[s.x]].unlink(made_[s.x]);
        where_[s.x] ^= 1;
        lists_[where_[s.x]].append(made_[s.x]);
        break;
      case kFreeAll:
        lists_[0].free_all(nullptr);
        for (size_t i = 0; i < made_.size(); ++i)
          if (where_[i] == 0) made_[i] = nullptr;
        break;
    }
  }
  // Every reference a script could give: the ids around those in use, and
  // the handles of every record made (freed ones too).
  std::vector<qvObjectRef> refs() const {
    std::vector<qvObjectRef> out;
    for (int32_t id = -1; id <= 12; ++id) out.push_back(qvObjectRef{id, nullptr});
    for (const void *h : handles_) {
      out.push_back(qvObjectRef{0, const_cast<void *>(h)});
      out.push_back(qvObjectRef{1, const_cast<void *>(h)});  // a handle with an id matches nothing
    }
    return out;
  }
  RecList &list(int i) { return lists_[i]; }

 private:
  void add(int32_t id, bool automatic) {
    auto *r = new Rec{};
    r->serial = static_cast<int>(made_.size());
    rt_list_init(&r->header, 1, id, automatic);
    lists_[0].append(r);
    made_.push_back(r);
    where_.push_back(0);
    handles_.push_back(r);
  }
  RecList lists_[2];
  std::vector<Rec *> made_;
  std::vector<int> where_;
  std::vector<const void *> handles_;
};

std::string serials(const std::vector<Rec *> &records) {
  std::string out;
  for (const Rec *r : records) out += std::to_string(r->serial) + " ";
  return out;
}

TEST(ObjectIndex, EveryLookupAgreesWithAWalkOfTheLinks) {
  const Sequence sequences[] = {
      {"ids in order", {{kAdd, 1}, {kAdd, 2}, {kAdd, 3}}},
      {"automatic ids", {{kAuto}, {kAuto}, {kAdd, 0}, {kAuto}, {kFree, 1}, {kAuto}}},
      {"an id freed and made again goes to the tail",
       {{kCreate, 1}, {kCreate, 2}, {kCreate, 3}, {kFree, 1}, {kCreate, 2}, {kCreate, 1}}},
      {"a creator replaces the first of an id", {{kAdd, 4}, {kAdd, 4}, {kCreate, 4}, {kCreate, 4}}},
      {"a detached record frees its id for the next one",
       {{kCreate, 5}, {kDetach, 0}, {kCreate, 5}, {kDetach, 1}, {kCreate, 5}, {kFree, 0}}},
      {"a renamed record keeps its place in the list",
       {{kAdd, 1}, {kAdd, 2}, {kAdd, 3}, {kRename, 2, 1}, {kRename, 0, 3}, {kRename, 1, 1}, {kRename, 0, 1}}},
      {"records handed to another list and back",
       {{kAdd, 7}, {kAdd, 8}, {kAdd, 7}, {kHandOver, 0}, {kHandOver, 2}, {kHandOver, 0}, {kFree, 1}}},
      {"freeing all empties the index, which fills again",
       {{kAdd, 1}, {kAuto}, {kHandOver, 0}, {kFreeAll}, {kAdd, 1}, {kAdd, 2}, {kFree, 3}, {kAdd, 1}}},
  };
  for (const Sequence &seq : sequences) {
    IndexedList lists;
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      lists.run(seq.steps[i]);
      for (int l = 0; l < 2; ++l)
        for (const qvObjectRef &ref : lists.refs()) {
          const std::vector<Rec *> want = walk(lists.list(l), ref);
          EXPECT_EQ(serials(matches(lists.list(l), ref)), serials(want))
              << seq.what << ", after step " << i << ", list " << l << ", ref {" << ref.id << ", " << ref.handle << "}";
          EXPECT_EQ(lists.list(l).find(ref), want.empty() ? nullptr : want[0]) << seq.what << ", step " << i;
        }
    }
  }
}

// A lookup that passes over records (detached ones) goes on in list order,
// also past the few the kernel gathers at once and past the many it walks.
TEST(ObjectIndex, PassingOverRecordsGoesOnInListOrder) {
  for (int copies : {1, 7, 8, 9, 63, 64, 65, 200}) {
    RecList list;
    std::vector<Rec *> records;
    for (int i = 0; i < copies; ++i) {
      auto *r = new Rec{};
      r->serial = i;
      r->passed_over = i + 1 < copies;
      rt_list_init(&r->header, 1, 3, false);
      list.append(r);
      records.push_back(r);
      // Records of other ids in between, so that the run of id 3 is
      // shuffled among them.
      auto *other = new Rec{};
      other->serial = 1000 + i;
      rt_list_init(&other->header, 1, 100 + i, false);
      list.append(other);
    }
    std::vector<int> seen;
    Rec *found = list.find_if(qvObjectRef{3, nullptr}, [&](Rec &r) {
      seen.push_back(r.serial);
      return !r.passed_over;
    });
    EXPECT_EQ(found, records.back()) << copies;
    ASSERT_EQ(seen.size(), static_cast<size_t>(copies));
    for (int i = 0; i < copies; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i) << copies;

    qvObjectHeader *first_two[2] = {};
    EXPECT_EQ(rt_list_matches(list.record(), qvObjectRef{3, nullptr}, first_two, 2), static_cast<size_t>(copies));
    EXPECT_EQ(first_two[0], &records[0]->header);
    if (copies > 1) {
      EXPECT_EQ(first_two[1], &records[1]->header);
    }
    list.free_all(nullptr);
  }
}

// Ten thousand records: each found by its id or handle after the table grew,
// after half of them went (and it shrank) and after ids were reused.
TEST(ObjectIndex, TenThousandRecordsAreEachFoundAfterGrowingAndShrinking) {
  constexpr int kCount = 10000;
  RecList list;
  std::vector<Rec *> by_id(kCount + 1, nullptr), automatic;
  for (int id = 1; id <= kCount; ++id) {
    auto *r = new Rec{};
    r->serial = id;
    rt_list_init(&r->header, 1, id, false);
    list.append(r);
    by_id[static_cast<size_t>(id)] = r;
    if (id % 10 == 0) {
      auto *a = new Rec{};
      a->serial = -id;
      rt_list_init(&a->header, 1, 0, true);
      list.append(a);
      automatic.push_back(a);
    }
  }
  auto check = [&](const char *when) {
    for (int id = 1; id <= kCount; ++id)
      ASSERT_EQ(list.find(qvObjectRef{id, nullptr}), by_id[static_cast<size_t>(id)]) << when << " id " << id;
    for (Rec *a : automatic) ASSERT_EQ(list.find(qvObjectRef{0, a}), a) << when;
    EXPECT_EQ(list.find(qvObjectRef{0, nullptr}), nullptr) << when;
  };
  check("made");
  for (int id = 1; id <= kCount; id += 2) {
    list.free(nullptr, by_id[static_cast<size_t>(id)]);
    by_id[static_cast<size_t>(id)] = nullptr;
  }
  check("odd ones freed");
  for (int id = 1; id <= kCount; id += 4) {
    list.replace_id(nullptr, id);
    auto *r = new Rec{};
    r->serial = kCount + id;
    rt_list_init(&r->header, 1, id, false);
    list.append(r);
    by_id[static_cast<size_t>(id)] = r;
  }
  check("some made again");
  // The list order is the order of making, the new ones at the tail.
  int last = 0;
  for (const Rec &r : list)
    if (r.serial > 0) {
      EXPECT_GT(r.serial, last);
      last = r.serial;
    }
  list.free_all(nullptr);
  EXPECT_EQ(list.find(qvObjectRef{2, nullptr}), nullptr);
}

// The place a record holds in the list is counted on; the count starts
// again from the list order before it would wrap.
TEST(ObjectIndex, TheOrderCounterStartsAgainBeforeItWraps) {
  qvObjectListRecord list;
  Rec a{}, b{}, c{};
  rt_list_init(&a.header, 1, 9, false);
  rt_list_init(&b.header, 1, 9, false);
  rt_list_init(&c.header, 1, 9, false);
  rt_list_append(&list, &a.header);
  list.next_order = UINT32_MAX - 1;
  rt_list_append(&list, &b.header);
  rt_list_append(&list, &c.header);
  qvObjectHeader *got[3] = {};
  ASSERT_EQ(rt_list_matches(&list, qvObjectRef{9, nullptr}, got, 3), 3u);
  EXPECT_EQ(got[0], &a.header);
  EXPECT_EQ(got[1], &b.header);
  EXPECT_EQ(got[2], &c.header);
  rt_list_unlink(&list, &a.header);
  rt_list_unlink(&list, &b.header);
  rt_list_unlink(&list, &c.header);
}

// The registry asks a kept list through its index and keeps the type rule:
// a list holding records of two types answers the first of the type asked.
TEST(ObjectIndex, TheRegistryFindsTheFirstOfATypeInAKeptList) {
  rt_reset_registries();
  RecList list;
  ASSERT_EQ(rt_register_object_list(list.head()), 0);
  std::vector<Rec *> records;
  for (int i = 0; i < 12; ++i) {
    auto *r = new Rec{};
    rt_list_init(&r->header, i < 10 ? 3 : 4, 5, false);
    list.append(r);
    records.push_back(r);
  }
  EXPECT_EQ(rt_find_object(3, qvObjectRef{5, nullptr}), &records[0]->header);
  EXPECT_EQ(rt_find_object(4, qvObjectRef{5, nullptr}), &records[10]->header);  // past the first eight
  EXPECT_EQ(rt_find_object(5, qvObjectRef{5, nullptr}), nullptr);
  list.rename(records[0], qvObjectRef{0, records[0]});
  EXPECT_EQ(rt_find_object(3, qvObjectRef{5, nullptr}), &records[1]->header);
  EXPECT_EQ(rt_find_object(3, qvObjectRef{0, records[0]}), &records[0]->header);
  EXPECT_EQ(rt_lock_object(3, qvObjectRef{0, records[0]}), 0);
  EXPECT_EQ(records[0]->header.lock_count, 1);
  EXPECT_EQ(list.free(nullptr, records[0]), ERR_LOCKEDOBJ);
  records[0]->header.lock_count = 0;
  list.free_all(nullptr);
  EXPECT_EQ(rt_find_object(3, qvObjectRef{5, nullptr}), nullptr);
  rt_reset_registries();
}

#ifndef NDEBUG
// A record renamed by writing its header, not through the kernel, leaves
// the index out of step; builds with assertions stop at the next lookup of
// it rather than answer wrongly.
TEST(ObjectIndexDeathTest, ARenameBehindTheKernelsBackStopsTheLookup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RecList list;
        auto *r = new Rec{};
        rt_list_init(&r->header, 1, 1, false);
        list.append(r);
        r->header.id = 2;
        list.find(qvObjectRef{2, nullptr});
      },
      "out of step");
}
#endif

}  // namespace
