// Conversions between brushes and background pictures (BrushToBGPic and
// BGPicToBrush), which the bgpic library reaches through its converter
// seam.
#pragma once

#include "libs/bgpic/bgpic_api.h"

// The converters brush_install_seams hands to the bgpic library.
const qvBGPicBrushConverters *brush_bgpic_converters(void);
