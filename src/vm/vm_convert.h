// Conversions between numbers, strings and integers. Parsing and
// formatting use the "C" locale whatever the process locale is, because a
// plugin or a toolkit may switch LC_NUMERIC under the VM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm_number.h"
#include "vm/vm_object.h"

// Text to number: "0x" (text longer than 2 bytes) and "$" prefixes read a
// hexadecimal integer, anything else goes to strtod; only white space may
// follow the number. Returns 1 with *out set, or 0.
int vm_string_to_number(const char* text, double* out);

// Writes the "%.14g" form of n into buf (at least VM_NUMBER_TEXT_SIZE bytes)
// and returns its length.
inline constexpr size_t VM_NUMBER_TEXT_SIZE = 32;
size_t vm_number_to_text(double n, char* buf);

// The numeric value of a value: numbers themselves, nil as 0 and numeric
// strings in the scratch value n; NULL for anything else.
const qvValue* vm_value_to_number(const qvValue* obj, qvValue* n);

// Converts a slot in place to a string: numbers to their "%.14g" text, nil
// to the empty string; returns 1, or 0 for other types (and after a raise
// that returned).
int vm_value_to_string(qvVmState* L, qvValue* slot);
