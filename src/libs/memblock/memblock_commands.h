// The command functions of the memblock library; the registration table in
// lib_memblock.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;

// memblock_commands.cpp: creating and freeing blocks, typed access, fills
// and copies, files, tables, dumps and pointers.
int32_t memblock_cmd_read_mem(qvVmState *L);
int32_t memblock_cmd_write_mem(qvVmState *L);
int32_t memblock_cmd_alloc_mem(qvVmState *L);
int32_t memblock_cmd_alloc_mem_from_pointer(qvVmState *L);
int32_t memblock_cmd_alloc_mem_from_virtual_file(qvVmState *L);
int32_t memblock_cmd_free_mem(qvVmState *L);
int32_t memblock_cmd_peek(qvVmState *L);
int32_t memblock_cmd_poke(qvVmState *L);
int32_t memblock_cmd_fill_mem(qvVmState *L);
int32_t memblock_cmd_copy_mem(qvVmState *L);
int32_t memblock_cmd_dump_mem(qvVmState *L);
int32_t memblock_cmd_mem_to_table(qvVmState *L);
int32_t memblock_cmd_table_to_mem(qvVmState *L);
int32_t memblock_cmd_get_mem_pointer(qvVmState *L);
int32_t memblock_cmd_get_mem_string(qvVmState *L);
