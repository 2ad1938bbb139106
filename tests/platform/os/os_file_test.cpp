// The platform's file handle: windows onto container files, the standard
// streams, "PROGDIR:", the seek rules, creation and truncation, host-name
// conversion and file metadata.
#include "os_fs_fixture.h"

#include "platform/os/os_file.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_services.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens files through os_open_file by host path, ":::chunk" window, stream name or "PROGDIR:"
// name, and checks what the handle then reads, writes and reports. Most tests put known bytes into
// the fixture's temporary directory, act on a handle, and compare results, the handle's position
// field and the bytes left on disk. Closing comes before the disk is compared, since written bytes
// may still sit in stdio's buffer. The kept program path and the text mode are process-wide, so
// tests that change the path clear it again, and the fixture resets the mode.
std::string pattern_bytes(size_t n) {
  std::string bytes(n, '\0');
  // Steps of 7 alone would repeat after 256 bytes. The i / 251 term grows by one or two over that
  // distance, so bytes 256 apart differ (index 0 gives 0, index 256 gives 1) and a read from a
  // wrong offset shows.
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

using OsFileTest = OsFsTest;

TEST_F(OsFileTest, ChunkWindowReadsItsRangeAndFollowsTheSeekRules) {
  std::string container = pattern_bytes(6000);
  write_file("container.bin", container);
  // The name reads as offset 5000, size 100, an inner name up to the "?", then the container's
  // path. The handle keeps this whole text as its name.
  std::string name = ":::chunk5000:100*sub/inner.bin?" + path("container.bin");

  qvOsFile *file = os_open_file(name.c_str(), OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_file_size(file), 100);
  EXPECT_STREQ(file->name, name.c_str());

  std::vector<char> buffer(300);
  // The request for 300 bytes must be cut to the window's 100, although the container has 900 more
  // bytes after it.
  ASSERT_EQ(os_read(file, buffer.data(), buffer.size()), 100u);
  EXPECT_EQ(std::string(buffer.data(), 100), container.substr(5000, 100));
  EXPECT_EQ(os_read(file, buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(os_getc(file), -1);

  // A seek returns the position held before it, so each expected result is where the previous step
  // ended: 100 after the full read, then 51 after one os_getc at 50.
  EXPECT_EQ(os_seek_file(file, -50, OS_SEEK_END), 100);
  EXPECT_EQ(file->position, 50);
  EXPECT_EQ(os_getc(file), static_cast<unsigned char>(container[5050]));
  // A window clamps a seek past its end, here from 1000 to 100, even though the handle is
  // read-only. A plain file opened for reading keeps such a position.
  EXPECT_EQ(os_seek_file(file, 1000, OS_SEEK_BEGIN), 51);
  EXPECT_EQ(file->position, 100);
  EXPECT_EQ(os_seek_file(file, -500, OS_SEEK_CURRENT), 100);
  EXPECT_EQ(file->position, 0);  // nothing lies before the window
  EXPECT_EQ(os_getc(file), static_cast<unsigned char>(container[5000]));

  qvFileInfo info;
  // The reported size is the window's, not the container's 6000 bytes.
  ASSERT_EQ(os_examine_file(file, &info), 1);
  EXPECT_EQ(info.size, 100);
  EXPECT_EQ(info.is_directory, 0);
  EXPECT_STREQ(info.name, name.c_str());
  EXPECT_EQ(os_close_file(file), 1);
}

TEST_F(OsFileTest, PositionedReadsLeaveTheStreamWhereItWas) {
  std::string container = pattern_bytes(6000);
  write_file("container.bin", container);
  qvOsFile *file = os_open_file(path("container.bin").c_str(), OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  // Moves the stream to 1 first, so that a positioned read which rewound or advanced it would be
  // noticed below.
  EXPECT_EQ(os_getc(file), static_cast<unsigned char>(container[0]));
  std::vector<char> buffer(300);
  ASSERT_EQ(os_read_at(file, 5900, buffer.data(), buffer.size()), 100u);
  EXPECT_EQ(std::string(buffer.data(), 100), container.substr(5900));
  // An offset past the end and a negative one both give 0 bytes, the same answer as at the end of
  // the file.
  EXPECT_EQ(os_read_at(file, 7000, buffer.data(), 10), 0u);
  EXPECT_EQ(os_read_at(file, -1, buffer.data(), 10), 0u);
  EXPECT_EQ(file->position, 1);
  EXPECT_EQ(os_getc(file), static_cast<unsigned char>(container[1]));
  os_close_file(file);

  // A window reads from its own start and stops at its end.
  file = os_open_file((":::chunk5000:100*inner.bin?" + path("container.bin")).c_str(), OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  // Offset 90 counts from the window's start, so the read begins at container byte 5090, and only
  // 10 bytes remain before the window ends at 5100.
  ASSERT_EQ(os_read_at(file, 90, buffer.data(), buffer.size()), 10u);
  EXPECT_EQ(std::string(buffer.data(), 10), container.substr(5090, 10));
  EXPECT_EQ(os_read_at(file, 100, buffer.data(), 1), 0u);
  EXPECT_EQ(file->position, 0);
  os_close_file(file);

  // The standard streams have no positions to read at.
  file = os_open_file("::stdin", OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_read_at(file, 0, buffer.data(), 1), 0u);
  os_close_file(file);
}

TEST_F(OsFileTest, ChunkWindowIsReadOnlySoTheContainerSurvives) {
  std::string container = pattern_bytes(6000);
  write_file("container.bin", container);
  std::string name = ":::chunk5000:100*inner.bin?" + path("container.bin");
  EXPECT_EQ(os_open_file(name.c_str(), OS_OPEN_WRITE), nullptr);
  EXPECT_EQ(os_open_file(name.c_str(), OS_OPEN_UPDATE), nullptr);
  // Opening a plain file with OS_OPEN_WRITE empties it. The null results alone would not show a
  // container that was truncated before the open was refused, so its bytes are compared too.
  EXPECT_EQ(read_file("container.bin"), container);
}

TEST_F(OsFileTest, ChunkWithoutContainerReadsNothing) {
  // An empty container part still yields a handle. Its size is the 10 that the name states, yet
  // reads find no bytes, so the size promises nothing about readable data here.
  qvOsFile *file = os_open_file(":::chunk0:10*x.bin?", OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  char c;
  EXPECT_EQ(os_read(file, &c, 1), 0u);
  EXPECT_EQ(os_getc(file), -1);
  EXPECT_EQ(os_file_size(file), 10);
  EXPECT_EQ(os_close_file(file), 1);
}

TEST_F(OsFileTest, MalformedChunkNamesFail) {
  // The container is real, so names that use it must fail through their own form and not because
  // the file is absent.
  write_file("c.bin", "0123456789");
  std::string c = path("c.bin");
  // Most entries break the form offset:size*name?container by a missing number, a sign, a lost
  // separator or a number out of range. The "S" entry and the last one have a proper form and are
  // refused at opening instead.
  const std::string bad[] = {
      ":::chunk",
      ":::chunk5:*a?" + c,
      ":::chunk:5*a?" + c,
      ":::chunk-1:5*a?" + c,
      ":::chunk+1:5*a?" + c,
      ":::chunk5:5a?" + c,
      ":::chunk5:5*a" + c,
      ":::chunkS3:5*a?unused",
      ":::chunk99999999999999999999:1*a?" + c,
      ":::chunk9223372036854775807:1*a?" + c,  // end beyond 64-bit positions
      ":::chunk0:5*a?/no/such/container",
  };
  for (const std::string &name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(os_open_file(name.c_str(), OS_OPEN_READ), nullptr);
  }
}

// Tests the parser alone, so none of the container paths has to exist. The inner name is read
// together with name_length, while the container part is compared as a terminated string.
TEST(OsChunkName, SplitsBothForms) {
  qvOsChunkName parts;
  ASSERT_TRUE(os_split_chunk_name(":::chunk7:3*ab.c?/x?y", &parts));
  EXPECT_EQ(parts.string_form, 0);
  EXPECT_EQ(parts.offset, 7u);
  EXPECT_EQ(parts.size, 3u);
  EXPECT_EQ(std::string(parts.name, parts.name_length), "ab.c");
  EXPECT_STREQ(parts.container, "/x?y");  // the name ends at the first "?"
  // The "S" form carries a signed 32-bit reference where the other has an offset. The offset is
  // then 0, and text after the "?" is dropped.
  ASSERT_TRUE(os_split_chunk_name(":::chunkS-2147483648:9*s.txt?ignored", &parts));
  EXPECT_EQ(parts.string_form, 1);
  EXPECT_EQ(parts.reference, INT32_MIN);
  EXPECT_EQ(parts.offset, 0u);
  EXPECT_EQ(parts.size, 9u);
  EXPECT_EQ(std::string(parts.name, parts.name_length), "s.txt");
  EXPECT_STREQ(parts.container, "");
  // The separators are required but the inner name may be empty, and a size of 0 is accepted.
  ASSERT_TRUE(os_split_chunk_name(":::chunk0:0*?", &parts));
  EXPECT_EQ(parts.name_length, 0u);
  // The limits are probed one step outside: 2147483648 and -2147483649 for the reference, an end
  // at 9223372036854775808 for the window, and that same value as an offset even with size 0.
  // Signs and leading spaces, which strtol would accept, are refused before an offset.
  for (const char *bad :
       {":::chunk", ":::chunk7:3*ab.c", ":::chunk7*ab?x", ":::chunk-7:3*a?x", ":::chunk+7:3*a?x", ":::chunk 7:3*a?x",
        ":::chunk7:3x*a?x", ":::chunkS:3*a?", ":::chunkS2147483648:3*a?", ":::chunkS-2147483649:3*a?",
        ":::chunk9223372036854775807:1*a?x", ":::chunk9223372036854775808:0*a?x", "::chunk7:3*a?x", "PROGDIR:a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(os_split_chunk_name(bad, &parts));
  }
  EXPECT_FALSE(os_split_chunk_name(nullptr, &parts));
}

TEST_F(OsFileTest, StandardStreamsOpenOnlyInTheirDirection) {
  struct Case {
    const char *name;
    int flags;
    bool opens;
  };
  // A stream needs the flag of its own direction; update mode or no flag does not open stdin. The
  // whole name has to match, so "::stdout2" is not taken for "::stdout".
  const Case cases[] = {
      {"::stdin", OS_OPEN_READ, true},    {"::stdin", OS_OPEN_WRITE, false},
      {"::stdin", OS_OPEN_UPDATE, false}, {"::stdin", 0, false},
      {"::stdout", OS_OPEN_WRITE, true},  {"::stdout", OS_OPEN_READ, false},
      {"::stderr", OS_OPEN_WRITE, true},  {"::stderr", OS_OPEN_READ, false},
      {"::stdfoo", OS_OPEN_READ, false},  {"::stdout2", OS_OPEN_WRITE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    qvOsFile *file = os_open_file(c.name, c.flags);
    EXPECT_EQ(file != nullptr, c.opens);
    if (file != nullptr) {
      EXPECT_EQ(file->standard_stream, 1);
      EXPECT_STREQ(file->name, c.name);
      EXPECT_EQ(os_close_file(file), 1);
    }
  }
  // Closing the handle left the streams open.
  EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);
  EXPECT_EQ(std::fflush(stdout), 0);
  EXPECT_FALSE(std::ferror(stdout));
}

// The driver's program path and the file layer's are the one kept at
// start; before anything is kept, the running executable.
TEST_F(OsFileTest, ProgramPathHasOneSource) {
  char path[4096];
  os_set_program_path("/opt/app/quorvanta");
  os_get_program_path(path, sizeof path, 1);
  EXPECT_STREQ(path, "/opt/app/quorvanta");
  EXPECT_STREQ(x11_neighbours().program_path(), "/opt/app/quorvanta");
  // An empty path clears the kept one, which brings back the fallback to the running executable.
  // It also keeps this path from reaching later tests, as the fixture makes no such call itself.
  os_set_program_path("");
  os_get_program_path(path, sizeof path, 1);
  EXPECT_STREQ(path, os_program_host_path());
  EXPECT_NE(path[0], '\0');
}

TEST_F(OsFileTest, ProgDirOpensRelativeToTheProgram) {
  write_file("data.txt", "beside the program");
  // No file called "quorvanta" is written here. "PROGDIR:" needs just the directory part of the
  // program path.
  os_set_program_path((dir_ + "/quorvanta").c_str());
  qvOsFile *file = os_open_file("PROGDIR:data.txt", OS_OPEN_READ);
  // Cleared before the assertion, because a failing ASSERT leaves the test at once and would hand
  // the temporary directory to later tests as the program's own.
  os_set_program_path("");
  ASSERT_NE(file, nullptr);
  char buffer[64] = {};
  EXPECT_EQ(os_read(file, buffer, sizeof buffer), 18u);
  EXPECT_STREQ(buffer, "beside the program");
  EXPECT_EQ(std::string(file->name), path("data.txt"));
  os_close_file(file);

  // Until start-up names it, the program is the running executable.
  char exe[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  std::string exe_dir(exe);
  // Cuts the slash along with the executable's name, so the expected directory has no trailing
  // separator.
  exe_dir.resize(exe_dir.rfind('/'));
  char program_dir[OS_PATH_SIZE];
  ASSERT_EQ(os_get_program_dir(program_dir, sizeof program_dir, 1), 1);
  EXPECT_EQ(std::string(program_dir), exe_dir);
  // Three bytes are too few for the directory, and the call answers 0 instead of reporting success
  // with a shortened path.
  EXPECT_EQ(os_get_program_dir(program_dir, 3, 1), 0);
}

TEST_F(OsFileTest, SeekingStopsAtTheEndOnlyForWritableFiles) {
  write_file("ten.bin", "0123456789");
  qvOsFile *reader = os_open_file(path("ten.bin").c_str(), OS_OPEN_READ);
  ASSERT_NE(reader, nullptr);
  // A reader may stand beyond its 10 bytes; reads there give nothing, and a seek from the end
  // still works: 10 - 3 = 7.
  EXPECT_EQ(os_seek_file(reader, 100, OS_SEEK_BEGIN), 0);
  EXPECT_EQ(reader->position, 100);
  char c;
  EXPECT_EQ(os_read(reader, &c, 1), 0u);
  EXPECT_EQ(os_seek_file(reader, -3, OS_SEEK_END), 100);
  EXPECT_EQ(os_getc(reader), '7');
  EXPECT_EQ(os_seek_file(reader, 5, 7), -1);  // no such mode
  os_close_file(reader);

  qvOsFile *writer = os_open_file(path("out.bin").c_str(), OS_OPEN_WRITE);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(os_write(writer, "0123456789", 10), 10u);
  // For a writer the same seek stops at the current end, 10, so no gap can be opened in the file
  // this way.
  EXPECT_EQ(os_seek_file(writer, 100, OS_SEEK_BEGIN), 10);
  EXPECT_EQ(writer->position, 10);
  // 10 + INT64_MAX does not fit in 64 bits. The seek has to clamp without wrapping to a negative
  // position, which would land at 0 instead of 10.
  EXPECT_EQ(os_seek_file(writer, INT64_MAX, OS_SEEK_CURRENT), 10);
  EXPECT_EQ(writer->position, 10);
  EXPECT_EQ(os_seek_file(writer, INT64_MIN, OS_SEEK_CURRENT), 10);
  EXPECT_EQ(writer->position, 0);
  // Shows that the clamped position is where the stream really stands: the byte replaces the first
  // one and the other nine stay.
  EXPECT_EQ(os_putc(writer, 'X'), 1);
  EXPECT_EQ(os_close_file(writer), 1);
  EXPECT_EQ(read_file("out.bin"), "X123456789");
}

TEST_F(OsFileTest, FlushReportsAFailedWrite) {
  // Writes to Linux's /dev/full fail for lack of space, but three bytes fit in the buffer and
  // os_write counts them as written. The failure first appears at os_flush, so a full write count
  // does not prove that data arrived.
  qvOsFile *file = os_open_file("/dev/full", OS_OPEN_UPDATE | OS_OPEN_HOST_NAME);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_write(file, "abc", 3), 3u);  // buffered by stdio
  EXPECT_EQ(os_flush(file), 0);
  os_close_file(file);
}

TEST_F(OsFileTest, UpdateModeCreatesKeepsAndMixesReadsWithWrites) {
  qvOsFile *file = os_open_file(path("new.bin").c_str(), OS_OPEN_UPDATE);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(exists("new.bin"));
  EXPECT_EQ(os_file_size(file), 0);
  // The name is absolute even though the file did not exist before.
  EXPECT_EQ(std::string(file->name), path("new.bin"));
  EXPECT_EQ(os_write(file, "abcdef", 6), 6u);
  // The size includes the six bytes just written, although the test has not flushed them.
  EXPECT_EQ(os_file_size(file), 6);
  EXPECT_EQ(os_seek_file(file, 2, OS_SEEK_BEGIN), 6);
  EXPECT_EQ(os_getc(file), 'c');
  // C requires a positioning call or flush between reading and writing on one update stream. The
  // caller makes none here, so the file layer has to manage the switch. After 'c' the position is
  // 3, 'Z' replaces 'd', and the next read finds just "ef".
  EXPECT_EQ(os_putc(file, 'Z'), 1);  // write right after a read
  char rest[4] = {};
  EXPECT_EQ(os_read(file, rest, 3), 2u);  // read right after a write
  EXPECT_STREQ(rest, "ef");
  qvFileInfo info;
  ASSERT_EQ(os_examine_file(file, &info), 1);
  EXPECT_EQ(info.size, 6);
  EXPECT_EQ(os_close_file(file), 1);
  EXPECT_EQ(read_file("new.bin"), "abcZef");

  // Opening for update keeps what is there; opening for writing truncates.
  file = os_open_file(path("new.bin").c_str(), OS_OPEN_UPDATE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_file_size(file), 6);
  os_close_file(file);
  file = os_open_file(path("new.bin").c_str(), OS_OPEN_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_file_size(file), 0);
  os_close_file(file);
  EXPECT_EQ(read_file("new.bin"), "");

  EXPECT_EQ(os_open_file(path("missing.bin").c_str(), OS_OPEN_READ), nullptr);
  EXPECT_FALSE(exists("missing.bin"));
}

TEST_F(OsFileTest, Latin1NamesReachTheHostAsUtf8) {
  use_runtime_charset(RT_ENCODING_LATIN1);
  std::string script_name = dir_ + "/caf\xE9.txt";
  qvOsFile *file = os_open_file(script_name.c_str(), OS_OPEN_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_write(file, "x", 1), 1u);
  // The handle's name comes back in the script's encoding.
  EXPECT_EQ(std::string(file->name), script_name);
  os_close_file(file);
  // exists() asks lstat directly, past the file layer, so it sees the name as the host stores it:
  // Latin-1 byte E9 has become the UTF-8 pair C3 A9.
  EXPECT_TRUE(exists("caf\xC3\xA9.txt"));
  EXPECT_FALSE(exists("caf\xE9.txt"));

  // A name flagged as host encoding is taken as it is.
  std::string host_name = dir_ + "/na\xC3\xAFve.txt";
  // Without the flag, Latin-1 mode would convert these UTF-8 bytes a second time, turning C3 AF
  // into C3 83 C2 AF.
  file = os_open_file(host_name.c_str(), OS_OPEN_WRITE | OS_OPEN_HOST_NAME);
  ASSERT_NE(file, nullptr);
  os_close_file(file);
  EXPECT_TRUE(exists("na\xC3\xAFve.txt"));

  // Backslashes are separators.
  std::string backslashed = dir_ + "\\caf\xE9.txt";
  // Opens the file written at the top of the test, which takes both the separator change and the
  // charset conversion.
  file = os_open_file(backslashed.c_str(), OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  os_close_file(file);
}

TEST_F(OsFileTest, HostPathConversion) {
  char buffer[64];
  EXPECT_EQ(os_to_host_path("a\\b\\c", buffer, sizeof buffer, 1), 1);
  EXPECT_STREQ(buffer, "a/b/c");
  // A chunk name passes through unchanged, backslash included.
  EXPECT_EQ(os_to_host_path(":::chunk1:2*a\\b?c", buffer, sizeof buffer, 1), 1);
  EXPECT_STREQ(buffer, ":::chunk1:2*a\\b?c");
  // Six characters and the terminator need 7 bytes; with 4 the call fails.
  EXPECT_EQ(os_to_host_path("abcdef", buffer, 4, 1), 0);
  EXPECT_EQ(os_to_host_charset("caf\xE9", 0), nullptr);  // UTF-8 mode: nothing to do

  use_runtime_charset(RT_ENCODING_LATIN1);
  EXPECT_EQ(os_to_host_path("\xE9\\x", buffer, sizeof buffer, 1), 1);
  EXPECT_STREQ(buffer, "\xC3\xA9/x");
  // The last argument switches the charset conversion on here, while in os_to_host_charset a 1
  // switches it off.
  EXPECT_EQ(os_to_host_path("\xE9", buffer, sizeof buffer, 0), 1);
  EXPECT_STREQ(buffer, "\xE9");
  // A null result means that there is nothing to convert and the caller keeps its own text. Any
  // other result belongs to the caller and is released with os_free.
  char *host = os_to_host_charset("\xE9", 0);
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host, "\xC3\xA9");
  os_free(host);
  EXPECT_EQ(os_to_host_charset("\xE9", 1), nullptr);
}

TEST_F(OsFileTest, FullPathOfNamesThatDoNotExist) {
  // Relative names depend on the process's working directory, which TearDown puts back.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  char buffer[OS_PATH_SIZE];
  EXPECT_EQ(os_full_path("later.txt", buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), path("later.txt"));
  EXPECT_EQ(os_full_path("/no/such/file", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/no/such/file");
  write_file("here.txt", "");
  EXPECT_EQ(os_full_path("./here.txt", buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), path("here.txt"));
  // os_real_path needs an existing file, unlike os_full_path, which also completes names that are
  // not there yet.
  EXPECT_EQ(os_real_path("./nothing", buffer, 0), nullptr);
}

TEST_F(OsFileTest, ProtectionFlagsMapToModeBitsAndBack) {
  write_file("p.txt", "");
  // The three flags stand for 0400, 0200 and 0004, which add up to 0604.
  ASSERT_EQ(os_set_protection(path("p.txt").c_str(), 0x1 | 0x2 | 0x1000), 1);
  struct stat st;
  ASSERT_EQ(stat(path("p.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  qvOsFile *file = os_open_file(path("p.txt").c_str(), OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  qvFileInfo info;
  ASSERT_EQ(os_examine_file(file, &info), 1);
  EXPECT_EQ(info.protection, 0x1 | 0x2 | 0x1000);
  os_close_file(file);

  ASSERT_EQ(os_set_protection(path("p.txt").c_str(), OS_PROT_DEFAULT), 1);
  ASSERT_EQ(stat(path("p.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(os_set_protection(path("none.txt").c_str(), 0x1), 0);

  // The flag values have gaps, such as 0x4 and 0x10 to 0x100, so a single shift cannot turn them
  // into mode bits. Each pair is checked alone in both directions.
  const struct {
    int32_t flag;
    mode_t mode;
  } bits[] = {{0x1, 0400},   {0x2, 0200},    {0x8, 0100},    {0x200, 0040}, {0x400, 0020},
              {0x800, 0010}, {0x1000, 0004}, {0x2000, 0002}, {0x4000, 0001}};
  int32_t all = 0;
  for (const auto &bit : bits) {
    EXPECT_EQ(os_protection_to_mode(bit.flag), bit.mode);
    EXPECT_EQ(os_mode_to_protection(bit.mode), bit.flag);
    all |= bit.flag;
  }
  EXPECT_EQ(os_protection_to_mode(all), 0777u);
  // The file type bits in a stat mode must not leak into the flags.
  EXPECT_EQ(os_mode_to_protection(S_IFREG | 0777), all);
}

TEST_F(OsFileTest, FileDatesAreSetAndExamined) {
  write_file("d.txt", "1234");
  // The access time comes first, then the modification time.
  const int64_t dates[2] = {1000000000, 1100000000};
  ASSERT_EQ(os_set_file_date(path("d.txt").c_str(), dates), 1);
  struct stat st;
  ASSERT_EQ(stat(path("d.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 1000000000);
  EXPECT_EQ(st.st_mtime, 1100000000);
  qvOsFile *file = os_open_file(path("d.txt").c_str(), OS_OPEN_READ);
  ASSERT_NE(file, nullptr);
  qvFileInfo info;
  ASSERT_EQ(os_examine_file(file, &info), 1);
  // The access time may move on with the open (relatime); the others stay.
  EXPECT_EQ(info.dates[1], 1100000000);
  // The third date was not set by the test, so it is only required not to lie before the second.
  EXPECT_GE(info.dates[2], info.dates[1]);
  EXPECT_EQ(info.size, 4);
  EXPECT_STREQ(info.comment, "");
  os_close_file(file);
  EXPECT_EQ(os_set_file_date(path("none.txt").c_str(), dates), 0);
  // Comments are not kept: setting one fails even on an existing file, and examining gives an
  // empty string, not null.
  EXPECT_EQ(os_set_file_comment(path("d.txt").c_str(), "note"), 0);
}

}  // namespace
