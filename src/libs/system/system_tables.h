// Tables, lists and value helpers of the system library: iteration, lists
// with 0-based items, copies, raw access and metatables, type queries, the
// conditional expression, light-pointer arithmetic, garbage collection and
// Sort.
//
// A list is a table with its items at 0, 1, 2, ...; its count is the
// table's recorded size when one is recorded, else the index of the first
// Nil item.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvCommandEntry;
struct qvConstantEntry;

// The list count of the table at argument 1; *recorded (may be NULL) tells
// whether a recorded size gave it.
int32_t sys_list_count(qvVmState* L, bool* recorded);
// The index of the first Nil item of the table at argument 1; with
// stop_at_empty also the index of the first empty string.
int32_t sys_item_count(qvVmState* L, bool stop_at_empty);

// Frees the objects that only layers still hold (CollectGarbage). The
// display library installs it; without it nothing is kept for layers, and
// NULL (the default) does nothing.
using qvSysCollectFn = void (*)(qvVmState* L);
void sys_set_collect_sources(qvSysCollectFn fn);
qvSysCollectFn sys_collect_sources();

// Sort runs a list of plain numbers through the same algorithm on an array
// copy; tests switch that off to compare.
void sys_set_sort_fast_path(bool on);

// The commands, spread over the table modules.
int32_t sys_cmd_create_list(qvVmState* L);
int32_t sys_cmd_set_list_items(qvVmState* L);
int32_t sys_cmd_list_items(qvVmState* L);
int32_t sys_cmd_get_item(qvVmState* L);
int32_t sys_cmd_insert_item(qvVmState* L);
int32_t sys_cmd_remove_item(qvVmState* L);
int32_t sys_cmd_unpack(qvVmState* L);
int32_t sys_cmd_pack(qvVmState* L);
int32_t sys_cmd_concat(qvVmState* L);
int32_t sys_cmd_sort(qvVmState* L);
int32_t sys_cmd_copy_table(qvVmState* L);

extern const qvCommandEntry lib_system_table_commands[];
// The type-name constants (NIL .. VOID).
extern const qvConstantEntry lib_system_type_constants[];
