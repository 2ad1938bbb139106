/*
 * Loads pictures through codec_load_picture and turns the result into plain values a test can
 * compare. qv_load_builtin copies pixels and palette into a qvLoad and frees the codec's blocks,
 * so a test holds nothing it must release. qv_expect_equals_netpbm then checks such a load against
 * a reference tool's picture. SetUp and TearDown install the library wiring for a writer test and
 * take the picture codecs and writers out again.
 */
#include "media_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "media/pictures/picture_save.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

std::string media_fixture(const std::string &name) { return std::string(QV_MEDIA_FIXTURES) + "/" + name; }

qvLoad qv_load_builtin(const std::string &file, uint32_t flags) {
  qvLoad got;
  qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
  // The default rc of -1 tells a file that did not open from a codec error.
  if (f == nullptr) return got;
  qvPictureRequest request{};
  request.flags = flags;
  request.pen = -1;
  qvLoadedPicture *picture = nullptr;
  got.rc = codec_load_picture(f, 1, &request, &picture, &got.width, &got.height);
  vfs_close(f);
  got.depth = request.depth;
  got.alpha = request.has_alpha;
  got.pen = request.pen;
  got.format = request.format;
  if (request.palette != nullptr) {
    // A palette handed out has 256 entries, whatever the depth.
    got.palette.assign(request.palette, request.palette + 256);
    std::free(request.palette);
  }
  if (got.rc == 0 && picture != nullptr) {
    const size_t n = static_cast<size_t>(got.width) * got.height;
    if (void *pixels = codec_picture_pixels(picture)) {
      // The flag decides the pixel size: one byte with it, a 32-bit word without.
      if ((flags & PICREQ_PALETTE) != 0) {
        const auto *p = static_cast<const uint8_t *>(pixels);
        got.pens.assign(p, p + n);
      } else {
        const auto *p = static_cast<const uint32_t *>(pixels);
        got.argb.assign(p, p + n);
      }
    }
    codec_picture_free(picture);
  }
  return got;
}

void qv_expect_equals_netpbm(const qvLoad &got, const qvNetpbm &ref, const std::string &what, uint32_t mask) {
  ASSERT_EQ(got.rc, 0) << what;
  ASSERT_EQ(got.width, ref.width) << what;
  ASSERT_EQ(got.height, ref.height) << what;
  // Three samples a pixel are required, so a grey reference fails here.
  ASSERT_EQ(got.argb.size() * 3, ref.samples.size()) << what;
  for (size_t i = 0; i < got.argb.size(); i++)
    ASSERT_EQ(got.argb[i] & mask, (ref.eight(3 * i) << 16 | ref.eight(3 * i + 1) << 8 | ref.eight(3 * i + 2)) & mask)
        << what << " pixel " << i;
}

std::string qv_file_bytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void qvMediaWriteTest::SetUp() {
  rt_reset_error_state();
  qvLibraryStack::install_wiring();
}

void qvMediaWriteTest::TearDown() {
  gfx_set_picture_codecs(nullptr);
  gfx_set_picture_writers(nullptr);
}
