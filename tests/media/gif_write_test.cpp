// Writing GIF files: single pictures through the saver dispatch and anim
// frames through the codec, checked with gifsicle, giftext, giftopnm and
// PIL, and read back by the reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "media/gif_reader.h"
#include "media/gif_writer.h"
#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// A non-zero exit is recorded but does not stop the test, since a function that returns a value
// cannot use ASSERT. The caller then goes on with whatever was printed.
std::string tool(const std::vector<std::string> &args) {
  const qvProcessResult r = qv_run_process(args);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  return r.out;
}

// PIL's decode of every frame: the pens of palette frames, or RGBA bytes.
std::string pil(const std::string &file, const char *what) {
  // Run with -c, so sys.argv[1] is the file and sys.argv[2] the mode. Frames are joined with
  // nothing between them: in RGBA, frame n of a w x h file starts at byte n * w * h * 4.
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nout = b''\n"
      "for n in range(im.n_frames):\n    im.seek(n)\n"
      "    out += bytes(im.getdata()) if sys.argv[2] == 'pens' else im.convert('RGBA').tobytes()\n"
      "sys.stdout.buffer.write(out)\n";
  return tool({"/usr/bin/python3", "-c", script, file, what});
}

// A file that cannot be opened gives an empty string, so callers check the size or contents
// themselves.
std::string bytes_of(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Owns a palette bitmap filled from `values`, which must hold at least width * height pens. The
// bitmap is freed with the object, so it has to outlive the save or write call that uses it.
struct Pens {
  qvBitmap *bitmap;
  int w, h;
  Pens(int width, int height, const std::vector<uint8_t> &values) : w(width), h(height) {
    bitmap = bmp_alloc_palette(w, h, 1);
    qvScopedPlane plane(bitmap, true);
    // The bitmap's rows lie row_bytes apart while `values` is packed at w per row, hence the two
    // different index sums.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane.data[y * plane.row_bytes + x] = values[static_cast<size_t>(y) * w + x];
  }
  ~Pens() { bmp_free_palette(bitmap); }
};

class GifWrite : public ::testing::Test {
 protected:
  // The error state is cleared first, so a later look at the error arguments sees what this test
  // caused.
  void SetUp() override {
    rt_reset_error_state();
    qvLibraryStack::install_wiring();
    // The multiplier is odd, so all 256 products stay distinct after the cut to 24 bits and a
    // wrong pen shows up as a wrong colour. Pen 1 is 0x030507; pen 85 is the first to wrap and
    // becomes 0x00AB53.
    for (int i = 0; i < 256; ++i) palette_[i] = static_cast<uint32_t>(i) * 0x030507u & 0xFFFFFF;
  }
  // Both hooks are global, so they go back to null here rather than reach into the next test.
  void TearDown() override {
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
  }
  // Saves through the format dispatch, not the codec, and hands back its error code unchanged. A
  // pen of -1 means no transparent pen. Fields not set here are zero from the braces.
  int32_t save(const std::string &file, const Pens &pens, int depth, int pen) {
    qvSaveFormatCall call{};
    call.format = IMGFMT_GIF;
    call.image.width = pens.w;
    call.image.height = pens.h;
    call.file = file.c_str();
    call.fill_or_pen = pen;
    call.image.pixels = pens.bitmap;
    call.image.palette = palette_;
    call.image.depth = depth;
    return gfx_save_image_format(call);
  }
  qvTempDir tmp_;
  uint32_t palette_[256];
};

// The standard fixes the sequence of mt19937, so a seed gives the same pens on every platform.
// Depth 4 keeps them in 0 to 15.
std::vector<uint8_t> noise(size_t count, int depth, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(count);
  for (auto &p : v) p = static_cast<uint8_t>(rng() % (1u << depth));
  return v;
}

TEST_F(GifWrite, SinglePicturesWithAndWithoutPen) {
  const std::vector<uint8_t> values = noise(13 * 7, 4, 1);
  Pens pens(13, 7, values);
  for (int pen : {-1, 3}) {
    const std::string file = tmp_.file("pen" + std::to_string(pen) + ".gif");
    ASSERT_EQ(save(file, pens, 4, pen), 0);
    const std::string bytes = bytes_of(file);
    // The control extension follows the header and the 768-byte table.
    ASSERT_GT(bytes.size(), 800u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    // The table fills bytes 13 to 780, right after the 6-byte signature and the 7-byte screen
    // descriptor. These nine bytes are thus its first three entries, used for text.
    EXPECT_EQ(bytes.substr(13, 9), "Quorvanta");
    // Byte 3 of the control extension packs the disposal method from bit 2 up and the transparency
    // flag in bit 0. Without a pen it is 1 << 2 = 4; with one it is 2 << 2 | 1 = 9.
    EXPECT_EQ(static_cast<uint8_t>(bytes[781 + 3]), pen < 0 ? 4 : 9);
    // Byte 6 is the transparent index. It reads 15 without a pen too, where the clear flag makes
    // decoders ignore it.
    EXPECT_EQ(static_cast<uint8_t>(bytes[781 + 6]), pen < 0 ? 15 : 3);
    const std::string info = tool({"gifsicle", "--info", file});
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    // A full-screen image: no position is printed.
    EXPECT_NE(info.find("+ image #0 13x7"), std::string::npos) << info;
    EXPECT_EQ(info.find(" at "), std::string::npos) << info;
    if (pen < 0) {
      EXPECT_EQ(info.find("transparent"), std::string::npos) << info;
      EXPECT_NE(info.find("disposal asis"), std::string::npos) << info;
    } else {
      EXPECT_NE(info.find("transparent 3"), std::string::npos) << info;
      EXPECT_NE(info.find("disposal background"), std::string::npos) << info;
    }
    // Comparing pens and not colours shows that the writer kept the numbering of the entries.
    const std::string decoded = pil(file, "pens");
    EXPECT_EQ(decoded, std::string(values.begin(), values.end()));
  }
}

TEST_F(GifWrite, DepthsReadBack) {
  for (int depth : {1, 5, 8}) {
    // Noise hardly compresses, so two million pixels at depth 8 run the code table full many times
    // over. The small depths need only a few rows.
    const int w = depth == 8 ? 1920 : 31, h = depth == 8 ? 1080 : 9;
    const std::vector<uint8_t> values = noise(static_cast<size_t>(w) * h, depth, depth);
    Pens pens(w, h, values);
    const std::string file = tmp_.file("depth" + std::to_string(depth) + ".gif");
    ASSERT_EQ(save(file, pens, depth, -1), 0);
    const std::string text = tool({"giftext", "-c", "-e", file});
    // GIF allows no LZW code size below 2, so depth 1 is written with 2 while its BitsPerPixel
    // stays 1.
    EXPECT_NE(text.find("Code Size = " + std::to_string(depth < 2 ? 2 : depth)), std::string::npos);
    EXPECT_NE(text.find("BitsPerPixel = " + std::to_string(depth)), std::string::npos);
    EXPECT_EQ(pil(file, "pens"), std::string(values.begin(), values.end())) << depth;
    const qvLoad back = qv_load_builtin(file, PICREQ_PALETTE | CODEC_WANT_PALETTE);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.depth, depth);
    EXPECT_EQ(back.pens, values);
    // Only the entries the depth can address are compared: 2, 32 or 256.
    for (int i = 0; i < (1 << depth); ++i) ASSERT_EQ(back.palette[i], palette_[i]) << i;
    if (depth == 8) {
      // The LZW table fills and restarts: giftopnm sees the pens' colours.
      const qvNetpbm ppm = qv_netpbm_of({"giftopnm", file});
      ASSERT_EQ(ppm.samples.size(), values.size() * 3);
      for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t rgb = ppm.samples[i * 3] << 16 | ppm.samples[i * 3 + 1] << 8 | ppm.samples[i * 3 + 2];
        ASSERT_EQ(rgb, palette_[values[i]]) << i;
      }
    }
  }
}

TEST_F(GifWrite, TrueColourIsReducedFirst) {
  const int w = 64, h = 48;
  // Red follows x and green follows y, which makes 64 * 48 = 3072 different colours, far more than
  // the 256 a GIF frame can index. The save has to reduce them.
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) argb[static_cast<size_t>(y) * w + x] = 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | 77;
  // The bitmap works on the vector's own memory, so `argb` must stay alive and unresized until
  // bmp_free_rgb.
  qvBitmap *rgb = bmp_alloc_rgb(w, h, BMP_ALLOC_EXTERNAL, argb.data());
  ASSERT_NE(rgb, nullptr);
  const std::string file = tmp_.file("rgb.gif");
  qvSaveImage image{};
  image.format = IMGFMT_GIF;
  image.source.rgb = rgb;
  image.source.width = w;
  image.source.height = h;
  image.file = file.c_str();
  image.transparent = -1;
  image.depth = 8;
  image.fill = -1;
  ASSERT_EQ(gfx_save_image(image), 0);
  bmp_free_rgb(rgb);
  const qvLoad back = qv_load_builtin(file, PICREQ_PALETTE | CODEC_WANT_PALETTE);
  ASSERT_EQ(back.rc, 0);
  EXPECT_EQ(back.depth, 8);
  // The reduction loses colours, so the source is no measure here. Instead PIL and the reader must
  // agree on the colour of every pixel.
  const std::string rgba = pil(file, "rgba");
  ASSERT_EQ(rgba.size(), argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    const auto *p = reinterpret_cast<const uint8_t *>(rgba.data()) + i * 4;
    ASSERT_EQ(uint32_t{p[0]} << 16 | p[1] << 8 | p[2], back.palette[back.pens[i]]) << i;
  }
}

TEST_F(GifWrite, FailuresAreReported) {
  // GIF stores width and height in 16 bits, so 70000 cannot be written and is refused as wrong
  // usage.
  Pens wide(70000, 1, std::vector<uint8_t>(70000, 1));
  EXPECT_EQ(save(tmp_.file("wide.gif"), wide, 4, -1), ERR_WRONGUSAGE);
  Pens big(640, 480, noise(640 * 480, 8, 3));
  // Writes to /dev/full fail for lack of space. Buffering decides whether that surfaces in a write
  // or at the close, so both codes pass.
  const int32_t rc = save("/dev/full", big, 8, -1);
  EXPECT_TRUE(rc == ERR_WRITE || rc == ERR_CLOSEFILE) << rc;
  const std::string missing = tmp_.file("no/such/dir/x.gif");
  // A file that cannot be created has its own code, apart from a failed write, and the error
  // arguments carry the path.
  EXPECT_EQ(save(missing, big, 8, -1), ERR_WRITEFILE);
  EXPECT_EQ(rt_error_args().name, missing);
}

TEST_F(GifWrite, DeltaFrames) {
  const int w = 40, h = 30;
  // Pens 0-14 only: 15 is the transparent index of delta frames.
  std::vector<uint8_t> first = noise(w * h, 4, 9);
  for (auto &p : first) p %= 15;
  std::vector<uint8_t> third = first;
  // Adding 1 modulo 15 always changes the pen and cannot give 15: 14 becomes 0. The pixel is
  // column 10 of row 20.
  third[20 * w + 10] = static_cast<uint8_t>((first[20 * w + 10] + 1) % 15);
  const std::string file = tmp_.file("delta.gif");
  qvGifWriter *writer = nullptr;
  ASSERT_EQ(codec_gif_begin(file.c_str(), w, h, &writer), 0);
  // The second frame repeats the first and the third differs in one pixel, the two smallest deltas
  // there are.
  for (const auto *frame : {&first, &first, &third}) {
    Pens pens(w, h, *frame);
    ASSERT_EQ(codec_gif_write_frame(writer, pens.bitmap, 35, palette_, 4, -1, true, true), 0);
  }
  ASSERT_EQ(codec_gif_finish(writer), 0);
  const std::string info = tool({"gifsicle", "--info", file});
  // A frame without changes is still written, as a 2x1 image, so its delay and its place in the
  // count are kept.
  EXPECT_NE(info.find("+ image #1 2x1 transparent 15"), std::string::npos) << info;
  EXPECT_NE(info.find("+ image #2 1x1 at 10,20 transparent 15"), std::string::npos) << info;
  // GIF counts delays in hundredths of a second: 35 ms becomes 3 of them, and the reader returns
  // 30.
  EXPECT_NE(info.find("delay 0.03s"), std::string::npos) << info;
  // Both decoders compose the frames written.
  const std::string rgba = pil(file, "rgba");
  ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4 * 3);
  qvVfsFile *in = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
  int32_t width = 0, height = 0, depth = 0, frames = 0;
  qvGifReader *reader = codec_gif_open(in, 0, &width, &height, &depth, &frames);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(frames, 3);
  int n = 0;
  for (const auto *frame : {&first, &first, &third}) {
    auto *pixels = static_cast<uint32_t *>(codec_gif_read_frame(reader, n, nullptr, nullptr, nullptr));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(codec_gif_frame_delay(reader, n), 30);
    for (size_t i = 0; i < frame->size(); ++i) {
      const uint32_t want = palette_[(*frame)[i]];
      // Alpha is full everywhere, because transparent pixels of a delta frame show the frame
      // beneath.
      ASSERT_EQ(pixels[i], 0xFF000000u | want) << n << " at " << i;
      const auto *p = reinterpret_cast<const uint8_t *>(rgba.data()) + (static_cast<size_t>(n) * w * h + i) * 4;
      ASSERT_EQ(uint32_t{p[0]} << 16 | p[1] << 8 | p[2], want) << n << " at " << i;
    }
    std::free(pixels);
    ++n;
  }
  codec_gif_close(reader);
}

// Pictures made by ImageMagick, brought to pens in the order their colours
// first appear.
struct Quantised {
  int w = 0, h = 0;
  std::vector<uint8_t> pens;
  uint32_t palette[256] = {};
};

Quantised quantised(const std::vector<std::string> &convert) {
  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), convert.begin(), convert.end());
  args.push_back("ppm:-");
  const qvNetpbm ppm = qv_netpbm_of(args);
  Quantised q;
  q.w = ppm.width;
  q.h = ppm.height;
  std::vector<uint32_t> seen;
  // Colours are looked up in order of appearance, so the pens do not depend on how ImageMagick
  // arranges its own palette.
  for (size_t i = 0; i + 2 < ppm.samples.size(); i += 3) {
    const uint32_t rgb = ppm.samples[i] << 16 | ppm.samples[i + 1] << 8 | ppm.samples[i + 2];
    size_t pen = 0;
    while (pen < seen.size() && seen[pen] != rgb) ++pen;
    if (pen == seen.size()) {
      // A 257th colour fails the test, and the mask below keeps the write inside the palette even
      // then.
      EXPECT_LT(pen, 256u);
      seen.push_back(rgb);
      q.palette[pen & 0xFF] = rgb;
    }
    q.pens.push_back(static_cast<uint8_t>(pen));
  }
  return q;
}

// Xor comes before the multiply, as FNV-1a requires. The unsigned loop variable keeps bytes from
// 0x80 up from being sign-extended into the high bits.
uint64_t fnv1a(const std::string &bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// The writer's bytes stay what they were when its reader was reworked: a
// plasma and the logo in 256 colours, and the logo in 16 flat colours as a
// three-frame anim with a delta frame, a transparent pen and a repeat.
TEST_F(GifWrite, OutputKeepsItsBytes) {
  // The checksums cover ImageMagick's colours as well as the writer's bytes, so a changed
  // quantiser alters them too. The fixed seed makes the plasma repeatable.
  struct Case {
    const char *name;
    std::vector<std::string> convert;
    int depth;
    uint64_t checksum;
  } cases[] = {
      {"plasma",
       {"-seed", "7", "-size", "320x240", "plasma:fractal", "+dither", "-colors", "256"},
       8,
       0xEBDA1B28A052212FULL},
      {"logo", {"logo:", "+dither", "-colors", "256"}, 8, 0xB9A1E2CFF3AE0BA5ULL},
      {"flat", {"logo:", "-resize", "50%", "+dither", "-colors", "16"}, 4, 0x0BEA57E893E0FF21ULL},
  };
  for (const Case &c : cases) {
    const Quantised q = quantised(c.convert);
    ASSERT_EQ(q.pens.size(), static_cast<size_t>(q.w) * q.h) << c.name;
    const std::string file = tmp_.file(std::string(c.name) + ".gif");
    qvGifWriter *writer = nullptr;
    ASSERT_EQ(codec_gif_begin(file.c_str(), q.w, q.h, &writer), 0);
    Pens first(q.w, q.h, q.pens);
    ASSERT_EQ(codec_gif_write_frame(writer, first.bitmap, 100, q.palette, c.depth, -1, false, false), 0);
    if (c.depth == 4) {
      // The block spans columns 30 to 129 and rows 40 to 89, so the picture must be larger than
      // that. Its pens stop at 14, leaving 15 free: at (30, 40) the sum is 4 + 8 = 12.
      std::vector<uint8_t> moved = q.pens;
      for (int y = 40; y < 90; ++y)
        for (int x = 30; x < 130; ++x)
          moved[static_cast<size_t>(y) * q.w + x] = static_cast<uint8_t>((x / 7 + y / 5) % 15);
      Pens second(q.w, q.h, moved);
      ASSERT_EQ(codec_gif_write_frame(writer, second.bitmap, 50, q.palette, c.depth, -1, true, true), 0);
      // The same pixels again, now with pen 3 transparent, so only the pen sets this frame apart
      // from the one before.
      ASSERT_EQ(codec_gif_write_frame(writer, second.bitmap, 50, q.palette, c.depth, 3, true, true), 0);
    }
    // The file is complete only after the finish, so the checksum is taken after it.
    ASSERT_EQ(codec_gif_finish(writer), 0);
    EXPECT_EQ(fnv1a(bytes_of(file)), c.checksum) << c.name;
  }
}

}  // namespace
