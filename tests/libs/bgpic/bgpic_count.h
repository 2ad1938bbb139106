// The number of background pictures the object list holds.
#pragma once

#include <iterator>

#include "display/pictures/bgpic.h"
#include "runtime/registry/registry.h"

inline int count_pictures() {
  auto pictures = rt_objects(bgpic_first());
  return static_cast<int>(std::distance(pictures.begin(), pictures.end()));
}
