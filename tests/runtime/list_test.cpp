/*
 * Exercises a doubly linked list whose links live inside the items, by linking items from the
 * stack and reading the order back from both ends. The list header serves as the sentinel at
 * either end, so walks stop at a node whose onward link is null and not at a null node. Every list
 * has to go through rt_list_init first, because an empty list is one whose ends point into its own
 * header. Comparing the forward and backward walks catches a next or prev link that was left
 * stale.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/list.h"

namespace {

// The casts from qvListNode to Item work because node sits at offset zero. Moving it behind
// another member would make them read the wrong memory.
struct Item {
  qvListNode node;  // first member: the list links
  int value;
};

std::vector<int> forward(qvList *list) {
  std::vector<int> out;
  // The loop tests n->next and not n: the last stop is the sentinel in the header, whose next is
  // the null tail field. Casting that node to Item would read past it, so it has to be left out.
  for (qvListNode *n = list->head; n->next != nullptr; n = n->next) out.push_back(reinterpret_cast<Item *>(n)->value);
  return out;
}

std::vector<int> backward(qvList *list) {
  std::vector<int> out;
  for (qvListNode *n = list->tail_pred; n->prev != nullptr; n = n->prev)
    out.push_back(reinterpret_cast<Item *>(n)->value);
  return out;
}

// Maps an empty removal to -1, so no item in these tests may carry -1 as its value.
int value_of(qvListNode *n) { return n ? reinterpret_cast<Item *>(n)->value : -1; }

TEST(List, EmptyListShape) {
  qvList list;
  EXPECT_EQ(rt_list_init(&list), &list);
  // The header's fields are read as two overlapping nodes. The one starting at head has the null
  // tail as its prev, and the one starting at tail has it as its next, so the order of the three
  // fields matters.
  EXPECT_EQ(list.head, reinterpret_cast<qvListNode *>(&list.tail));
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.tail_pred, reinterpret_cast<qvListNode *>(&list.head));
  EXPECT_TRUE(rt_list_is_empty(&list));
  EXPECT_EQ(rt_list_rem_head(&list), nullptr);
  EXPECT_EQ(rt_list_rem_tail(&list), nullptr);
  EXPECT_TRUE(rt_list_is_empty(&list));
  EXPECT_TRUE(forward(&list).empty());
  EXPECT_TRUE(backward(&list).empty());
}

// Each row: a sequence of operations and the resulting order, checked in both
// directions so that every prev link is right too.
TEST(List, OperationsTable) {
  // For the two removals the number paired with the operation is ignored; the rows put 0 there.
  enum Op { HEAD, TAIL, REM_HEAD, REM_TAIL };
  struct Case {
    std::vector<std::pair<Op, int>> ops;
    std::vector<int> removed;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{{HEAD, 1}}, {}, {1}},
      {{{TAIL, 1}}, {}, {1}},
      {{{HEAD, 1}, {REM_HEAD, 0}}, {1}, {}},
      {{{HEAD, 1}, {REM_TAIL, 0}}, {1}, {}},
      {{{TAIL, 1}, {TAIL, 2}, {HEAD, 0}}, {}, {0, 1, 2}},
      {{{TAIL, 1}, {TAIL, 2}, {TAIL, 3}, {REM_HEAD, 0}}, {1}, {2, 3}},
      {{{TAIL, 1}, {TAIL, 2}, {TAIL, 3}, {REM_TAIL, 0}}, {3}, {1, 2}},
      {{{TAIL, 1}, {REM_HEAD, 0}, {REM_HEAD, 0}, {TAIL, 2}}, {1, -1}, {2}},
      {{{HEAD, 1}, {HEAD, 2}, {REM_TAIL, 0}, {REM_TAIL, 0}, {REM_TAIL, 0}}, {1, 2, -1}, {}},
  };
  for (const Case &c : cases) {
    qvList list;
    rt_list_init(&list);
    // Every add takes a fresh item, even after a removal, so a row can hold at most eight adds.
    // The items outlive all use of the list within the pass.
    Item items[8] = {};
    int used = 0;
    std::vector<int> removed;
    for (auto [op, v] : c.ops) {
      switch (op) {
        case HEAD:
          items[used].value = v;
          rt_list_add_head(&list, &items[used++].node);
          break;
        case TAIL:
          items[used].value = v;
          rt_list_add_tail(&list, &items[used++].node);
          break;
        case REM_HEAD:
          removed.push_back(value_of(rt_list_rem_head(&list)));
          break;
        case REM_TAIL:
          removed.push_back(value_of(rt_list_rem_tail(&list)));
          break;
      }
    }
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(forward(&list), c.expected);
    std::vector<int> rev(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(backward(&list), rev);
    EXPECT_EQ(rt_list_is_empty(&list), c.expected.empty());
  }
}

TEST(List, InsertAndRemove) {
  qvList list;
  rt_list_init(&list);
  Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4}, e{{}, 5};
  // The third argument is the node to insert after, and null means the front. The list grows as
  // [2], [1,2], [1,2,4], [1,2,3,4], [1,2,3,4,5]; naming the tail sentinel appends.
  rt_list_insert(&list, &b.node, nullptr);                                     // [2]
  rt_list_insert(&list, &a.node, nullptr);                                     // at the head
  rt_list_insert(&list, &d.node, reinterpret_cast<qvListNode *>(&list.tail));  // tail sentinel
  rt_list_insert(&list, &c.node, &b.node);                                     // after b
  rt_list_insert(&list, &e.node, &d.node);                                     // after the last
  EXPECT_EQ(forward(&list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(backward(&list), (std::vector<int>{5, 4, 3, 2, 1}));

  // Removal is given no list and has to relink through the node's own neighbours. For the first
  // and last items one of those is a sentinel in the header, which is why the ends are tried too.
  EXPECT_EQ(rt_list_remove(&c.node), &c.node);
  EXPECT_EQ(rt_list_remove(&a.node), &a.node);  // first
  EXPECT_EQ(rt_list_remove(&e.node), &e.node);  // last
  EXPECT_EQ(forward(&list), (std::vector<int>{2, 4}));
  EXPECT_EQ(backward(&list), (std::vector<int>{4, 2}));
  rt_list_remove(&b.node);
  rt_list_remove(&d.node);
  EXPECT_TRUE(rt_list_is_empty(&list));
  EXPECT_EQ(rt_list_rem_head(&list), nullptr);
}

}  // namespace
