// The layer on top of the command interface that commands actually use:
// argument readers that raise the system's numbered errors with the
// argument number, readers for values returned by script callbacks, named
// metatables, the registration of command tables and constants, the
// registry's labels and references, table sizes and the string builder.
// Names that scripts use are case-insensitive: this layer stores them
// lower-cased (at most VM_NAME_SIZE - 1 bytes kept).
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorvanta/plugin_types.h"  // qvCommandEntry, qvConstantEntry

inline constexpr size_t VM_NAME_SIZE = 128;

struct qvNameKeys;  // a table's names lowered and hashed at build time (vm_name_keys.h)
inline constexpr size_t VM_BUFFER_SIZE = 1024;

// The string builder: text gathers in the area and is pushed on the stack
// in pieces that merge as they go; the result is one string.
struct qvVmBuffer {
  char* p;         // write cursor in the area
  int32_t pieces;  // pieces pushed on the stack
  qvVmState* L;
  char buffer[VM_BUFFER_SIZE];
};

// ---- Argument checks (the failing argument number is recorded) -----------

// A number; nil counts as 0 and a numeric string converts. Anything else,
// also a missing argument, raises ERR_NUMEXPECTED.
double vm_check_number(qvVmState* L, int narg);
// The same as a 32-bit pattern: negative values through a signed 32-bit
// integer, values above 4294967295 modulo 2^32.
uint32_t vm_check_unsigned(qvVmState* L, int narg);
// The default for a missing argument (past the top); nil is not missing.
double vm_opt_number(qvVmState* L, int narg, double def);
uint32_t vm_opt_unsigned(qvVmState* L, int narg, uint32_t def);
// A string; a number or nil is converted in place (nil to ""). Anything
// else, also a missing argument, raises ERR_STREXPECTED. len may be NULL.
const char* vm_check_string(qvVmState* L, int narg, size_t* len);
// The default text (NULL allowed, length 0) for a missing argument.
const char* vm_opt_string(qvVmState* L, int narg, const char* def, size_t* len);
void vm_check_table(qvVmState* L, int narg);         // ERR_TABEXPECTED
void vm_check_function(qvVmState* L, int narg);      // ERR_FUNCEXPECTED
qvVmState* vm_check_thread(qvVmState* L, int narg);  // ERR_THREADEXPECTED
// The given type tag: a number tag fails with ERR_NUMEXPECTED, a string tag
// ERR_STREXPECTED, table ERR_TABEXPECTED, function ERR_FUNCEXPECTED, any
// other ERR_UDEXPECTED.
void vm_check_type(qvVmState* L, int narg, int tag);
// The block of a full userdata or the pointer of a light pointer, else
// ERR_UDEXPECTED.
void* vm_check_userdata(qvVmState* L, int narg);

// ---- Table fields and callback results (the value is at idx) --------------

// As vm_check_number; failure raises ERR_NUMTABLEARG naming the field.
double vm_check_number_field(qvVmState* L, int idx, const char* field);
// The same as an integer: negative values signed, others as their unsigned
// 32-bit pattern.
int32_t vm_check_int_field(qvVmState* L, int idx, const char* field);
// As vm_check_string; failure raises ERR_STRTABLEARG naming the field.
const char* vm_check_string_field(qvVmState* L, int idx, size_t* len, const char* field);
// As the checks above, but nothing is raised: *error becomes 0, or
// ERR_NUMCALLBACK / ERR_STRCALLBACK (the result is then 0 / NULL).
double vm_get_callback_number(qvVmState* L, int idx, int32_t* error);
const char* vm_get_callback_string(qvVmState* L, int idx, size_t* len, int32_t* error);

// ---- Named metatables and metamethods -------------------------------------

// Pushes the metatable registered under tname and returns 0, or creates,
// registers (both ways) and pushes a new one and returns 1.
int vm_new_named_metatable(qvVmState* L, const char* tname);
void vm_get_named_metatable(qvVmState* L, const char* tname);
// The block of the full userdata at idx when its metatable is the one
// registered under tname, else NULL. Raises nothing.
void* vm_check_udata_type(qvVmState* L, int idx, const char* tname);
// Pushes the field of the value's own metatable (raw) and returns 1, or
// returns 0 with nothing pushed.
int vm_get_meta_field(qvVmState* L, int idx, const char* field);
// Calls the metamethod `event` with the value as its argument and leaves
// its one result (1), or returns 0 when there is none.
int vm_call_meta(qvVmState* L, int idx, const char* event);
// Position of the first entry equal to text in a NULL-ended list, or -1.
int vm_find_string_in_list(const char* text, const char* const list[]);

// ---- Registry values --------------------------------------------------------

void vm_registry_set_pointer(qvVmState* L, const char* name, void* p);
void vm_registry_set_string(qvVmState* L, const char* name, const char* text);
void vm_registry_set_number(qvVmState* L, const char* name, double n);
// A userdata block or light pointer, else NULL.
void* vm_registry_get_pointer(qvVmState* L, const char* name);
// The text of a string, or of a number (held until the next such call);
// NULL for other types.
const char* vm_registry_get_string(qvVmState* L, const char* name);
// The number (0 when not convertible).
double vm_registry_get_number(qvVmState* L, const char* name);
// Looks the lower-cased text up in the registry table `table`: 0 when the
// table or the entry is missing; 1 with *num for a number (*str NULL), 1
// with *str for a string, 1 with nothing set for other types.
int vm_registry_lookup_named(qvVmState* L, const char* text, const char* table, const char** str, double* num);

// ---- Labels -----------------------------------------------------------------

// The program counter of a label (name case-insensitive), or -1.
int32_t vm_find_label(qvVmState* L, const char* name);
void vm_define_label(qvVmState* L, const char* name, int32_t pc);
// Appends {name = lower-cased name, pc = pc} to the label references.
void vm_add_label_ref(qvVmState* L, const char* name, int32_t pc);

// ---- Constants --------------------------------------------------------------

// Enters a constant table into "constants" (user 0) or "userconstants".
// With `keys` (made from this table by vm_name_keys) the names are neither
// lowered nor hashed again, and their strings come from one block that
// lives as long as the VM.
void vm_register_constants(qvVmState* L, const qvConstantEntry* table, int user, const qvNameKeys* keys = nullptr);
// Looks up "constants", the built-in tables, "userconstants"; 1 if found.
int vm_find_constant(qvVmState* L, const char* name, const char** str, double* num);
void vm_clear_user_constants(qvVmState* L);
// Removes the platform constants (QV_LINUX and the like) from all three.
void vm_remove_platform_constants(qvVmState* L);
int vm_is_platform_constant(const char* name);

// ---- Command libraries ------------------------------------------------------

// Enters every command of a table as a command closure with copies of the
// nup upvalues on top of the stack, under its lower-cased name: into the
// global table `libname` (created when missing and left on the stack below
// where the upvalues were), or with no name into the table just below the
// upvalues. The upvalues are popped. Returns 0 (and does nothing) when no
// entry has a function, else 1. `keys` as for vm_register_constants.
int vm_register_library(qvVmState* L, const char* libname, const qvCommandEntry* table, int nup,
                        const qvNameKeys* keys = nullptr);

// ---- References and table sizes (t is a stack index, usually the registry)

inline constexpr int32_t VM_NO_REF = -1;

// Pops the top value and stores it under a new reference, which it returns;
// nil gives VM_NO_REF.
int32_t vm_ref_value(qvVmState* L, int t);
// Frees a reference for reuse; VM_NO_REF (any negative value) is ignored.
void vm_unref_value(qvVmState* L, int t, int32_t ref);
void vm_set_table_size(qvVmState* L, int t, int32_t n);
// The recorded size, else the count of consecutive values at 1, 2, ...
int32_t vm_get_table_size(qvVmState* L, int t);
// The recorded size, or -1.
int32_t vm_get_stored_size(qvVmState* L, int t);

// ---- String builder -----------------------------------------------------------

void vm_buffer_init(qvVmState* L, qvVmBuffer* b);
// Flushes and returns an empty area of VM_BUFFER_SIZE bytes to write into;
// the caller then advances the cursor with vm_buffer_add_size.
char* vm_buffer_prepare(qvVmBuffer* b);
void vm_buffer_add_bytes(qvVmBuffer* b, const char* bytes, size_t n);
void vm_buffer_add_string(qvVmBuffer* b, const char* text);
// Appends the string (or number) on top of the stack and pops it.
void vm_buffer_add_value(qvVmBuffer* b);
// Pushes everything gathered as one string.
void vm_buffer_push_result(qvVmBuffer* b);

inline void vm_buffer_add_char(qvVmBuffer* b, char c) {
  if (b->p == b->buffer + VM_BUFFER_SIZE) vm_buffer_prepare(b);
  *b->p++ = c;
}
inline void vm_buffer_add_size(qvVmBuffer* b, size_t n) { b->p += n; }
