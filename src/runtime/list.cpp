// The sentinel trick means that the words of the header are read both as list
// fields and as node links. Every access below therefore goes through the
// one type that both records share for those words (qvListNode *), never
// through the record types themselves, so the two views cannot be told apart
// by the compiler's aliasing rules.
#include "runtime/list.h"

namespace {

qvListNode **links(void *record) { return static_cast<qvListNode **>(record); }

qvListNode *&next_of(void *record) { return links(record)[0]; }
qvListNode *&prev_of(void *record) { return links(record)[1]; }

// The header seen as the node before the first member, and as the node after
// the last one.
qvListNode *head_sentinel(qvList *list) { return reinterpret_cast<qvListNode *>(&links(list)[0]); }
qvListNode *tail_sentinel(qvList *list) { return reinterpret_cast<qvListNode *>(&links(list)[1]); }

qvListNode *&first_of(qvList *list) { return links(list)[0]; }
qvListNode *&last_of(qvList *list) { return links(list)[2]; }

}  // namespace

qvList *rt_list_init(qvList *list) {
  first_of(list) = tail_sentinel(list);
  links(list)[1] = nullptr;
  last_of(list) = head_sentinel(list);
  return list;
}

bool rt_list_is_empty(const qvList *list) {
  qvList *l = const_cast<qvList *>(list);
  return last_of(l) == head_sentinel(l);
}

void rt_list_add_head(qvList *list, qvListNode *node) {
  qvListNode *first = first_of(list);
  next_of(node) = first;
  prev_of(first) = node;
  prev_of(node) = head_sentinel(list);
  first_of(list) = node;
}

void rt_list_add_tail(qvList *list, qvListNode *node) {
  qvListNode *last = last_of(list);
  next_of(node) = tail_sentinel(list);
  prev_of(node) = last;
  next_of(last) = node;
  last_of(list) = node;
}

void rt_list_insert(qvList *list, qvListNode *node, qvListNode *pred) {
  if (pred == nullptr || pred == head_sentinel(list)) {
    rt_list_add_head(list, node);
    return;
  }
  qvListNode *succ = next_of(pred);
  if (succ == nullptr) {  // pred is the tail sentinel
    rt_list_add_tail(list, node);
    return;
  }
  next_of(node) = succ;
  prev_of(node) = pred;
  prev_of(succ) = node;
  next_of(pred) = node;
}

qvListNode *rt_list_remove(qvListNode *node) {
  qvListNode *succ = next_of(node);
  qvListNode *pred = prev_of(node);
  next_of(pred) = succ;
  prev_of(succ) = pred;
  return node;
}

qvListNode *rt_list_rem_head(qvList *list) {
  qvListNode *first = first_of(list);
  qvListNode *succ = next_of(first);
  if (succ == nullptr) return nullptr;  // first is the tail sentinel: empty
  first_of(list) = succ;
  prev_of(succ) = head_sentinel(list);
  return first;
}

qvListNode *rt_list_rem_tail(qvList *list) {
  qvListNode *last = last_of(list);
  qvListNode *pred = prev_of(last);
  if (pred == nullptr) return nullptr;  // last is the head sentinel: empty
  last_of(list) = pred;
  next_of(pred) = tail_sentinel(list);
  return last;
}
