// The two-way list that holds layers and other records of every subsystem.
// The header doubles as the sentinel node at both ends: its first two words
// (head, tail) act as a node before the first member, its last two words
// (tail, tail_pred) as a node after the last one. So walking `next` from the
// head ends at a node whose `next` is NULL, and walking `prev` from
// tail_pred ends at a node whose `prev` is NULL.
#pragma once

// The first two words of every list member.
struct qvListNode {
  qvListNode *next;
  qvListNode *prev;
};

struct qvList {
  qvListNode *head;       // first node, or the address of `tail` when empty
  qvListNode *tail;       // always NULL
  qvListNode *tail_pred;  // last node, or the header itself when empty
};

// Makes the list empty; returns it.
qvList *rt_list_init(qvList *list);
// True when the list holds no node.
bool rt_list_is_empty(const qvList *list);
void rt_list_add_head(qvList *list, qvListNode *node);
void rt_list_add_tail(qvList *list, qvListNode *node);
// Links `node` after `pred`; at the head when `pred` is NULL (or the header
// itself), at the tail when `pred` is the tail sentinel (its next is NULL).
void rt_list_insert(qvList *list, qvListNode *node, qvListNode *pred);
// Unlinks the node from whatever list holds it; its own links stay as they
// were. Returns the node.
qvListNode *rt_list_remove(qvListNode *node);
// Unlink and return the first or last node, or NULL when the list is empty.
qvListNode *rt_list_rem_head(qvList *list);
qvListNode *rt_list_rem_tail(qvList *list);
