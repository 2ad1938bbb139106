// The public plugin header as the runtime includes it: the runtime's own
// definitions of the tag item and the command and constant entries come
// first, and the header leaves its copies out. Include this instead of
// "quorvanta/plugin.h" inside the runtime.
#pragma once

#include <cstddef>

#include "runtime/tag_item.h"
#include "vm/vm.h"
#ifndef QV_TAG_ITEM_DEFINED
#define QV_TAG_ITEM_DEFINED
#endif
#ifndef QV_COMMAND_ENTRY_DEFINED
#define QV_COMMAND_ENTRY_DEFINED
#endif
#include "quorvanta/plugin.h"

// The two definitions must agree with the plugins' view.
static_assert(sizeof(qvTagItem) == 16 && offsetof(qvTagItem, value) == 8);
static_assert(sizeof(qvCommandEntry) == 16 && offsetof(qvCommandEntry, func) == 8);
static_assert(sizeof(qvConstantEntry) == 24 && offsetof(qvConstantEntry, num) == 16);

// A record word as the entry point type it holds.
template <class Fn>
inline Fn plugin_entry(const qvPluginBase *record, int word) {
  return reinterpret_cast<Fn>(record->w[word]);
}
