// The public plugin header as the runtime includes it, with the checks that
// the shared records keep the layout plugins are built against.
#pragma once

#include <cstddef>

#include "quorvanta/plugin.h"
#include "runtime/registry/tag_item.h"
#include "vm/vm.h"

// The two definitions must agree with the plugins' view.
static_assert(sizeof(qvTagItem) == 16 && offsetof(qvTagItem, value) == 8);
static_assert(sizeof(qvCommandEntry) == 16 && offsetof(qvCommandEntry, func) == 8);
static_assert(sizeof(qvConstantEntry) == 24 && offsetof(qvConstantEntry, num) == 16);

// A record word as the entry point type it holds.
template <class Fn>
inline Fn plugin_entry(const qvPluginBase *record, int word) {
  return reinterpret_cast<Fn>(record->w[word]);
}
