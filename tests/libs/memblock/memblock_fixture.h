// The dos test VM with the memblock library added: ReadMem, WriteMem and
// blocks over virtual string files need the dos library's files.
#pragma once

#include "../dos/dos_fixture.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/memblock/memblock.h"

class MemBlockTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"memblock"}), 0);
  }
};
