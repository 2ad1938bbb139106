// The JPEG codec against libjpeg-turbo's own tools: decoding compared with
// djpeg (turned by pamflip for EXIF orientations), CMYK conversion, cut and
// empty streams, and encoding read back by djpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "media/jpeg_codec.h"
#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Takes references of one sample a pixel as well as three, which the shared
// qv_expect_equals_netpbm does not. The samples are used as they are, so they must be 8-bit.
void expect_equals_netpbm(const qvLoad &got, const qvNetpbm &ref, const std::string &what) {
  ASSERT_EQ(got.rc, 0) << what;
  ASSERT_EQ(got.width, ref.width) << what;
  ASSERT_EQ(got.height, ref.height) << what;
  ASSERT_EQ(got.argb.size(), ref.samples.size() / ref.depth) << what;
  for (size_t i = 0; i < got.argb.size(); i++) {
    const size_t s = i * ref.depth;
    // A grey sample stands for all three components: 0x80 is compared as 0x808080.
    const uint32_t r = ref.samples[s], g = ref.depth == 1 ? r : ref.samples[s + 1],
                   b = ref.depth == 1 ? r : ref.samples[s + 2];
    // No mask is applied, so the top byte of the loaded pixel has to be 0 too.
    ASSERT_EQ(got.argb[i], r << 16 | g << 8 | b) << what << " pixel " << i;
  }
}

TEST(JpegDecode, EqualsDjpeg) {
  for (const char *name : {"baseline.jpg", "progressive.jpg", "grey.jpg"}) {
    const std::string file = media_fixture(name);
    expect_equals_netpbm(qv_load_builtin(file, 0), qv_netpbm_of({"djpeg", file}), name);
  }
}

TEST(JpegDecode, ExifOrientationTurnsLikePamflip) {
  // Indexed by orientation - 1. Orientation 7 needs two turns, and 9, which EXIF does not define,
  // is expected to leave the picture as it is.
  const std::vector<std::vector<std::string>> turns = {{},      {"-lr"},          {"-r180"}, {"-tb"}, {"-xy"},
                                                       {"-cw"}, {"-xy", "-r180"}, {"-ccw"},  {}};
  for (int orientation = 1; orientation <= 9; orientation++) {
    const std::string file = media_fixture("exif" + std::to_string(orientation) + ".jpg");
    std::string pixels = qv_run_process({"djpeg", file}).out;
    // Each turn is a pamflip run of its own, fed with the output of the one before.
    for (const std::string &turn : turns[orientation - 1])
      pixels = qv_run_process({"pamflip", turn}, qv_input(pixels)).out;
    qvNetpbm ref;
    ASSERT_TRUE(qv_parse_netpbm(pixels, &ref));
    const std::string what = "orientation " + std::to_string(orientation);
    expect_equals_netpbm(qv_load_builtin(file, 0), ref, what);
    const qvLoad probe = qv_load_builtin(file, PICREQ_PROBE);
    ASSERT_EQ(probe.rc, 0);
    // Orientations 5 to 8 exchange the axes, so the stored 40 by 24 is reported as 24 by 40, by
    // the probe as well as by the load.
    const bool exchanged = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(probe.width, exchanged ? 24 : 40) << what;
    EXPECT_EQ(probe.height, exchanged ? 40 : 24) << what;
    EXPECT_EQ(probe.depth, 24);
  }
}

// The values PIL was given, block by block (make_fixtures.py).
const uint32_t kCmyk[][4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {200, 30, 90, 60}, {20, 180, 40, 10}};

// Turns ink amounts into RGB: each component is (255 - ink) * (255 - black) / 255, rounded down.
// {200, 30, 90, 60} gives 55 * 195 / 255 = 42 for red, then 172 and 126. With complement the
// values are inverted first.
uint32_t cmyk_rgb(const uint32_t *v, bool complement) {
  uint32_t c[4];
  for (int i = 0; i < 4; i++) c[i] = complement ? 255 - v[i] : v[i];
  return (255 - c[0]) * (255 - c[3]) / 255 << 16 | (255 - c[1]) * (255 - c[3]) / 255 << 8 |
         (255 - c[2]) * (255 - c[3]) / 255;
}

// JPEG is lossy, so each component may be off by 2; a comparison of whole words would turn a small
// error in red into a huge one.
void expect_near(uint32_t got, uint32_t want, const std::string &what) {
  for (int shift : {16, 8, 0}) {
    const int g = (got >> shift) & 0xFF, w = (want >> shift) & 0xFF;
    EXPECT_LE(std::abs(g - w), 2) << what << std::hex << " got " << got << " want " << want;
  }
}

TEST(JpegDecode, CmykWithAndWithoutAdobeMarker) {
  for (bool adobe : {true, false}) {
    const qvLoad got = qv_load_builtin(media_fixture(adobe ? "cmyk.jpg" : "cmyk_noadobe.jpg"), 0);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.width, 64);
    for (int block = 0; block < 4; block++) {
      // Row 8 and columns 8, 24, 40 and 56: the middle of each 16-pixel square, away from the
      // edges where neighbouring colours mix.
      const uint32_t pixel = got.argb[8 * got.width + 16 * block + 8];
      // With the Adobe marker the values count as given, without it as their complements.
      expect_near(pixel, cmyk_rgb(kCmyk[block], !adobe), "block " + std::to_string(block));
    }
    if (adobe) {
      // Fixed colours, so that an error in cmyk_rgb itself cannot hide: no ink is white, full
      // black is black.
      expect_near(got.argb[8 * 64 + 8], 0xFFFFFF, "white");
      expect_near(got.argb[8 * 64 + 24], 0, "black");
    }
  }
}

TEST(JpegDecode, CmykIgnoresOrientationInLoadAndProbe) {
  const qvLoad plain = qv_load_builtin(media_fixture("cmyk.jpg"), 0);
  const qvLoad turned = qv_load_builtin(media_fixture("cmyk_exif6.jpg"), 0);
  ASSERT_EQ(turned.rc, 0);
  // Orientation 6 would make this 16 by 64 if it were applied. Load and probe have to agree, or a
  // caller would reserve the wrong shape.
  EXPECT_EQ(turned.width, 64);
  EXPECT_EQ(turned.height, 16);
  EXPECT_EQ(turned.argb, plain.argb);
  const qvLoad probe = qv_load_builtin(media_fixture("cmyk_exif6.jpg"), PICREQ_PROBE);
  EXPECT_EQ(probe.width, 64);
  EXPECT_EQ(probe.height, 16);
}

TEST(JpegDecode, PalettePixelsAreRefused) {
  EXPECT_EQ(qv_load_builtin(media_fixture("baseline.jpg"), PICREQ_PALETTE).rc, ERR_NOPALETTE);
}

TEST(JpegDecode, CutMemoryStreamAndEmptySources) {
  const std::string bytes = qv_read_file(media_fixture("baseline.jpg"));
  // FF DA opens the scan. Its header takes at most 16 bytes with the marker, so 20 bytes keep the
  // headers whole and only the start of the coded data.
  const size_t sos = bytes.find("\xff\xda");
  ASSERT_NE(sos, std::string::npos);
  int32_t w = 0, h = 0;
  uint32_t *pixels = nullptr;
  // A stream cut inside the scan still decodes, at its full size; what the lost part looks like is
  // not checked.
  ASSERT_EQ(codec_decode_jpeg(bytes.data(), sos + 20, false, 0, &w, &h, &pixels), 0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
  std::free(pixels);
  qvTempDir tmp;
  EXPECT_EQ(qv_load_builtin(tmp.write("empty.jpg", ""), 0).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(qv_load_builtin(tmp.write("head.jpg", "\xff\xd8"), 0).rc, ERR_LOADPICTURE2);
}

// The djpeg pixels of an encoded stream.
qvNetpbm djpeg_of(const qvJpegEncodeJob &job) {
  qvNetpbm ref;
  const qvProcessResult r =
      qv_run_process({"djpeg"}, qv_input(std::string(reinterpret_cast<char *>(job.data), job.size)));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(qv_parse_netpbm(r.out, &ref));
  return ref;
}

TEST(JpegEncode, ByteOrdersGiveRed) {
  uint8_t red_bytes[4 * 16 * 16];
  uint32_t red_words[16 * 16];
  for (int i = 0; i < 256; i++) {
    // Byte order 1 has red in the second byte, after an unused one. Order 0 takes words of
    // 0xFF0000, which little-endian memory holds as 00 00 FF 00.
    const uint8_t px[4] = {0x00, 0xFF, 0x00, 0x00};
    std::memcpy(red_bytes + 4 * i, px, 4);
    red_words[i] = 0xFF0000;
  }
  for (int order : {0, 1}) {
    qvJpegEncodeJob job{};
    job.pixels = order == 1 ? static_cast<const void *>(red_bytes) : red_words;
    job.pitch = 64;
    job.width = job.height = 16;
    job.quality = 90;
    job.byte_order = order;
    codec_encode_jpeg(&job);
    ASSERT_EQ(job.error, 0);
    const qvNetpbm ref = djpeg_of(job);
    ASSERT_EQ(ref.width, 16);
    for (size_t i = 0; i < ref.samples.size(); i += 3) {
      // Pure red does not survive the colour conversion and quantisation exactly, hence the small
      // margins.
      EXPECT_GE(ref.samples[i], 253u);
      EXPECT_LE(ref.samples[i + 1], 2u);
      EXPECT_LE(ref.samples[i + 2], 2u);
    }
    // The stream is read through job.data but released through job.result.
    codec_free_jpeg_data(job.result);
  }
}

TEST(JpegEncode, NoiseOutgrowsTheFirstBuffer) {
  for (int side : {1, 8, 64}) {
    std::vector<uint32_t> noise(static_cast<size_t>(side) * side);
    uint32_t seed = 53;
    // The shift leaves 24 random bits and a zero top byte.
    for (uint32_t &p : noise) p = (seed = seed * 1103515245 + 12345) >> 8;
    qvJpegEncodeJob job{};
    job.pixels = noise.data();
    job.pitch = side * 4;
    job.width = job.height = side;
    job.quality = 100;
    codec_encode_jpeg(&job);
    ASSERT_EQ(job.error, 0) << side;
    // The bounds are 3, 192 and 3072 bytes. At sides 1 and 8 the headers and tables alone outweigh
    // the raw colours; at 64 the noise has to fill a quarter of the raw size.
    EXPECT_GT(job.size, static_cast<size_t>(side) * side * 3 / (side == 64 ? 4 : 1));
    int32_t w = 0, h = 0;
    uint32_t *pixels = nullptr;
    EXPECT_EQ(codec_decode_jpeg(job.data, job.size, false, 0, &w, &h, &pixels), 0);
    EXPECT_EQ(w, side);
    std::free(pixels);
    EXPECT_EQ(djpeg_of(job).width, side);
    codec_free_jpeg_data(job.result);
  }
}

}  // namespace
