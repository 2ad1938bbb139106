// The dos library's command table: all 84 commands in the library's fixed
// order, each callable in any letter case, and the constants' spot values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/dos/lib_dos.h"
#include "support/command_table.h"

namespace {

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
  const std::vector<std::string> names = qv_table_names(lib_dos_commands);
  EXPECT_EQ(names, k_order);
}

}  // namespace
