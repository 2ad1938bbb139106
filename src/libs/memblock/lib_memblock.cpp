// Registration and shutdown of the memblock library: its command table, its
// byte-order constants and the block list.
#include "libs/memblock/lib_memblock.h"

#include "libs/memblock/memblock.h"
#include "libs/memblock/memblock_commands.h"
#include "runtime/commands.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_memblock_commands[] = {
    {"AllocMem", memblock_cmd_alloc_mem},
    {"FreeMem", memblock_cmd_free_mem},
    {"Poke", memblock_cmd_poke},
    {"Peek", memblock_cmd_peek},
    {"FillMem", memblock_cmd_fill_mem},
    {"CopyMem", memblock_cmd_copy_mem},
    {"ReadMem", memblock_cmd_read_mem},
    {"WriteMem", memblock_cmd_write_mem},
    {"DumpMem", memblock_cmd_dump_mem},
    {"MemToTable", memblock_cmd_mem_to_table},
    {"TableToMem", memblock_cmd_table_to_mem},
    {"GetMemPointer", memblock_cmd_get_mem_pointer},
    {"GetMemString", memblock_cmd_get_mem_string},
    {"AllocMemFromPointer", memblock_cmd_alloc_mem_from_pointer},
    {"AllocMemFromVirtualFile", memblock_cmd_alloc_mem_from_virtual_file},
    {nullptr, nullptr},
};

// The script names map straight to the MEMBLK_ values, so scripts and the C++ side share one set
// of numbers. The null name ends the table.
constexpr qvConstantEntry lib_memblock_constants[] = {
    {"BIGENDIAN", nullptr, MEMBLK_BIGENDIAN},
    {"LITTLEENDIAN", nullptr, MEMBLK_LITTLEENDIAN},
    {"NATIVEENDIAN", nullptr, MEMBLK_NATIVEENDIAN},
    {nullptr, nullptr, 0},
};

// The steps before the last report nothing back, so the object registry's answer alone decides the
// result.
int32_t memblock_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_memblock_commands, 0, VM_NAME_KEYS(lib_memblock_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_memblock_constants), VM_CONSTANT_VALUES(lib_memblock_constants));
  memblock_install_attributes();
  // The registry is given the address of the list's head pointer, not a block, so the list can be
  // empty at this point and grow later.
  return rt_register_object_list(memblk_list());
}

// Each block goes through the list's release function in memblock.cpp, which leaves borrowed data
// alone.
void memblock_free_all(qvVmState *L) { memblk_free_all(L); }
