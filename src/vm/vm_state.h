// The per-thread state, the global state shared by a main state and its
// coroutines, call records and the error-jump record of a protected run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vm/vm_object.h"

using qvVmInstruction = uint32_t;

// Initial sizes of a state's arrays.
inline constexpr int32_t VM_BASIC_STACK_SIZE = 40;  // usable slots
inline constexpr int32_t VM_EXTRA_STACK = 5;        // spare slots beyond the last usable one
inline constexpr int32_t VM_BASIC_CI_SIZE = 8;
inline constexpr int32_t VM_MIN_STACK = 20;    // free slots guaranteed to a command
inline constexpr int32_t VM_MAX_CALLS = 4096;  // call records in normal use
inline constexpr uint32_t VM_MIN_STRTAB_SIZE = 32;

// qvVmCallInfo state flags.
enum : int32_t {
  VM_CI_C = 1,         // a native function (a command)
  VM_CI_HASFRAME = 2,  // the interpreter is running it
  VM_CI_CALLING = 4,   // it called a script function from the interpreter loop
  VM_CI_SAVEDPC = 8,   // savedpc is valid
  VM_CI_YIELD = 16,    // yielded
};

// One record per active call.
struct qvVmCallInfo {
  qvValue* base;  // first slot of the frame (the function sits below)
  qvValue* top;   // the frame's limit
  const qvVmInstruction* savedpc;
  const qvVmInstruction* hook_last;  // line hook: the last traced instruction, NULL none
  // Set by the interpreter loop for a frame it runs: the running closure and
  // its constants, which a return into the frame takes from here rather
  // than through the function slot, the closure and its prototype (a chain
  // of loads the next instruction would wait for).
  qvVmClosure* cl;
  const qvValue* k;
  int32_t state;  // VM_CI_* flags
  int32_t tailcalls;
  // Set by the interpreter loop's CALL for the frame it pushes: the results
  // that call wants (VM_MULTRET: all).
  int32_t nresults;
};

// One per active protected run, on the runner's frame. The jump itself is a
// C++ exception (qvVmError); the record keeps the chain and the status.
struct qvVmErrorJump {
  qvVmErrorJump* previous;
  int32_t status;  // 0, or the thrown code
};

// The interned-string table: open addressing with linear probing. Each
// slot holds a string's address with the top 16 bits of its hash above it,
// so that a probe tells most strings apart without reading them, and a
// lookup that misses reads no string at all. The collector sweeps it every
// cycle, so it holds only strings that can die; a string that dies leaves
// VM_STRT_DEAD behind, unless the probe run ends after it. The leak checker
// does not take a slot for a reference to its string: a leak check run
// while a state is open must follow a collection, or every string that only
// this table names yet shows as lost (a fuzz target that keeps one state
// collects after each input, see fuzz/fuzz_vm_state.h).
inline constexpr uint64_t VM_STRT_EMPTY = 0;
inline constexpr uint64_t VM_STRT_DEAD = 1;
inline constexpr uint64_t VM_STRT_ADDRESS = (uint64_t{1} << 48) - 1;

struct qvVmStringTable {
  uint64_t* slots;
  uint32_t nuse;   // number of strings
  uint32_t ndead;  // slots left by strings that died
  uint32_t size;   // number of slots, a power of two; at most three quarters of them are taken
};

// The strings the collector never frees (registration's names and
// constants, the metamethod names): out of the table the sweep walks, they
// cost a cycle nothing. Open addressing, each slot a hash beside the
// string's index, so a probe that misses reads no string.
struct qvVmFixedSlot {
  uint32_t hash;
  uint32_t index;  // into strings, plus 1; 0 for an empty slot
};
struct qvVmFixedStrings {
  qvVmFixedSlot* slots;
  qvVmString** strings;  // in the order they were fixed
  uint32_t count;
  uint32_t capacity;  // of strings
  uint32_t size;      // slots, a power of two at least twice capacity (0: none)
};

inline constexpr int VM_TM_N = 23;  // metamethod events

// The built-in constant tables a VM looks constants up in where they lie
// (vm_register_constants with the blocks made when the program is built).
struct qvNameKeys;
struct qvConstantValues;
inline constexpr int VM_BUILT_CONSTANT_TABLES = 48;
struct qvVmBuiltConstants {
  const qvNameKeys* keys;
  const qvConstantValues* values;
};

struct qvVmGlobal {
  qvVmStringTable strt;
  qvVmFixedStrings fixed;
  qvVmObject* rootgc;     // every collectable object except strings and userdata
  qvVmObject* rootudata;  // userdata
  qvVmObject* tmudata;    // userdata waiting for their finalizer
  char* buff;             // work buffer (concatenation, formatting)
  size_t buffsize;
  size_t gc_threshold;  // collect when nblocks reaches it
  size_t nblocks;       // bytes in use
  qvVmCFunction panic;  // called when an error is thrown outside every protected run
  qvValue registry;
  qvValue default_meta;  // the metatable of every table and userdata without its own
  qvVmState* main_thread;
  qvVmNode dummy_node[1];  // the shared empty hash node; never written
  qvVmString* tm_name[VM_TM_N];
  void* string_blocks;  // the blocks of the string arenas, freed at close
  // The line hooks' gate (see vm_set_line_gate), shared by every thread
  // of the program; NULL when the line hooks are not gated.
  const std::atomic<int32_t>* line_gate;
  // The libraries' constant tables in the order they were registered, a
  // later one over an earlier one: entering their 1,800 names and values
  // into "constants" wrote some 40 pages of strings, nodes and string
  // slots at every start, for the few names a run ever looks up.
  qvVmBuiltConstants built_constants[VM_BUILT_CONSTANT_TABLES];
  int32_t built_constant_count;
  // vm_remove_platform_constants ran: the built-in tables' platform
  // constants are no longer found.
  uint8_t platform_constants_removed;
};

struct qvVmState : qvVmObject {
  qvValue* top;   // first free slot
  qvValue* base;  // first slot of the running function
  qvVmGlobal* g;
  qvVmCallInfo* ci;     // current call record
  qvValue* stack_last;  // last usable slot
  qvValue* stack;
  int32_t stack_size;    // slots, spares included
  qvVmCallInfo* end_ci;  // last record of the array
  qvVmCallInfo* base_ci;
  uint16_t size_ci;
  uint16_t n_ccalls;  // native-call depth
  uint8_t hook_mask;
  uint8_t allow_hook;
  uint8_t hook_init;  // tracking initialised
  int32_t base_hook_count;
  int32_t hook_count;
  qvVmHook hook;
  qvValue globals;
  qvVmUpvalue* open_upval;  // open upvalues, highest slot first
  qvVmObject* gclist;
  qvVmErrorJump* error_jump;  // innermost protected run
  ptrdiff_t errfunc;          // stack offset of the error-handler slot
  uint32_t spare[2];
  // Resumed after a line or count hook yielded: the instruction it stopped
  // before runs without calling the hook a second time.
  uint8_t hook_yielded;
  // The interpreter ran this thread without its line hook because the
  // gate was closed: the line tracking is stale until the gate opens.
  uint8_t line_gated;
};

inline qvVmState* vm_val_thread(const qvValue* o) { return static_cast<qvVmState*>(o->v.gc); }

// A new coroutine state sharing L's global state and globals table, linked
// into the object list. NULL only after a raise that returned.
qvVmState* vm_new_thread_state(qvVmState* L);

// Frees a coroutine state with its stack and call records.
void vm_free_thread_state(qvVmState* L, qvVmState* L1);
