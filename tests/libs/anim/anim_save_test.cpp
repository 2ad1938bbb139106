// SaveAnim and the anim streams called as a script calls them, the files
// read back by independent tools: gifsicle and giftext, PIL, ffprobe and
// ffmpeg; the saver plugin interface through the test saver plugin.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../anim/anim_files_fixture.h"
#include "../../media/media_fixture.h"
#include "anim/anim.h"
#include "anim/anim_save.h"
#include "asm/qvasm.h"
#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "libs/brush/brush.h"
#include "platform/os/os_thread.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "quorvanta/plugin.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "vm/vm.h"

namespace {

using Pixels = std::vector<uint32_t>;  // 0xRRGGBB, row by row
using Bits = std::vector<uint8_t>;     // 1 where a pixel is visible

// Passed as x or y to place a brush in the middle of the stream frame. A 100 x 50 brush on a 320 x
// 240 frame then lands at x = (320 - 100) / 2 = 110 and y = (240 - 50) / 2 = 95, which the stream
// test checks pixel by pixel.
constexpr int32_t kCenter = -100000;
// This type and the attribute below are used together in open_streams() to ask GetAttribute for
// the number of anim streams that are open.
constexpr int32_t kAnimStreamType = 52;
constexpr int32_t kAttrCount = 60;

// Builds the bitmap from a copy with the top byte set to 0xFF, so the caller's words stay plain
// 0xRRGGBB and can still serve as expected values. The source stride is w * 4 bytes.
qvBitmap *rgb_bitmap(const Pixels &px, int w, int h) {
  qvBitmap *b = bmp_alloc_rgb(w, h, 0, nullptr);
  Pixels argb(px);
  for (uint32_t &v : argb) v |= 0xFF000000u;
  bmp_write_argb(argb.data(), 0, 0, w * 4, b, 0, 0, w, h);
  return b;
}

// Packs the bytes into one bit per pixel, leftmost pixel in the highest bit: x = 10 sets 0x80 >> 2
// = 0x20 in byte 1 of its row. Bits are only ever set here, so a hidden pixel relies on the new
// bitmap starting out clear.
qvBitmap *mask_bitmap(const Bits &on, int w, int h) {
  qvBitmap *m = bmp_alloc_mask(nullptr, w, h, 1, nullptr, 0);
  // Rows are reached through row_bytes because the plane's stride need not equal the packed width.
  // The second argument is true here, where the plane is written, and false where the tests only
  // read.
  qvScopedPlane plane(m, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (on[static_cast<size_t>(y) * w + x]) plane.data[y * plane.row_bytes + x / 8] |= 0x80 >> (x % 8);
  return m;
}

// One byte per pixel, copied row by row because the destination stride may be wider than w. The
// vector must hold at least w * h pens.
qvBitmap *pen_bitmap(const std::vector<uint8_t> &pens, int w, int h) {
  qvBitmap *b = bmp_alloc_palette(w, h, 1);
  qvScopedPlane plane(b, true);
  for (int y = 0; y < h; ++y) std::memcpy(plane.data + y * plane.row_bytes, &pens[static_cast<size_t>(y) * w], w);
  return b;
}

// Hands a filled frame array to the anim registry; neither this function nor its callers free the
// array afterwards. The fatal assertion needs a void function and leaves only this helper, so a
// calling test runs on after a failed insert.
void insert_anim(int32_t id, int w, int h, qvAnimFrame *frames, int32_t count, bool palette) {
  qvAnimFields fields{};
  fields.width = w;
  fields.height = h;
  fields.frames = frames;
  fields.count = count;
  fields.palette = palette ? 1 : 0;
  qvObjectRef ref{id, nullptr};
  ASSERT_EQ(anim_insert(nullptr, &ref, fields, nullptr), 0);
}

// A true-colour anim, every frame with the same mask when one is given.
void add_rgb_anim(int32_t id, int w, int h, const std::vector<Pixels> &frames, int32_t delay,
                  const Bits *mask = nullptr) {
  // Each frame gets bitmaps of its own, even when the pictures or the mask repeat, so no two
  // frames share an allocation.
  qvAnimFrame *f = anim_alloc_frames(static_cast<int64_t>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    f[i].image.rgb = rgb_bitmap(frames[i], w, h);
    f[i].image.width = w;
    f[i].image.height = h;
    if (mask != nullptr) f[i].image.mask = mask_bitmap(*mask, w, h);
    // The depth has to agree with the mask: 32 for a frame that carries transparency, 24 for one
    // without.
    f[i].depth = mask != nullptr ? 32 : 24;
    f[i].delay = delay;
  }
  insert_anim(id, w, h, f, static_cast<int32_t>(frames.size()), false);
}

// A palette anim of depth 4: frame k's palette is `palettes[k]`.
void add_palette_anim(int32_t id, int w, int h, const std::vector<std::vector<uint8_t>> &frames,
                      const std::vector<Pixels> &palettes, int32_t delay) {
  // Frame and palette vectors run in parallel, so there must be at least as many palettes as
  // frames.
  qvAnimFrame *f = anim_alloc_frames(static_cast<int64_t>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    f[i].image.pixels = pen_bitmap(frames[i], w, h);
    // The palette block has 256 entries whatever the depth. Entries beyond the given colours stay
    // zero from calloc, and a longer colour vector would overrun the copy below.
    f[i].image.palette = static_cast<uint32_t *>(std::calloc(256, 4));
    std::memcpy(f[i].image.palette, palettes[i].data(), palettes[i].size() * 4);
    // Marks the palette as belonging to the image; nothing in this helper releases it.
    f[i].image.owns_palette = true;
    f[i].image.width = w;
    f[i].image.height = h;
    f[i].depth = 4;
    f[i].delay = delay;
  }
  insert_anim(id, w, h, f, static_cast<int32_t>(frames.size()), true);
}

// A brush of the colours, with a mask when one is given.
void add_brush(int32_t id, int w, int h, const Pixels &px, const Bits *mask = nullptr) {
  // Value-initialised so that the parts not set below are zero or null. As in insert_anim, a
  // failed assertion ends only this helper and not the test that called it.
  qvBrushParts parts{};
  parts.image.rgb = rgb_bitmap(px, w, h);
  parts.image.width = w;
  parts.image.height = h;
  parts.image.depth = mask != nullptr ? 32 : 24;
  if (mask != nullptr) parts.image.mask = mask_bitmap(*mask, w, h);
  parts.transparent = BRUSH_NO_TRANSPARENT;
  qvObjectRef ref{id, nullptr};
  ASSERT_EQ(brush_insert(&ref, parts, nullptr), 0);
}

// A palette brush of the pens, the colours at the start of its palette.
void add_palette_brush(int32_t id, int w, int h, const std::vector<uint8_t> &pens, const Pixels &colours,
                       int32_t depth) {
  // The pens index the colours given here, so each pen should be below colours.size(), and the
  // colours must fit the 256-entry palette block.
  qvBrushParts parts{};
  parts.image.pixels = pen_bitmap(pens, w, h);
  parts.image.palette = static_cast<uint32_t *>(os_alloc(256 * 4, 1));
  parts.image.owns_palette = true;
  std::memcpy(parts.image.palette, colours.data(), colours.size() * 4);
  parts.image.width = w;
  parts.image.height = h;
  parts.image.depth = depth;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  qvObjectRef ref{id, nullptr};
  ASSERT_EQ(brush_insert(&ref, parts, nullptr), 0);
}

// Eight colours over w x h in stripes, shifted by k.
Pixels stripes(int w, int h, int k) {
  // The picture is made of 4 x 4 blocks whose colour moves on by one per block to the right or
  // down. How many colours appear depends on the size: 32 x 16 shows all eight, 16 x 8 shows five
  // and 8 x 8 only three. Raising k by one moves each block to the next colour.
  static const uint32_t eight[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x102030};
  Pixels px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = eight[(x / 4 + y / 4 + k) % 8];
  return px;
}

// A smooth test pattern for the JPEG frames.
Pixels gradient(int w, int h, int k) {
  // Each channel is cut to a byte, so large coordinates wrap: x = 63 with k = 1 gives red 63 * 4 +
  // 16 = 268, stored as 12. Different k give different pictures, which lets a test tell frames
  // apart.
  Pixels px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>((x * 4 + k * 16) & 0xFF) << 16 |
                                           static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                           static_cast<uint32_t>((x + y + k * 8) & 0xFF);
  return px;
}

// Every frame of a file as PIL composes it: RGBA words 0xAARRGGBB.
struct qvPilFrame {
  // A duration of -1 means that PIL reported none for the frame.
  int width = 0, height = 0, duration = -1;
  Pixels rgba;
};
// Runs a small Python script that prints one line per frame: width, height, duration and the RGBA
// bytes in hex. Expectations here are non-fatal because the function returns a value; if the
// script fails, the short or empty result is caught by the caller's size check.
std::vector<qvPilFrame> pil_frames(const std::string &file) {
  static const char kScript[] =
      "import sys\n"
      "from PIL import Image, ImageSequence\n"
      "im = Image.open(sys.argv[1])\n"
      "for f in ImageSequence.Iterator(im):\n"
      "    r = f.convert('RGBA')\n"
      "    print(r.size[0], r.size[1], f.info.get('duration', -1), r.tobytes().hex())\n";
  const qvProcessResult r = qv_run_process({"/usr/bin/python3", "-c", kScript, file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<qvPilFrame> frames;
  std::istringstream lines(r.out);
  qvPilFrame f;
  std::string hex;
  // Reads four whitespace-separated tokens per frame and stops at the first line that does not
  // parse. The same qvPilFrame is reused for each line, so its pixels have to be cleared first.
  while (lines >> f.width >> f.height >> f.duration >> hex) {
    f.rgba.clear();
    // Eight hex digits make one pixel.
    for (size_t i = 0; i + 8 <= hex.size(); i += 8) {
      const uint32_t rgba = static_cast<uint32_t>(std::stoul(hex.substr(i, 8), nullptr, 16));
      // Moves alpha from the lowest byte to the highest: the bytes FF 80 00 FF read as 0xFF8000FF
      // and become 0xFFFF8000.
      f.rgba.push_back((rgba & 0xFF) << 24 | rgba >> 8);
    }
    frames.push_back(f);
  }
  return frames;
}

// Runs a command, expects exit status 0 and returns stdout and stderr joined, so a caller can
// search the text without knowing which of the two the tool prints to.
std::string tool(const std::vector<std::string> &args) {
  const qvProcessResult r = qv_run_process(args);
  EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  return r.out + r.err;
}

// The frames ffmpeg decodes, as 0xRRGGBB words.
std::vector<Pixels> ffmpeg_frames(const std::vector<std::string> &input, int w, int h) {
  // The caller's arguments go before the output options because ffmpeg applies options to the file
  // that follows them. That is how {"-f", "iff", "-i", file} forces the demuxer for the input
  // while the later -f selects raw video for the output.
  std::vector<std::string> args{"ffmpeg", "-v", "error"};
  args.insert(args.end(), input.begin(), input.end());
  // Passthrough timing keeps ffmpeg from repeating or dropping frames to hold a steady rate, so
  // the number of raw frames is the number decoded.
  for (const char *a : {"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}) args.push_back(a);
  const qvProcessResult r = qv_run_process(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Pixels> frames;
  // Raw frames follow each other without headers, so the size alone separates them: 64 x 48 takes
  // 9216 bytes. An incomplete frame at the end is not returned, and the caller's frame count then
  // fails.
  const size_t size = static_cast<size_t>(w) * h * 3;
  for (size_t at = 0; at + size <= r.out.size(); at += size) {
    Pixels px(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < px.size(); ++i) {
      const auto *p = reinterpret_cast<const uint8_t *>(r.out.data() + at + i * 3);
      px[i] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
    frames.push_back(px);
  }
  return frames;
}

// Peak signal-to-noise ratio in decibels over all three channels; b must be at least as long as a.
// An error of 4 in each channel gives a mean square of 16 and about 36.1 dB, an error of 5 about
// 34.2 dB, so a limit of 35 lies between the two.
double psnr(const Pixels &a, const Pixels &b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((a[i] >> shift) & 0xFF) - static_cast<double>((b[i] >> shift) & 0xFF);
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(a.size()) * 3);
  // Equal pictures have a mean square error of zero, which would divide by zero, so they get a
  // fixed high value.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Gives each test a script caller with the graphics, brush and anim libraries, a temporary
// directory, and helpers that look at the results from outside: the directory listing, the open
// stream count and the error text.
class AnimSave : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_console_set_quiet(1);
    rt_reset_error_state();
    // The object counts walk the lists registered in this case only.
    rt_reset_registries();
    // Must follow the registry reset above, so that what the libraries register belongs to this
    // test. A fatal failure here keeps the test body from running.
    ASSERT_EQ(libs.add(cc, {"graphics", "brush", "anim"}), 0);
  }
  void TearDown() override {
    // Freeing the libraries completes streams that are still open, so it comes first, while
    // brushes, plugins and the temporary directory still exist. Some tests have already called it
    // themselves, so it has to bear a second call.
    libs.free_all();
    brush_reset();
    plugin_unload_all();
    rt_console_reset();
    rt_reset_error_state();
  }
  std::string path(const char *name) const { return dir.file(name); }
  // With -A, ls also names dot files, so a temporary file left beside the target would show up.
  // Names come sorted, one to a line, and the tests compare the whole text.
  std::string listing() const { return qv_run_process({"ls", "-A", dir.path}).out; }
  // Asks through the GetAttribute command, the way a script would, so the count includes streams
  // whose ids were generated as well as numbered ones.
  int32_t open_streams() {
    return static_cast<int32_t>(cc.call("GetAttribute", kAnimStreamType, 0, kAttrCount)[0].num());
  }
  // Formats the text for a code. Some texts carry details of the failing call, such as the stream
  // id in "Could not find anim stream 1!", which the code alone does not hold, so call this before
  // another command fails.
  std::string message(int32_t code) {
    char text[512];
    rt_format_error(code, text, sizeof text);
    return text;
  }

  // Members are destroyed in reverse order, the directory first and the caller last. Work that
  // still writes files therefore has to be finished in TearDown.
  qvCommandCall cc;
  qvLibraryStack libs;
  qvTempDir dir;
};

// ------------------------------------------------------------ GIF

TEST_F(AnimSave, GifKeepsColoursDelaysAndStoresRepeatsSmall) {
  const int w = 32, h = 16;
  // The second frame repeats the first: with "optimize" it is a 2x1 image.
  const std::vector<Pixels> frames{stripes(w, h, 0), stripes(w, h, 0), stripes(w, h, 3), stripes(w, h, 5)};
  add_rgb_anim(1, w, h, frames, 40);
  const std::string file = path("a.gif");
  ASSERT_EQ(cc.call("SaveAnim", 1, file).code, 0);
  const std::string info = tool({"gifsicle", "--info", file});
  EXPECT_NE(info.find("4 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  // gifsicle counts images from 0, so #1 is the second frame, the one that repeats the first.
  EXPECT_NE(info.find("+ image #1 2x1"), std::string::npos) << info;
  // Delays are given in milliseconds and GIF stores hundredths: 40 becomes 4, shown as 0.04s and
  // read back by PIL as 40.
  EXPECT_NE(info.find("delay 0.04s"), std::string::npos) << info;
  const std::vector<qvPilFrame> got = pil_frames(file);
  ASSERT_EQ(got.size(), 4u);
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].duration, 40) << k;
    // PIL returns composed frames, so the small second image must come out as the full picture
    // again. The expected words get alpha 0xFF because the anim has no mask.
    EXPECT_EQ(got[k].rgba, [&] {
      Pixels opaque(frames[k]);
      for (uint32_t &v : opaque) v |= 0xFF000000u;
      return opaque;
    }()) << k;
  }
  // Without "optimize" every frame is whole.
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 0, qvCallTable{{"optimize", 0}}).code, 0);
  EXPECT_EQ(tool({"gifsicle", "--info", file}).find("image #1 2x1"), std::string::npos);
}

TEST_F(AnimSave, GifOfAMaskedAnimIsTransparentWhereTheMaskIsClear) {
  const int w = 24, h = 12;
  Bits mask(static_cast<size_t>(w) * h);
  // Visible are columns 0 to 15 in rows 3 to 11, so the clear area touches the right edge and the
  // top.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i % w) < 16 && (i / w) > 2;
  add_rgb_anim(1, w, h, {stripes(w, h, 0), stripes(w, h, 1), stripes(w, h, 2)}, 100, &mask);
  const std::string file = path("m.gif");
  ASSERT_EQ(cc.call("SaveAnim", 1, file).code, 0);
  // giftext prints the graphic control data of each image, so three matches mean that each of the
  // three frames declares a transparent colour.
  const std::string text = tool({"giftext", file});
  size_t transparent = 0;
  for (size_t at = text.find("Transparency on: yes"); at != std::string::npos;
       at = text.find("Transparency on: yes", at + 1))
    ++transparent;
  EXPECT_EQ(transparent, 3u) << text;
  const std::vector<qvPilFrame> got = pil_frames(file);
  ASSERT_EQ(got.size(), 3u);
  // The alpha must be exact in each composed frame. A frame that let pixels of an earlier one
  // remain in the hidden area would show there as opaque.
  for (size_t k = 0; k < got.size(); ++k)
    for (size_t i = 0; i < mask.size(); ++i) ASSERT_EQ(got[k].rgba[i] >> 24, mask[i] ? 0xFFu : 0u) << k << " " << i;
}

TEST_F(AnimSave, ColourCountsAndDepths) {
  const int w = 16, h = 8;
  add_rgb_anim(1, w, h, {stripes(w, h, 0)}, 0);
  const std::string file = path("c.gif");
  // Two colours need one bit per pixel, while the 16 x 8 picture holds five, so this also forces a
  // real reduction.
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 0, qvCallTable{{"colors", 2}}).code, 0);
  EXPECT_NE(tool({"giftext", file}).find("BitsPerPixel = 1"), std::string::npos);
  // More than 256 colours and depths on either side of the accepted range share one error code.
  for (const qvCallTable &bad : {qvCallTable{{"colors", 300}}, qvCallTable{{"depth", 9}}, qvCallTable{{"depth", 0}}}) {
    const qvCallResult r = cc.call("SaveAnim", 1, file, 0, bad);
    EXPECT_EQ(r.code, ERR_DEPTHRANGE);
  }
  EXPECT_EQ(message(ERR_DEPTHRANGE), "Specified palette depth is out of range!");
}

// Delta frames keep the last pen free for their unchanged pixels: a frame
// of exactly 256 colours still shows no see-through pixel.
TEST_F(AnimSave, AFrameOf256ColoursStaysOpaqueWithDeltaFrames) {
  const int w = 16, h = 16;
  Pixels px(static_cast<size_t>(w) * h);
  // Makes 256 different colours. The factor is odd, so the products stay distinct modulo 2^24 even
  // where they overflow: i = 255 gives 0x10201FB, cut to 0x0201FB.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 0x010305u) & 0xFFFFFFu;
  // The same picture twice makes the second frame consist of unchanged pixels, the case in which a
  // see-through pen is wanted.
  add_rgb_anim(1, w, h, {px, px}, 10);
  const std::string file = path("256.gif");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 0, qvCallTable{{"optimize", 1}}).code, 0);
  const std::vector<qvPilFrame> got = pil_frames(file);
  ASSERT_EQ(got.size(), 2u);
  for (const qvPilFrame &f : got)
    for (uint32_t v : f.rgba) ASSERT_EQ(v >> 24, 0xFFu);
}

TEST_F(AnimSave, DiskBasedAnimScaledToHalf) {
  ASSERT_EQ(cc.call("OpenAnim", 1, anim_fixture("anim_local.gif")).code, 0);
  qvAnim *anim = nullptr;
  ASSERT_EQ(anim_get(nullptr, {1, nullptr}, &anim, 0), 0);
  const int32_t half_w = anim->width / 2, half_h = anim->height / 2;
  ASSERT_EQ(cc.call("ScaleAnim", 1, half_w, half_h).code, 0);
  // Read after ScaleAnim, so that decoding done for opening or scaling is not counted.
  const int64_t decoded = anim_decode_count();
  const std::string file = path("half.gif");
  ASSERT_EQ(cc.call("SaveAnim", 1, file).code, 0);
  // Saving a disk-based anim must decode each frame exactly once: a higher count means repeated
  // work, a lower one frames not read by this save.
  EXPECT_EQ(anim_decode_count() - decoded, anim->count);
  const std::string info = tool({"gifsicle", "--info", file});
  EXPECT_NE(info.find("logical screen " + std::to_string(half_w) + "x" + std::to_string(half_h)), std::string::npos)
      << info;
  EXPECT_NE(info.find(std::to_string(anim->count) + " images"), std::string::npos) << info;
}

// ------------------------------------------------------------ Motion-JPEG

TEST_F(AnimSave, MotionJpegFramesAndSoundTrack) {
  const int w = 64, h = 48;
  std::vector<Pixels> frames;
  for (int k = 0; k < 5; ++k) frames.push_back(gradient(w, h, k));
  add_rgb_anim(1, w, h, frames, 100);
  const std::string file = path("a.avi");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 1, qvCallTable{{"fps", 10}, {"quality", 80}}).code, 0);
  const std::string streams = tool({"ffprobe", "-v", "error", "-show_streams", file});
  EXPECT_NE(streams.find("codec_name=mjpeg"), std::string::npos) << streams;
  EXPECT_NE(streams.find("r_frame_rate=10/1"), std::string::npos) << streams;
  EXPECT_NE(streams.find("nb_frames=5"), std::string::npos) << streams;
  // The anim has no sound, yet the file is expected to carry a 16-bit stereo track at 44100 Hz
  // beside the video.
  EXPECT_NE(streams.find("codec_name=pcm_s16le"), std::string::npos) << streams;
  EXPECT_NE(streams.find("sample_rate=44100"), std::string::npos) << streams;
  EXPECT_NE(streams.find("channels=2"), std::string::npos) << streams;
  const std::vector<Pixels> decoded = ffmpeg_frames({"-i", file}, w, h);
  ASSERT_EQ(decoded.size(), 5u);
  // JPEG is lossy, so each frame is compared by its signal-to-noise ratio. A frame stored in the
  // wrong place would fail too, since the gradient shifts with k.
  for (size_t k = 0; k < decoded.size(); ++k) EXPECT_GE(psnr(decoded[k], frames[k]), 35.0) << k;
}

TEST_F(AnimSave, MotionJpegFillsWhatTheMaskHides) {
  const int w = 32, h = 32;
  Bits mask(static_cast<size_t>(w) * h);
  // The left half, columns 0 to 15, is hidden and must take the red fill colour; the right half
  // keeps the blue of the frame.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i % w) >= 16;
  add_rgb_anim(1, w, h, {Pixels(static_cast<size_t>(w) * h, 0x0000FF)}, 0, &mask);
  const std::string file = path("fill.avi");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 1, qvCallTable{{"fillcolor", 0xFF0000}}).code, 0);
  const std::vector<Pixels> decoded = ffmpeg_frames({"-i", file}, w, h);
  ASSERT_EQ(decoded.size(), 1u);
  // Away from the edge, where JPEG blocks mix the two.
  for (int y = 0; y < h; ++y)
    for (int x : {2, 29}) {
      const uint32_t v = decoded[0][static_cast<size_t>(y) * w + x];
      const uint32_t want = x < 16 ? 0xFF0000u : 0x0000FFu;
      // A tolerance of 24 per channel absorbs the losses of JPEG and of its colour conversion,
      // while red and blue differ by 255.
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((v >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 24)
            << x << "," << y;
    }
}

TEST_F(AnimSave, MotionJpegFrameRateBounds) {
  add_rgb_anim(1, 16, 16, {gradient(16, 16, 0)}, 0);
  const std::string file = path("r.avi");
  // 43479 is the first rate above the accepted range, as 43478 succeeds below. Both ways of saving
  // must refuse these rates before they create a file or leave a stream registered.
  for (const int fps : {0, 43479, 2000000}) {
    SCOPED_TRACE(fps);
    EXPECT_EQ(cc.call("SaveAnim", 1, file, 1, qvCallTable{{"fps", fps}}).code, ERR_WRONGUSAGE);
    EXPECT_EQ(cc.call("BeginAnimStream", nil, path("s.avi"), 64, 48, 1, qvCallTable{{"fps", fps}}).code,
              ERR_WRONGUSAGE);
    EXPECT_EQ(open_streams(), 0);
  }
  EXPECT_EQ(listing(), "");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 1, qvCallTable{{"fps", 43478}}).code, 0);
  EXPECT_NE(tool({"ffprobe", "-v", "error", "-show_streams", file}).find("codec_name=mjpeg"), std::string::npos);
}

// ------------------------------------------------------------ IFF ANIM

TEST_F(AnimSave, IffAnimOfPaletteFramesDecodesExactly) {
  const int w = 16, h = 8;
  std::vector<std::vector<uint8_t>> pens;
  std::vector<Pixels> palettes;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    // The pen changes every three pixels and starts five higher with each frame: pixel 0 is pen 0,
    // 5 and 10 in the three frames.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i / 3 + k * 5) % 16);
    pens.push_back(p);
    Pixels pal(16);
    // Red rises with the pen, blue falls, and green depends on the frame: pen 1 of frame 1 is
    // 0x110000 + 0x2200 + 14 * 0x11 = 0x1122EE. A wrong pen or the palette of another frame
    // therefore gives a different colour.
    for (int i = 0; i < 16; ++i) pal[i] = static_cast<uint32_t>(i * 0x110000 + k * 0x2200 + (15 - i) * 0x11);
    palettes.push_back(pal);
  }
  add_palette_anim(1, w, h, pens, palettes, 60);
  const std::string file = path("a.anim");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 2).code, 0);
  // The demuxer is named because the test wants the file read as IFF whatever ffmpeg would make of
  // its extension.
  const std::vector<Pixels> decoded = ffmpeg_frames({"-f", "iff", "-i", file}, w, h);
  ASSERT_EQ(decoded.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    Pixels want(pens[k].size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = palettes[k][pens[k][i]];
    EXPECT_EQ(decoded[k], want) << k;
  }
  // Our reader sees the same pens and palettes.
  ASSERT_EQ(cc.call("LoadAnim", 2, file, qvCallTable{{"loadpalette", 1}}).code, 0);
  qvAnim *back = nullptr;
  ASSERT_EQ(anim_get(nullptr, {2, nullptr}, &back, 0), 0);
  ASSERT_EQ(back->count, 3);
  for (int k = 0; k < 3; ++k) {
    const qvImage &image = back->frames[k].image;
    ASSERT_NE(image.pixels, nullptr);
    qvScopedPlane plane(image.pixels, false);
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(std::vector<uint8_t>(plane.data + y * plane.row_bytes, plane.data + y * plane.row_bytes + w),
                std::vector<uint8_t>(pens[k].begin() + y * w, pens[k].begin() + (y + 1) * w))
          << k;
    // Only the first 16 entries belong to a frame of depth 4; the comparison also requires their
    // top byte to be zero.
    EXPECT_EQ(Pixels(image.palette, image.palette + 16), palettes[k]) << k;
  }
}

TEST_F(AnimSave, IffAnimOfTrueColourFramesHoldsTheReducersOutput) {
  const int w = 32, h = 16;
  // The gradient has far more than 32 colours, so the result is lossy and cannot be checked
  // against the source picture. It is checked against the reducer's own output instead.
  const Pixels px = gradient(w, h, 2);
  add_rgb_anim(1, w, h, {px}, 0);
  const std::string file = path("rgb.anim");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 2, qvCallTable{{"depth", 5}}).code, 0);
  // The reducer called directly on the same frame.
  qvAnim *anim = nullptr;
  ASSERT_EQ(anim_get(nullptr, {1, nullptr}, &anim, 0), 0);
  // Depth 5 means 1 << 5 = 32 colours. The count is passed by pointer, and pens, palette and pen
  // are filled in by the call.
  int colours = 32;
  qvBitmap *pens = nullptr;
  uint32_t *palette = nullptr;
  int pen = -1;
  // The expected picture depends on these arguments matching those the saver uses for an unmasked
  // frame. If the saver's reduction settings change, this call has to change with them.
  ASSERT_EQ(gfx_quantize_image(anim->frames[0].image.rgb, nullptr, nullptr, -1, nullptr, 0, w, h, &colours, false,
                               0xFFFFFFFFu, nullptr, -1, nullptr, nullptr, false, false, &pens, &palette, &pen, 256),
            0);
  Pixels want(static_cast<size_t>(w) * h);
  {
    // The inner scope ends the access to the plane before the bitmap is freed below.
    qvScopedPlane plane(pens, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) want[static_cast<size_t>(y) * w + x] = palette[plane.data[y * plane.row_bytes + x]];
  }
  // The reducer's results belong to the caller: the pen bitmap and the palette are separate
  // allocations with different release functions.
  bmp_free_palette(pens);
  os_free(palette);
  const std::vector<Pixels> decoded = ffmpeg_frames({"-f", "iff", "-i", file}, w, h);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0], want);
}

// ------------------------------------------------------------ streams

TEST_F(AnimSave, StreamFramesAreComposedOnTheStreamSize) {
  const Pixels green(100 * 50, 0x00C000);
  add_brush(1, 100, 50, green);
  Bits mask(20 * 10);
  // Columns 0 to 14 of the 20 are visible, so the brush has a hidden strip of five columns on its
  // right.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i % 20) < 15;
  add_brush(2, 20, 10, Pixels(20 * 10, 0x0000FF), &mask);
  const std::string file = path("s.gif");
  // With nil as the id the command returns a generated one, which the later calls have to pass on.
  qvCallResult begun = cc.call("BeginAnimStream", nil, file, 320, 240);
  ASSERT_EQ(begun.code, 0);
  ASSERT_EQ(begun.size(), 1u);
  EXPECT_EQ(open_streams(), 1);
  const qvCallValue stream = begun[0];
  // The delay of 120 milliseconds is what gifsicle later shows as 0.12s.
  ASSERT_EQ(cc.call("WriteAnimFrame", stream, 1, qvCallTable{{"x", kCenter}, {"y", kCenter}, {"delay", 120}}).code, 0);
  // Without x and y the brush lies at the top left corner. The fill colour takes the rest of the
  // frame, which is black when none is given, as the first frame shows.
  ASSERT_EQ(cc.call("WriteAnimFrame", stream, 1, qvCallTable{{"fillcolor", 0x808080}, {"optimize", 0}}).code, 0);
  ASSERT_EQ(cc.call("WriteAnimFrame", stream, 2, qvCallTable{{"x", 10}, {"y", 10}}).code, 0);
  ASSERT_EQ(cc.call("FinishAnimStream", stream).code, 0);
  EXPECT_EQ(open_streams(), 0);
  // Finishing twice fails. For a generated id the error is ERR_FINDARRAY, whereas a numbered
  // stream that is gone gives ERR_FINDANIMSTREAM.
  EXPECT_EQ(cc.call("FinishAnimStream", stream).code, ERR_FINDARRAY);

  const std::string info = tool({"gifsicle", "--info", file});
  EXPECT_NE(info.find("delay 0.12s"), std::string::npos) << info;
  const std::vector<qvPilFrame> got = pil_frames(file);
  ASSERT_EQ(got.size(), 3u);
  auto at = [&](size_t k, int x, int y) { return got[k].rgba[static_cast<size_t>(y) * 320 + x]; };
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // The centred 100 x 50 brush covers x 110 to 209 and y 95 to 144.
      const bool inside = x >= 110 && x < 210 && y >= 95 && y < 145;
      ASSERT_EQ(at(0, x, y), inside ? 0xFF00C000u : 0xFF000000u) << x << "," << y;
      ASSERT_EQ(at(1, x, y), x < 100 && y < 50 ? 0xFF00C000u : 0xFF808080u) << x << "," << y;
    }
  // The third frame alone (PIL lays it over the second): what lies outside
  // the masked brush is see-through, so the second frame shows there.
  EXPECT_EQ(at(2, 10, 10), 0xFF0000FFu);
  // x = 26 is column 16 of the brush placed at 10, inside its hidden strip, so the green of the
  // second frame shows. The point (300, 200) below lies outside the brush and shows the grey fill.
  EXPECT_EQ(at(2, 26, 10), 0xFF00C000u);
  EXPECT_EQ(at(2, 300, 200), 0xFF808080u);
}

// A palette brush placed on a larger frame: pen 0 around it, its own
// colours where it lies, the palette its own.
TEST_F(AnimSave, PaletteBrushOnAStreamFrame) {
  std::vector<uint8_t> pens(10 * 6);
  // The brush uses pens 1 to 3 only, so colour 0 in the result can come only from the area around
  // it.
  for (size_t i = 0; i < pens.size(); ++i) pens[i] = static_cast<uint8_t>(1 + i % 3);
  const Pixels colours{0x204060, 0xFF8000, 0x00FF80, 0x8000FF};
  add_palette_brush(1, 10, 6, pens, colours, 2);
  const std::string file = path("p.gif");
  ASSERT_EQ(cc.call("BeginAnimStream", 1, file, 20, 12).code, 0);
  ASSERT_EQ(cc.call("WriteAnimFrame", 1, 1, qvCallTable{{"x", 5}, {"y", 3}}).code, 0);
  ASSERT_EQ(cc.call("FinishAnimStream", 1).code, 0);
  // Four colours need two bits per pixel: the frame keeps the depth of the brush when it is placed
  // on the larger size.
  EXPECT_NE(tool({"giftext", file}).find("BitsPerPixel = 2"), std::string::npos);
  const std::vector<qvPilFrame> got = pil_frames(file);
  ASSERT_EQ(got.size(), 1u);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 5 && x < 15 && y >= 3 && y < 9;
      // Takes the stream position back to the brush by subtracting its offset: (5, 3) is brush
      // pixel 0, pen 1, colour 0xFF8000.
      const uint32_t want = inside ? colours[pens[static_cast<size_t>(y - 3) * 10 + (x - 5)]] : colours[0];
      ASSERT_EQ(got[0].rgba[static_cast<size_t>(y) * 20 + x], 0xFF000000u | want) << x << "," << y;
    }
}

// A frame the writer refuses spoils the file: the finish reports that
// frame's error and leaves no file.
TEST_F(AnimSave, ARefusedStreamFrameLeavesNoFile) {
  add_brush(1, 8, 8, stripes(8, 8, 0));
  add_palette_brush(2, 8, 8, std::vector<uint8_t>(64, 1), Pixels(16, 0x445566), 4);
  // IFF ANIM keeps the first frame's depth: 8 for a reduced RGB frame.
  const std::string file = path("mixed.anim");
  ASSERT_EQ(cc.call("BeginAnimStream", 1, file, 8, 8, 2).code, 0);
  ASSERT_EQ(cc.call("WriteAnimFrame", 1, 1).code, 0);
  // The second brush has depth 4 and does not match the depth fixed by the first frame. The finish
  // below must return the same code and not succeed with the one good frame.
  EXPECT_EQ(cc.call("WriteAnimFrame", 1, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("FinishAnimStream", 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(listing(), "");
}

TEST_F(AnimSave, StreamIdsAndErrors) {
  add_brush(1, 8, 8, Pixels(64, 0x123456));
  EXPECT_EQ(cc.call("BeginAnimStream", 1, "", 8, 8).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("BeginAnimStream", 1, path("x.gif"), 0, 8).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("BeginAnimStream", 1, path("x.gif"), 8, -1).code, ERR_WRONGUSAGE);
  // The refusals come before a file is created, so the directory is still as it was.
  EXPECT_EQ(listing(), "");
  // A reused id finishes the first file.
  const std::string first = path("first.gif"), second = path("second.gif");
  ASSERT_EQ(cc.call("BeginAnimStream", 1, first, 8, 8).code, 0);
  ASSERT_EQ(cc.call("WriteAnimFrame", 1, 1).code, 0);
  // Beginning on an id in use completes the old stream and puts the new one in its place, so the
  // count stays at one and the first file can be read without a FinishAnimStream.
  ASSERT_EQ(cc.call("BeginAnimStream", 1, second, 8, 8).code, 0);
  EXPECT_EQ(open_streams(), 1);
  EXPECT_NE(tool({"gifsicle", "--info", first}).find("1 image"), std::string::npos);
  ASSERT_EQ(cc.call("WriteAnimFrame", 1, 1).code, 0);
  ASSERT_EQ(cc.call("FinishAnimStream", 1).code, 0);
  const qvCallResult again = cc.call("FinishAnimStream", 1);
  EXPECT_EQ(again.code, ERR_FINDANIMSTREAM);
  EXPECT_EQ(message(ERR_FINDANIMSTREAM), "Could not find anim stream 1!");
  EXPECT_EQ(cc.call("WriteAnimFrame", 3, 1).code, ERR_FINDANIMSTREAM);
  // SaveAnim on an id without an anim has its own code, apart from the one for streams.
  EXPECT_EQ(cc.call("SaveAnim", 7, path("none.gif")).code, ERR_FINDANIM);
  // A stream still open at the end is completed.
  const std::string left = path("left.gif");
  ASSERT_EQ(cc.call("BeginAnimStream", 2, left, 8, 8).code, 0);
  ASSERT_EQ(cc.call("WriteAnimFrame", 2, 1).code, 0);
  ASSERT_EQ(cc.call("WriteAnimFrame", 2, 1).code, 0);
  // Stands for the end of a program: freeing the libraries must complete the open stream with both
  // of its frames. TearDown calls it again.
  libs.free_all();
  EXPECT_NE(tool({"gifsicle", "--info", left}).find("2 images"), std::string::npos);
}

// ------------------------------------------------------------ failures

// A stream that received no frame replaces nothing: FinishAnimStream fails
// with the savers' error and leaves the old file as it was, and a new name
// gets no file. So too when a script stops on an error before its streams
// had a frame and the shutdown ends them.
TEST_F(AnimSave, AStreamWithoutFramesLeavesTheOldFile) {
  const char *const names[] = {"old.gif", "old.avi", "old.anim"};  // ANMFMT_GIF, ANMFMT_MJPEG, ANMFMT_IFF
  for (int format = 0; format < 3; ++format) {
    SCOPED_TRACE(names[format]);
    // The stream is begun on a file that already has contents, so damage by opening or truncating
    // it too early would be seen.
    const std::string old_file = dir.write(names[format], "old contents");
    ASSERT_EQ(cc.call("BeginAnimStream", 1, old_file, 32, 24, format).code, 0);
    EXPECT_EQ(cc.call("FinishAnimStream", 1).code, ERR_SAVEANIM);
    // Compared inside EXPECT_TRUE, so a mismatch does not print a whole binary file into the log.
    EXPECT_TRUE(qv_read_file(old_file) == "old contents");
    ASSERT_EQ(cc.call("BeginAnimStream", 1, path("new"), 32, 24, format).code, 0);
    EXPECT_EQ(cc.call("FinishAnimStream", 1).code, ERR_SAVEANIM);
  }
  EXPECT_EQ(message(ERR_SAVEANIM), "Error saving anim!");
  EXPECT_EQ(open_streams(), 0);
  EXPECT_EQ(listing(), "old.anim\nold.avi\nold.gif\n");

  // One stream of each format over its old file, then a failing command.
  std::string script = ".maxstack 8\n";
  for (int format = 0; format < 3; ++format)
    script += "GETGLOBAL r0 k\"beginanimstream\"\nLOADK r1 k" + std::to_string(format + 1) + "\nLOADK r2 k\"" +
              path(names[format]) + "\"\nLOADK r3 k32\nLOADK r4 k24\nLOADK r5 k" + std::to_string(format) +
              "\nCALL r0 6 1\n";
  // Id 9 was never begun, so this call raises the error that stops the script while the three
  // streams are still without frames.
  script += "GETGLOBAL r0 k\"finishanimstream\"\nLOADK r1 k9\nCALL r0 2 1\nRETURN r0 1\n";
  const std::vector<uint8_t> chunk = qvasm_bytes(script);
  qvVmState *L = cc.state();
  vm_check_stack(L, 4);
  ASSERT_EQ(vm_load_buffer(L, chunk.data(), chunk.size(), "=test"), 0);
  EXPECT_EQ(vm_protected_call(L, 0, 0, 0), ERR_FINDANIMSTREAM);
  // The error itself ends no stream; it is the freeing of the libraries below that does, and there
  // the old files must survive.
  EXPECT_EQ(open_streams(), 3);
  libs.free_all();
  for (const char *name : names) EXPECT_TRUE(qv_read_file(path(name)) == "old contents") << name;
  EXPECT_EQ(listing(), "old.anim\nold.avi\nold.gif\n");
}

TEST_F(AnimSave, AFullDiskIsNeverSuccess) {
  add_rgb_anim(1, 64, 48, {gradient(64, 48, 0), gradient(64, 48, 1)}, 0);
  // Writes to /dev/full fail with "no space left". Buffered data may reach the device only when
  // the file is flushed or closed, so either the write or the close may report it.
  for (const int format : {0, 1, 2}) {
    const int32_t rc = cc.call("SaveAnim", 1, "/dev/full", format).code;
    EXPECT_TRUE(rc == ERR_WRITE || rc == ERR_CLOSEFILE) << format << ": " << rc;
  }
  // Motion-JPEG already writes when the stream begins, so the failure shows at once and no stream
  // may stay registered.
  EXPECT_EQ(cc.call("BeginAnimStream", nil, "/dev/full", 64, 48, 1).code, ERR_WRITE);
  EXPECT_EQ(open_streams(), 0);
  add_brush(1, 64, 48, gradient(64, 48, 0));
  for (const int format : {0, 2}) {
    ASSERT_EQ(cc.call("BeginAnimStream", 1, "/dev/full", 64, 48, format).code, 0);
    // The result is ignored because buffering decides whether this call already fails; the finish
    // has to report the error in either case.
    cc.call("WriteAnimFrame", 1, 1);
    const int32_t rc = cc.call("FinishAnimStream", 1).code;
    EXPECT_TRUE(rc == ERR_WRITE || rc == ERR_CLOSEFILE) << format << ": " << rc;
  }
  EXPECT_EQ(open_streams(), 0);
}

// A file size limit that the third frame crosses: that frame's error, the
// old file as it was, a new name without a file, nothing beside them.
TEST_F(AnimSave, AFailedFrameLeavesTheOldFile) {
  const int w = 96, h = 64;
  std::vector<Pixels> frames;
  for (int k = 0; k < 5; ++k) frames.push_back(gradient(w, h, k * 3));
  add_rgb_anim(1, w, h, frames, 20);
  add_brush(1, w, h, frames[0]);
  struct Case {
    const char *what;
    int format;
    bool stream;
  };
  for (const Case c : {Case{"gif", 0, false}, Case{"avi", 1, false}, Case{"anim", 2, false}, Case{"gif", 0, true}}) {
    SCOPED_TRACE(std::string(c.what) + (c.stream ? " stream" : ""));
    // Frames 1 to n of the anim, or of the brush through a stream.
    auto save = [&](const std::string &file, int n) {
      // Anim 2 holds the first two frames and is used for the size probe, anim 1 holds all five.
      // SaveAnim takes no frame count, so n selects the anim.
      if (!c.stream) return cc.call("SaveAnim", n == 2 ? 2 : 1, file, c.format).code;
      EXPECT_EQ(cc.call("BeginAnimStream", 5, file, w, h, c.format).code, 0);
      int32_t first_error = 0;
      for (int k = 0; k < n; ++k) {
        // The stream writes the same brush each time. With delta frames the repeats would be
        // stored very small and might never reach the limit, so each frame is stored whole.
        const int32_t rc = cc.call("WriteAnimFrame", 5, 1, qvCallTable{{"optimize", 0}}).code;
        if (rc != 0 && first_error == 0) first_error = rc;
      }
      const int32_t finished = cc.call("FinishAnimStream", 5).code;
      // The stream is finished even after a failed frame, so id 5 is free for the next round, but
      // the first error takes precedence over that of the finish.
      return first_error != 0 ? first_error : finished;
    };
    // The size after two frames, from a save of two frames.
    add_rgb_anim(2, w, h, {frames[0], frames[1]}, 20);
    const std::string probe = path("probe");
    ASSERT_EQ(save(probe, 2), 0);
    struct stat st {};
    ASSERT_EQ(stat(probe.c_str(), &st), 0);
    // Removed so that the later listings show just the files under test.
    std::remove(probe.c_str());
    // Two complete frames and 40 bytes more: the first two fit, while a third whole frame needs
    // more than the rest.
    const off_t limit = st.st_size + 40;
    const std::string old_file = dir.write("old", "old contents");
    const std::string fresh = path("fresh");
    int32_t over = 0, anew = 0;
    // The limit applies while the lambda runs, so the results are carried out by reference and
    // checked after it is lifted.
    with_size_limit(limit, [&] {
      over = save(old_file, 5);
      anew = save(fresh, 5);
    });
    // Motion-JPEG writes no frame beside the file in memory: the limit
    // falls in the third frame as well, or in the index at the finish.
    EXPECT_TRUE(over == ERR_WRITE || (c.format == 1 && over == ERR_CLOSEFILE)) << over;
    EXPECT_TRUE(anew == ERR_WRITE || (c.format == 1 && anew == ERR_CLOSEFILE)) << anew;
    EXPECT_TRUE(qv_read_file(old_file) == "old contents");
    EXPECT_EQ(listing(), "old\n");
    // Without the limit the same save replaces the old file.
    ASSERT_EQ(save(old_file, 5), 0);
    EXPECT_TRUE(qv_read_file(old_file) != "old contents");
    EXPECT_EQ(listing(), "old\n");
    std::remove(old_file.c_str());
  }
}

// ------------------------------------------------------------ plugins

class AnimSavePlugin : public AnimSave {
 protected:
  // Loads and activates the test plugin after the base libraries are in place. Activation has to
  // come before a test uses the plugin's formats, because that is when they are registered.
  void SetUp() override {
    AnimSave::SetUp();
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TSAVER_PLUGIN, 0, &node), 0);
    ASSERT_EQ(plugin_activate(cc.state(), node), 0);
    // Looked up in the handle of the loaded library, so the call reaches the same instance that
    // the saver uses. The reset below clears a refusal or failure that an earlier test may have
    // set.
    set = reinterpret_cast<void (*)(int32_t, int32_t)>(dlsym(node->plugin->library, "TSaverSet"));
    ASSERT_NE(set, nullptr);
    set(0, -1);
  }

  // What the plugin wrote: the head, then each frame's words, palette and
  // pixels.
  struct Frame {
    // The first six words are read in this order. row_bytes may exceed the width, pen is -1 when
    // no pen is transparent, and palette stays empty when the frame carries none.
    int32_t row_bytes, colors, pen, delay, flags, formatid;
    Pixels palette;
    std::string pixels;
  };
  struct Written {
    int32_t width = 0, height = 0, palette_mode = -1, quality = 0, fps = 0;
    std::vector<Frame> frames;
    bool done = false;
  };
  // Parses the plugin's file. Without the TSAV head the default result comes back, recognisable by
  // palette_mode -1 and done false.
  static Written read(const std::string &file) {
    const std::string b = qv_read_file(file);
    Written out;
    size_t at = 0;
    // Reads a word in native byte order. Past the end it returns 0 but still moves on, so a cut
    // file ends the frame loop.
    auto word = [&] {
      int32_t v = 0;
      if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
      at += 4;
      return v;
    };
    if (b.compare(0, 4, "TSAV") != 0) return out;
    at = 4;
    // The comma operator evaluates from left to right, so the words are taken in file order; as
    // arguments of one call their order would not be fixed.
    out.width = word(), out.height = word(), out.palette_mode = word(), out.quality = word(), out.fps = word();
    while (at + 4 <= b.size() && b.compare(at, 4, "FRAM") == 0) {
      at += 4;
      Frame f{};
      f.row_bytes = word(), f.colors = word(), f.pen = word(), f.delay = word(), f.flags = word(), f.formatid = word();
      // This word tells whether a palette of 256 entries follows before the pixels.
      if (word() != 0)
        for (int i = 0; i < 256; ++i) f.palette.push_back(static_cast<uint32_t>(word()));
      const size_t size = static_cast<size_t>(f.row_bytes) * out.height;
      f.pixels = b.substr(at, size);
      at += size;
      out.frames.push_back(f);
    }
    // Set only when the end mark follows directly on the last frame, so it shows that the plugin's
    // stream was finished.
    out.done = b.compare(at, 4, "DONE") == 0;
    return out;
  }

  void (*set)(int32_t refuse_begin, int32_t fail_at) = nullptr;
};

TEST_F(AnimSavePlugin, PaletteFormatGetsReducedFrames) {
  const int w = 20, h = 10;
  add_rgb_anim(1, w, h, {stripes(w, h, 0), stripes(w, h, 1)}, 30);
  // The plugin's format ids became constants at its activation.
  for (const auto &[name, id] : {std::pair{"anmfmt_tpalette", 100}, std::pair{"anmfmt_trgb", 102}}) {
    const char *text = nullptr;
    double number = 0;
    ASSERT_TRUE(vm_find_constant(cc.state(), name, &text, &number)) << name;
    EXPECT_EQ(number, id) << name;
  }
  const std::string file = path("p.tsav");
  // Depth 3 allows 1 << 3 = 8 colours; quality and fps must reach the plugin unchanged.
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 100, qvCallTable{{"depth", 3}, {"quality", 70}, {"fps", 12}}).code, 0);
  const Written got = read(file);
  EXPECT_EQ(got.palette_mode, 1);
  EXPECT_EQ(got.quality, 70);
  EXPECT_EQ(got.fps, 12);
  EXPECT_TRUE(got.done);
  ASSERT_EQ(got.frames.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const Frame &f = got.frames[k];
    EXPECT_EQ(f.colors, 8);
    EXPECT_GE(f.row_bytes, w);
    EXPECT_EQ(f.flags, 0);
    EXPECT_EQ(f.pen, -1);
    EXPECT_EQ(f.delay, 30);
    EXPECT_EQ(f.formatid, 100);
    ASSERT_EQ(f.palette.size(), 256u);
    // Eight colours fit the eight pens exactly.
    const Pixels want = stripes(w, h, static_cast<int>(k));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(f.palette[static_cast<uint8_t>(f.pixels[static_cast<size_t>(y) * f.row_bytes + x])] & 0xFFFFFF,
                  want[static_cast<size_t>(y) * w + x]);
  }
  // A masked anim's frames carry the pen with flag 2.
  Bits mask(static_cast<size_t>(w) * h, 1);
  // Only the top left pixel is hidden, so the first byte of the pixels must be the transparent pen
  // itself.
  mask[0] = 0;
  add_rgb_anim(2, w, h, {stripes(w, h, 0)}, 0, &mask);
  ASSERT_EQ(cc.call("SaveAnim", 2, file, 100).code, 0);
  const Written masked = read(file);
  ASSERT_EQ(masked.frames.size(), 1u);
  EXPECT_EQ(masked.frames[0].flags, 2);
  EXPECT_EQ(static_cast<uint8_t>(masked.frames[0].pixels[0]), masked.frames[0].pen);
}

TEST_F(AnimSavePlugin, TrueColourFormatsAndAlpha) {
  const int w = 8, h = 4;
  Bits mask(static_cast<size_t>(w) * h, 1);
  // Hides the fourth pixel of the first row; the others must arrive opaque.
  mask[3] = 0;
  add_rgb_anim(1, w, h, {Pixels(static_cast<size_t>(w) * h, 0x336699)}, 0, &mask);
  const std::string file = path("t.tsav");
  ASSERT_EQ(cc.call("SaveAnim", 1, file, 101).code, 0);
  const Written got = read(file);
  EXPECT_EQ(got.palette_mode, 0);
  ASSERT_EQ(got.frames.size(), 1u);
  // Format 101 gets 32-bit words with alpha, marked by flag 1, with no colour count and no
  // palette.
  EXPECT_EQ(got.frames[0].flags, 1);
  EXPECT_EQ(got.frames[0].colors, 0);
  EXPECT_EQ(got.frames[0].row_bytes, w * 4);
  EXPECT_TRUE(got.frames[0].palette.empty());
  Pixels argb(static_cast<size_t>(w) * h);
  std::memcpy(argb.data(), got.frames[0].pixels.data(), argb.size() * 4);
  EXPECT_EQ(argb[0], 0xFF336699u);
  // Just the alpha of the hidden pixel is checked; its colour is left open.
  EXPECT_EQ(argb[3] >> 24, 0u);
  // Format 102 takes true colour without alpha, so the masked anim is refused, while the unmasked
  // one below is accepted.
  EXPECT_EQ(cc.call("SaveAnim", 1, path("n.tsav"), 102).code, ERR_SAVERALPHA);
  EXPECT_EQ(message(ERR_SAVERALPHA), "Format saver does not support alpha channel !");
  EXPECT_EQ(cc.call("SaveAnim", 1, path("u.tsav"), 7).code, ERR_UNKNOWNANMOUT);
  EXPECT_EQ(message(ERR_UNKNOWNANMOUT), "Unknown anim format specified!");
  // A plain true-colour anim goes to format 102 without the alpha flag.
  add_rgb_anim(2, w, h, {Pixels(static_cast<size_t>(w) * h, 0x112233)}, 0);
  ASSERT_EQ(cc.call("SaveAnim", 2, file, 102).code, 0);
  ASSERT_EQ(read(file).frames.size(), 1u);
  EXPECT_EQ(read(file).frames[0].flags, 0);
}

TEST_F(AnimSavePlugin, RefusalsAndStreams) {
  add_rgb_anim(1, 8, 8, {stripes(8, 8, 0), stripes(8, 8, 1), stripes(8, 8, 2)}, 0);
  set(1, -1);
  // The plugin was told to refuse the beginning. The call after it lets the beginning succeed and
  // fail at a frame; both end in the same general saving error.
  EXPECT_EQ(cc.call("SaveAnim", 1, path("r.tsav"), 101).code, ERR_SAVEANIM);
  EXPECT_EQ(message(ERR_SAVEANIM), "Error saving anim!");
  set(0, 1);
  EXPECT_EQ(cc.call("SaveAnim", 1, path("w.tsav"), 101).code, ERR_SAVEANIM);
  set(0, -1);
  // A stream opens the plugin's stream at its first frame.
  add_brush(1, 4, 4, Pixels(16, 0xABCDEF));
  const std::string file = path("s.tsav");
  ASSERT_EQ(cc.call("BeginAnimStream", 3, file, 8, 8, 101).code, 0);
  EXPECT_EQ(qv_read_file(file), "");
  ASSERT_EQ(cc.call("WriteAnimFrame", 3, 1, qvCallTable{{"x", 2}, {"y", 2}, {"delay", 70}}).code, 0);
  ASSERT_EQ(cc.call("FinishAnimStream", 3).code, 0);
  const Written got = read(file);
  ASSERT_EQ(got.frames.size(), 1u);
  EXPECT_TRUE(got.done);
  EXPECT_EQ(got.frames[0].delay, 70);
  // The composed frame is opaque: the brush has no transparency.
  EXPECT_EQ(got.frames[0].flags, 0);
  // A plugin stream that never opened received no frame: no success.
  ASSERT_EQ(cc.call("BeginAnimStream", 3, path("none.tsav"), 8, 8, 101).code, 0);
  EXPECT_EQ(cc.call("FinishAnimStream", 3).code, ERR_SAVEANIM);
  struct stat st {};
  EXPECT_NE(stat(path("none.tsav").c_str(), &st), 0);
  set(1, -1);
  // The plugin refuses again, but the begin still succeeds because its stream is opened with the
  // first frame. The refusal shows in WriteAnimFrame and is repeated by the finish.
  ASSERT_EQ(cc.call("BeginAnimStream", 3, file, 8, 8, 101).code, 0);
  EXPECT_EQ(cc.call("WriteAnimFrame", 3, 1).code, ERR_SAVEANIM);
  EXPECT_EQ(cc.call("FinishAnimStream", 3).code, ERR_SAVEANIM);
}

// A plugin of the foreign calling kind cannot be called: a refusal.
TEST_F(AnimSave, ForeignSaverPluginRefuses) {
  // The list ends with an entry of zeros. It and the record are static because the plugin stays
  // registered until TearDown, when locals of the test body are already gone.
  static const qvSaverFormat formats[] = {{QV_ANIMSAVE_TRUECOLOR, 200, "foreign"}, {0, 0, nullptr}};
  static qvPluginBase record{};
  // Clears what an earlier run in the same process left in the static record, for example when the
  // tests are repeated.
  record = qvPluginBase{};
  record.w[QVPW_MODULENAME] = reinterpret_cast<uintptr_t>("foreignsaver");
  record.w[QVPW_CAPABILITIES] = PLUGINCAPS_SAVEANIM;
  record.w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  record.w[QVPW_ANIM_SAVER_FORMATS] = reinterpret_cast<uintptr_t>(formats);
  // The unary plus turns the lambda into a plain function pointer, which can be stored as an
  // integer word like the other entries.
  record.w[QVPW_BeginAnimStream] = reinterpret_cast<uintptr_t>(
      +[](const char *, int32_t, int32_t, int32_t, int32_t, int32_t) -> void * { return nullptr; });
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_add_in_process("foreignsaver", &record, &node), 0);
  add_rgb_anim(1, 4, 4, {stripes(4, 4, 0)}, 0);
  EXPECT_EQ(cc.call("SaveAnim", 1, path("f.x"), 200).code, ERR_SAVEANIM);
  record.w[QVPW_ANIM_SAVER_FORMATS] = 0;
}

}  // namespace
