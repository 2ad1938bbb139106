// IsPicture: the probe of the picture back ends, through the test loader
// plugin and on a file no back end knows.
#include <gtest/gtest.h>

#include <string>

#include "graphics_fixture.h"
#include "plugins/plugins.h"
#include "support/temp_dir.h"
#include "support/timg_fixture.h"

namespace {

// Loads the test loader plugin, writes one picture in its format and one plain text file, and
// probes both with IsPicture. The command returns a boolean and a table of facts, and both are
// checked. The fixture owns the temporary directory and unloads the plugin after each test, before
// the base fixture is torn down.
constexpr int kPlugin = 7, kUnknown = 8;

class PictureProbe : public qvGraphicsTest {
 protected:
  void TearDown() override {
    plugin_unload_all();
    qvGraphicsTest::TearDown();
  }
  qvTempDir tmp_;
};

TEST_F(PictureProbe, TheLoaderPluginsPictureAndATextFile) {
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/timg.qvp").c_str(), 0, &node), 0);
  const std::string picture = tmp_.file("p.timg");
  // The 12 and 7 given here come back as width and height from the probe.
  qv_make_timg(picture, {"argb", "12", "7", "alpha"});
  const qvCallResult yes = cc.call("IsPicture", picture);
  ASSERT_EQ(yes.code, 0);
  ASSERT_EQ(yes.size(), 2u);
  EXPECT_TRUE(yes[0].boolean_value());
  const qvCallTable &facts = yes[1].tab();
  EXPECT_EQ(facts["format"].num(), kPlugin);
  EXPECT_EQ(facts["width"].num(), 12);
  EXPECT_EQ(facts["height"].num(), 7);
  EXPECT_EQ(facts["vector"].num(), 0);

  // An unclaimed file is not an error: the call returns code 0 with false, format 8 and width 0,
  // so a caller has to read the boolean and not the code.
  const std::string text = tmp_.write("t.txt", "plain words, not a picture");
  const qvCallResult no = cc.call("IsPicture", text, qvCallTable{{"loader", "plugin|inbuilt"}});
  ASSERT_EQ(no.code, 0);
  EXPECT_FALSE(no[0].boolean_value());
  EXPECT_EQ(no[1].tab()["format"].num(), kUnknown);
  EXPECT_EQ(no[1].tab()["width"].num(), 0);
  // The loader list keeps the plugin out.
  EXPECT_FALSE(cc.call("IsPicture", picture, qvCallTable{{"loader", "inbuilt"}})[0].boolean_value());
}

}  // namespace
