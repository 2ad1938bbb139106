// The dos library's command table: all 84 commands in the library's fixed
// order, each callable in any letter case, and the constants' spot values.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "libs/dos/lib_dos.h"
#include "support/command_table.h"

namespace {

// The expected names, compared as a whole with those in lib_dos_commands: adding, dropping,
// renaming or moving a command there fails the test until the same is done here. The test of the
// globals walks this list too, so a name missing here is not looked up there.
const std::vector<std::string> k_order = {
    "OpenFile",
    "Eof",
    "ReadChr",
    "ReadLine",
    "ReadString",
    "Seek",
    "WriteChr",
    "WriteLine",
    "WriteString",
    "Exists",
    "FileSize",
    "PathPart",
    "FilePart",
    "MakeDirectory",
    "GetVolumeInfo",
    "DeleteFile",
    "Execute",
    "Run",
    "ChangeDirectory",
    "GetVolumeName",
    "CloseFile",
    "ReadDirectory",
    "FullPath",
    "CopyFile",
    "Rename",
    "IsDirectory",
    "CRC32",
    "WriteShort",
    "WriteInt",
    "WriteFloat",
    "ReadShort",
    "ReadInt",
    "ReadFloat",
    "FilePos",
    "MatchPattern",
    "FlushFile",
    "SetIOMode",
    "GetFileAttributes",
    "SetFileAttributes",
    "GetTempFileName",
    "FileLength",
    "CompressFile",
    "DecompressFile",
    "OpenDirectory",
    "CloseDirectory",
    "NextDirectoryEntry",
    "WriteFunction",
    "ReadFunction",
    "DefineVirtualFile",
    "ReadTable",
    "WriteTable",
    "GetCurrentDirectory",
    "ApplyPatch",
    "DefineVirtualFileFromString",
    "UndefineVirtualStringFile",
    "FileToString",
    "StringToFile",
    "GetEnv",
    "SetEnv",
    "UnsetEnv",
    "MD5",
    "FileLines",
    "FileAttributes",
    "GetAsset",
    "ReadByte",
    "WriteByte",
    "ReadBytes",
    "WriteBytes",
    "DirectoryItems",
    "MoveFile",
    "UseCarriageReturn",
    "HaveVolume",
    "GetDirectoryEntry",
    "RewindDirectory",
    "CountDirectoryEntries",
    "MonitorDirectory",
    "MakeHostPath",
    "ContinueAsyncOperation",
    "CancelAsyncOperation",
    "CanonizePath",
    "IsAbsolutePath",
    "GetStartDirectory",
    "GetProgramDirectory",
    "SetFileEncoding",
};

TEST(DosCommandTable, KeepsTheLibraryOrder) {
  // Comparing whole vectors checks the order, the spelling and the count of 84 at once.
  const std::vector<std::string> names = qv_table_names(lib_dos_commands);
  EXPECT_EQ(names, k_order);
}

// Scripts name commands in any letter case; the compiler lower-cases them,
// so each must be a global under its lower-case name.
TEST_F(DosTest, EveryCommandIsAGlobalAndConstantsHaveTheirValues) {
  for (const std::string &name : k_order) {
    std::string upper = name;
    // toupper is defined for unsigned char values and EOF, so a plain char, which may be negative,
    // is converted first.
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // OPENFILE matches neither the spelling in the table nor the lower-case one letter for letter,
    // so finding it shows that the case of the request does not matter.
    EXPECT_FALSE(cc.global(upper.c_str()).is_nil()) << name;
  }
  const char *text = nullptr;
  double number = 0;
  ASSERT_TRUE(vm_find_constant(cc.state(), "mode_read", &text, &number));
  EXPECT_EQ(number, 1005);
  ASSERT_TRUE(vm_find_constant(cc.state(), "io_fake64", &text, &number));
  EXPECT_EQ(number, 8);
  ASSERT_TRUE(vm_find_constant(cc.state(), "stdout", &text, &number));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "::stdout");
  // The array ends with an entry whose name is null. The loop relies on that entry and does not
  // count it, so a new constant must go before it and raise the number expected below.
  size_t count = 0;
  while (lib_dos_constants[count].name != nullptr) ++count;
  EXPECT_EQ(count, 53u);
}

}  // namespace
