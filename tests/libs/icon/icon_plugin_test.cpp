// Icon files through the test icon plugin: records copied into entries
// (palette and ARGB, selected images consumed), properties owned by the
// icon, outside records refused, and SaveIcon handing a saver the images
// and tags.
#include <fstream>
#include <sstream>
#include <string>

#include "icon_fixture.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "support/temp_dir.h"

namespace {

// Runs icon files through the test plugin in both directions: LoadIcon turns the plugin's records
// into entries and properties, and SaveIcon hands them to a saver whose text output is compared.
// The text written to the file selects what the plugin delivers, so "TICON ok" loads while the
// other texts are refused. The plugin is loaded after the icon library is set up and unloaded
// after it is torn down.
class IconPlugin : public IconTest {
 protected:
  void SetUp() override {
    IconTest::SetUp();
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TICON_PLUGIN, 0, &node), 0);
    // Activation enters the saver's format (and its constant).
    ASSERT_EQ(plugin_activate_all(cc.state()), 0);
  }
  void TearDown() override {
    // The base goes first, so that the libraries, the picture cache and the codec hooks are taken
    // down while the plugin's code is still loaded.
    IconTest::TearDown();
    plugin_unload_all();
  }
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = tmp_.file(name);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  qvTempDir tmp_;
};

TEST_F(IconPlugin, LoadsEntriesAndProperties) {
  ASSERT_EQ(cc.call("LoadIcon", 1, file("a.ticon", "TICON ok")).code, 0);
  const qvIcon *i = icon(1);
  ASSERT_NE(i->entries, nullptr);
  const qvIconEntry *small = i->entries, *large = small->next;
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->next, nullptr);
  EXPECT_EQ(small->width, 8);
  EXPECT_EQ(small->standard, 1);
  EXPECT_EQ(small->normal.depth, 8);
  EXPECT_EQ(small->normal.transparentpen, 2);
  EXPECT_EQ(small->normal.palette[3], 0x030303u);
  EXPECT_EQ(static_cast<uint8_t *>(small->normal.pixels)[0], 5);
  ASSERT_NE(small->selected.pixels, nullptr);
  // An 8 x 8 image in 8 bits has 64 bytes, so index 63 is its last pixel. Index 255 below is
  // likewise the last of the 16 x 16 image, which shows that the whole image was copied.
  EXPECT_EQ(static_cast<uint8_t *>(small->selected.pixels)[63], 6);
  EXPECT_EQ(large->width, 16);
  EXPECT_EQ(static_cast<uint32_t *>(large->normal.pixels)[255], 0xFF102030u);
  // The plugin freed its strings; the icon has its own.
  const qvCallTable p = cc.call("GetIconProperties", 1)[0].tab();
  EXPECT_EQ(p["type"].num(), 4);
  EXPECT_EQ(p["viewall"].num(), 1);
  EXPECT_EQ(p["stacksize"].num(), 8192);
  EXPECT_EQ(p["defaulttool"].str(), "SYS:tool");
  EXPECT_EQ(p["rawtooltypes"].tab()[1].str(), "(B)");
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 91).str(0), "ticon");
  // A palette entry converts into a palette brush.
  ASSERT_EQ(cc.call("ConvertToBrush", 59, 1, 4, 1).code, 0);
  EXPECT_EQ(brush(4)->image.depth, 8);
  EXPECT_EQ(brush(4)->transparent, 2u);
}

TEST_F(IconPlugin, OutsideRecordsAreRefused) {
  for (const char *which : {"TICON badwidth", "TICON baddepth", "TICON empty"}) {
    EXPECT_EQ(cc.call("LoadIcon", 1, file("b.ticon", which)).code, ERR_LOADICON) << which;
    // Both ends of the rule matter: the load reports the error and leaves no half-made icon under
    // the id.
    EXPECT_EQ(icon(1), nullptr);
  }
}

TEST_F(IconPlugin, SaverReceivesImagesAndTags) {
  ASSERT_EQ(cc.call("LoadIcon", 1, file("a.ticon", "TICON ok")).code, 0);
  const std::string out = tmp_.file("out.txt");
  ASSERT_EQ(cc.call("SaveIcon", 1, out, 1).code, 0);
  // The small entry gives two image lines, normal and selected, and the 16 x 16 entry gives the
  // third.
  EXPECT_EQ(read(out),
            "image 8 8 9 8 1\n"
            "image 8 8 11 8 1\n"
            "image 16 16 12 32 0\n"
            "tag 1 1\n"
            "tag 2 1\n"
            "props 4 1 SYS:tool\n");
  // The option reaches the saver as a tag: compression 0 turns "tag 2 1" into "tag 2 0".
  ASSERT_EQ(cc.call("SaveIcon", 1, out, 1, qvCallTable{{"compression", 0}}).code, 0);
  EXPECT_NE(read(out).find("tag 2 0\n"), std::string::npos);
  EXPECT_EQ(cc.call("SaveIcon", 1, tmp_.file("fail.txt"), 1).code, ERR_SAVEICON);
  EXPECT_EQ(cc.call("SaveIcon", 1, out, 5).code, ERR_UNKNOWNICNOUT);
}

}  // namespace
