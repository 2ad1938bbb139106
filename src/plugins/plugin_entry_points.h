// The entry points a plugin exports per capability, in the order in which
// the loader resolves them; generated from the one list in the public
// plugin header.
#pragma once

#include <cstdint>
#include <span>

#include "plugins/plugin_abi.h"

struct qvEntryPoint {
  const char *name;
  int32_t word;  // record word
  uint32_t capability;
  uint32_t extension;  // resolved only when the capability's extension word has it; 0: always
  int32_t order;       // place in the capability's resolution order
};

// The capabilities in the order the loader handles them (the extension bit
// first, so that every extension word is known before anything else).
std::span<const uint32_t> plugin_capability_order(void);
// The entry points of one capability in resolution order.
std::span<const qvEntryPoint> plugin_entry_points(uint32_t capability);
