#include "media_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "media/pictures/picture_save.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "support/run_process.h"

std::string media_fixture(const std::string &name) { return std::string(QV_MEDIA_FIXTURES) + "/" + name; }

uint32_t qvNetpbm::eight(size_t index) const {
  const uint32_t v = samples[index];
  if (maxval == 255) return v;
  if (maxval == 65535) return v >> 8;
  return v * 255 / static_cast<uint32_t>(maxval);
}

bool qv_parse_netpbm(const std::string &bytes, qvNetpbm *out) {
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') at++;
      } else {
        at++;
      }
    }
    const size_t start = at;
    while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at]))) at++;
    return bytes.substr(start, at - start);
  };
  const std::string magic = token();
  if (magic == "P5" || magic == "P6") {
    out->width = std::atoi(token().c_str());
    out->height = std::atoi(token().c_str());
    out->maxval = std::atoi(token().c_str());
    out->depth = magic == "P5" ? 1 : 3;
    at++;
  } else if (magic == "P7") {
    for (std::string key = token(); key != "ENDHDR" && !key.empty(); key = token()) {
      if (key == "WIDTH") out->width = std::atoi(token().c_str());
      if (key == "HEIGHT") out->height = std::atoi(token().c_str());
      if (key == "DEPTH") out->depth = std::atoi(token().c_str());
      if (key == "MAXVAL") out->maxval = std::atoi(token().c_str());
      if (key == "TUPLTYPE") token();
    }
    at++;
  } else {
    return false;
  }
  const size_t count = static_cast<size_t>(out->width) * out->height * out->depth;
  const size_t size = out->maxval > 255 ? 2 : 1;
  if (bytes.size() < at + count * size) return false;
  out->samples.resize(count);
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + at;
  for (size_t i = 0; i < count; i++) out->samples[i] = size == 2 ? (p[2 * i] << 8 | p[2 * i + 1]) : p[i];
  return true;
}

qvNetpbm qv_netpbm_of(const std::vector<std::string> &args, const std::string &input) {
  qvNetpbm pic;
  qvProcessOptions options;
  options.input = input;
  const qvProcessResult r = qv_run_process(args, options);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  EXPECT_TRUE(qv_parse_netpbm(r.out, &pic)) << args[0];
  return pic;
}

qvLoad qv_load_builtin(const std::string &file, uint32_t flags) {
  qvLoad got;
  qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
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
    got.palette.assign(request.palette, request.palette + 256);
    std::free(request.palette);
  }
  if (got.rc == 0 && picture != nullptr) {
    const size_t n = static_cast<size_t>(got.width) * got.height;
    if (void *pixels = codec_picture_pixels(picture)) {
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
