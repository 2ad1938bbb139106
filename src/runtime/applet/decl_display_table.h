// The option table that the preload hands to CreateDisplay for a display
// declaration.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvResourceDecl;

struct qvDisplayTableContext {
  int32_t preload_flags;  // 0x1 hidden, 0x2 system scale, 0x4 smooth scale
  bool bgpic1_declared;   // the applet declares background picture 1
  int32_t restore_width;  // the window size overrides, 0 none
  int32_t restore_height;
};

// Pushes the table of a kind-10 declaration (payload a qvDisplayDecl).
void rt_push_display_table(qvVmState *L, const qvResourceDecl *decl, const qvDisplayTableContext &context);
