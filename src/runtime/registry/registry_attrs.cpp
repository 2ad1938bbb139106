// Runtime attributes addressed by tag lists. The runtime stores a few tags
// itself; every other tag goes to the setter or getter hooks that libraries
// register (the graphics library's mask mode, the sound tags, ...).
#include <new>

#include "quorvanta/error_codes.h"
#include "runtime/registry/registry_internal.h"

namespace {

// Sets and reads attributes by tag. Each request tries the runtime's own fields in rt_state first,
// then walks the hook list for that direction in order of registration until a hook returns
// nonzero, so a hook is not asked about a tag the runtime has just handled. The list and
// single-tag entry points all go through set_one and get_one, and the list forms return how many
// tags were handled.
bool set_own(uint32_t tag, intptr_t value) {
  switch (tag) {
    case RT_ATTR_QUIET:
      rt_state.quiet = value != 0;
      return true;
    case RT_ATTR_PRELOAD:
      rt_state.preload = value != 0;
      return true;
    // The value is a step, not the new depth: nonzero adds one and zero takes one away, so setting
    // 1, 1, 0 from a depth of 0 leaves 1.
    case RT_ATTR_CALLBACK_DEPTH:
      // Raised around every protected call of a script function from native
      // code, so the pairs nest.
      rt_state.callback_depth += value != 0 ? 1 : -1;
      return true;
    case RT_ATTR_EXIT_ON_ERROR:
      rt_state.exit_on_error = value != 0;
      return true;
    case RT_ATTR_ERROR_POSITION:
      rt_state.error_position = value != 0;
      return true;
    default:
      return false;
  }
}

// Tag 22 is not answered here: only a getter hook can answer it.
bool get_own(uint32_t tag, intptr_t *out) {
  switch (tag) {
    case RT_ATTR_QUIET:
      *out = rt_state.quiet;
      return true;
    case RT_ATTR_PRELOAD:
      *out = rt_state.preload;
      return true;
    case RT_ATTR_CALLBACK_DEPTH:
      *out = rt_state.callback_depth;
      return true;
    case RT_ATTR_EXIT_ON_ERROR:
      *out = rt_state.exit_on_error;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool rt_line_hook_enabled(void) { return rt_state.line_hook_off == 0; }
void rt_set_line_hook_enabled(bool on) { rt_state.line_hook_off = on ? 0 : 1; }

namespace {

bool set_one(qvVmState *L, uint32_t tag, intptr_t value) {
  if (set_own(tag, value)) return true;
  for (const qvSetAttrHookEntry *h = rt_state.set_hooks; h != nullptr; h = h->next)
    if (h->fn(L, tag, value) != 0) return true;
  return false;
}

bool get_one(qvVmState *L, uint32_t tag, intptr_t *out) {
  if (out == nullptr) return false;
  if (get_own(tag, out)) return true;
  for (const qvGetAttrHookEntry *h = rt_state.get_hooks; h != nullptr; h = h->next)
    if (h->fn(L, tag, out) != 0) return true;
  return false;
}

template <class Entry, class Fn>
int32_t append_hook(Entry *&head, Fn fn) {
  auto *entry = new (std::nothrow) Entry{nullptr, fn};
  if (entry == nullptr) return ERR_MEM;
  // Starts at the head and moves to each next field, so an empty list needs no case of its own.
  Entry **tail = &head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return 0;
}

template <class Entry>
void free_hooks(Entry *&head) {
  while (head != nullptr) {
    // Read before the delete, because the entry that holds it is gone afterwards.
    Entry *next = head->next;
    delete head;
    head = next;
  }
}

}  // namespace

int rt_set_attrs(qvVmState *L, const qvTagItem *tags) {
  int handled = 0;
  // Tag 0 ends the list and a null list handles nothing. An unhandled tag does not stop the loop,
  // so three tags with one unknown return 2.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t)
    if (set_one(L, t->tag, static_cast<intptr_t>(t->value))) ++handled;
  return handled;
}

int rt_get_attrs(qvVmState *L, const qvTagItem *tags) {
  int handled = 0;
  // Here the value field of a tag carries the address that receives the answer; a null address
  // counts as not handled.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t)
    if (get_one(L, t->tag, reinterpret_cast<intptr_t *>(t->value))) ++handled;
  return handled;
}

int rt_set_attrs(qvVmState *L, std::initializer_list<qvTagItem> tags) {
  int handled = 0;
  for (const qvTagItem &t : tags) {
    // The size already bounds this loop, so a closing zero tag is optional, but one still ends the
    // list early.
    if (t.tag == 0) break;
    if (set_one(L, t.tag, static_cast<intptr_t>(t.value))) ++handled;
  }
  return handled;
}

int rt_get_attrs(qvVmState *L, std::initializer_list<qvAttrQuery> tags) {
  int handled = 0;
  for (const qvAttrQuery &t : tags) {
    if (t.tag == 0) break;
    if (get_one(L, t.tag, t.out)) ++handled;
  }
  return handled;
}

int rt_set_attr(qvVmState *L, uint32_t tag, intptr_t value) { return tag != 0 && set_one(L, tag, value) ? 1 : 0; }

intptr_t rt_get_attr(qvVmState *L, uint32_t tag, intptr_t fallback) {
  intptr_t value = fallback;
  // A hook may write to value and still return 0, so a failed lookup returns fallback itself.
  if (tag == 0 || !get_one(L, tag, &value)) return fallback;
  return value;
}

int32_t rt_add_set_attr_hook(qvSetAttrHook hook) { return append_hook(rt_state.set_hooks, hook); }
int32_t rt_add_get_attr_hook(qvGetAttrHook hook) { return append_hook(rt_state.get_hooks, hook); }

void rt_free_attr_hooks(void) {
  free_hooks(rt_state.set_hooks);
  free_hooks(rt_state.get_hooks);
}
