// Packed files: the container layout against python3's zlib, round trips,
// and damaged input.
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "dos_fixture.h"
#include "libs/dos/codecs/dos_pack.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

namespace {

using PackTest = DosTest;

std::string sample(size_t n) {
  std::string s;
  // Repeats nine letters and shifts them by 0, 1 or 2 with each thousand bytes: index 1000 picks
  // u, since 1000 % 9 = 1, and the shift of 1 makes it v. The data is the same in each run and
  // compresses well.
  for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>("quorvanta"[i % 9] + (i / 1000) % 3));
  return s;
}

TEST_F(PackTest, CompressFileMatchesZlib) {
  const size_t sizes[] = {0, 5, 16384, 100000};
  std::string pairs;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string data = sample(size);
    std::string n = std::to_string(size);
    put("src" + n, data);
    qvCallResult packed = cc.call("CompressFile", path("src" + n), path("pk" + n));
    ASSERT_EQ(packed.code, 0);
    std::string container = get("pk" + n);
    // The size returned covers the whole container, its 8-byte header included.
    EXPECT_EQ(packed.num(0), static_cast<double>(container.size()));
    EXPECT_EQ(container.substr(0, 8), std::string("QVPK\0\0\0\0", 8));
    qvCallResult unpacked = cc.call("DecompressFile", path("pk" + n), path("out" + n));
    ASSERT_EQ(unpacked.code, 0);
    EXPECT_EQ(unpacked.num(0), static_cast<double>(size));
    EXPECT_EQ(get("out" + n), data);
    // The container goes before its source, the order in which the script below reads its
    // arguments in twos.
    pairs += " " + path("pk" + n) + " " + path("src" + n);
  }
  // One interpreter run checks every container with zlib itself.
  std::string reference =
      run("python3 -c \"import sys,zlib; a=sys.argv[1:]; "
          "sys.stdout.write(''.join('T' if zlib.decompress(open(a[i],'rb').read()[8:]) == "
          "open(a[i+1],'rb').read() else 'F' for i in range(0, len(a), 2)))\"" +
          pairs);
  // The script skips the 8 header bytes, inflates the rest and prints one letter for each of the
  // four sizes.
  EXPECT_EQ(reference, "TTTT");
}

TEST_F(PackTest, DamagedContainers) {
  put("src", sample(50000));
  ASSERT_EQ(cc.call("CompressFile", path("src"), path("pk")).code, 0);
  std::string container = get("pk");
  // The header is intact, but the zlib stream ends early, so the error is about the data and not
  // the format.
  put("cut", container.substr(0, container.size() / 2));
  EXPECT_EQ(cc.call("DecompressFile", path("cut"), path("out")).code, ERR_ZLIBDATA);
  std::string other = container;
  other[3] = 'X';
  put("magic", other);
  EXPECT_EQ(cc.call("DecompressFile", path("magic"), path("out")).code, ERR_PAKFORMAT);
  std::string garbage = container;
  // The range starts after the 8-byte header and the two bytes of the zlib header, so the damage
  // falls on the compressed data. XOR with a nonzero value changes each byte it touches.
  for (size_t i = 10; i < 40; i++) garbage[i] = static_cast<char>(garbage[i] ^ 0x5A);
  put("garbage", garbage);
  EXPECT_EQ(cc.call("DecompressFile", path("garbage"), path("out")).code, ERR_ZLIBDATA);
  // Shorter than the header itself, which counts as a failed read and not as a wrong format.
  put("short", "QV");
  EXPECT_EQ(cc.call("DecompressFile", path("short"), path("out")).code, ERR_READ);
  qvCallResult missing = cc.call("CompressFile", path("missing"), path("out"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(last_error_name(), path("missing"));
  EXPECT_EQ(cc.call("CompressFile", path("src"), path("no/dir")).code, ERR_WRITEFILE);
}

// Writing onto the file being read would truncate it before it is read: the
// destination is refused when it is the source, also through either kind of
// link, and the file is kept whole. The file is larger than a read buffer.
TEST_F(PackTest, InPlaceIsRefusedAndKeepsTheFile) {
  // The fixed seed gives the same bytes in each run. Random bytes hardly shrink, which keeps the
  // container above the two read buffers asserted below.
  std::mt19937 engine(70);
  std::string noise(300000, '\0');
  for (char &c : noise) c = static_cast<char>(engine());
  put("plain", noise);
  ASSERT_EQ(cc.call("CompressFile", path("plain"), path("packed")).code, 0);
  const std::string container = get("packed");
  ASSERT_GT(container.size(), 2 * VFS_READ_BUFFER);
  ASSERT_EQ(symlink(path("plain").c_str(), path("plain-sym").c_str()), 0);
  // A hard link is a second name for the same file that nothing in its path reveals, so comparing
  // paths, even with symbolic links resolved, would not catch this case.
  ASSERT_EQ(link(path("packed").c_str(), path("packed-hard").c_str()), 0);
  struct Case {
    const char *command, *source, *dest, *kept;
  } cases[] = {
      {"CompressFile", "plain", "plain", "plain"},           {"CompressFile", "plain", "plain-sym", "plain"},
      {"CompressFile", "plain-sym", "plain", "plain"},       {"DecompressFile", "packed", "packed", "packed"},
      {"DecompressFile", "packed", "packed-hard", "packed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.source + " -> " + c.dest);
    EXPECT_EQ(cc.call(c.command, path(c.source), path(c.dest)).code, ERR_WRITEFILE);
    // The error names the destination as the caller gave it, so the link and not the file behind
    // it.
    EXPECT_EQ(last_error_name(), path(c.dest));
  }
  EXPECT_EQ(get("plain"), noise);
  EXPECT_EQ(get("packed"), container);
  // The same container still unpacks to a separate destination, so it was the shared file that
  // caused the refusals.
  ASSERT_EQ(cc.call("DecompressFile", path("packed"), path("back")).code, 0);
  EXPECT_EQ(get("back"), noise);
}

// A container cut short inside its zlib stream fails only after pieces of
// its data were inflated: they do not take the old file's place, and
// nothing of them stays beside it.
TEST_F(PackTest, ACutContainerKeepsTheOldFile) {
  // Random data barely compresses, so half the container still holds about 100000 bytes of good
  // stream and inflating gets well under way before it fails.
  const std::string make =
      "import os, sys, zlib; c = b'QVPK' + bytes(4) + zlib.compress(os.urandom(200000)); "
      "open(sys.argv[1], 'wb').write(c[:len(c) // 2])";
  ASSERT_EQ(qv_run_process({"python3", "-c", make, path("cut")}).status, 0);
  put("old", "the old file");
  EXPECT_EQ(cc.call("DecompressFile", path("cut"), path("old")).code, ERR_ZLIBDATA);
  EXPECT_EQ(get("old"), "the old file");
  std::set<std::string> names;
  // Listing the directory shows leftovers under whatever name; just the two files made above may
  // be there.
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"cut", "old"}));
}

TEST_F(PackTest, InflateIntoBuffersAndMeasure) {
  std::string data = sample(70000);
  put("src", "0123" + data);
  // These four bytes stand before the container, so it starts at offset 4, the offset passed to
  // the inflate calls below.
  put("pk", "0123");
  // A container that starts inside a file, written through an open stream.
  qvVfsFile *dest = vfs_open(path("pk").c_str(), VFS_OPEN_UPDATE, nullptr);
  ASSERT_NE(dest, nullptr);
  // Moves behind the four bytes, which the container would otherwise overwrite.
  vfs_seek(dest, 0, VFS_SEEK_END);
  put("plain", data);
  // The structs take plain char pointers, so the path strings live in named variables that outlast
  // the calls.
  std::string plain = path("plain");
  qvDosDeflate deflate{"PLPK", plain.c_str(), nullptr, dest, 0};
  ASSERT_EQ(dos_deflate_container(&deflate), 0);
  // The stream is closed before the size of the file is taken, so that nothing written is still
  // waiting in a buffer.
  vfs_close(dest);
  // The compressed count includes the container's header: with the four leading bytes added it
  // equals the file size.
  EXPECT_EQ(deflate.compressed + 4, static_cast<int64_t>(get("pk").size()));

  std::string pk = path("pk");
  std::string buffer(1000, '\0');
  // A buffer smaller than the data is no error: the call fills its 1000 bytes and reports that
  // many.
  qvDosInflate small{"PLPK", pk.c_str(), nullptr, 4, nullptr, buffer.data(), buffer.size(), 0, 0};
  ASSERT_EQ(dos_inflate_container(&small), 0);
  EXPECT_EQ(small.decompressed, 1000);
  EXPECT_EQ(buffer, data.substr(0, 1000));

  // With no destination and no buffer the stream is inflated just to be counted, which gives the
  // full 70000 bytes and the length of the container consumed.
  qvDosInflate measure{"PLPK", pk.c_str(), nullptr, 4, nullptr, nullptr, 0, 0, 0};
  ASSERT_EQ(dos_inflate_container(&measure), 0);
  EXPECT_EQ(measure.decompressed, 70000);
  EXPECT_EQ(measure.consumed, deflate.compressed);
  // The tag given here differs from the one the container was written with, so the same bytes are
  // refused.
  qvDosInflate wrong{"QVZ", pk.c_str(), nullptr, 4, nullptr, nullptr, 0, 0, 0};
  EXPECT_EQ(dos_inflate_container(&wrong), ERR_PAKFORMAT);
}

}  // namespace
