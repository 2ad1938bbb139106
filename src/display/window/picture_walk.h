// A walk over every background picture that may hold layers or sprites on
// screen: the picture list, then the displays' own pictures that are not
// in it. `fn(qvBGPic *)` returns true to stop; the walk returns whether it
// was stopped.
#pragma once

#include "display/pictures/bgpic.h"
#include "display/window/display.h"

template <typename Fn>
bool bgpic_for_each_picture(Fn &&fn) {
  for (qvBGPic &pic : rt_objects(bgpic_first()))
    if (fn(&pic)) return true;
  for (qvDisplay &d : disp_globals().list) {
    if (d.bgpic == nullptr) continue;
    bool listed = false;
    for (const qvBGPic &pic : rt_objects(bgpic_first())) listed = listed || &pic == d.bgpic;
    if (!listed && fn(d.bgpic)) return true;
  }
  return false;
}
