// The 23 metamethod events and their lookup, with the absence cache that
// answers "no __index / __newindex / __gc / __mode / __eq" without a lookup.
#pragma once

#include "vm/vm_object.h"

enum qvVmEvent : int {
  VM_TM_INDEX,
  VM_TM_NEWINDEX,
  VM_TM_GC,
  VM_TM_MODE,
  VM_TM_EQ,  // last event with an absence flag
  VM_TM_ADD,
  VM_TM_SUB,
  VM_TM_MUL,
  VM_TM_DIV,
  VM_TM_DIVINT,
  VM_TM_MOD,
  VM_TM_LSH,
  VM_TM_RSH,
  VM_TM_OR,
  VM_TM_AND,
  VM_TM_XOR,
  VM_TM_POW,
  VM_TM_UNM,
  VM_TM_NOT,
  VM_TM_LT,
  VM_TM_LE,
  VM_TM_CONCAT,
  VM_TM_CALL,
  VM_TM_COUNT
};

extern const char* const vm_event_names[VM_TM_COUNT];

// Interns the event names into the global state and fixes them.
void vm_init_metamethod_names(qvVmState* L);

// The metamethod of a table or userdata for an event, or vm_nil_object.
const qvValue* vm_get_metamethod(qvVmState* L, const qvValue* o, int event);

// For events 0-4 only: the entry of the metatable, or NULL when it has none
// (remembered in the table's absence flags until the next store).
const qvValue* vm_table_fast_metamethod(qvVmTable* mt, int event, const qvVmString* name);
