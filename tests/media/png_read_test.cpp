// Reading PNG files of every colour type and bit depth, plain and
// interlaced, compared with what netpbm's pngtopam reads from them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "support/run_process.h"

namespace {

struct PngCase {
  // The name without its ending: ".png" or "_i.png" is added for loading. It is also the test's
  // name suffix, where gtest allows only letters, digits and underscores.
  const char *file;
  bool has_alpha;  // colour type 4 or 6, or a tRNS chunk
  bool interlaced_twin;
};

const PngCase kPngCases[] = {
    {"grey1", false, true},      {"grey2", false, true},
    {"grey4", false, true},      {"grey8", false, true},
    {"grey16", false, true},     {"rgb8", false, true},
    {"rgb16", false, true},      {"greyalpha8", true, true},
    {"greyalpha16", true, true}, {"rgba8", true, true},
    {"rgba16", true, true},      {"pal1", false, true},
    {"pal2", false, true},       {"pal4", false, true},
    {"pal8", false, true},       {"pal1_trns", true, false},
    {"pal2_trns", true, false},  {"pal4_trns", true, false},
    {"pal8_trns", true, false},  {"pal8_trns_nozero", true, false},
};

class PngRead : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRead, MatchesPngtopam) {
  const PngCase &c = GetParam();
  const std::string file = media_fixture(std::string(c.file) + ".png");
  // With -alphapam the alpha comes as an extra last sample, so a depth of 1 or 2 is grey, 3 or 4
  // is colour, and the even ones carry alpha.
  const qvNetpbm ref = qv_netpbm_of({"pngtopam", "-alphapam", file});
  ASSERT_GE(ref.depth, 1);
  const bool grey = ref.depth <= 2;
  const bool ref_alpha = ref.depth == 2 || ref.depth == 4;
  // Without PICREQ_PEN only the colours are compared; with it the top byte has to be right as
  // well.
  for (uint32_t flags : {0u, static_cast<uint32_t>(PICREQ_PEN)}) {
    const qvLoad got = qv_load_builtin(file, flags);
    ASSERT_EQ(got.rc, 0) << c.file;
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    EXPECT_EQ(got.format, IMGFMT_PNG);
    ASSERT_EQ(got.argb.size(), ref.samples.size() / ref.depth);
    for (size_t i = 0; i < got.argb.size(); i++) {
      const size_t s = i * ref.depth;
      const uint32_t r = ref.eight(s), g = grey ? r : ref.eight(s + 1), b = grey ? r : ref.eight(s + 2);
      ASSERT_EQ(got.argb[i] & 0xFFFFFF, r << 16 | g << 8 | b) << c.file << " pixel " << i << " flags " << flags;
      if (flags != 0) {
        // A picture without transparency is expected to have 0 in the top byte, not 255. Otherwise
        // the alpha is the last of the pixel's samples.
        const uint32_t alpha = c.has_alpha && ref_alpha ? ref.eight(s + ref.depth - 1) : 0;
        ASSERT_EQ(got.argb[i] >> 24, alpha) << c.file << " pixel " << i;
      }
    }
  }
  if (c.interlaced_twin) {
    const qvLoad plain = qv_load_builtin(file, PICREQ_PEN);
    const qvLoad twin = qv_load_builtin(media_fixture(std::string(c.file) + "_i.png"), PICREQ_PEN);
    ASSERT_EQ(twin.rc, 0);
    // pnmtopng may choose another colour type for the twin, so the colours
    // are compared.
    ASSERT_EQ(twin.argb.size(), plain.argb.size());
    for (size_t i = 0; i < plain.argb.size(); i++) ASSERT_EQ(twin.argb[i] & 0xFFFFFF, plain.argb[i] & 0xFFFFFF);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PngRead, ::testing::ValuesIn(kPngCases),
                         [](const auto &info) { return std::string(info.param.file); });

// PIL's own reading of a palette file: the indices and the palette.
void pil_palette(const std::string &file, std::vector<int> *indices, std::vector<int> *palette) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "print(' '.join(map(str, im.getdata())))\nprint(' '.join(map(str, im.getpalette())))\n";
  const qvProcessResult r = qv_run_process({"/usr/bin/python3", "-c", script, file});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  // The vectors have to be in the order in which the script prints its lines.
  for (std::vector<int> *out : {indices, palette}) {
    std::getline(lines, line);
    std::istringstream values(line);
    for (int v; values >> v;) out->push_back(v);
  }
}

TEST(PngPalette, PensAndPaletteAreThoseOfTheFile) {
  for (const char *name : {"pal1", "pal2", "pal4", "pal8"}) {
    const std::string file = media_fixture(std::string(name) + ".png");
    std::vector<int> indices, palette;
    pil_palette(file, &indices, &palette);
    const qvLoad got = qv_load_builtin(file, PICREQ_PALETTE | CODEC_WANT_PALETTE);
    ASSERT_EQ(got.rc, 0) << name;
    ASSERT_EQ(got.pens.size(), indices.size());
    for (size_t i = 0; i < indices.size(); i++) ASSERT_EQ(got.pens[i], indices[i]) << name;
    ASSERT_EQ(got.palette.size(), 256u);
    // Three numbers make one entry. The loader hands out 256 entries in any case, and those past
    // the file's own must be 0.
    const size_t entries = palette.size() / 3;
    for (size_t i = 0; i < 256; i++) {
      const uint32_t want =
          i < entries ? static_cast<uint32_t>(palette[3 * i] << 16 | palette[3 * i + 1] << 8 | palette[3 * i + 2]) : 0;
      ASSERT_EQ(got.palette[i], want) << name << " entry " << i;
    }
    // PICREQ_PEN was not asked for, so the preset -1 stays.
    EXPECT_EQ(got.pen, -1);
  }
}

TEST(PngPalette, GreyPicturesGetARamp) {
  const qvLoad one = qv_load_builtin(media_fixture("grey1.png"), PICREQ_PALETTE | CODEC_WANT_PALETTE);
  ASSERT_EQ(one.rc, 0);
  EXPECT_EQ(one.depth, 1);
  EXPECT_EQ(one.palette[0], 0u);
  EXPECT_EQ(one.palette[1], 0xFFFFFFu);
  // The ramp has just the two entries that 1 bit can name; the rest stay 0.
  EXPECT_EQ(one.palette[2], 0u);
  for (uint8_t pen : one.pens) EXPECT_LE(pen, 1);
  const qvNetpbm ref = qv_netpbm_of({"pngtopam", "-alphapam", media_fixture("grey1.png")});
  ASSERT_EQ(ref.samples.size(), one.pens.size() * ref.depth);
  // pngtopam keeps 1-bit samples as 0 and 1, so they equal the pens without scaling.
  for (size_t i = 0; i < one.pens.size(); i++) ASSERT_EQ(one.pens[i], ref.samples[i * ref.depth]);

  const qvLoad four = qv_load_builtin(media_fixture("grey4.png"), PICREQ_PALETTE | CODEC_WANT_PALETTE);
  ASSERT_EQ(four.rc, 0);
  // The 16 levels are spread evenly up to white: level 5 is 0x555555 and level 15 is 0xFFFFFF.
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(four.palette[i], 0x111111u * i);
  EXPECT_EQ(four.palette[16], 0u);
}

TEST(PngPalette, TransparencyAsAlphaOrPen) {
  const qvLoad argb = qv_load_builtin(media_fixture("pal4_trns.png"), PICREQ_PEN);
  ASSERT_EQ(argb.rc, 0);
  // In an ARGB load the transparency lies in the pixels' alpha, and -2 says so: it is neither an
  // index nor the -1 for none.
  EXPECT_EQ(argb.pen, -2);
  const qvLoad pens = qv_load_builtin(media_fixture("pal4_trns.png"), PICREQ_PALETTE | PICREQ_PEN);
  ASSERT_EQ(pens.rc, 0);
  EXPECT_EQ(pens.pen, 1);  // the first entry of alpha 0
  const qvLoad none = qv_load_builtin(media_fixture("pal4_trns_nozero.png"), PICREQ_PALETTE | PICREQ_PEN);
  ASSERT_EQ(none.rc, 0);
  // Entries that are only partly transparent do not make a pen; that takes an alpha of 0.
  EXPECT_EQ(none.pen, -1);
  // Without the pen flag the tRNS list is not read.
  EXPECT_EQ(qv_load_builtin(media_fixture("pal4_trns.png"), PICREQ_PALETTE).pen, -1);
}

TEST(PngPalette, PaletteOnlyGivesNoPixels) {
  const qvLoad got =
      qv_load_builtin(media_fixture("pal8.png"), PICREQ_PALETTE | CODEC_WANT_PALETTE | CODEC_PALETTE_ONLY);
  ASSERT_EQ(got.rc, 0);
  EXPECT_TRUE(got.pens.empty());
  EXPECT_EQ(got.palette.size(), 256u);
}

// A load in a child process, so that its peak memory is its own: the
// result, whether the pixels equal `want`, and how far the resident set
// grew above what the child started with.
struct ChildLoad {
  int32_t rc = -1;
  bool same_pixels = false;
  // In kilobytes. It stays at -1 when the child sent no result.
  long grown_kb = -1;
};

// Finds the line of /proc/self/status that starts with field, which must include the colon. atol
// skips the blanks and stops before the unit. A missing field gives -1.
long status_kb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The child loads the file, compares the pixels with its inherited copy of want and sends the
// ChildLoad through a pipe as raw bytes, which works because the struct holds no pointers.
ChildLoad load_in_child(const std::string &file, const std::vector<uint32_t> &want) {
  ChildLoad got;
  int fds[2];
  if (pipe(fds) != 0) return got;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Taken before the load, so that the memory inherited from the parent does not count. VmHWM,
    // read afterwards, is the peak, so memory already given back is still seen.
    const long start = status_kb("VmRSS:");
    const qvLoad load = qv_load_builtin(file, 0);
    ChildLoad r;
    r.rc = load.rc;
    r.same_pixels = load.argb == want;
    r.grown_kb = status_kb("VmHWM:") - start;
    const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    // _exit leaves out the exit handlers and the flushing of output buffers copied from the
    // parent, which would print the parent's pending text twice.
    _exit(sent ? 0 : 1);
  }
  // While the parent held this end open, a child that died without writing would leave the read
  // below waiting for ever.
  close(fds[1]);
  // A short read may have filled part of got, so it is set back to the failure values.
  if (pid > 0 && read(fds[0], &got, sizeof got) != static_cast<ssize_t>(sizeof got)) got = ChildLoad{};
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return got;
}

// Chunks the loader has no use for cost it next to nothing: text that
// inflates to 1,000 MB is passed over unread, and a colour profile over
// libpng's chunk limit is dropped while the picture loads.
TEST(PngChunks, LargeChunksLeaveThePixelsAndTheMemoryAlone) {
  const qvLoad plain = qv_load_builtin(media_fixture("rgb8.png"), 0);
  ASSERT_EQ(plain.rc, 0);
  for (const char *file : {"text_bomb.png", "icc_3mb.png", "icc_9mb.png"}) {
    SCOPED_TRACE(file);
    const ChildLoad got = load_in_child(media_fixture(file), plain.argb);
    EXPECT_EQ(got.rc, 0);
    EXPECT_TRUE(got.same_pixels);
    // Catches a failed measurement: a missing peak field makes the difference negative, which
    // would otherwise pass the upper bound.
    EXPECT_GE(got.grown_kb, 0);
    // 64 MB leaves room for the normal work of a load but is far below the 1,000 MB of the
    // inflated text.
    EXPECT_LT(got.grown_kb, 64 * 1024);
  }
}

TEST(PngErrors, NoPaletteAndDamage) {
  EXPECT_EQ(qv_load_builtin(media_fixture("rgb8.png"), PICREQ_PALETTE).rc, ERR_NOPALETTE);
  // Grey alone is not enough for pens: grey1 and grey4 get a ramp, while 16-bit samples do not fit
  // a 256-entry palette.
  EXPECT_EQ(qv_load_builtin(media_fixture("grey16.png"), PICREQ_PALETTE).rc, ERR_NOPALETTE);
  // A PNG that ends early is refused as a whole, unlike the cut JPEG stream, which still decodes.
  EXPECT_EQ(qv_load_builtin(media_fixture("rgb8_cut.png"), 0).rc, ERR_LOADPICTURE2);
}

}  // namespace
