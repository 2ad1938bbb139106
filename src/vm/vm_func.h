// Function records: prototypes (loaded script functions), closures (a
// prototype or a command bound to its upvalues) and upvalues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm_object.h"
#include "vm/vm_state.h"

// One local variable of a prototype: its name and the pc range in which it
// is active (start inclusive, end exclusive).
struct qvVmLocVar {
  qvVmString* name;
  int32_t startpc;
  int32_t endpc;
};

// A loaded script function (kind VM_TPROTO). Every array holds exactly its
// count of initialised elements; the counts are what the arrays are freed
// with, so they must always match what is allocated. A chunk may leave the
// source, upvalue names and local-variable names absent: those pointers can
// be NULL (string constants never are).
struct qvVmProto : qvVmObject {
  qvValue* k;  // constants: nil, numbers, strings
  qvVmInstruction* code;
  qvVmProto** p;          // nested prototypes
  int32_t* lineinfo;      // source line of each instruction, or none
  qvVmLocVar* locvars;    // ordered by start pc
  qvVmString** upvalues;  // upvalue names, or none
  qvVmString* source;     // NULL: no source name
  int32_t sizek;
  int32_t sizecode;
  int32_t sizep;
  int32_t sizelineinfo;
  int32_t sizelocvars;
  int32_t sizeupvalues;
  int32_t line_defined;
  qvVmObject* gclist;
  uint8_t nups;  // upvalue count
  uint8_t numparams;
  uint8_t is_vararg;
  uint8_t maxstacksize;
  uint8_t fast_forms;  // set once vm_choose_fast_forms has rewritten the code
};

// An upvalue (kind VM_TUPVAL). While open, v points at the stack slot of
// the captured local and the upvalue sits on its state's open list (linked
// through open_next, not in the object list, with its mark set). Closing
// copies the slot into value and points v at it.
struct qvVmUpvalue : qvVmObject {
  qvValue* v;
  qvValue value;
  qvVmUpvalue* open_next;  // next open upvalue, lower slot; NULL when closed
};

// A function value (kind VM_TFUNCTION): a command with its upvalue values
// (is_native 1) or a prototype with its environment and upvalue pointers.
// The upvalues follow the record: nupvalues qvValues for a command,
// nupvalues qvVmUpvalue pointers for a script closure (see the accessors).
struct qvVmClosure : qvVmObject {
  uint8_t is_native;
  uint8_t nupvalues;
  qvVmObject* gclist;
  union {
    qvVmCFunction f;  // command closure
    qvVmProto* p;     // script closure
  };
  qvValue env;  // script closure: its globals table; nil for a command
};

inline qvValue* vm_closure_native_upvalues(qvVmClosure* cl) { return reinterpret_cast<qvValue*>(cl + 1); }
inline qvVmUpvalue** vm_closure_upvals(qvVmClosure* cl) { return reinterpret_cast<qvVmUpvalue**>(cl + 1); }
inline size_t vm_native_closure_size(int n) { return sizeof(qvVmClosure) + sizeof(qvValue) * static_cast<size_t>(n); }
inline size_t vm_script_closure_size(int n) {
  return sizeof(qvVmClosure) + sizeof(qvVmUpvalue*) * static_cast<size_t>(n);
}
inline qvVmClosure* vm_val_closure(const qvValue* o) { return static_cast<qvVmClosure*>(o->v.gc); }
inline bool vm_val_is_function(const qvValue* o) { return o->tag == VM_TFUNCTION; }

// A command closure with nupvalues nil upvalues, linked into the object
// list. NULL only after a raise that returned (plugin error hook).
qvVmClosure* vm_new_c_closure(qvVmState* L, int nupvalues);

// A script closure with the environment env (copied), no prototype yet and
// nupvalues NULL upvalue pointers, linked into the object list. The caller
// sets p and fills the upvalues. NULL only after a raise that returned.
qvVmClosure* vm_new_script_closure(qvVmState* L, int nupvalues, const qvValue* env);

void vm_free_closure(qvVmState* L, qvVmClosure* cl);

// An empty prototype (every count 0, every array and the source NULL),
// linked into the object list. NULL only after a raise that returned.
qvVmProto* vm_new_proto(qvVmState* L);

// Frees a prototype with its arrays (not the prototypes or strings they
// refer to: those are objects of their own).
void vm_free_proto(qvVmState* L, qvVmProto* f);

// A closed upvalue holding nil, linked into the object list: for closures
// that get upvalues without a frame to capture them from (a loaded main
// function). NULL only after a raise that returned.
qvVmUpvalue* vm_new_closed_upvalue(qvVmState* L);

// Frees a closed upvalue (an open one belongs to its state's open list).
void vm_free_upvalue(qvVmState* L, qvVmUpvalue* uv);

// The name of the n-th (from 1) local variable active at pc, or NULL.
const char* vm_local_name(const qvVmProto* f, int n, int pc);
