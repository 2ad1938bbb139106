// The command interface: how every command talks to the script. A command
// finds its arguments on a stack of values addressed by index and leaves
// its results there; through the same stack it reaches tables, metatables,
// upvalues, the registry and the globals, calls script functions and
// drives the collector.
//
// Indices: 1..n are the values of the running function's frame from its
// base (argument 1 is index 1), -1..-n count from the top. Pseudo-indices
// name the registry, the globals table of the state and the upvalues of
// the running command closure.
//
// Operations that read or write a value need a valid index: a frame slot
// or a pseudo-index that names something. Type queries and conversions
// also accept a positive index past the top, which means "no value".
// Misuse (an invalid index, a push beyond the frame's limit, a missing
// table where one is required) raises ERR_STACK; once an error has been
// thrown in the run these checks stay silent, and the operation then does
// nothing (or answers "no value") instead of touching memory outside the
// stack.
//
// A command's frame has 20 free slots at entry; every push beyond the
// frame's limit is misuse unless vm_check_stack made room first.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct qvVmState;
using qvVmCFunction = int32_t (*)(qvVmState* L);

inline constexpr int VM_REGISTRY_INDEX = -10000;
inline constexpr int VM_GLOBALS_INDEX = -10001;
// Upvalue n (from 1) of the running command closure.
inline constexpr int vm_upvalue_index(int n) { return VM_GLOBALS_INDEX - n; }

// The most values a frame may hold through vm_check_stack.
inline constexpr int VM_MAX_FRAME_VALUES = 2048;

// Result counts of vm_call and vm_protected_call: all results.
inline constexpr int32_t VM_MULTRET = -1;

// ---- Stack ----------------------------------------------------------------

int vm_get_top(qvVmState* L);
// idx >= 0: the frame gets exactly idx values (new ones nil); negative: pops
// so that the value at idx becomes the top (-1 pops nothing, -2 one).
void vm_set_top(qvVmState* L, int idx);
void vm_push_copy(qvVmState* L, int idx);
void vm_remove(qvVmState* L, int idx);
void vm_insert(qvVmState* L, int idx);
// Pops the top value into idx. The registry and the globals pseudo-indices
// accept only a table.
void vm_replace(qvVmState* L, int idx);
// Makes room for n more values: 0 when the frame would then hold more than
// VM_MAX_FRAME_VALUES, else 1 with the frame's limit raised.
int vm_check_stack(qvVmState* L, int n);
// Pops n values from one thread and pushes them on the other.
void vm_move_values(qvVmState* from, qvVmState* to, int n);

inline void vm_pop(qvVmState* L, int n) { vm_set_top(L, -n - 1); }

// ---- Queries and conversions (an index past the top is "no value") -------

// The type tag (VM_TNIL .. VM_TTHREAD), or VM_TNONE (-1) for no value.
int vm_type_of(qvVmState* L, int idx);
// "no value", "nil", "boolean", "userdata", "number", "string", "table",
// "function", "userdata", "thread" for the tags -1 to 8.
const char* vm_type_name(qvVmState* L, int tag);
int vm_is_c_function(qvVmState* L, int idx);
// 1 for a number, nil (which counts as 0) and a string that converts.
int vm_is_number(qvVmState* L, int idx);
// 1 for a string or a number.
int vm_is_string(qvVmState* L, int idx);
// 1 for a full userdata or a light pointer.
int vm_is_userdata(qvVmState* L, int idx);
int vm_raw_equal(qvVmState* L, int idx1, int idx2);
// The interpreter's == for two values of the same type ("__eq" included);
// values of different types are not equal (no error).
int vm_equal(qvVmState* L, int idx1, int idx2);
// The interpreter's <, strings by collation when `collate` is set; 0 when
// a value is missing. Mixed types raise as in the interpreter.
int vm_less_than(qvVmState* L, int idx1, int idx2, int collate);
// nil gives 0, a numeric string its value, anything else 0.
double vm_to_number(qvVmState* L, int idx);
// 0 for no value, nil and false; 1 for everything else (0 and "" too).
int vm_to_boolean(qvVmState* L, int idx);
// The string's bytes (NUL-terminated). A number or nil is first converted
// in place (to its "%.14g" text, or to ""); other types give NULL. May run
// a collection; the bytes stay valid while the value stays at the index.
const char* vm_to_string(qvVmState* L, int idx);
// Byte length of the string after the same conversion; 0 for other types.
size_t vm_string_length(qvVmState* L, int idx);
qvVmCFunction vm_to_c_function(qvVmState* L, int idx);
// The block of a full userdata or the pointer of a light pointer.
void* vm_to_userdata(qvVmState* L, int idx);
qvVmState* vm_to_thread(qvVmState* L, int idx);
// An identity: the object of a table, function or thread, the block of a
// full userdata, the pointer of a light pointer; else NULL.
const void* vm_to_pointer(qvVmState* L, int idx);

// ---- Pushing --------------------------------------------------------------

// A string (and any block the VM allocates) is shorter than this many bytes;
// a command that sizes its result from a count compares with it first.
inline constexpr size_t VM_MAX_BYTES = 4294967293u;

void vm_push_nil(qvVmState* L);
void vm_push_number(qvVmState* L, double n);
// A string of exactly these bytes (embedded NULs kept).
void vm_push_bytes(qvVmState* L, const char* bytes, size_t len);
// A text as a string without the collection check (registry code).
void vm_push_literal(qvVmState* L, const char* text);
// A NUL-terminated text; NULL pushes nil.
void vm_push_string(qvVmState* L, const char* text);
// A string built like vm_format_push ("%s", "%c", "%d", "%f", "%%").
const char* vm_push_vformat(qvVmState* L, const char* fmt, va_list args);
const char* vm_push_format(qvVmState* L, const char* fmt, ...);
// A string's body filled in place before the string exists: a large
// result (a downloaded document) is written once, where the string will
// live, instead of being gathered elsewhere and copied into a new string.
// The body is no VM object until it is pushed: it needs no state, and its
// owner frees it on every path that does not push it.
struct qvVmStringBuffer {
  char* bytes;  // `capacity` bytes; NULL when there is no body
  size_t capacity;
};
// Makes the body hold `capacity` bytes, keeping those already written (up
// to the new capacity): the new `bytes`, or NULL with the buffer unchanged
// when the allocator refuses or the string would reach VM_MAX_BYTES. Never
// raises.
char* vm_string_buffer_reserve(qvVmStringBuffer* buffer, size_t capacity);
// Frees the body (nothing when there is none) and empties the buffer.
void vm_string_buffer_free(qvVmStringBuffer* buffer);
// Pushes the first len bytes of the body (len at most its capacity) as a
// string and empties the buffer. The body itself becomes the string,
// shrunk to len, unless an equal string exists, which is pushed instead
// (the body is freed). Raises like vm_push_bytes; a raise before the
// string is made leaves the buffer as it was, for its owner to free.
void vm_push_string_buffer(qvVmState* L, qvVmStringBuffer* buffer, size_t len);
// Pops n values and pushes a command closure of fn with them as upvalues
// 1..n (n at most 255).
void vm_push_c_closure(qvVmState* L, qvVmCFunction fn, int n);
void vm_push_boolean(qvVmState* L, int b);
// A light pointer: how commands hand out object handles.
void vm_push_pointer(qvVmState* L, void* p);
void vm_new_table(qvVmState* L);
void vm_new_table_nogc(qvVmState* L);
// Array size and log2 of the hash size.
void vm_new_table_sized(qvVmState* L, int narray, int lnhash);
// Grows the string table to hold count strings without doubling on the
// way (registration interns a few thousand names at once).
void vm_reserve_strings(qvVmState* L, uint32_t count);
// Grows the hash part of the table at idx to 2^lnhash nodes when it is
// smaller (registration fills the globals table with about 920 commands).
void vm_reserve_fields(qvVmState* L, int idx, int lnhash);
// A full userdata of size bytes; returns its block (not cleared).
void* vm_new_userdata(qvVmState* L, size_t size);
// A new coroutine sharing the global state and the globals table.
qvVmState* vm_new_thread(qvVmState* L);

inline void vm_push_c_function(qvVmState* L, qvVmCFunction fn) { vm_push_c_closure(L, fn, 0); }

// ---- Tables and metatables -----------------------------------------------

// t[k] with "__index": t at idx, k on top, replaced by the value.
void vm_get_table(qvVmState* L, int idx);
// The same without metamethods; t must be a table.
void vm_raw_get(qvVmState* L, int idx);
// Pushes t[n] without metamethods; t must be a table.
void vm_raw_get_index(qvVmState* L, int idx, int n);
// t[k] = v with "__newindex": k and v on top (v topmost), both popped.
void vm_set_table(qvVmState* L, int idx);
void vm_raw_set(qvVmState* L, int idx);
// t[n] = the top value, popped, without metamethods.
void vm_raw_set_index(qvVmState* L, int idx, int n);
// Pushes the metatable of a table or userdata and returns 1; 0 and nothing
// pushed for the default metatable and for other types.
int vm_get_metatable(qvVmState* L, int idx);
// Pops a table (nil: the default metatable) and makes it the metatable of
// the table or userdata at idx; 0 for other types (the value is popped).
int vm_set_metatable(qvVmState* L, int idx);
// Pushes the globals of a script function, or the state's globals.
void vm_get_environment(qvVmState* L, int idx);
// Pops a table and makes it the globals of the script function at idx;
// 0 for anything else.
int vm_set_environment(qvVmState* L, int idx);
// Pops a key and pushes the next key and value of the table (1), or only
// pops the key at the end (0). nil starts the walk.
int vm_next(qvVmState* L, int idx);
// Concatenates the top n values into one string: 0 pushes "", 1 leaves the
// value as it is.
void vm_concat(qvVmState* L, int n);

inline void vm_get_global(qvVmState* L, const char* name) {
  vm_push_string(L, name);
  vm_get_table(L, VM_GLOBALS_INDEX);
}

// ---- Upvalues -------------------------------------------------------------

// Pushes upvalue n of the closure at funcidx and returns its name ("" for a
// command closure); NULL (nothing pushed) when n is out of range or the
// script function carries no upvalue names.
const char* vm_get_upvalue(qvVmState* L, int funcidx, int n);
// Pops the top value into upvalue n and returns its name; NULL (nothing
// popped) when out of range.
const char* vm_set_upvalue(qvVmState* L, int funcidx, int n);
// Pushes every upvalue of the running command closure; returns the count.
int vm_push_upvalues(qvVmState* L);

// ---- Calls, collector and panic ------------------------------------------

// Calls the function below nargs arguments, wanting nresults results
// (VM_MULTRET: all), without protection. Returns the error code of a
// command called directly (not raised), else 0.
int32_t vm_call(qvVmState* L, int32_t nargs, int32_t nresults);
// The same under protection; errfunc is a stack index or 0. Returns 0 or
// the error code; after an error the function and its arguments are gone.
int32_t vm_protected_call(qvVmState* L, int32_t nargs, int32_t nresults, int32_t errfunc);
// Runs f as a command with the light pointer ud as its only argument,
// under protection, wanting no results.
int32_t vm_protected_c_call(qvVmState* L, qvVmCFunction f, void* ud);

// Collection threshold and bytes in use in KB (saturating at INT32_MAX).
int32_t vm_gc_threshold_kb(qvVmState* L);
int32_t vm_gc_count_kb(qvVmState* L);
// Sets the threshold; above 4194303 KB there is none. Collects at once when
// the bytes in use have reached it.
void vm_set_gc_threshold_kb(qvVmState* L, int32_t kb);

// Installs the function called when an error is thrown outside every
// protected run; returns the old one.
qvVmCFunction vm_set_panic(qvVmState* L, qvVmCFunction panic);
