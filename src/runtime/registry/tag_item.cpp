/*
 * Scans tag lists linearly; a value lookup falls back only when the tag is absent, so a stored 0
 * is returned.
 */
#include "runtime/registry/tag_item.h"

const qvTagItem *rt_find_tag(const qvTagItem *tags, uint32_t tag) {
  if (tags == nullptr) return nullptr;
  for (; tags->tag != 0; tags++) {
    if (tags->tag == tag) return tags;
  }
  return nullptr;
}

uintptr_t rt_get_tag_value(const qvTagItem *tags, uint32_t tag, uintptr_t fallback) {
  const qvTagItem *item = rt_find_tag(tags, tag);
  return item ? item->value : fallback;
}
