// The resolution table: the header's list, grouped by capability and
// sorted by resolution place once, at first use.
#include "plugins/plugin_entry_points.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Each row of the header's list expands to one initializer, with #name turning the entry's name
// into a string. Rows may stand in any order there, since Groups sorts them.
constexpr qvEntryPoint kEntryPoints[] = {
#define QV_ENTRY_ROW(name, word, cap, ext, order) {#name, word, cap, ext, order},
    QV_PLUGIN_ENTRY_POINTS(QV_ENTRY_ROW)
#undef QV_ENTRY_ROW
};

constexpr uint32_t kOrder[] = {
    PLUGINCAPS_EXTENSION,      PLUGINCAPS_VECTOR,       PLUGINCAPS_VIDEO,
    PLUGINCAPS_LIBRARY,        PLUGINCAPS_CONVERT,      PLUGINCAPS_IMAGE,
    PLUGINCAPS_ANIM,           PLUGINCAPS_SOUND,        PLUGINCAPS_SAVEIMAGE,
    PLUGINCAPS_SAVEANIM,       PLUGINCAPS_SAVESAMPLE,   PLUGINCAPS_REQUIRE,
    PLUGINCAPS_DISPLAYADAPTER, PLUGINCAPS_TIMERADAPTER, PLUGINCAPS_REQUESTERADAPTER,
    PLUGINCAPS_FILEADAPTER,    PLUGINCAPS_DIRADAPTER,   PLUGINCAPS_AUDIOADAPTER,
    PLUGINCAPS_NETWORKADAPTER, PLUGINCAPS_SERIALIZE,    PLUGINCAPS_ICON,
    PLUGINCAPS_SAVEICON,       PLUGINCAPS_IPCADAPTER,
};
static_assert(std::size(kOrder) == 23);

// Buckets the rows by the bit index of their capability, which must be below 32, then sorts each
// bucket. std::sort is not stable, so two rows of one capability need different order values to
// have a fixed sequence.
struct Groups {
  std::array<std::vector<qvEntryPoint>, 32> by_bit;
  Groups() {
    for (const qvEntryPoint &e : kEntryPoints)
      by_bit[static_cast<size_t>(qv_plugin_bit_index(e.capability))].push_back(e);
    for (auto &group : by_bit) {
      std::sort(group.begin(), group.end(),
                [](const qvEntryPoint &a, const qvEntryPoint &b) { return a.order < b.order; });
    }
  }
};

// Built on the first call and not changed afterwards, so the spans that plugin_entry_points
// returns stay valid while the program runs.
const Groups &groups() {
  static const Groups g;
  return g;
}

}  // namespace

std::span<const uint32_t> plugin_capability_order(void) { return kOrder; }

// An index of 32 or more has no bucket and gives an empty span, which callers can loop over
// without a special case.
std::span<const qvEntryPoint> plugin_entry_points(uint32_t capability) {
  int bit = qv_plugin_bit_index(capability);
  if (bit >= 32) return {};
  return groups().by_bit[static_cast<size_t>(bit)];
}
