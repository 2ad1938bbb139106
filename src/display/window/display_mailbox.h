// A video's latest window update, handed from its refresh thread to the
// main thread's pump without a lock or an allocation per frame: the
// thread fills a node (whose frame keeps the bitmap of an earlier frame, to
// be drawn into again) and posts it in place of one not shown yet; the pump
// takes it and presents it like a pending update, and the node comes back
// to the thread at its next post.
//
// One thread posts into a mailbox, and only the main thread takes, drops,
// attaches and detaches.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/window/display_present.h"

struct qvDisplay;

// Four nodes at most go round: the poster's, one in each of the two words
// below and the pump's. A word carries a mark while it holds a post not
// taken yet. The middle is handed back and forth with plain stores: the
// poster stores a post there only while it holds no mark, and the pump
// takes one only while it does, so the two never write it at once. A post
// made while the middle's is not taken yet goes to `newer`, where the
// poster may replace a post the pump is about to take: there each side
// hands over with an exchange, and the pump shows the newer post and gives
// the middle's older one back unshown.
struct qvFrameMailbox {
  std::atomic<uintptr_t> middle{0};  // a node, | 1 while not taken yet, | 2 once given back unshown
  std::atomic<uintptr_t> newer{0};   // a node, | 1 while not taken yet (newer than the middle's)
  qvPendingUpdate *back = nullptr;   // the poster's
  qvPendingUpdate *front = nullptr;  // main thread: the last one taken
  qvDisplay *display = nullptr;      // main thread: NULL once detached or the display went
  qvFrameMailbox *next = nullptr;    // main thread: the pump's list
};

// Main thread: the pump presents the mailbox's posts on the display from
// now on (a mailbox attached already moves to that display).
void disp_attach_mailbox(qvFrameMailbox *box, qvDisplay *display);
// Main thread, the poster stopped: the mailbox leaves the pump's list and
// every node and frame it holds is freed.
void disp_detach_mailbox(qvFrameMailbox *box);
// Main thread: a post not shown yet is dropped (its node kept for reuse).
void disp_mailbox_drop(qvFrameMailbox *box);
// The marks a word carries beside its node: a post not taken yet, and a
// node the pump gave back unshown (free for the poster to take).
constexpr uintptr_t kMailboxNotTaken = 1, kMailboxGivenBack = 2;

// Poster, out of line: its first node, or one the pump gave back.
qvPendingUpdate *disp_mailbox_new_node(qvFrameMailbox *box);
// Poster, out of line: a post while the middle's is not taken yet.
void disp_mailbox_post_newer(qvFrameMailbox *box, qvPendingUpdate *node);

// Poster: the node to fill next, or NULL without memory. Its frame holds
// the bitmap of an earlier post when one came back, else nothing.
inline qvPendingUpdate *disp_mailbox_node(qvFrameMailbox *box) {
  return box->back != nullptr ? box->back : disp_mailbox_new_node(box);
}

// Poster: publishes the node filled from disp_mailbox_node. Once the pump
// took the last post the middle is the poster's: a store hands the new one
// over, and what it held (the pump's last node, or one given back) is the
// next one to fill.
inline void disp_mailbox_post(qvFrameMailbox *box, qvPendingUpdate *node) {
  node->next = nullptr;
  if ((box->newer.load(std::memory_order_relaxed) & kMailboxNotTaken) == 0) {
    const uintptr_t word = box->middle.load(std::memory_order_acquire);
    if ((word & kMailboxNotTaken) == 0) {
      box->middle.store(reinterpret_cast<uintptr_t>(node) | kMailboxNotTaken, std::memory_order_release);
      box->back = reinterpret_cast<qvPendingUpdate *>(word & ~(kMailboxNotTaken | kMailboxGivenBack));
      return;
    }
  }
  disp_mailbox_post_newer(box, node);
}
