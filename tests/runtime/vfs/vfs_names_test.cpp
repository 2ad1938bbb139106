// Chunk names (both forms), their parts and limits, display names, the
// local path of a chunk, and linked-file lookups in font mode.
#include "runtime/runtime_services.h"
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

using VfsNames = VfsTest;

// Pins down the text format of chunk names by building them, parsing them back and resolving
// linked files into them. An ordinary chunk carries offset, size, inner name and container; the
// string form carries a registry reference in place of the offset. Parsing checks the syntax, and
// looks a reference up only when the caller asks for the string file. That lookup goes through the
// runtime service which the fixture installs, so dropping the services changes the outcome.
TEST_F(VfsNames, ChunkNamesRoundTripInBothForms) {
  char name[256];
  // The name carries the sum of the two position arguments, 30 + 12 = 42. The size lies above the
  // signed 32-bit range, so a narrowing would show.
  ASSERT_EQ(vfs_make_chunk_name("dir/a.png", name, sizeof name, 30, 4000000000u, 12, "/x/applet.qva"), 1);
  EXPECT_STREQ(name, ":::chunk42:4000000000*dir/a.png?/x/applet.qva");
  uint64_t offset = 0, size = 0;
  char inner[64], container[64], ext[16];
  ASSERT_EQ(vfs_parse_chunk_name(name, &offset, &size, inner, sizeof inner, container, sizeof container, ext,
                                 sizeof ext, nullptr),
            1);
  EXPECT_EQ(offset, 42u);
  EXPECT_EQ(size, 4000000000u);
  EXPECT_STREQ(inner, "dir/a.png");
  EXPECT_STREQ(container, "/x/applet.qva");
  EXPECT_STREQ(ext, ".png");

  // Offsets beyond 32 bits stay whole.
  ASSERT_EQ(vfs_make_chunk_name("b", name, sizeof name, 5000000000, 1, 0, "c"), 1);
  // Outputs the caller does not want are passed as null with capacity 0.
  ASSERT_EQ(vfs_parse_chunk_name(name, &offset, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(offset, 5000000000u);

  // The string form: a registry reference, no container.
  ASSERT_EQ(vfs_make_chunk_name("s.txt", name, sizeof name, -1, 77, -3, "unused"), 1);
  EXPECT_STREQ(name, ":::chunkS-3:77*s.txt?unused");
  // No string file is asked for, so reference -3 is not looked up and the size is taken from the
  // name. The text after "?" is dropped and the container comes back empty.
  ASSERT_EQ(
      vfs_parse_chunk_name(name, &offset, &size, inner, sizeof inner, container, sizeof container, nullptr, 0, nullptr),
      1);
  EXPECT_EQ(size, 77u);
  EXPECT_STREQ(inner, "s.txt");
  EXPECT_STREQ(container, "");
}

TEST_F(VfsNames, MakingFailsWhenItDoesNotFitOrOverflows) {
  char name[20];
  EXPECT_EQ(vfs_make_chunk_name("long-inner-name.png", name, sizeof name, 0, 1, 0, "c"), 0);
  char big[128];
  // INT64_MAX + 1 overflows and 5 - 10 is negative; both must fail instead of producing an offset
  // that wraps or carries a minus sign.
  EXPECT_EQ(vfs_make_chunk_name("a", big, sizeof big, INT64_MAX, 1, 1, "c"), 0);
  EXPECT_EQ(vfs_make_chunk_name("a", big, sizeof big, 5, 1, -10, "c"), 0);
  // Exactly fitting, terminator included.
  EXPECT_EQ(vfs_make_chunk_name("a", name, 16, 0, 1, 0, "c"), 1);
  EXPECT_STREQ(name, ":::chunk0:1*a?c");
  EXPECT_EQ(vfs_make_chunk_name("a", name, 15, 0, 1, 0, "c"), 0);
}

TEST_F(VfsNames, ParsingRejectsMalformedNames) {
  // All outputs are null, so syntax and number ranges alone decide. Signs and blanks before a
  // number are refused, though the C library's number parsers would accept them. The reference
  // 3000000000 does not fit in 32 signed bits.
  const char *bad[] = {
      ":::chunk",
      ":::chunk12",
      ":::chunk12:5",
      ":::chunk12:5*name",
      ":::chunk-1:5*n?c",
      ":::chunk+1:5*n?c",
      ":::chunk1:x*n?c",
      ":::chunk 1:5*n?c",
      ":::chunk99999999999999999999:1*n?c",
      ":::chunk9223372036854775807:1*n?c",  // the end would not fit
      ":::chunkS:5*n?c",
      ":::chunkS3000000000:5*n?c",
      "chunk1:5*n?c",
      ":::memory",
  };
  for (const char *name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(vfs_parse_chunk_name(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0);
  }
  // Four bytes hold "abc" with its terminator but not "abcd", and a part that does not fit fails
  // the whole parse instead of being cut.
  char small[4];
  EXPECT_EQ(vfs_parse_chunk_name(":::chunk1:2*abcd?c", nullptr, nullptr, small, sizeof small, nullptr, 0, nullptr, 0,
                                 nullptr),
            0);
  EXPECT_EQ(
      vfs_parse_chunk_name(":::chunk1:2*abc?c", nullptr, nullptr, small, sizeof small, nullptr, 0, nullptr, 0, nullptr),
      1);
}

// The extension starts at the last dot of the last path part, with both slashes separating parts.
// A dot that opens the part does not count, so ".profile" has none, while "trailing." yields a
// lone dot.
TEST_F(VfsNames, ExtensionComesFromTheInnerFilePart) {
  struct Row {
    const char *inner;
    const char *ext;
  } rows[] = {
      {"a.png", ".png"}, {"a.tar.gz", ".gz"}, {".profile", ""},   {"dir.d/file", ""}, {"dir\\x.y\\pic.JPG", ".JPG"},
      {"noext", ""},     {"dir/.hidden", ""}, {"trailing.", "."},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.inner);
    std::string name = std::string(":::chunk0:1*") + row.inner + "?c";
    // Filled beforehand so that an empty extension has to be written by the parser, not merely
    // left alone.
    char ext[16] = "junk";
    ASSERT_EQ(vfs_parse_chunk_name(name.c_str(), nullptr, nullptr, nullptr, 0, nullptr, 0, ext, sizeof ext, nullptr),
              1);
    EXPECT_STREQ(ext, row.ext);
  }
}

TEST_F(VfsNames, StringFormNeedsALiveStringFile) {
  // Builds ":::chunkS9:10*str.txt?unused", backed by a live file of ten bytes.
  std::string name = add_string_file(9, "0123456789", 16);
  qvVirtualStringFile *memory = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(vfs_parse_chunk_name(name.c_str(), nullptr, &size, nullptr, 0, nullptr, 0, nullptr, 0, &memory), 1);
  EXPECT_EQ(memory, string_files().by_reference[9]);
  EXPECT_EQ(size, 10u);
  string_files().by_reference[9]->size = 4;  // the size comes from the file, not the name
  ASSERT_EQ(vfs_parse_chunk_name(name.c_str(), nullptr, &size, nullptr, 0, nullptr, 0, nullptr, 0, &memory), 1);
  EXPECT_EQ(size, 4u);

  // A reference that names no string file fails; -1 names none and passes.
  EXPECT_EQ(
      vfs_parse_chunk_name(":::chunkS10:4*x?unused", nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &memory), 0);
  // With -1 there is no file to ask, so the size falls back to the 4 in the name.
  EXPECT_EQ(vfs_parse_chunk_name(":::chunkS-1:4*x?unused", nullptr, &size, nullptr, 0, nullptr, 0, nullptr, 0, &memory),
            1);
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(size, 4u);
  // Without the dos library's lookup no reference resolves.
  rt_services_reset();
  // The same name fails when the string file is wanted and passes when it is not, since only the
  // first needs the lookup.
  EXPECT_EQ(vfs_parse_chunk_name(name.c_str(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &memory), 0);
  EXPECT_EQ(vfs_parse_chunk_name(name.c_str(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 1);
}

// A plain name is cut at its last slash of either kind, or else after its first colon, so "a:b:c"
// shows "b:c". A lone "/" stays whole, but "dir/" becomes empty. Chunk names show the last part of
// the inner name, never the container.
TEST_F(VfsNames, DisplayNames) {
  struct Row {
    const char *name;
    const char *shown;
  } rows[] = {
      {"/home/u/pic.png", "pic.png"},
      {"data\\pics\\pic.png", "pic.png"},
      {"PROGDIR:pic.png", "pic.png"},
      {"a:b:c", "b:c"},
      {"plain.txt", "plain.txt"},
      {"/", "/"},
      {"x", "x"},
      {"dir/", ""},
      {":::chunk5:10*Data\\Sub\\Level.dat?/x/applet.qva", "Level.dat"},
      {":::chunk5:10*Logo.png?/x/applet.qva", "Logo.png"},
      {":::chunkS4:10*notes.txt?unused", "notes.txt"},
      {":::chunk5:10*p:q?c", "q"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(vfs_display_name(row.name), row.shown);
  }
}

TEST_F(VfsNames, PredicatesAndLocalPath) {
  EXPECT_TRUE(vfs_is_chunk_name(":::chunkS1:2*a?b"));
  EXPECT_FALSE(vfs_is_chunk_name("::chunk1"));
  EXPECT_FALSE(vfs_is_chunk_name(nullptr));
  EXPECT_TRUE(vfs_is_absolute_path("/a"));
  EXPECT_FALSE(vfs_is_absolute_path("a/b"));
  EXPECT_FALSE(vfs_is_absolute_path("C:\\a"));
  qvMemoryDescriptor d;
  vfs_init_memory_name(&d, "x", 1);
  EXPECT_TRUE(vfs_is_memory_name(d.name));
  // Compares 12 bytes: nine characters of ":::memory" and three zeros, so the bytes after the text
  // must be cleared too.
  EXPECT_EQ(std::string(d.name, 12), std::string(":::memory\0\0\0", 12));

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char local[PATH_MAX + 64];
  ASSERT_EQ(vfs_chunk_local_path(":::chunk1:2*data\\sub\\file.bin?/c", local, sizeof local), 1);
  EXPECT_EQ(std::string(local), std::string(cwd) + "/file.bin");
  // The result needs ten bytes beyond the current directory, nine for "/file.bin" and one for the
  // terminator; five are offered.
  EXPECT_EQ(vfs_chunk_local_path(":::chunk1:2*file.bin?/c", local, std::strlen(cwd) + 5), 0);  // does not fit
  EXPECT_EQ(vfs_chunk_local_path("plain", local, sizeof local), 0);
}

TEST_F(VfsNames, LinkedFontsAndFiles) {
  // Static so that the captureless lambda below can name the entries. The base in the set is 0, so
  // entry offsets appear unchanged, and an empty container falls back to "/prog".
  static qvLinkedFile entries[4];
  entries[0] = qvLinkedFile{&entries[1], "::font:Topaz", "", 10, 20};
  entries[1] = qvLinkedFile{&entries[2], "Topaz", "/other/container", 30, 40};
  entries[2] = qvLinkedFile{&entries[3], "fonts/Sans.TTF", "", 50, 60};
  entries[3] = qvLinkedFile{nullptr, "::font:Serif.ttf", "", 70, 80};
  vfs_set_linked_source([](qvVmState *, qvVfsLinkedSet *out) {
    *out = qvVfsLinkedSet{entries, 0, "/prog"};
    return 1;
  });
  struct Row {
    const char *name;
    int font_mode;
    const char *result;  // NULL: the name itself
    int is_font;
  } rows[] = {
      {"topaz.font", 1, ":::chunk10:20*Topaz?/prog", 1},  // ".font" cut, "::font:" entries only
      {"TOPAZ", 1, ":::chunk10:20*Topaz?/prog", 1},
      {"topaz", 0, ":::chunk30:40*Topaz?/other/container", 0},          // plain mode skips font entries
      {"fonts\\sans.ttf", 1, ":::chunk50:60*fonts/Sans.TTF?/prog", 0},  // TrueType: a plain file
      {"Serif.ttf", 1, nullptr, 0},                                     // not among the plain files
      {"Top", 1, nullptr, 0},                                           // too short for font mode, and no plain "Top"
      {".font", 1, nullptr, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Starts at -1 so that a 0 must have been stored by the call, also when nothing matched.
    int is_font = -1;
    const char *got = vfs_resolve_linked_file(nullptr, row.name, row.font_mode, &is_font);
    if (row.result == nullptr) {
      // Compares pointers: an unmatched name comes back as the caller's own string, not a copy.
      EXPECT_EQ(got, row.name);
    } else {
      EXPECT_STREQ(got, row.result);
    }
    EXPECT_EQ(is_font, row.is_font);
  }
  // No applet loaded: names come back as they are.
  vfs_set_linked_source([](qvVmState *, qvVfsLinkedSet *) { return 0; });
  const char *name = "topaz.font";
  // Also shows that the font flag may be left out.
  EXPECT_EQ(vfs_resolve_linked_file(nullptr, name, 1, nullptr), name);
}

}  // namespace
}  // namespace vfs_test
