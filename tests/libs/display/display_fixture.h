// The display core's fixtures (tests/display/display_fixture.h) with the
// display and background picture libraries registered over the core: the
// cases drive displays and pictures through the libraries' commands, with
// the program's wiring in place, and teardown frees the libraries as the
// program's shutdown does before the core's state is cleared.
#pragma once

#include "../../display/display_fixture.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "support/library_stack.h"

template <class Core>
class qvWithDisplayLibraries : public Core {
 protected:
  int32_t add_display_libraries() override { return libs.add(this->cc, {"display", "bgpic"}); }
  void free_display_libraries() override { libs.free_all(); }

  qvLibraryStack libs;
};

using qvDisplayTest = qvWithDisplayLibraries<qvDisplayCoreTest>;
using qvDisplayOneTest = qvWithDisplayLibraries<qvDisplayCoreOneTest>;
using qvDisplayPictureTest = qvWithDisplayLibraries<qvDisplayCorePictureTest>;
