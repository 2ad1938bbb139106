// The font file registry on copies of the Vera and DejaVu files and on
// files made from them by tests/tools/sfnt_fixture.py: listing, lookups by
// full name and by family, collections and resource-fork fonts, and files
// that lie about their sizes.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "platform/os/os_file.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "run_process.h"
#include "runtime/vfs/vfs_file.h"
#include "temp_dir.h"
#include "text/fonts/font.h"
#include "text/fonts/font_files.h"
#include "text/fonts/font_tt.h"
#include "text/fonts/text_font_list.h"
#include "text_fixture.h"
#include "truetype_fixture.h"

namespace {

const std::string kVera = QV_VERA_DIR;
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu";
const char *const kVeraFiles[] = {"Vera.ttf",     "VeraBd.ttf",   "VeraBI.ttf",   "VeraIt.ttf", "VeraMoBd.ttf",
                                  "VeraMoBI.ttf", "VeraMoIt.ttf", "VeraMono.ttf", "VeraSe.ttf", "VeraSeBd.ttf"};
const char *const kDejaVuFiles[] = {"DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                    "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf"};

// Kept at namespace scope because the services table takes a plain function for temp_dir, which
// can't carry a fixture pointer. The C string returned below points into this string and stays
// good until the string is next assigned.
std::string temp_path;
const char *test_temp_dir(void) { return temp_path.c_str(); }

// The runtime's temporary files go to a directory of the test, which must
// be empty at the end of each case.
class FontFiles : public qvTextTest {
 protected:
  // Copies the current services and swaps one hook, so the rest keep working as before. temp_path
  // is filled before the install, so the hook has a real directory to report from its first call.
  void SetUp() override {
    qvTextTest::SetUp();
    temp_path = temp.path;
    qvPlatformServices services = *os_services();
    services.temp_dir = test_temp_dir;
    os_install_services(&services);
  }
  // The order matters: the base fixture is torn down first, so files that go away with it are gone
  // before the directory is read. The directory itself still exists here, since the member temp is
  // destroyed after TearDown.
  void TearDown() override {
    qvTextTest::TearDown();
    os_services_reset();
    EXPECT_EQ(entries(temp.path), std::vector<std::string>()) << "temporary files left";
  }

  // A directory that can't be opened gives the same empty list as an empty one. The names come in
  // readdir order, which is unspecified, so callers compare the count or emptiness and not
  // positions.
  static std::vector<std::string> entries(const std::string &path) {
    std::vector<std::string> out;
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
      closedir(d);
    }
    return out;
  }
  static std::string copy(const qvTempDir &dir, const std::string &from, const std::string &name) {
    return dir.write(name, qv_read_file(from));
  }
  // The arguments are a command of the script, the output path, then the source fonts and extras.
  // The ASSERT needs a void function and leaves just this helper: after a failure the calling test
  // runs on without its file.
  static void sfnt(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"python3", QV_SFNT_FIXTURE};
    argv.insert(argv.end(), args.begin(), args.end());
    qvProcessResult r = qv_run_process(argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  struct Found {
    std::string path;
    intptr_t offset = 0, length = 0, temporary = 0;
    bool found = false;
  };
  // Wraps the C lookup and its three output values. Weight and slant are -1 when the name alone
  // decides, and a non-zero noextract passes over faces inside container files. With temporary set
  // to 1 the caller owns the file at path and has to delete it.
  static Found find(const char *name, int32_t weight, int32_t slant, int32_t noextract = 0) {
    Found f;
    const char *path = font_find_file(name, weight, slant, noextract, &f.offset, &f.length, &f.temporary);
    f.found = path != nullptr;
    // Guarded because assigning a null char pointer to a std::string is undefined; a miss leaves
    // path empty and found false.
    if (path != nullptr) f.path = path;
    return f;
  }
  // The listed entries with this name.
  std::vector<qvCallTable> listed(const qvCallResult &r, const std::string &name) {
    // Collects all matches instead of stopping at the first, so that a face listed twice shows up
    // as a size of 2 in the callers' checks.
    std::vector<qvCallTable> out;
    for (const auto &[key, value] : r[0].tab().entries)
      if (value.tab()["name"].str() == name) out.push_back(value.tab());
    return out;
  }

  qvTempDir temp;
};

TEST_F(FontFiles, ListsEveryFaceOnceWithWeightSlantAndSizes) {
  qvTempDir fonts;
  for (const char *f : kVeraFiles) copy(fonts, kVera + "/" + f, f);
  // A contents file of an Amiga font with the heights 8, 11 and 8 again.
  std::string contents("\x0F\x00\x00\x03", 4);
  // The last header byte, 3, counts the entries appended here, and the header needs its explicit
  // length because it holds zero bytes. An entry has 260 bytes: 256 for the file name, then the
  // height as a big-endian 16-bit number, whose low byte is at 257. Changing the list of heights
  // means changing the count too.
  for (int height : {8, 11, 8}) {
    std::string entry(260, '\0');
    entry.replace(0, 7, "tfont/x");
    entry[257] = static_cast<char>(height);
    contents += entry;
  }
  fonts.write("tfont.font", contents);
  ASSERT_EQ(cc.call("AddFontPath", fonts.path).code, 0);
  qvCallResult r = cc.call("GetAvailableFonts");
  ASSERT_EQ(r.code, 0);
  struct Want {
    const char *name, *family;
    int weight, slant;
  };
  for (const Want &w : {Want{"Bitstream Vera Sans Roman", "Bitstream Vera Sans", 80, 0},
                        Want{"Bitstream Vera Sans Bold", "Bitstream Vera Sans", 200, 0},
                        Want{"Bitstream Vera Sans Oblique", "Bitstream Vera Sans", 80, 110},
                        Want{"Bitstream Vera Sans Bold Oblique", "Bitstream Vera Sans", 200, 110},
                        Want{"Bitstream Vera Sans Mono Roman", "Bitstream Vera Sans Mono", 80, 0},
                        Want{"Bitstream Vera Serif Roman", "Bitstream Vera Serif", 80, 0}}) {
    std::vector<qvCallTable> hits = listed(r, w.name);
    // An ASSERT, not an EXPECT, since hits[0] is read right below and an empty vector has no such
    // element.
    ASSERT_EQ(hits.size(), 1u) << w.name;
    EXPECT_EQ(hits[0]["family"].str(), w.family);
    EXPECT_EQ(hits[0]["bitmap"].num(), 0);
    EXPECT_EQ(hits[0]["weight"].num(), w.weight) << w.name;
    EXPECT_EQ(hits[0]["slant"].num(), w.slant) << w.name;
    EXPECT_EQ(hits[0]["sizes"].tab().size(), 0u);
  }
  // Listed without the second, style-less entry of regular faces.
  EXPECT_TRUE(listed(r, "Bitstream Vera Sans").empty());
  std::vector<qvCallTable> amiga = listed(r, "tfont");
  ASSERT_EQ(amiga.size(), 1u);
  EXPECT_EQ(amiga[0]["bitmap"].num(), 1);
  // Three entries with the heights 8, 11 and 8 come out as two sizes: the repeated 8 is dropped.
  EXPECT_EQ(amiga[0]["sizes"].tab().size(), 2u);
  EXPECT_EQ(amiga[0]["sizes"].tab()[0].num(), 8);
  EXPECT_EQ(amiga[0]["sizes"].tab()[1].num(), 11);
  // The registry is dropped again afterwards.
  EXPECT_EQ(font_tt_registry(), nullptr);
}

TEST_F(FontFiles, NamesReadAsFreeTypeReadsThem) {
  qvTempDir fonts;
  for (const char *f : kDejaVuFiles) copy(fonts, kDejaVu + "/" + f, f);
  ASSERT_EQ(cc.call("AddFontPath", fonts.path).code, 0);
  qvCallResult r = cc.call("GetAvailableFonts");
  std::vector<qvCallTable> book = listed(r, "DejaVu Sans Book");
  ASSERT_EQ(book.size(), 1u);
  // The Book face is listed at 75, where the regular Vera faces are listed at 80. The lookup test
  // below relies on both numbers finding it.
  EXPECT_EQ(book[0]["weight"].num(), 75);
  std::vector<std::string> files;
  for (const char *f : kVeraFiles) files.push_back(kVera + "/" + f);
  for (const char *f : kDejaVuFiles) files.push_back(kDejaVu + "/" + f);
  for (const std::string &path : files) {
    // Reads the names through the runtime's own file layer and parser, then opens the same path
    // with FreeType and compares. The size 20 given to the reference face has no bearing on its
    // names.
    qvVfsFile *file = vfs_open(path.c_str(), VFS_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr) << path;
    char family[512], style[512];
    EXPECT_EQ(font_tt_read_names(file, family, sizeof family, style, sizeof style, 0), 1) << path;
    vfs_close(file);
    qvRefFace ref(path, 20);
    ASSERT_NE(ref.face, nullptr);
    EXPECT_STREQ(family, ref.face->family_name) << path;
    EXPECT_STREQ(style, ref.face->style_name) << path;
  }
}

TEST_F(FontFiles, FindsFacesByFullNameAndByFamily) {
  qvTempDir vera, dejavu, again;
  for (const char *f : kVeraFiles) copy(vera, kVera + "/" + f, f);
  for (const char *f : kDejaVuFiles) copy(dejavu, kDejaVu + "/" + f, f);
  // The same file under a second path, added last. The cases below expect the copy in the
  // directory vera, so the path added first wins for a duplicate face.
  copy(again, kVera + "/Vera.ttf", "Vera.ttf");
  ASSERT_EQ(cc.call("AddFontPath", vera.path).code, 0);
  ASSERT_EQ(cc.call("AddFontPath", dejavu.path).code, 0);
  ASSERT_EQ(cc.call("AddFontPath", again.path).code, 0);
  struct Case {
    const char *name;
    int32_t weight, slant;
    std::string want;
  };
  // With -1 for both values the name is matched without regard to case, against full names and
  // also bare family names. With a weight and slant the family name picks among its styles: 200
  // and 110 give the bold oblique file, 80 and 110 the plain oblique one. DejaVu Sans is found by
  // 80 as well as by its listed 75.
  for (const Case &c : {Case{"Bitstream Vera Sans", -1, -1, vera.file("Vera.ttf")},
                        Case{"bitstream vera sans bold oblique", -1, -1, vera.file("VeraBI.ttf")},
                        Case{"Bitstream Vera Sans", 200, 110, vera.file("VeraBI.ttf")},
                        Case{"Bitstream Vera Sans", 80, 110, vera.file("VeraIt.ttf")},
                        Case{"Bitstream Vera Sans", 80, 0, vera.file("Vera.ttf")},
                        Case{"DejaVu Sans", 80, 0, dejavu.file("DejaVuSans.ttf")},
                        Case{"DejaVu Sans", 75, 0, dejavu.file("DejaVuSans.ttf")},
                        Case{"DejaVu Sans Bold", -1, -1, dejavu.file("DejaVuSans-Bold.ttf")}}) {
    Found f = find(c.name, c.weight, c.slant);
    EXPECT_EQ(f.path, c.want) << c.name << " " << c.weight << " " << c.slant;
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.temporary, 0);
  }
  // The bold Vera face with a slant is listed at 110, so asking for 100 misses: slants aren't
  // rounded to the nearest style, and the upright bold face is no substitute.
  EXPECT_FALSE(find("Bitstream Vera Sans", 200, 100).found);
  EXPECT_FALSE(find("No Such Face", -1, -1).found);
}

TEST_F(FontFiles, SystemFontsAreFoundOneFolderDown) {
  // No font path is added in this test, so the hit has to come from the system's font directory.
  Found f = find("DejaVu Sans", 200, 0);
  EXPECT_EQ(f.path, kDejaVu + "/DejaVuSans-Bold.ttf");
  // A font by name opens from there.
  ASSERT_EQ(cc.call("SetFont", "DejaVu Sans Bold", 20).code, 0);
  EXPECT_STREQ(text_current_font()->name, "DejaVu Sans Bold");
}

TEST_F(FontFiles, CollectionMembersAreListedAndExtracted) {
  qvTempDir fonts;
  // Vera.ttf is the middle member, so finding it takes the right entry of the collection's offset
  // table and not merely the first one.
  sfnt({"collection", fonts.file("vera.ttc"), kVera + "/VeraMono.ttf", kVera + "/Vera.ttf", kVera + "/VeraSe.ttf"});
  ASSERT_EQ(cc.call("AddFontPath", fonts.path).code, 0);
  qvCallResult r = cc.call("GetAvailableFonts");
  for (const char *name : {"Bitstream Vera Sans Mono Roman", "Bitstream Vera Sans Roman", "Bitstream Vera Serif Roman"})
    EXPECT_EQ(listed(r, name).size(), 1u) << name;
  // Unlisted, each Roman face also stands under its family alone.
  font_tt_scan_dir(fonts.path.c_str(), 0);
  // A scan with 0 as its second argument registers the family-only entries too, so three Roman
  // faces make 3 * 2 = 6 nodes. A non-zero collection_offset marks an entry as a collection
  // member.
  int nodes = 0;
  for (const qvFontFileEntry *e = font_tt_registry(); e != nullptr; e = e->next) {
    nodes++;
    EXPECT_NE(e->collection_offset, 0);
  }
  EXPECT_EQ(nodes, 6);
  // A scan made by hand leaves its registry in place, so the test frees it before the next lookup.
  font_tt_free_registry();

  Found f = find("Bitstream Vera Sans Roman", -1, -1);
  ASSERT_TRUE(f.found);
  // A collection member can't be handed out as a range of its file, so the lookup writes it to a
  // font file of its own in the temporary directory. This caller has to delete that file, or the
  // check in TearDown fails.
  EXPECT_EQ(f.temporary, 1);
  EXPECT_EQ(f.path.rfind(temp.path, 0), 0u) << f.path;
  {
    // Compares the extracted face with the original by names, glyph count, fitted size and drawn
    // pixels. The inner block closes both faces before the extracted file is deleted.
    qvRefFace extracted(f.path, 20), plain(kVera + "/Vera.ttf", 20);
    ASSERT_TRUE(extracted.face && plain.face);
    EXPECT_STREQ(extracted.face->family_name, plain.face->family_name);
    EXPECT_EQ(extracted.face->num_glyphs, plain.face->num_glyphs);
    EXPECT_EQ(extracted.pixels, plain.pixels);
    const std::vector<uint32_t> ag = {'A', 'g'};
    EXPECT_EQ(ref_compose(extracted, ag, true, 2, 2, 16, 40, 30), ref_compose(plain, ag, true, 2, 2, 16, 40, 30));
  }
  os_delete_file(f.path.c_str());
  // A face opened by that name deletes its own extracted file.
  qvFont *font = nullptr;
  ASSERT_EQ(text_open_font("Bitstream Vera Sans Roman", 20, FONTENGINE_INBUILT, 1, 0, 0, 0, &font), 0);
  // The extracted file has to stay on disk while the shared font is open. Opening the same face
  // through OpenFont adds no second file, and CloseFont doesn't remove the first; closing the
  // shared fonts does.
  EXPECT_EQ(entries(temp.path).size(), 1u);
  EXPECT_EQ(cc.call("OpenFont", 1, "Bitstream Vera Sans Roman", 20, qvCallTable{{"engine", 4}}).code, 0);
  EXPECT_EQ(cc.call("CloseFont", 1).code, 0);
  EXPECT_EQ(entries(temp.path).size(), 1u);  // shared fonts stay open
  text_close_shared_fonts();
  EXPECT_TRUE(entries(temp.path).empty());
  text_state()->s.font = font_default();
  // Members are passed over without extraction, and the system's copy of
  // the face was a duplicate that never got registered.
  EXPECT_FALSE(find("Bitstream Vera Sans Roman", -1, -1, 1).found);
}

TEST_F(FontFiles, ResourceForkFacesOpenFromTheirMembers) {
  qvTempDir fonts;
  sfnt({"resource-fork", fonts.file("vera.dfont"), kVera + "/Vera.ttf", kVera + "/VeraBd.ttf"});
  ASSERT_EQ(cc.call("AddFontPath", fonts.path).code, 0);
  font_tt_scan_dir(fonts.path.c_str(), 1);
  std::vector<std::pair<int32_t, int32_t>> members;
  for (const qvFontFileEntry *e = font_tt_registry(); e != nullptr; e = e->next)
    members.emplace_back(e->member_offset, e->member_length);
  font_tt_free_registry();
  // Resource data starts at 256 here, and a four-byte length precedes each member, so the first
  // font begins at 260. It ends at 260 + 65932 = 66192, and four more bytes lead to the second at
  // 66196.
  EXPECT_EQ(members, (std::vector<std::pair<int32_t, int32_t>>{{260, 65932}, {66196, 58716}}));
  // A fork member is a contiguous font, so the lookup returns the container's own path with an
  // offset and length, and there is nothing to delete. Even so, noextract passes it over, as the
  // last check shows.
  Found bold = find("Bitstream Vera Sans Bold", -1, -1);
  EXPECT_EQ(bold.path, fonts.file("vera.dfont"));
  EXPECT_EQ(bold.offset, 66196);
  EXPECT_EQ(bold.length, 58716);
  EXPECT_EQ(bold.temporary, 0);
  EXPECT_FALSE(find("Bitstream Vera Sans Bold", -1, -1, 1).found);
  // The member draws like the file it came from.
  qvFont *member = nullptr, *file = nullptr;
  ASSERT_EQ(text_open_font("Bitstream Vera Sans Bold", 20, FONTENGINE_INBUILT, 1, 0, 0, 0, &member), 0);
  // Written after the member has been opened by name: this directory is on the font path, so an
  // earlier copy would be a second candidate for that name. The copy is opened by its path
  // instead.
  const std::string copy_path = copy(fonts, kVera + "/VeraBd.ttf", "copy.ttf");
  ASSERT_EQ(text_open_font(copy_path.c_str(), 20, FONTENGINE_INBUILT, 1, 0, 0, 0, &file), 0);
  EXPECT_STREQ(member->name, "Bitstream Vera Sans Bold");
  std::vector<std::vector<uint8_t>> planes;
  for (qvFont *font : {member, file}) {
    qvBitmap *plane = bmp_alloc_alpha(120, 30, 1, nullptr, 0);
    ASSERT_EQ(font_render_text(font, plane, 0, 0, "Hamburg", 7, 0x10, 0, nullptr, -1), 0);
    planes.push_back(read_plane(plane, false));
    bmp_free_alpha(plane);
  }
  EXPECT_EQ(planes[0], planes[1]);
}

TEST_F(FontFiles, EditedNamesAndVersionTags) {
  qvTempDir fonts;
  // Three edits with three outcomes. The font with the 600-character name is missing from the
  // expected list, the version tag "true" is accepted like the usual one, and the family "Test
  // Bold" with the style "Bold Italic" yields "Test Bold Italic", without a doubled "Bold".
  sfnt({"long-name", fonts.file("long.ttf"), kVera + "/Vera.ttf", "600"});
  sfnt({"version", fonts.file("true.ttf"), kVera + "/VeraSe.ttf", "true"});
  sfnt({"rename", fonts.file("test.ttf"), kVera + "/VeraBd.ttf", "Test Bold", "Bold Italic"});
  font_tt_scan_dir(fonts.path.c_str(), 1);
  std::vector<std::string> names;
  for (const qvFontFileEntry *e = font_tt_registry(); e != nullptr; e = e->next) names.emplace_back(e->fullname);
  // Sorted because the registry follows the order in which the directory was read, which isn't
  // fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Bitstream Vera Serif Roman", "Test Bold Italic"}));
  const qvFontFileEntry *test = font_tt_registry();
  while (test != nullptr && std::string(test->fullname) != "Test Bold Italic") test = test->next;
  ASSERT_NE(test, nullptr);
  // The style "Bold Italic" gives weight 200 and slant 100, where the Oblique faces have 110. The
  // pointer leads into the registry, so these checks must come before it is freed.
  EXPECT_EQ(test->weight, 200);
  EXPECT_EQ(test->slant, 100);
  EXPECT_STREQ(test->family, "Test Bold");
  font_tt_free_registry();
}

TEST_F(FontFiles, FilesThatLieAboutTheirSizesAreSkipped) {
  qvTempDir fonts;
  const std::string vera = kVera + "/Vera.ttf";
  // The cuts fall at different depths: 0 and 3 end before the four-byte version tag is complete,
  // 11 is one byte short of the 12-byte header, 20 ends inside the first 16-byte table record, and
  // 40000 cuts into the data of a 65932-byte font.
  for (const char *length : {"0", "3", "11", "20", "300", "40000"})
    sfnt({"truncate", fonts.file(std::string("cut") + length + ".ttf"), vera, length});
  sfnt({"huge-collection", fonts.file("huge.ttc"), vera});
  sfnt({"huge-fork", fonts.file("huge.dfont"), vera});
  sfnt({"name-past-end", fonts.file("past.ttf"), vera});
  sfnt({"bad-member", fonts.file("member.ttc"), vera});
  // Announces 65535 entries and holds none. The font is still registered under its file name, as
  // "short".
  fonts.write("short.font", std::string("\x0F\x00\xFF\xFF", 4));
  ASSERT_EQ(cc.call("AddFontPath", fonts.path).code, 0);
  font_tt_scan_dir(fonts.path.c_str(), 0);
  std::vector<std::string> names;
  for (const qvFontFileEntry *e = font_tt_registry(); e != nullptr; e = e->next) names.emplace_back(e->fullname);
  std::sort(names.begin(), names.end());
  // The huge collection's only real member, and the broken member whose
  // names still read; the contents file lists no heights.
  EXPECT_EQ(names, (std::vector<std::string>{"Bitstream Vera Sans", "Bitstream Vera Sans Roman", "short"}));
  // Extracting the broken member fails and leaves no file.
  font_tt_free_registry();
  // A directory with the broken member alone, scanned by hand, so that no sound copy of the face
  // is in the registry to answer the lookup.
  qvTempDir only;
  sfnt({"bad-member", only.file("member.ttc"), vera});
  font_tt_scan_dir(only.path.c_str(), 0);
  EXPECT_FALSE(find("Bitstream Vera Sans Roman", -1, -1).found);
  EXPECT_TRUE(entries(temp.path).empty());
}

}  // namespace
