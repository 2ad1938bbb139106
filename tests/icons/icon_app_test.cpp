// Application icons at start-up: the applet icon table's per-size files
// and the applet's icon file into the slots, the application image list
// they make, and the window icon service that answers from it.
#include <cstring>
#include <string>

#include "icons/icon_file.h"
#include "libs/icon/icon_fixture.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Each test fills the applet's icon slots, loads them with icon_load_applet_icons and then makes
// the shared image list with icon_build_app_images. That list outlives the test body, so TearDown
// has to drop it.
class AppIcons : public IconTest {
 protected:
  void SetUp() override {
    IconTest::SetUp();
    rt_init_applet(&applet_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the application images first, then the applet, and the base fixture
    // last.
    icon_free_app_state();
    rt_free_applet(&applet_);
    IconTest::TearDown();
  }
  // A PNG of PIL's of one colour (alpha 255).
  std::string png(const std::string &name, int width, int height, int red) {
    const std::string file = tmp_.file(name);
    const qvProcessResult r =
        qv_run_process({"/usr/bin/python3", "-c",
                        "import sys\nfrom PIL import Image\n"
                        "Image.new('RGBA', (int(sys.argv[2]), int(sys.argv[3])), "
                        "(int(sys.argv[4]), 0, 0, 255)).save(sys.argv[1])",
                        file, std::to_string(width), std::to_string(height), std::to_string(red)});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the path.
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
  }
  // Gives the slot its own heap copy of the path. The extra byte takes the terminating zero, which
  // c_str() guarantees.
  void set_path(int slot, const std::string &file) {
    applet_.icons[slot].path = static_cast<char *>(os_alloc(file.size() + 1, 0));
    std::memcpy(applet_.icons[slot].path, file.c_str(), file.size() + 1);
  }

  qvApplet applet_{};
  qvConfig config_{};
  qvTempDir tmp_;
};

TEST_F(AppIcons, PerSizeFilesMakeTheApplicationList) {
  // Slots 2 and 12 both take a 32x32 file; they come out as the images with flags 0 and 2. Red
  // values 10 and 20 tell the files apart, and 10 gives the pixel 0xFF0A0000.
  set_path(2, png("n.png", 32, 32, 10));
  set_path(12, png("s.png", 32, 32, 20));
  ASSERT_EQ(icon_load_applet_icons(&applet_, &config_), 0);
  ASSERT_EQ(icon_build_app_images(0), 0);
  const qvIconImage *images = icon_app_images();
  ASSERT_NE(images, nullptr);
  ASSERT_NE(images->next, nullptr);
  EXPECT_EQ(images->next->next, nullptr);
  EXPECT_EQ(images->flags, 0u);
  EXPECT_EQ(images->next->flags, 2u);
  EXPECT_EQ(images->pixels[0], 0xFF0A0000u);
  // The window icons take the normal image of the size.
  EXPECT_EQ(x11_neighbours().applet_icon(32, 32), images->pixels);
  EXPECT_EQ(x11_neighbours().applet_icon(16, 16), nullptr);
  qvIconImage *copy = icon_copy_app_images();
  int n = 0;
  for (const qvIconImage *i = copy; i != nullptr; i = i->next, ++n) {
    // The third image of the copy is the normal 32x32 one, and it must hold the file's colour
    // rather than the built-in picture.
    if (n == 2) {
      EXPECT_EQ(i->pixels[0], 0xFF0A0000u);
    }
  }
  EXPECT_EQ(n, 6);  // five built-in sizes and the selected 32x32
  // The copy belongs to the caller and is freed apart from the list it came from.
  icon_free_images(copy);
}

TEST_F(AppIcons, FileOfTheWrongSizeStopsTheStart) {
  // One pixel too narrow for slot 3, which wants 48x48. Loading still succeeds; the size is
  // checked only when the images are built, and the error names the size that was expected.
  set_path(3, png("w.png", 47, 48, 10));
  ASSERT_EQ(icon_load_applet_icons(&applet_, &config_), 0);
  EXPECT_EQ(icon_build_app_images(0), ERR_ICONDIMS);
  EXPECT_STREQ(rt_error_args().name, "48x48");
  EXPECT_EQ(icon_app_images(), nullptr);
}

TEST_F(AppIcons, IconFileFillsItsSizesOnly) {
  qvIconEntry *entries = nullptr;
  // Builds the three sizes the icon file will hold. The icon gets handle 1, which SaveIcon then
  // writes out to supply a real file for the declaration.
  for (int size : {16, 32, 64}) icon_insert_entry(&entries, icon_new_argb_entry(size, size, false), nullptr);
  qvObjectRef ref{1, nullptr};
  ASSERT_EQ(icon_create(&ref, false, entries, nullptr), 0);
  const std::string file = tmp_.file("app.png");
  ASSERT_EQ(cc.call("SaveIcon", 1, file).code, 0);
  // This slot is filled on purpose, to show that the icon file displaces a per-size path already
  // set: it must be null after loading.
  set_path(4, png("unused.png", 64, 64, 1));
  auto *decl = static_cast<qvResourceDecl *>(os_alloc(sizeof(qvResourceDecl), 1));
  decl->kind = RT_DECL_KIND17;
  decl->file_name = static_cast<char *>(os_alloc(file.size() + 1, 0));
  std::memcpy(decl->file_name, file.c_str(), file.size() + 1);
  applet_.decls = decl;
  config_.quiet = 1;
  ASSERT_EQ(icon_load_applet_icons(&applet_, &config_), 0);
  EXPECT_EQ(applet_.icons[4].path, nullptr);
  ASSERT_EQ(icon_build_app_images(0), 0);
  std::string sizes;
  for (const qvIconImage *i = icon_app_images(); i != nullptr; i = i->next) sizes += std::to_string(i->width) + " ";
  // Just the sizes in the file appear, in ascending order, and no built-in ones are added.
  EXPECT_EQ(sizes, "16 32 64 ");
}

}  // namespace

namespace {

// The preload's CreateIcon declaration: a brush entry (standard) and a file
// entry, built into the command's entry tables.
TEST_F(AppIcons, PreloadDeclarationCreatesTheIcon) {
  make(3, 16, 16, 0x112233);
  const std::string file = png("e.png", 32, 32, 30);
  auto *brush_entry = static_cast<qvIconDeclEntry *>(os_alloc(sizeof(qvIconDeclEntry), 1));
  auto *file_entry = static_cast<qvIconDeclEntry *>(os_alloc(sizeof(qvIconDeclEntry), 1));
  brush_entry->type = RT_ICON_ENTRY_BRUSH;
  brush_entry->flags = 0x2;
  brush_entry->image_brush = 3;
  // The entries form a chain and decl.payload points at its head, so the order here decides the
  // order in which the icon's entries are checked below.
  brush_entry->next = file_entry;
  file_entry->type = RT_ICON_ENTRY_FILE;
  file_entry->image.name = static_cast<char *>(os_alloc(file.size() + 1, 0));
  std::memcpy(file_entry->image.name, file.c_str(), file.size() + 1);
  qvResourceDecl decl{};
  decl.kind = RT_DECL_ICON;
  decl.id = 4;
  decl.payload = brush_entry;
  // The attribute is set only around this one call, so later commands on the same state do not run
  // as preload calls.
  rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 1);
  const int32_t rc = rt_call_decl_command(cc.state(), &config_, &decl);
  rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 0);
  // Freed before the result is checked: a failing ASSERT leaves the test at once and would skip
  // the clean-up. The declaration itself is on the stack, so only the entries are released.
  rt_free_decl_list(brush_entry);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(icon(4), nullptr);
  const qvIconEntry *e = icon(4)->entries;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 16);
  // Comes from flags 0x2 on the brush entry.
  EXPECT_EQ(e->standard, 1);
  EXPECT_EQ(static_cast<uint32_t *>(e->normal.pixels)[0], 0xFF112233u);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->width, 32);
  // Red 30 is 0x1E, which proves that the second entry was read from the PNG file.
  EXPECT_EQ(static_cast<uint32_t *>(e->next->normal.pixels)[0], 0xFF1E0000u);
}

}  // namespace
