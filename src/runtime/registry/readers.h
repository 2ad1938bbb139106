// The shared argument readers of the commands: object references, new object
// ids, numbers given as percentages, strings counted in characters, constant
// references, the setters that fill result tables and the readers of option
// tables. They all raise the same errors for the same faulty arguments (the
// failing argument number or field name recorded), through vm_raise_error.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/registry/registry.h"
#include "runtime/transform.h"

struct qvVmState;

// The id argument of a creating command. With Nil (`nil` set) the creator
// gives the object id 0 and its own address as handle, and returns that.
struct qvNewObjectId {
  int32_t id;
  int32_t nil;
};

// Text modes of the character counting readers.
enum : int {
  RT_MODE_BYTES = 0,
  RT_MODE_UTF8 = 1,
};

// ===================================================================== arguments

// A light pointer gives {0, handle}; anything else is read as a number (Nil
// counts as 0; errors as vm_check_number) and gives {integer, NULL}.
void rt_arg_object_ref(qvObjectRef *out, qvVmState *L, int idx);
qvObjectRef rt_arg_object_ref(qvVmState *L, int idx);
void rt_arg_new_object_id(qvNewObjectId *out, qvVmState *L, int idx);
qvNewObjectId rt_arg_new_object_id(qvVmState *L, int idx);

// A number argument truncated toward zero, saturating at the type's limits
// (NaN gives 0). Nil counts as 0 and a numeric string converts; other types
// raise ERR_NUMEXPECTED with the argument number.
int32_t rt_arg_int(qvVmState *L, int idx);
int64_t rt_arg_int64(qvVmState *L, int idx);
// The same, or `def` when the argument is absent (Nil is not absent).
int32_t rt_opt_int(qvVmState *L, int idx, int32_t def);
int64_t rt_opt_int64(qvVmState *L, int idx, int64_t def);
// An on/off argument: `def` when absent, a boolean as it is, otherwise a
// number read as rt_arg_int (non-zero is on; Nil is off).
bool rt_opt_flag(qvVmState *L, int idx, bool def);

// A string argument read by rt_arg_string_chars: the text, its byte length
// and its length in characters of the mode (bytes in RT_MODE_BYTES).
struct qvTextArg {
  const char *s;
  size_t len;    // characters
  size_t bytes;  // bytes
};
qvTextArg rt_arg_text(qvVmState *L, int idx, int mode);

// A colour or bit mask: the number's 32-bit pattern, as vm_check_unsigned
// gives it (negative values through a saturated signed integer, larger
// ones modulo 2^32; NaN gives 0). Errors as vm_check_number.
uint32_t rt_arg_colour(qvVmState *L, int idx);
// A level of 0..255 (alpha, brightness): a number or a percentage of 255 as
// rt_arg_number_or_percent reads it (same errors), truncated and clamped.
// NaN gives 0.
int32_t rt_arg_level(qvVmState *L, int idx);

// A number (Nil: 0), or a string of a number followed by "%": a share of
// `base`, or with base 0 the fraction (p / 100) with *out_is_fraction set.
// A string without "%" gives its number. Raises ERR_PERCENTFORMAT for a
// string without a number, a negative percentage, or one above 100 unless
// allowed; ERR_STRORNUM for other types. out_is_fraction may be NULL.
double rt_arg_number_or_percent(qvVmState *L, int idx, double base, int allow_over_100, int *out_is_fraction);

// A string argument (errors as vm_check_string). In RT_MODE_UTF8 it must be
// valid UTF-8 (else ERR_INVALIDUTF8ARG with the argument number) and
// *out_length counts characters; otherwise bytes. *out_bytes (may be NULL)
// gets the byte length.
const char *rt_arg_string_chars(qvVmState *L, int idx, size_t *out_length, int mode, size_t *out_bytes);
// Byte offset of unit `n` of a text of `length` bytes: n itself in
// RT_MODE_BYTES, else the offset after n UTF-8 characters; clipped to the
// length.
size_t rt_char_offset(const char *text, size_t length, size_t n, int mode);
// Units in the first `bytes` bytes (RT_MODE_BYTES: the same number).
size_t rt_char_count(const char *text, size_t bytes, int mode);
// Pushes `count` units of `text` (`length` bytes) from unit `start`:
// characters in RT_MODE_UTF8, else bytes. Both are clipped to the text;
// zero bytes inside it are kept.
void rt_push_substring(qvVmState *L, const char *text, size_t length, size_t start, size_t count, int mode);

// A constant reference "#NAME": 0 with the consumed length (name + 1) and
// the value (*out_str a string constant's text, else NULL and *out_num);
// ERR_WRONGUSAGE without "#", ERR_SYNTAXERROR for a bad first character,
// ERR_FINDCST when unknown. Returns its codes (raises nothing).
int32_t rt_parse_constant_name(qvVmState *L, const char *text, int *out_consumed, const char **out_str,
                               double *out_num);

// ===================================================================== result tables

// Each sets key = value in the table on the top of the stack and leaves the
// stack as it was.
void rt_set_field_int(qvVmState *L, const char *key, int64_t value);
void rt_set_field_uint(qvVmState *L, const char *key, uint32_t value);
void rt_set_field_number(qvVmState *L, const char *key, double value);
void rt_set_field_string(qvVmState *L, const char *key, const char *text);  // NULL: nil
void rt_set_field_bytes(qvVmState *L, const char *key, const char *bytes, size_t length);
void rt_set_field_boolean(qvVmState *L, const char *key, int value);
// The handle as light pointer, or the id when there is no handle.
void rt_set_field_object(qvVmState *L, const char *key, qvObjectRef ref);
// Pushes a reference the same way; returns 1 (the result count).
int32_t rt_push_object_ref(qvVmState *L, qvObjectRef ref);

// ===================================================================== option tables
//
// Shared shape: (state, stack index of the table, field name, output,
// optional given flag). An absent or Nil field leaves the output alone and
// returns 0; a present one is converted, stored, sets *given to 1 when given
// and returns 1. Wrong types raise (the field name recorded unless said
// otherwise). The stack is left as it was.

// A number, or a text that converts (else ERR_NUMTABLEARG), as the VM reads
// integer fields: negative values saturate, others give their 32-bit pattern.
// Such a field keeps the bit pattern of colours and masks: 4294967295 gives
// -1, and so does 1e300.
int rt_get_option_int(qvVmState *L, int idx, const char *field, int32_t *out, int *given = nullptr);
// The same number truncated and saturated instead, so that a huge size or
// position never turns negative: 1e300 gives 2147483647, NaN 0.
int rt_get_option_int_saturated(qvVmState *L, int idx, const char *field, int32_t *out, int *given = nullptr);
int rt_get_option_uint(qvVmState *L, int idx, const char *field, uint32_t *out, int *given = nullptr);
int rt_get_option_number(qvVmState *L, int idx, const char *field, double *out, int *given = nullptr);
// Any value, as a new VM registry reference (the caller releases it).
int rt_get_option_ref(qvVmState *L, int idx, const char *field, int32_t *out_ref);
// A function (ERR_FUNCTABLEARG), as a new VM registry reference.
int rt_get_option_function(qvVmState *L, int idx, const char *field, int32_t *out_ref);
// A string (a number converts; else ERR_STRTABLEARG) copied into the
// buffer, cut to size - 1 bytes and terminated; size 0 copies nothing.
int rt_get_option_string(qvVmState *L, int idx, const char *field, char *buffer, size_t size, int *given = nullptr);
// The same text into a std::string, read as a C text: up to its first zero
// byte and cut to size - 1 bytes (SIZE_MAX: no cut).
int rt_get_option_text(qvVmState *L, int idx, const char *field, size_t size, std::string *out, int *given = nullptr);
// An on/off field, by the script's own truth: false, the number 0 (either
// sign) and the empty string are off; every other value (true, other
// numbers and NaN, other strings, tables, functions, pointers) is on. An
// absent or Nil field gives `def` (and *given stays as it was). Never raises.
bool rt_get_option_flag(qvVmState *L, int idx, const char *field, bool def, int *given = nullptr);

// Mode bits of rt_get_option_strdup.
enum : int {
  RT_STRDUP_LINKED = 1,  // map the name of a file linked into the applet
  RT_STRDUP_FONT = 2,    // the same among the linked fonts
};
// A string (ERR_STRTABLEARG) in a new os_alloc block (the caller frees it
// with os_free) with its length; ERR_MEM when memory runs out. With a mode
// bit the name of a linked file is replaced by its chunk name first and
// *out_linked (may be NULL) tells whether that happened.
int rt_get_option_strdup(qvVmState *L, int idx, const char *field, int mode, char **out, size_t *out_length,
                         int *out_linked = nullptr);
// A light pointer (the handle) or a number (the id); else ERR_NUMTABLEARG.
int rt_get_option_object(qvVmState *L, int idx, const char *field, qvObjectRef *out, int *given = nullptr);
// A number (stored truncated), or a text of a number: with "%" after it the
// percentage p (0-100, above only when allowed) is stored as -p; without,
// the number truncated. ERR_PERCENTFORMATSTR otherwise.
int rt_get_option_int_percent(qvVmState *L, int idx, const char *field, int allow_over_100, int32_t *out,
                              int *given = nullptr);
// The field as rt_arg_number_or_percent reads an argument (same errors; the
// argument number recorded is the table's).
int rt_get_option_number_percent(qvVmState *L, int idx, const char *field, double base, int allow_over_100, double *out,
                                 int *out_is_fraction = nullptr, int *given = nullptr);
// A number (the layer position, truncated), or the name of a layer of the
// current background picture (its 1-based position; unknown: ERR_FINDLAYER
// with the name recorded); other types ERR_WRONGUSAGE.
int rt_get_option_layer(qvVmState *L, int idx, const char *field, int32_t *out, int *given = nullptr);
// A table of four numbers at 0..3 (sx, rx, ry, sy): not a table gives
// ERR_TABEXPECTED, a missing item ERR_MISSINGPARAMTR, a non-number
// ERR_NUMTABLEARG.
int rt_get_option_transform(qvVmState *L, int idx, const char *field, qvTransform *out, int *given = nullptr);

// Where rt_get_option_layer finds a layer by name: the layers library's, in
// the find_layer slot of the runtime's services table. Answers the 1-based
// position, or 0 when there is no such layer.
using qvLayerLookup = int32_t (*)(qvVmState *L, const char *name);
