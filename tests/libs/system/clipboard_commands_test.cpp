// The clipboard commands under the test X server with a display window:
// text both ways against xclip, the kind of other clients' offers, and
// pictures through a picture seam and brush slots that the test fills. The
// clipboard is one per server, so the cases hold a lock.
#include "support/x11_clipboard_fixture.h"

#include "libs/system/lib_system.h"
#include "libs/system/library_services.h"
#include "libs/system/system_requesters.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/command_call.h"
#include "support/library_stack.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// The test's picture seam and brush slots, and what they saw.
struct Pictures {
  const void *saved_bitmap = nullptr, *saved_mask = nullptr, *saved_alpha = nullptr;
  int inserted_width = 0, inserted_height = 0;
  int inserts = 0;
};
Pictures g_pictures;
char g_bitmap, g_mask, g_alpha;  // the brush's parts, as addresses

int save_png(const qvClipboardData *image, const char *path) {
  g_pictures.saved_bitmap = image->bitmap;
  g_pictures.saved_mask = image->mask;
  g_pictures.saved_alpha = image->alpha;
  std::ofstream(path, std::ios::binary) << "PNG bytes";
  return 0;
}

// A picture of 7 x 5 whose bitmap is a block the brush must take over.
int load_picture(qvVmState *, const char *, qvClipboardData *out) {
  out->width = 7;
  out->height = 5;
  out->bitmap = os_alloc(16, 1);
  out->alpha = nullptr;
  return 0;
}

int brush_insert(qvVmState *, const qvClipboardData *image, qvObjectRef *out) {
  g_pictures.inserts++;
  g_pictures.inserted_width = image->width;
  g_pictures.inserted_height = image->height;
  os_free(image->bitmap);
  *out = {17, nullptr};
  return 0;
}

int brush_image(qvVmState *, qvObjectRef brush, qvClipboardData *out) {
  if (brush.id != 17) return ERR_FINDBRUSH;
  *out = {nullptr, 7, 5, &g_bitmap, &g_mask, &g_alpha};
  return 0;
}

class ClipboardCommands : public X11ClipboardTest {
 protected:
  void SetUp() override {
    X11ClipboardTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    vm_words_reset();
    rt_reset_registries();
    g_pictures = Pictures{};
    cc_ = std::make_unique<qvCommandCall>();
    const qvX11Services fixture = qv_x11_services_in_force();
    ASSERT_EQ(libs_.add(*cc_, {"system"}), 0);
    // The system library alone: no brush library behind the clipboard, and
    // no picture codecs (the driver's refusals in the picture slots); the
    // driver walks the fixture's display list, not the display library's,
    // and refreshes none of its records as a display.
    qvLibraryServices services = *lib_services();
    services.desktop.brush_insert = nullptr;
    services.desktop.brush_image = nullptr;
    lib_install_services(&services);
    qvX11Services x11 = qv_x11_services_in_force();
    x11.display = fixture.display;
    x11.graphics = fixture.graphics;
    x11.clipboard = {};
    no_codecs_ = std::make_unique<qvX11ServicesScope>(x11);
  }

  void TearDown() override {
    libs_.free_all();
    cc_.reset();
    lib_services_reset();
    rt_reset_registries();
    X11ClipboardTest::TearDown();
  }

  std::unique_ptr<qvCommandCall> cc_;
  qvLibraryStack libs_;
  std::unique_ptr<qvX11ServicesScope> no_codecs_;
};

TEST_F(ClipboardCommands, TextBothWays) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  ASSERT_EQ(cc_->call("SetClipboard", 1,
                      "Gr\xC3\xBC\xC3\x9F"
                      "e")
                .code,
            0);
  std::string read;
  EXPECT_EQ(run_client({"xclip", "-o", "-selection", "clipboard"}, &read), 0);
  EXPECT_EQ(read,
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  offer("UTF8_STRING", "from xclip");
  qvCallResult r = cc_->call("GetClipboard");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), SYS_CLIPBOARD_TEXT);
  EXPECT_EQ(r.str(1), "from xclip");
}

TEST_F(ClipboardCommands, KindsOfOffers) {
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  offer("application/x-test", "opaque");
  EXPECT_EQ(cc_->call("PeekClipboard").num(0), SYS_CLIPBOARD_UNKNOWN);
  qvCallResult r = cc_->call("GetClipboard");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r.num(0), SYS_CLIPBOARD_UNKNOWN);
  ASSERT_EQ(cc_->call("ClearClipboard").code, 0);
  EXPECT_EQ(cc_->call("PeekClipboard").num(0), SYS_CLIPBOARD_EMPTY);
  EXPECT_EQ(cc_->call("SetClipboard", 3, "x").code, ERR_WRONGUSAGE);
}

TEST_F(ClipboardCommands, PicturesWithoutTheBrushLibraryAreRefused) {
  ASSERT_EQ(cc_->call("SetClipboard", 2, 17).code, ERR_SAVEPNG);
  if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  offer("image/png", "\x89PNG\r\n\x1a\n");
  // The message names the clipboard, not a file an earlier error named.
  rt_set_error_name("getclip.ini");
  EXPECT_EQ(cc_->call("GetClipboard").code, ERR_LOADPICTURE2);
  EXPECT_STREQ(rt_error_args().name, "clipboard");
}

TEST_F(ClipboardCommands, PicturesTravelAsBrushes) {
  if (!qv_have_program("xclip") || !qv_have_program("python3")) GTEST_SKIP() << "xclip or python3 missing";
  qvX11Services x11 = qv_x11_services_in_force();
  x11.clipboard = {save_png, load_picture};
  qvX11ServicesScope codecs(x11);
  qvLibraryServices services = *lib_services();
  services.desktop.brush_insert = brush_insert;
  services.desktop.brush_image = brush_image;
  lib_install_services(&services);

  ASSERT_EQ(cc_->call("SetClipboard", 2, 17).code, 0);
  EXPECT_EQ(g_pictures.saved_bitmap, &g_bitmap);
  EXPECT_EQ(g_pictures.saved_mask, &g_mask);
  EXPECT_EQ(g_pictures.saved_alpha, &g_alpha);
  EXPECT_EQ(cc_->call("SetClipboard", 2, 5).code, ERR_FINDBRUSH);

  // A real PNG from another client; the seam's loader stands for the codec.
  const std::string png = files_.path + "/offer.png";
  int status = -1;
  qv_run_output(
      {"python3", "-c",
       "import struct,zlib,sys\n"
       "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
       "raw=b''.join(b'\\0'+b'\\xff\\0\\0'*7 for _ in range(5))\n"
       "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',7,5,8,2,0,0,0))"
       "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))\n",
       png},
      &status);
  ASSERT_EQ(status, 0);
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offer("image/png", bytes);
  qvCallResult r = cc_->call("GetClipboard");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), SYS_CLIPBOARD_IMAGE);
  EXPECT_EQ(r.num(1), 17);
  EXPECT_EQ(g_pictures.inserts, 1);
  EXPECT_EQ(g_pictures.inserted_width, 7);
  EXPECT_EQ(g_pictures.inserted_height, 5);
}

// Without a display window there is no clipboard to use.
TEST(ClipboardWithoutDisplay, EveryCommandAnswersClipOpen) {
  vm_words_reset();
  rt_reset_registries();
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, {"system"}), 0);
  EXPECT_EQ(cc.call("ClearClipboard").code, ERR_CLIPOPEN);
  EXPECT_EQ(cc.call("PeekClipboard").code, ERR_CLIPOPEN);
  EXPECT_EQ(cc.call("GetClipboard").code, ERR_CLIPOPEN);
  EXPECT_EQ(cc.call("SetClipboard", 1, "x").code, ERR_CLIPOPEN);
  libs.free_all();
  rt_reset_registries();
}

}  // namespace
