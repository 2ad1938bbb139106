// The runtime-state block behind registry.h: the list heads of the
// registries, the runtime attributes and the last error code. Internal to
// the registry modules.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvSetAttrHookEntry {
  qvSetAttrHookEntry *next;
  qvSetAttrHook fn;
};

struct qvGetAttrHookEntry {
  qvGetAttrHookEntry *next;
  qvGetAttrHook fn;
};

// The image slot of a built-in object type.
struct qvObjectImageSlot {
  qvObjectImageFn image_fn;
  int32_t not_found;
  qvObjectFindFn find;    // NULL: `list`, or else every object list
  qvObjectHeader **list;  // the type's own list, or NULL
};

struct qvRuntimeState {
  qvObjectList *objects;
  qvObjectImageSlot images[RT_FIRST_PLUGIN_TYPE];  // by type; 0 unused
  int32_t next_plugin_type;
  qvCommandRegistryEntry *commands;
  qvSetAttrHookEntry *set_hooks;
  qvGetAttrHookEntry *get_hooks;
  qvHook *hooks;
  // Attributes stored by the runtime itself.
  int32_t quiet;
  int32_t preload;
  int32_t callback_depth;
  int32_t exit_on_error;
  int32_t error_position;
  int32_t last_error;
  int32_t line_hook_off;
};

extern qvRuntimeState rt_state;

// Each frees one registry and leaves its head empty.
void rt_free_object_registry(void);
void rt_free_command_registry(void);
void rt_free_attr_hooks(void);
void rt_free_typed_hooks(void);
