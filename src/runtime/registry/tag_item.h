// Tag lists: arrays of {tag, value} items ended by tag 0, through which
// runtime services and the plugin host tables take optional arguments. The
// value is pointer-sized so that it can carry an address.
#pragma once

#include <cstdint>

#include "quorvanta/plugin_types.h"  // qvTagItem

// The first item with `tag` before the end of the list, or NULL (also for a
// NULL list).
const qvTagItem *rt_find_tag(const qvTagItem *tags, uint32_t tag);
// The value of `tag`, or `fallback` when the list does not hold it.
uintptr_t rt_get_tag_value(const qvTagItem *tags, uint32_t tag, uintptr_t fallback);
