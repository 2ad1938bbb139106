// The memblock library's command table holds its 15 commands in the library's
// fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/memblock/lib_memblock.h"
#include "support/command_table.h"

namespace {

const std::vector<std::string> k_order = {
    "AllocMem",
    "FreeMem",
    "Poke",
    "Peek",
    "FillMem",
    "CopyMem",
    "ReadMem",
    "WriteMem",
    "DumpMem",
    "MemToTable",
    "TableToMem",
    "GetMemPointer",
    "GetMemString",
    "AllocMemFromPointer",
    "AllocMemFromVirtualFile",
};

TEST(MemblockCommandTable, HoldsTheLibraryOrder) { EXPECT_EQ(qv_table_names(lib_memblock_commands), k_order); }

}  // namespace
