// The current display and the output picture, put back when the scope
// ends, on error paths too. A caller that replaced the picture the output
// showed changes `output` before the scope ends.
#pragma once

#include "display/window/display.h"

struct qvCurrentScope {
  qvDisplay *current = disp_globals().current;
  qvBGPic *output = disp_globals().output;
  qvCurrentScope() = default;
  qvCurrentScope(const qvCurrentScope &) = delete;
  qvCurrentScope &operator=(const qvCurrentScope &) = delete;
  ~qvCurrentScope() {
    disp_globals().current = current;
    disp_globals().output = output;
  }
};
