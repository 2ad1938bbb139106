// Recognising picture files: the probe through the loader walk's probe
// (what IsPicture asks), the sniff that picks a reader, and the files no
// built-in reader takes.
#include <gtest/gtest.h>

#include <string>

#include "media_fixture.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "support/temp_dir.h"

namespace {

struct ProbeCase {
  const char *file;
  // alpha stands for a full alpha channel, transparent for a single transparent pen; no case sets
  // both. depth counts all the bits of a pixel, so 8-bit grey with alpha is 16.
  int32_t format, width, height, depth, alpha, transparent;
};

// The two gce files differ only in the last column: the early one reports a transparent pen, the
// late one does not.
const ProbeCase kProbeCases[] = {
    {"rgba8.png", IMGFMT_PNG, 13, 7, 32, 1, 0},      {"grey16.png", IMGFMT_PNG, 13, 7, 16, 0, 0},
    {"greyalpha8.png", IMGFMT_PNG, 13, 7, 16, 1, 0}, {"pal8_trns.png", IMGFMT_PNG, 13, 7, 8, 0, 1},
    {"pal8.png", IMGFMT_PNG, 13, 7, 8, 0, 0},        {"pal8_noiend.png", IMGFMT_PNG, 13, 7, 8, 0, 0},
    {"baseline.jpg", IMGFMT_JPEG, 40, 24, 24, 0, 0}, {"pic.gif", IMGFMT_GIF, 21, 11, 5, 0, 0},
    {"early_gce.gif", IMGFMT_GIF, 4, 3, 8, 0, 1},    {"late_gce.gif", IMGFMT_GIF, 4, 3, 8, 0, 0},
    {"pic.bmp", IMGFMT_BMP, 21, 11, 8, 0, 0},        {"pic.ilbm", IMGFMT_ILBM, 21, 11, 5, 0, 0},
    {"pic.tif", IMGFMT_TIFF, 21, 11, 24, 0, 0},      {"rgba.tif", IMGFMT_TIFF, 17, 9, 32, 1, 0},
};

class PictureProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_error_state();
    qvLibraryStack::install_wiring();
  }
  void TearDown() override {
    // The readers a test installed must go as well, or the next test would still run the recording
    // ones.
    codec_set_picture_readers(nullptr);
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
  }
  qvTempDir tmp_;
};

TEST_F(PictureProbe, FactsOfEveryFormat) {
  for (const ProbeCase &c : kProbeCases) {
    qvPictureFacts facts{};
    // A result of 1 means the file was recognised. It is asserted first, since the facts mean
    // nothing without it.
    ASSERT_EQ(plugin_probe_image(media_fixture(c.file).c_str(), nullptr, nullptr, &facts), 1) << c.file;
    EXPECT_EQ(facts.format, c.format) << c.file;
    EXPECT_EQ(facts.width, c.width) << c.file;
    EXPECT_EQ(facts.height, c.height) << c.file;
    EXPECT_EQ(facts.depth, c.depth) << c.file;
    EXPECT_EQ(facts.alpha, c.alpha) << c.file;
    EXPECT_EQ(facts.pen_flag, c.transparent) << c.file;
  }
}

// Stand-ins for the readers of the other formats: they note which one ran
// and with what.
struct Seen {
  // The counts add up over a whole test, so the expected numbers depend on the order of the loads.
  int bmp = 0, gif = 0, ilbm = 0;
  bool pbm = false;
  uint32_t flags = 0;
} seen;

int32_t saw_bmp(qvVfsFile *, qvPictureRequest *request, qvLoadedPicture *, int32_t *, int32_t *) {
  seen.bmp++;
  seen.flags = request->flags;
  return ERR_LOADPICTURE2;
}
int32_t saw_gif(qvVfsFile *, qvPictureRequest *request, qvLoadedPicture *, int32_t *, int32_t *) {
  seen.gif++;
  seen.flags = request->flags;
  return ERR_LOADPICTURE2;
}
int32_t saw_ilbm(qvVfsFile *, bool pbm, qvPictureRequest *request, qvLoadedPicture *, int32_t *, int32_t *) {
  seen.ilbm++;
  seen.pbm = pbm;
  seen.flags = request->flags;
  return ERR_LOADPICTURE2;
}
const qvPictureReaders recording = {saw_bmp, saw_gif, saw_ilbm};

TEST_F(PictureProbe, SniffChoosesTheReader) {
  codec_set_picture_readers(&recording);
  // The record is global and may still hold counts from an earlier test.
  seen = Seen{};
  // A "PBM " form is not known to the probe: the full path answers it.
  EXPECT_EQ(qv_load_builtin(media_fixture("pic.pbm"), PICREQ_PROBE).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(seen.ilbm, 1);
  EXPECT_TRUE(seen.pbm);
  // The reader has to see the probe flag, as it is the one that answers the probe here.
  EXPECT_NE(seen.flags & PICREQ_PROBE, 0u);
  // Two bytes "BM" load through the BMP reader; the probe reads them as an
  // empty BMP.
  const std::string bm = tmp_.write("bm", "BM");
  EXPECT_EQ(qv_load_builtin(bm, 0).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(seen.bmp, 1);
  const qvLoad probed = qv_load_builtin(bm, PICREQ_PROBE);
  // saw_bmp would have returned ERR_LOADPICTURE2, so this 0 comes from the probe itself.
  EXPECT_EQ(probed.rc, 0);
  EXPECT_EQ(probed.format, IMGFMT_BMP);
  EXPECT_EQ(probed.width, 0);
  EXPECT_EQ(probed.height, 0);
  EXPECT_EQ(qv_load_builtin(media_fixture("pic.gif"), 0).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(seen.gif, 1);
  EXPECT_EQ(qv_load_builtin(media_fixture("pic.ilbm"), 0).rc, ERR_LOADPICTURE2);
  // The second call, after the one for pic.pbm. pbm must now have gone back from true to false.
  EXPECT_EQ(seen.ilbm, 2);
  EXPECT_FALSE(seen.pbm);
}

TEST_F(PictureProbe, UnknownFilesGoToTheNextBackEnd) {
  const std::string other = tmp_.write("other", std::string(70, 'x'));
  EXPECT_EQ(qv_load_builtin(other, 0).rc, ERR_LOADPICTURE2);
  // The probe knows TIFF files, as the table above shows, yet the built-in back end does not load
  // them.
  EXPECT_EQ(qv_load_builtin(media_fixture("pic.tif"), 0).rc, ERR_LOADPICTURE2);
  // The native back end declines as well, so the walk ends with 1358.
  qvPictureRequest request{};
  EXPECT_EQ(picture_load_by_plugin(other.c_str(), &request, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERR_LOADPICTURE2);
  qvVfsFile *f = vfs_open(other.c_str(), VFS_OPEN_READ, nullptr);
  ASSERT_NE(f, nullptr);
  // The helpers pass 1 as the second argument; with 2 the answer for this file has to be the same.
  EXPECT_EQ(codec_load_picture(f, 2, &request, nullptr, nullptr, nullptr), ERR_LOADPICTURE2);
  vfs_close(f);
}

TEST_F(PictureProbe, TheWalkLoadsPngAndJpeg) {
  qvPictureRequest request{};
  qvImageSource *source = nullptr;
  int32_t w = 0, h = 0, pitch = 0, vector = 0;
  ASSERT_EQ(picture_load_by_plugin(media_fixture("baseline.jpg").c_str(), &request, &source, &w, &h, &pitch, &vector),
            0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
  // Released before source is used again for the second load, which would otherwise lose the first
  // picture.
  plugin_image_release(source);
  // A palette load hands the palette over; a palette-only one gives no
  // pixels.
  qvPictureRequest pal{};
  pal.flags = PICREQ_PALETTE | PICREQ_PALETTE_MODE;
  ASSERT_EQ(picture_load_by_plugin(media_fixture("grey4.png").c_str(), &pal, &source, &w, &h, &pitch, &vector), 0);
  ASSERT_NE(pal.palette, nullptr);
  // 4-bit grey has 16 levels, so entry 15 is the last one and white.
  EXPECT_EQ(pal.palette[15], 0xFFFFFFu);
  // The palette is a block of its own, which releasing the source does not free.
  std::free(pal.palette);
  plugin_image_release(source);
  qvPictureRequest rgb{};
  rgb.flags = PICREQ_PALETTE_MODE | PICREQ_PALETTE;
  EXPECT_EQ(
      picture_load_by_plugin(media_fixture("rgb8.png").c_str(), &rgb, nullptr, nullptr, nullptr, nullptr, nullptr),
      ERR_NOPALETTE);
  // The failed walk leaves the file name in the error arguments, for the message.
  EXPECT_EQ(rt_error_args().name, media_fixture("rgb8.png"));
}

}  // namespace
