// The runner's preparation of a layer-mode run: the border's part in the
// effect settled and the work set (layer_work.h) installed, and of a run on
// a layer that stands for a picture change ("bgpicemu").
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvTransition;

// The layer-mode preparation of a layer run whose image was fetched: the
// border's part settled, the work set installed and shown; with "bgpicemu"
// the image composed from the emulated picture. 0 or an allocation error.
int32_t fx_prepare_layer_mode(qvTransition *t);
// A layer that stands for a picture change: the emulated picture's change
// mark cleared, the layer marked for old-picture effects, the picture
// fitted to a display that scales layers. 0 or the fit's error.
int32_t fx_prepare_bgpicemu(qvTransition *t);
