// Tables, lists and value helpers of the system library: iteration, lists
// with 0-based items, copies, raw access and metatables, type queries, the
// conditional expression, light-pointer arithmetic, garbage collection and
// Sort.
//
// A list is a table with its items at 0, 1, 2, ...; its count is the
// table's recorded size when one is recorded, else the index of the first
// Nil item.
#pragma once

#include "runtime/value_types.h"

#include <cstdint>

struct qvVmState;

// The list count of the table at argument 1; *recorded (may be NULL) tells
// whether a recorded size gave it.
int32_t sys_list_count(qvVmState* L, bool* recorded);
// The index of the first Nil item of the table at argument 1; with
// stop_at_empty also the index of the first empty string.
int32_t sys_item_count(qvVmState* L, bool stop_at_empty);

// Sort runs a list of plain numbers through the same algorithm on an array
// copy; tests switch that off to compare.
void sys_set_sort_fast_path(bool on);
