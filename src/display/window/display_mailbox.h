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
// Poster: the node to fill next, or NULL without memory. Its frame holds
// the bitmap of an earlier post when one came back, else nothing.
qvPendingUpdate *disp_mailbox_node(qvFrameMailbox *box);
// Poster: publishes the node filled from disp_mailbox_node.
void disp_mailbox_post(qvFrameMailbox *box, qvPendingUpdate *node);
