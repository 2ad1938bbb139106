// Conversions between brushes and background pictures (BrushToBGPic and
// BGPicToBrush), which the bgpic library reaches through the libraries'
// services table.
#pragma once

#include "libs/system/system_api.h"

// The converters the program's wiring hands to the bgpic library.
const qvBGPicBrushConverters *brush_bgpic_converters(void);
