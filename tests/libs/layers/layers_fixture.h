// The layer core's fixtures (tests/display/layer_fixture.h) with the
// display, bgpic and layers libraries registered: the cases drive the
// layers through its commands, with the program's wiring in place.
#pragma once

#include "../../display/layer_fixture.h"
#include "../display/display_fixture.h"
#include "libs/layers/lib_layers.h"

template <class Core>
class qvWithLayersLibrary : public qvWithDisplayLibraries<Core> {
 protected:
  int32_t add_libraries() override { return this->libs.add(this->cc, {"layers"}); }
};

using qvLayersLibFixture = qvWithLayersLibrary<qvLayerFixture>;
using qvLayersLibBrushFixture = qvWithLayersLibrary<qvLayerBrushFixture>;

// A colour no case draws by chance, to tell what a layer left.
inline constexpr uint32_t kMarker = 0x123456;
