// Opening through each source and reading, writing and positioning: host
// files, memory and string files, adapter files with the tag list they
// receive, the preference list's say over the host, and foreign adapters.
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

using VfsIo = VfsTest;

const qvVfsAdapter kHostOnly = make_file_adapter("plainfs", 0);  // no linked or memory files

// Looks up a tag among those the fake received at its last open. A missing tag is recorded as a
// failure without stopping the test, because a function that returns a value cannot use the fatal
// assertions.
uintptr_t tag(uint32_t id) {
  for (const qvTagItem &item : fake().last_tags)
    if (item.tag == id) return item.value;
  ADD_FAILURE() << "tag " << id << " missing";
  return 0;
}

// Follows one host file through writing, reading and examining, then checks update mode and names
// that cannot be opened.
TEST_F(VfsIo, HostFilesWriteReadUpdateAndExamine) {
  std::string name = path("host.bin");
  qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mode, VFS_OPEN_WRITE);
  EXPECT_EQ(file->is_virtual, 0);
  EXPECT_EQ(vfs_write_string(file, "hello "), 6u);
  EXPECT_EQ(vfs_write_bytes(file, "world", 5), 5u);
  EXPECT_EQ(vfs_putc(file, '!'), 1);
  EXPECT_EQ(vfs_flush(file), 1);
  // 6 + 5 + 1 bytes were written through three different calls, and the size of the open file
  // counts them all.
  EXPECT_EQ(vfs_size(file), 12);
  EXPECT_EQ(vfs_adapter_name(file), nullptr);
  EXPECT_EQ(vfs_close(file), 1);
  EXPECT_EQ(read_file("host.bin"), "hello world!");

  file = vfs_open(name.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);  // no adapter: the host
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_getc(file), 'h');
  // Zero-filled, so that the four bytes read below form a terminated string.
  char buffer[8] = {};
  EXPECT_EQ(vfs_read_bytes(file, buffer, 4), 4u);
  EXPECT_STREQ(buffer, "ello");
  // One byte and then four were read, so the old position is 5; the new one is 11, on the last
  // byte.
  EXPECT_EQ(vfs_seek(file, -1, VFS_SEEK_END), 5);
  EXPECT_EQ(vfs_eof(file), 0);
  EXPECT_EQ(vfs_getc(file), '!');
  // The end is reported as soon as the last byte has been taken, without a failed read first,
  // unlike feof in the C library.
  EXPECT_EQ(vfs_eof(file), 1);
  EXPECT_EQ(vfs_getc(file), -1);
  qvFileInfo info;
  ASSERT_EQ(vfs_examine(file, &info), 1);
  EXPECT_EQ(info.size, 12);
  EXPECT_EQ(vfs_close(file), 1);

  // Update mode creates a missing file and keeps an existing one.
  file = vfs_open(path("new.bin").c_str(), VFS_OPEN_UPDATE, "inbuilt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_write(file, "abc", 3), 3u);
  // The seek returns 3, the place after the write, and the following read comes from the bytes
  // just written.
  EXPECT_EQ(vfs_seek(file, 1, VFS_SEEK_BEGIN), 3);
  EXPECT_EQ(vfs_getc(file), 'b');
  vfs_close(file);
  EXPECT_EQ(read_file("new.bin"), "abc");

  // Unlike update mode, reading does not create a missing file.
  EXPECT_EQ(vfs_open(path("missing").c_str(), VFS_OPEN_READ, nullptr), nullptr);
  EXPECT_EQ(vfs_exists(name.c_str(), nullptr), 1);
  EXPECT_EQ(vfs_exists(path("missing").c_str(), nullptr), 0);
  EXPECT_EQ(vfs_open(nullptr, VFS_OPEN_READ, nullptr), nullptr);
}

// Compares reads through the handle with the known content in three passes: byte by byte, mixed
// sizes with seeks, and writes that follow buffered reads.
TEST_F(VfsIo, ReadAheadStaysInvisible) {
  // Larger than the read-ahead buffer, so that refills and large reads meet.
  std::string bytes = pattern_bytes(VFS_READ_BUFFER * 2 + 1000, 11);
  write_file("big.bin", bytes);
  std::string name = path("big.bin");

  qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  std::string got;
  // The result is kept in an int, so that a byte 0xFF stays 255 and is not taken for the -1 that
  // ends the loop.
  for (int c; (c = vfs_getc(file)) >= 0;) got += static_cast<char>(c);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(vfs_eof(file), 1);
  // A seek by 0 from the current place changes nothing and only asks for the position.
  EXPECT_EQ(vfs_seek(file, 0, VFS_SEEK_CURRENT), static_cast<int64_t>(bytes.size()));
  vfs_close(file);

  // Mixed small, odd and large reads, byte reads and seeks read the same
  // bytes as the file holds, and the position is always the logical one.
  file = vfs_open(name.c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  std::string mixed;
  // Larger than the read-ahead buffer by 3000 bytes, so one read of this size cannot be served
  // from the buffer alone.
  std::vector<char> block(VFS_READ_BUFFER + 3000);
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[0]));
  mixed += bytes[0];
  EXPECT_EQ(vfs_read(file, block.data(), 10), 10u);
  mixed.append(block.data(), 10);
  EXPECT_EQ(vfs_eof(file), 0);
  // The position counts what the caller has consumed, 1 + 10 bytes, and not how far the layer has
  // read ahead in the host file.
  EXPECT_EQ(vfs_seek(file, 0, VFS_SEEK_CURRENT), 11);
  EXPECT_EQ(vfs_read(file, block.data(), block.size()), block.size());  // pending bytes, then a direct read
  mixed.append(block.data(), block.size());
  EXPECT_EQ(vfs_read_bytes(file, block.data(), 5), 5u);  // unbuffered: continues at the logical position
  mixed.append(block.data(), 5);
  EXPECT_EQ(mixed, bytes.substr(0, mixed.size()));
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[mixed.size()]));
  // The byte just read put the position one past the mixed length; two back from there is the last
  // byte of the mixed reads, which the next call returns again.
  EXPECT_EQ(vfs_seek(file, -2, VFS_SEEK_CURRENT), static_cast<int64_t>(mixed.size() + 1));
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[mixed.size() - 1]));
  vfs_close(file);

  // In update mode a write after buffered reads lands at the logical
  // position.
  file = vfs_open(name.c_str(), VFS_OPEN_UPDATE, nullptr);
  ASSERT_NE(file, nullptr);
  // Two byte reads leave the logical position at 2, so "XY" replaces bytes 2 and 3, the next read
  // gives byte 4 and 'Z' lands on byte 5. Writing where the read-ahead had stopped would put them
  // much further on.
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[0]));
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[1]));
  EXPECT_EQ(vfs_write(file, "XY", 2), 2u);
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[4]));
  EXPECT_EQ(vfs_putc(file, 'Z'), 1);
  EXPECT_EQ(vfs_flush(file), 1);
  EXPECT_EQ(vfs_close(file), 1);
  std::string expected = bytes;
  expected.replace(2, 2, "XY");
  expected[5] = 'Z';
  EXPECT_EQ(read_file("big.bin"), expected);
}

// Checks reads at an explicit offset on host files, a linked range and a string file, including
// offsets at and past the end and before the start.
TEST_F(VfsIo, PositionedReadsGiveTheBytesAtTheirOffset) {
  std::string bytes = pattern_bytes(VFS_READ_BUFFER + 100, 3);
  write_file("big.bin", bytes);
  qvVfsFile *file = vfs_open(path("big.bin").c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[0]));  // read-ahead pending
  std::vector<char> buffer(200);
  ASSERT_EQ(vfs_read_at(file, 5000, buffer.data(), 100), 100u);
  EXPECT_EQ(std::string(buffer.data(), 100), bytes.substr(5000, 100));
  int64_t size = static_cast<int64_t>(bytes.size());
  ASSERT_EQ(vfs_read_at(file, size - 10, buffer.data(), 100), 10u);  // short at the end
  EXPECT_EQ(std::string(buffer.data(), 10), bytes.substr(bytes.size() - 10));
  // An offset past the end or below zero simply yields no bytes.
  EXPECT_EQ(vfs_read_at(file, size + 5, buffer.data(), 100), 0u);
  EXPECT_EQ(vfs_read_at(file, -1, buffer.data(), 100), 0u);
  // A host file's position and read-ahead stay as they were.
  EXPECT_EQ(vfs_seek(file, 0, VFS_SEEK_CURRENT), 1);
  EXPECT_EQ(vfs_getc(file), static_cast<unsigned char>(bytes[1]));
  vfs_close(file);

  // Bytes just written through the handle are read back.
  file = vfs_open(path("new.bin").c_str(), VFS_OPEN_UPDATE, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_write(file, "abcdef", 6), 6u);
  // The file holds 6 bytes, so from offset 2 only 4 of the 10 requested exist. They are found
  // although nothing was flushed or closed in between.
  ASSERT_EQ(vfs_read_at(file, 2, buffer.data(), 10), 4u);
  EXPECT_EQ(std::string(buffer.data(), 4), "cdef");
  vfs_close(file);

  // A linked range reads inside its window; a string file at its offsets.
  write_file("c.bin", bytes.substr(0, 300));
  // The window covers container bytes 100 to 149. Offset 40 is therefore byte 140, and only 10 of
  // the 20 requested bytes are given although the container goes on to 300.
  file = vfs_open((":::chunk100:50*x.bin?" + path("c.bin")).c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(vfs_read_at(file, 40, buffer.data(), 20), 10u);
  EXPECT_EQ(std::string(buffer.data(), 10), bytes.substr(140, 10));
  EXPECT_EQ(vfs_read_at(file, 50, buffer.data(), 20), 0u);
  vfs_close(file);
  file = vfs_open(add_string_file(5, "abcdef", 6).c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(vfs_read_at(file, 2, buffer.data(), 3), 3u);
  EXPECT_EQ(std::string(buffer.data(), 3), "cde");
  // Offset 5 is the last of six bytes, so one byte is returned instead of three.
  EXPECT_EQ(vfs_read_at(file, 5, buffer.data(), 3), 1u);
  EXPECT_EQ(vfs_read_at(file, -1, buffer.data(), 3), 0u);
  vfs_close(file);
}

// Opens the same existing file under different preference lists, so that only the list decides the
// outcome.
TEST_F(VfsIo, HostNeedsInbuiltInTheList) {
  write_file("a.txt", "x");
  std::string name = path("a.txt");
  // None of these lists admits the host file: "native" does not stand for it, and a longer word
  // such as "inbuiltx" does not count as "inbuilt".
  for (const char *list : {"plugin", "native", "plugin|native", "inbuiltx"}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(vfs_open(name.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, list), nullptr);
  }
  for (const char *list : {"inbuilt", "native|inbuilt", "default", ""}) {
    SCOPED_TRACE(list);
    qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_READ, list);
    ASSERT_NE(file, nullptr);
    vfs_close(file);
  }
  int is_adapter = -1;
  // With no adapter serving the name and the host shut out by the list, the query fails and the
  // error names the file. Without a list the host serves it, and the answer is a plain 0.
  EXPECT_EQ(vfs_is_adapter_file(name.c_str(), "plugin", &is_adapter), ERR_READFILE);
  EXPECT_EQ(error_name(), name);
  EXPECT_EQ(vfs_is_adapter_file(name.c_str(), nullptr, &is_adapter), 0);
  EXPECT_EQ(is_adapter, 0);
}

TEST_F(VfsIo, StringFilesReadWriteAndRefuseWhenNotWritable) {
  // Six bytes in a buffer of eight leave room for two more, which the writes below use up without
  // growing it.
  std::string name = add_string_file(3, "abcdef", 8);
  qvVfsFile *file = vfs_open(name.c_str(), VFS_OPEN_UPDATE, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->is_virtual, 1);
  // The handle does not own the string file, so its content can still be inspected after the
  // close.
  EXPECT_EQ(file->owned, 0);
  EXPECT_EQ(vfs_seek(file, 4, VFS_SEEK_BEGIN), 0);
  // Starting at 4, the three bytes overwrite "ef" and add one, which makes the size 7.
  EXPECT_EQ(vfs_write(file, "XYZ", 3), 3u);  // fits the capacity of 8
  EXPECT_EQ(string_files().by_reference[3]->capacity, 8);
  EXPECT_EQ(vfs_size(file), 7);
  EXPECT_EQ(vfs_seek(file, 0, VFS_SEEK_BEGIN), 7);
  EXPECT_EQ(read_all(file), "abcdXYZ");
  EXPECT_EQ(vfs_eof(file), 1);
  EXPECT_EQ(vfs_flush(file), 1);
  // The eighth byte fills the capacity exactly. The write of no bytes after it returns 0, which is
  // its full length here and not a failure.
  EXPECT_EQ(vfs_putc(file, '!'), 1);
  EXPECT_EQ(vfs_write(file, "", 0), 0u);
  EXPECT_EQ(vfs_close(file), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(string_files().by_reference[3]->data), 8), "abcdXYZ!");

  // Marked as not writable, it is refused at opening for write and update. A handle opened for
  // reading also rejects writes, and its content stays as it was.
  std::string fixed = add_string_file(4, "ro", 2, false);
  EXPECT_EQ(vfs_open(fixed.c_str(), VFS_OPEN_WRITE, nullptr), nullptr);
  EXPECT_EQ(vfs_open(fixed.c_str(), VFS_OPEN_UPDATE, nullptr), nullptr);
  file = vfs_open(fixed.c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(vfs_write(file, "x", 1), 0u);
  EXPECT_EQ(read_all(file), "ro");
  vfs_close(file);

  // A string file that is gone does not open.
  EXPECT_EQ(vfs_open(":::chunkS77:2*gone?unused", VFS_OPEN_READ, nullptr), nullptr);
}

// Follows the fake adapter through its modes, its tag list and the calls it answers, then checks
// when the host takes over.
TEST_F(VfsIo, AdapterFilesReceiveModeNameAndTags) {
  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  fake().files["archive/item.txt"] = FakeFile{"adapter data"};

  // A plain name: only the flags word is passed.
  qvVfsFile *file = vfs_open("archive/item.txt", VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->adapter, &kFake);
  EXPECT_STREQ(vfs_adapter_name(file), "fakefs");
  EXPECT_EQ(fake().last_mode, VFS_ADAPTER_READ);
  // The mode kept in the handle is the adapter's own constant, not the layer's opening flag.
  EXPECT_EQ(file->mode, VFS_ADAPTER_READ);
  ASSERT_EQ(fake().last_tags.size(), 1u);
  // The tag carries the address of the handle's flags word, so whatever the adapter stores there
  // lands directly in the handle.
  EXPECT_EQ(tag(VFS_TAG_ADAPTER_FLAGS), reinterpret_cast<uintptr_t>(&file->adapter_flags));
  EXPECT_EQ(vfs_is_stream(file), 0);
  EXPECT_EQ(vfs_size(file), 12);
  EXPECT_EQ(vfs_getc(file), 'a');
  // The text "adapter " takes up 8 bytes, so the seek lands on "data"; the result 1 is the
  // position after the one byte read before.
  EXPECT_EQ(vfs_seek(file, 8, VFS_SEEK_BEGIN), 1);  // not a stream: the adapter seeks
  EXPECT_EQ(read_all(file), "data");
  EXPECT_EQ(vfs_eof(file), 1);
  qvFileInfo info;
  ASSERT_EQ(vfs_examine(file, &info), 1);
  EXPECT_EQ(info.size, 12);
  EXPECT_STREQ(info.comment, "fake comment");
  EXPECT_STREQ(info.name, "fake:/archive/item.txt");
  EXPECT_EQ(info.extra[1], 22);
  EXPECT_EQ(vfs_close(file), 1);
  int is_adapter = -1;
  EXPECT_EQ(vfs_is_adapter_file("archive/item.txt", nullptr, &is_adapter), 0);
  EXPECT_EQ(is_adapter, 1);

  // Write and update modes map to the adapter's modes.
  file = vfs_open("out.txt", VFS_OPEN_WRITE | VFS_OPEN_ADAPTERS | VFS_OPEN_EMULATE_SEEK, "plugin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fake().last_mode, VFS_ADAPTER_WRITE);
  // The emulation flag stays with the handle, while the adapter is given the bare write mode.
  EXPECT_EQ(file->mode, VFS_ADAPTER_WRITE | VFS_OPEN_EMULATE_SEEK);
  EXPECT_EQ(vfs_write_string(file, "new"), 3u);
  EXPECT_EQ(vfs_putc(file, '!'), 1);
  EXPECT_EQ(vfs_flush(file), 1);
  vfs_close(file);
  EXPECT_EQ(fake().files["out.txt"].data, "new!");
  // The file written above still exists in the fake, so the update opens it again.
  file = vfs_open("out.txt", VFS_OPEN_UPDATE | VFS_OPEN_ADAPTERS, "plugin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fake().last_mode, VFS_ADAPTER_READ_WRITE);
  vfs_close(file);

  // Adapters that fail to open leave the host to it, when admitted.
  write_file("host.txt", "host");
  // The fake is asked first but knows no such path, so the host opens the file. The handle then
  // shows no trace of the attempt: no adapter and no flags.
  file = vfs_open(path("host.txt").c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->adapter, nullptr);
  EXPECT_EQ(file->adapter_flags, 0);
  vfs_close(file);
  // Without the adapter flag adapters are not asked.
  EXPECT_EQ(vfs_open("archive/item.txt", VFS_OPEN_READ, nullptr), nullptr);
}

// Registers one adapter that takes no virtual files ahead of one that does, and checks which of
// them receives a linked range and a memory file.
TEST_F(VfsIo, VirtualFilesGoOnlyToAdaptersThatAcceptThem) {
  ASSERT_EQ(add_backend(&kHostOnly, VFS_CAP_FILEADAPTER), 0);
  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  // Adapters see the name inside a chunk, or "Unnamed" for a memory descriptor, so the fake's
  // files are stored under those names.
  fake().files["pics/logo.png"] = FakeFile{"png"};
  fake().files["Unnamed"] = FakeFile{"mem"};

  // The container need not exist on the host, because the fake finds its data by the inner name
  // and only records the range it was told about.
  const char *chunk = ":::chunk100:3*pics/logo.png?/x/applet.qva";
  fake().calls = 0;
  qvVfsFile *file = vfs_open(chunk, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, "plainfs|fakefs");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->adapter, &kFake);  // plainfs was never asked: the fake is shared, one open counted
  EXPECT_EQ(fake().calls, 1);
  EXPECT_EQ(fake().last_name, "pics/logo.png");
  // The container, offset and size come on top of the flags word that a plain name gets; a memory
  // file below adds only its address and size.
  ASSERT_EQ(fake().last_tags.size(), 4u);
  EXPECT_NE(tag(VFS_TAG_CONTAINER), 0u);
  EXPECT_EQ(fake().last_container, "/x/applet.qva");
  EXPECT_EQ(tag(VFS_TAG_OFFSET), 100u);
  EXPECT_EQ(tag(VFS_TAG_SIZE), 3u);
  EXPECT_EQ(read_all(file), "png");
  vfs_close(file);
  int is_adapter = -1;
  EXPECT_EQ(vfs_is_adapter_file(chunk, "fakefs", &is_adapter), 0);
  EXPECT_EQ(is_adapter, 1);

  static const char bytes[] = "memory";
  qvMemoryDescriptor d;
  vfs_init_memory_name(&d, bytes, 6);
  file = vfs_open(d.name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->adapter, &kFake);
  EXPECT_EQ(file->memory, nullptr);  // the adapter serves it; the layer's record is gone
  EXPECT_EQ(file->owned, 0);
  EXPECT_EQ(fake().last_name, "Unnamed");
  ASSERT_EQ(fake().last_tags.size(), 3u);
  // The adapter receives the caller's own address, so the bytes have to stay in place while the
  // file is open.
  EXPECT_EQ(tag(VFS_TAG_MEMORY), reinterpret_cast<uintptr_t>(bytes));
  EXPECT_EQ(tag(VFS_TAG_SIZE), 6u);
  vfs_close(file);

  // Only plainfs admitted: the memory file is served from memory.
  file = vfs_open(d.name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, "plainfs");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->adapter, nullptr);
  EXPECT_EQ(read_all(file), "memory");
  vfs_close(file);
}

TEST_F(VfsIo, Utf8NamesReachAdaptersAsLatin1) {
  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  // The key is in Latin-1, where é is the single byte 0xE9; the name passed below holds the same
  // letter as the two UTF-8 bytes 0xC3 0xA9.
  fake().files["caf\xe9.txt"] = FakeFile{"x"};
  qvVfsFile *file = vfs_open("caf\xc3\xa9.txt", VFS_OPEN_READ | VFS_OPEN_ADAPTERS | VFS_OPEN_UTF8_NAME, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fake().last_name, "caf\xe9.txt");
  vfs_close(file);
  // Without the UTF-8 flag the two bytes are not converted, so the fake finds no match, and the
  // "plugin" list keeps the host from being tried.
  EXPECT_EQ(vfs_open("caf\xc3\xa9.txt", VFS_OPEN_READ | VFS_OPEN_ADAPTERS, "plugin"), nullptr);
}

// Checks that an adapter of the foreign kind is passed over when opening, and that no operation on
// a handle reaches its functions.
TEST_F(VfsIo, ForeignAdaptersAreNeverCalled) {
  qvVfsAdapter foreign = make_file_adapter("oldfs");
  foreign.abi_kind = VFS_ABI_FOREIGN;
  ASSERT_EQ(add_backend(&foreign, VFS_CAP_FILEADAPTER), 0);
  fake().files["f.txt"] = FakeFile{"x"};
  EXPECT_EQ(vfs_open("f.txt", VFS_OPEN_READ | VFS_OPEN_ADAPTERS, "plugin"), nullptr);
  EXPECT_EQ(fake().calls, 0);

  // A handle that a foreign adapter somehow holds yields 0 everywhere.
  auto *file = static_cast<qvVfsFile *>(os_alloc(sizeof(qvVfsFile), 1));
  file->adapter = &foreign;
  char buffer[4];
  EXPECT_EQ(vfs_read(file, buffer, 4), 0u);
  EXPECT_EQ(vfs_write(file, "ab", 2), 0u);
  // Reading a byte gives -1 and not 0, because 0 would be a valid byte.
  EXPECT_EQ(vfs_getc(file), -1);
  EXPECT_EQ(vfs_putc(file, 1), 0);
  EXPECT_EQ(vfs_seek(file, 5, VFS_SEEK_BEGIN), 0);
  EXPECT_EQ(vfs_size(file), 0);
  EXPECT_EQ(vfs_eof(file), 0);
  EXPECT_EQ(vfs_flush(file), 0);
  qvFileInfo info;
  EXPECT_EQ(vfs_examine(file, &info), 0);
  EXPECT_EQ(vfs_close(file), 0);
  EXPECT_EQ(fake().calls, 0);
}

TEST_F(VfsIo, AdapterSizeSaysWhatItCannotTell) {
  ASSERT_EQ(add_backend(&kFake, VFS_CAP_FILEADAPTER), 0);
  fake().files["live"] = FakeFile{"abc", false, true};
  qvVfsFile *file = vfs_open("live", VFS_OPEN_READ | VFS_OPEN_ADAPTERS, "plugin");
  ASSERT_NE(file, nullptr);
  // -1 keeps an unknown size apart from an empty file, whose size would be 0. The fake holds three
  // bytes but is set not to tell.
  EXPECT_EQ(vfs_size(file), -1);
  vfs_close(file);
}

TEST_F(VfsIo, LinkedRangeIsReadOnlyAndSeeksInsideItsWindow) {
  std::string container = pattern_bytes(300);
  write_file("c.bin", container);
  std::string chunk = ":::chunk100:50*x.bin?" + path("c.bin");
  // Refusing must happen before the container is opened for writing, since that would empty a file
  // which holds other data too.
  EXPECT_EQ(vfs_open(chunk.c_str(), VFS_OPEN_WRITE, nullptr), nullptr);
  EXPECT_EQ(read_file("c.bin"), container);  // the container was not truncated
  qvVfsFile *file = vfs_open(chunk.c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(file, nullptr);
  // Ten before the end of the 50-byte window is offset 40, container byte 140. Reading on stops at
  // 150 and does not run into the rest of the container.
  EXPECT_EQ(vfs_seek(file, -10, VFS_SEEK_END), 0);
  EXPECT_EQ(read_all(file), container.substr(140, 10));
  qvFileInfo info;
  ASSERT_EQ(vfs_examine(file, &info), 1);
  // The size is that of the range, not the 300 bytes of the container.
  EXPECT_EQ(info.size, 50);
  vfs_close(file);
  // A container that is missing fails.
  EXPECT_EQ(vfs_open((":::chunk0:5*x?" + path("none")).c_str(), VFS_OPEN_READ, nullptr), nullptr);
}

}  // namespace
}  // namespace vfs_test
