// How the applet loader refuses files: versions it does not know, unknown
// sections, files that are no applet or end early, and data whose lengths
// and counts run past the end or are negative.
#include "applet_test_fixture.h"

namespace {

using applet_test::AppletTest;

// Joins the values as 32-bit numbers, high byte first. The cases below use it to write counts and
// lengths that do not match the data, so -1 goes in as FF FF FF FF.
std::vector<uint8_t> bytes_of(std::initializer_list<int64_t> be32_values) {
  qvAsmBytes b;
  for (int64_t v : be32_values) b.be32(v);
  return b.data;
}

// 9.1 still loads and 9.2 is refused, so the limit lies between them. 10.0 has a lower minor
// number than 9.1, which shows that the minor number does not count against a higher major one.
TEST_F(AppletTest, NewerCompilerVersionsAreRefusedWithTheirVersion) {
  for (auto [major, minor, text] : {std::tuple{9, 2, "9.2"}, std::tuple{10, 0, "10.0"}}) {
    rt_free_applet(applet_);
    // The error name stays set after a load. Without the reset, the second round could find the
    // text of the first.
    rt_reset_error_state();
    EXPECT_EQ(load_packed(major, minor, [](qvAppletPacker &) {}), ERR_APPLETVERSION) << text;
    EXPECT_EQ(error_name(), text);
    char message[256];
    rt_format_error(ERR_APPLETVERSION, message, sizeof message);
    EXPECT_EQ(std::string(message), std::string("This applet requires at least Quorvanta ") + text + "!");
  }
  rt_free_applet(applet_);
  // The same record loads 9.1 after two refusals, so a refused applet must leave nothing behind
  // that gets in the way of the next one.
  EXPECT_EQ(load_packed(9, 1, [](qvAppletPacker &) {}), 0);
}

TEST_F(AppletTest, UnknownSectionTag) {
  EXPECT_EQ(load_packed(9, 1, [](qvAppletPacker &p) { qvasm_put_section(p, 37, {}); }), ERR_UNKNOWNSEC);
}

// Section 1, the chunk, is what ends the stream. Here everything read is whole and only the end is
// missing, which gives a code other than the ERR_READ of data that is cut short.
TEST_F(AppletTest, StreamWithoutSectionOneEndsUnexpectedly) {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  qvasm_put_string(p, 11, "no chunk");
  EXPECT_EQ(load(qvasm_applet_image(p)), ERR_UNEXPECTEDEOF);
  EXPECT_STREQ(applet_->title, "no chunk");  // what was read stays
}

// None of these gets past the magic: four right bytes with nothing after them, a fourth byte that
// is not zero, another file type and an empty file. Both loaded marks must stay 0, as nothing was
// recognised as an applet.
TEST_F(AppletTest, FilesThatAreNoApplet) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"MagicOnly", {'Q', 'V', 'A', 0}},
      {"NotNul", {'Q', 'V', 'A', 'X', 1, 0, 0, 0, 0}},
      {"Other", {'P', 'K', 3, 4, 0, 0, 0, 0}},
      {"Empty", {}},
  };
  for (const Case &c : cases) {
    rt_reset_error_state();
    EXPECT_EQ(load(c.bytes, "broken.qva"), ERR_NOAPPLET) << c.name;
    // The error carries the bare file name here, while a missing file is reported with its whole
    // path.
    EXPECT_EQ(error_name(), "broken.qva") << c.name;
    EXPECT_EQ(config_->is_applet, 0) << c.name;
    EXPECT_EQ(applet_->applet_loaded, 0) << c.name;
  }
}

TEST_F(AppletTest, MissingFile) {
  // The path is set by hand because load() takes the bytes of a file, and this test needs a path
  // with no file behind it.
  rt_copy_string(config_->applet_path, sizeof config_->applet_path, path("none.qva").c_str());
  EXPECT_EQ(rt_load_applet(nullptr, config_, applet_), ERR_FILEEXIST);
  EXPECT_EQ(error_name(), path("none.qva"));
}

TEST_F(AppletTest, DamagedContainerReportsTheInflatersCode) {
  // 78 9C is a valid zlib header. The FF after it starts a deflate block of the reserved type 3,
  // so the inflater itself has to refuse the data, after the temporary file was already created.
  std::vector<uint8_t> qvz = {'Q', 'V', 'Z', 0, 0, 0, 0, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(load(qvz), ERR_ZLIBDATA);
  EXPECT_EQ(rt_temp_file_count(), 1);  // made, and left for shutdown to remove
}

// Each case: sections after a version 9.1 section, then the chunk (unless
// the case cut the file); what the loader must answer.
struct DamageCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters and
  // digits.
  const char *name;
  // A function and not the bytes, so an image is built only when its test runs.
  std::vector<uint8_t> (*build)();
  int32_t code;
};

// Puts the version first, then the case's own sections, then the chunk. Pass false for chunk when
// the case brings its own section 1 or when the file has to end right after the damaged data,
// because the chunk's bytes would otherwise be read as the missing part.
std::vector<uint8_t> image_with(void (*fill)(qvAppletPacker &), bool chunk = true) {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  fill(p);
  if (chunk) qvasm_put_chunk(p, applet_test::small_chunk());
  return qvasm_applet_image(p);
}

// The length says 1000 and four bytes follow.
std::vector<uint8_t> chunk_longer_than_file() {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  qvasm_put_section(p, 1, bytes_of({1000, 0}));
  return qvasm_applet_image(p);
}

std::vector<uint8_t> negative_chunk() {
  return image_with([](qvAppletPacker &p) { qvasm_put_section(p, 1, bytes_of({-1})); }, false);
}

// Section 0 skips as many bytes as it says, here 1048576, which is far beyond the end of the
// image. The skip has to be checked like a read.
std::vector<uint8_t> skip_past_end() {
  return image_with([](qvAppletPacker &p) { qvasm_put_section(p, 0, bytes_of({1 << 20})); });
}

// Announces three declarations and brings none, so the reader runs out of data while it looks for
// them.
std::vector<uint8_t> decl_count_past_end() {
  return image_with([](qvAppletPacker &p) { qvasm_put_section(p, 2, bytes_of({3})); });
}

// The declaration is sound but for the place of its name, which is put 16777216 bytes on, outside
// the image.
std::vector<uint8_t> decl_name_past_end() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_SAMPLE;
    d.name = "x.wav";
    d.name_offset = 1 << 24;
    qvasm_put_decls(p, {d});
  });
}

std::vector<uint8_t> decl_negative_name_size() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_SAMPLE;
    d.name = "x.wav";
    d.name_size = -5;
    qvasm_put_decls(p, {d});
  });
}

// The 40 zero bytes stand for the part of a display's payload that comes before the region count,
// so that the -1 is read as that count.
std::vector<uint8_t> negative_region_count() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_DISPLAY;
    qvAsmBytes payload;
    payload.raw(std::vector<uint8_t>(40, 0));
    payload.be32(-1);
    d.raw_payload = payload.data;
    qvasm_put_decls(p, {d});
  });
}

// 2147483647 is the largest positive 32-bit number. Multiplied by any element size above one it no
// longer fits 32 bits, so the count must be held against the data left before it is used for a
// size.
std::vector<uint8_t> huge_region_count() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_DISPLAY;
    qvAsmBytes payload;
    payload.raw(std::vector<uint8_t>(40, 0));
    payload.be32(0x7FFFFFFF);
    d.raw_payload = payload.data;
    qvasm_put_decls(p, {d});
  });
}

// FF FE is the 16-bit length in front of the title. Taken as signed it is -2, and no text follows
// it.
std::vector<uint8_t> negative_pstring() {
  return image_with([](qvAppletPacker &p) { qvasm_put_section(p, 4, {0xFF, 0xFE}); });
}

std::vector<uint8_t> include_count_past_end() {
  return image_with([](qvAppletPacker &p) { qvasm_put_section(p, 27, bytes_of({0x10000000})); });
}

std::vector<uint8_t> label_count_negative() {
  return image_with([](qvAppletPacker &p) { qvasm_put_section(p, 9, bytes_of({-2})); });
}

std::vector<uint8_t> linked_file_negative_size() {
  return image_with([](qvAppletPacker &p) { qvasm_put_linked_files(p, {applet_test::linked_file("a", "", 0, -7)}); });
}

std::vector<uint8_t> linked_file_past_end() {
  return image_with(
      [](qvAppletPacker &p) { qvasm_put_linked_files(p, {applet_test::linked_file("a", "", 0, 1 << 30)}); });
}

// The chunk is left out on purpose, since the first zero byte in it would end the string.
// rt_read_header_string by itself accepts a string without a terminator, but the load must answer
// ERR_READ.
std::vector<uint8_t> unterminated_header_string() {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  qvasm_put_section(p, 11, {'a', 'b', 'c'});
  return qvasm_applet_image(p);
}

// Builds the menu from the inside out: each pass puts the item so far under a new parent, so 100
// passes give 101 levels. The data is whole, and only the depth is refused, with a code of its
// own.
std::vector<uint8_t> deep_menu() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_MENU;
    qvAsmMenuItem item{.name = "m", .id = "", .hotkey = "", .flags = 0, .children = {}};
    for (int i = 0; i < 100; i++) {
      qvAsmMenuItem parent{.name = "m", .id = "", .hotkey = "", .flags = 0, .children = {item}};
      item = parent;
    }
    d.menu = {item};
    qvasm_put_decls(p, {d});
  });
}

// Nested to 101 levels like the menu, but answered with ERR_READ, as directories have no code of
// their own for depth.
std::vector<uint8_t> deep_directory() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_DIRECTORY;
    qvAsmDirEntry entry{.name = "d", .directory = true, .offset = 0, .size = 0, .children = {}};
    for (int i = 0; i < 100; i++) {
      qvAsmDirEntry parent{.name = "d", .directory = true, .offset = 0, .size = 0, .children = {entry}};
      entry = parent;
    }
    d.tree = {entry};
    qvasm_put_decls(p, {d});
  });
}

// 512 colors are just what a depth of 9 calls for, 2 to the power of 9, so the palette agrees with
// itself and the depth is the only thing left to refuse.
std::vector<uint8_t> palette_too_deep() {
  return image_with([](qvAppletPacker &p) {
    qvAsmDecl d;
    d.kind = RT_DECL_PALETTE;
    d.palette = {.source = -984, .pen = 0, .depth = 9, .colors = std::vector<uint32_t>(512, 1)};
    qvasm_put_decls(p, {d});
  });
}

// The icon block lies behind the chunk, so the sections have all been read when this fails. It
// promises 100 bytes of picture data and only the five of "short" are there.
std::vector<uint8_t> icon_data_past_end() {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  qvasm_put_chunk(p, applet_test::small_chunk());
  p.tail.raw("ICO");
  p.tail.be16(32);
  p.tail.be16(32);
  p.tail.u8(0);
  p.tail.be32(100);
  p.tail.raw("short");
  return qvasm_applet_image(p);
}

// Without a chunk the declaration is the last thing in the image, so the ten bytes taken off the
// end are missing from the declaration itself.
std::vector<uint8_t> truncated_inside_declaration() {
  std::vector<uint8_t> bytes = image_with(
      [](qvAppletPacker &p) {
        qvAsmDecl d;
        d.kind = RT_DECL_DISPLAY;
        qvasm_put_decls(p, {d});
      },
      false);
  bytes.resize(bytes.size() - 10);
  return bytes;
}

class AppletDamage : public AppletTest, public ::testing::WithParamInterface<DamageCase> {};

// Only the returned code is compared. A case that must also leave something behind in the applet
// needs a test of its own, like the one at the end of this file.
TEST_P(AppletDamage, IsRefusedWithItsCode) { EXPECT_EQ(load(GetParam().build()), GetParam().code); }

// A new kind of damage needs a builder and an entry here. The lambda at the end names each test
// after its case, so a failure shows the case and not just an index.
INSTANTIATE_TEST_SUITE_P(Loader, AppletDamage,
                         ::testing::Values(DamageCase{"ChunkLongerThanFile", chunk_longer_than_file, ERR_READ},
                                           DamageCase{"NegativeChunk", negative_chunk, ERR_READ},
                                           DamageCase{"SkipPastEnd", skip_past_end, ERR_READ},
                                           DamageCase{"DeclCountPastEnd", decl_count_past_end, ERR_READ},
                                           DamageCase{"DeclNamePastEnd", decl_name_past_end, ERR_READ},
                                           DamageCase{"DeclNegativeNameSize", decl_negative_name_size, ERR_READ},
                                           DamageCase{"NegativeRegionCount", negative_region_count, ERR_READ},
                                           DamageCase{"HugeRegionCount", huge_region_count, ERR_READ},
                                           DamageCase{"NegativePString", negative_pstring, ERR_READ},
                                           DamageCase{"IncludeCountPastEnd", include_count_past_end, ERR_READ},
                                           DamageCase{"LabelCountNegative", label_count_negative, ERR_READ},
                                           DamageCase{"LinkedFileNegativeSize", linked_file_negative_size, ERR_READ},
                                           DamageCase{"LinkedFilePastEnd", linked_file_past_end, ERR_READ},
                                           DamageCase{"UnterminatedHeaderString", unterminated_header_string, ERR_READ},
                                           DamageCase{"DeepMenu", deep_menu, ERR_MENUCOMPLEXITY},
                                           DamageCase{"DeepDirectory", deep_directory, ERR_READ},
                                           DamageCase{"PaletteTooDeep", palette_too_deep, ERR_DEPTHRANGE},
                                           DamageCase{"IconDataPastEnd", icon_data_past_end, ERR_READ},
                                           DamageCase{"TruncatedInsideDeclaration", truncated_inside_declaration,
                                                      ERR_READ}),
                         [](const auto &info) { return std::string(info.param.name); });

// A declaration that fails is freed; the ones before it stay in the list.
TEST_F(AppletTest, FailedDeclarationLeavesTheEarlierOnes) {
  // The chunk is left out because its bytes would otherwise follow the bad declaration and could
  // fill up the name, which claims five characters and has one.
  std::vector<uint8_t> bytes = image_with(
      [](qvAppletPacker &p) {
        qvAsmDecl good;
        good.kind = RT_DECL_KEYDOWN;
        good.name = "k";
        qvAsmDecl bad;
        bad.kind = RT_DECL_MENU;
        bad.raw_payload = std::vector<uint8_t>{0x00, 0x05, 'a'};  // the name runs past the end
        qvasm_put_decls(p, {good, bad});
      },
      false);
  EXPECT_EQ(load(bytes), ERR_READ);
  ASSERT_EQ(decl_count(), 1);
  EXPECT_STREQ(decl(0)->file_name, "k");
}

}  // namespace
