// The per-display handler slots (qvDisplay::handlers) by name position:
// the window code reads the slots of the window's own events too.
#pragma once

enum : int {
  EVT_SLOT_KEYDOWN = 0,
  EVT_SLOT_KEYUP = 1,
  EVT_SLOT_MOUSEMOVE = 2,
  EVT_SLOT_CLOSEWINDOW = 3,
  EVT_SLOT_DROPFILE = 17,
  EVT_SLOT_CLIPBOARD = 18,
  EVT_SLOT_VANILLAKEY = 30,
  EVT_SLOT_RAWKEYDOWN = 31,
  EVT_SLOT_RAWKEYUP = 32,
};
