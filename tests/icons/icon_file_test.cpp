// The built-in icon format: files written by SaveIcon read back by pngcheck,
// PIL (RGBA, no conversion) and pngtopam; files edited by PIL and refused;
// the parser on arrays.
#include <cstring>
#include <string>
#include <vector>

#include "icons/icon_file.h"
#include "libs/icon/icon_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Runs a PIL script on the file (argv[1]) with extra arguments.
std::string pil(const std::string &script, const std::vector<std::string> &args) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", "import sys\nfrom PIL import Image\n" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  const qvProcessResult r = qv_run_process(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Pixels of a known pattern; some with alpha 0 and colour.
uint32_t pattern(int32_t size, int32_t x, int32_t y, uint32_t salt) {
  return static_cast<uint32_t>(((x * 7 + y * 13 + size) & 0xFF) << 24) | (salt + static_cast<uint32_t>(x * 257 + y));
}

class IconFiles : public IconTest {
 protected:
  // Icon `id` with a 16x16 entry (standard, selected image) and 32x32.
  void make_icon(int32_t id) {
    qvIconEntry *small = icon_new_argb_entry(16, 16, true);
    qvIconEntry *large = icon_new_argb_entry(32, 32, false);
    ASSERT_TRUE(small != nullptr && large != nullptr);
    small->standard = 1;
    fill(small->normal, 16, 0x100);
    fill(small->selected, 16, 0x20000);
    fill(large->normal, 32, 0x3000);
    qvIconEntry *entries = nullptr;
    icon_insert_entry(&entries, large, nullptr);
    icon_insert_entry(&entries, small, nullptr);
    qvObjectRef ref{id, nullptr};
    ASSERT_EQ(icon_create(&ref, false, entries, nullptr), 0);
  }
  static void fill(qvIconEntryImage &image, int32_t size, uint32_t salt) {
    auto *p = static_cast<uint32_t *>(image.pixels);
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x) p[y * size + x] = pattern(size, x, y, salt);
  }
  std::string saved() {
    make_icon(1);
    const std::string file = tmp_.file("icon.png");
    EXPECT_EQ(cc.call("SaveIcon", 1, file).code, 0);
    return file;
  }
  // Edits the saved file through PIL in RGBA mode: sets pixel (x, y) to
  // the 32-bit word, optionally crops to a height.
  std::string edited(const std::string &from, int x, int y, uint32_t word, int height = 0) {
    const std::string to = tmp_.file("edited" + std::to_string(n_++) + ".png");
    pil("im = Image.open(sys.argv[1]); assert im.mode == 'RGBA'\n"
        "x, y, w, h = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])\n"
        "if x >= 0: im.putpixel((x, y), ((w >> 16) & 255, (w >> 8) & 255, w & 255, (w >> 24) & 255))\n"
        "if h > 0: im = im.crop((0, 0, im.width, h))\n"
        "im.save(sys.argv[2])\n",
        {from, to, std::to_string(x), std::to_string(y), std::to_string(word), std::to_string(height)});
    return to;
  }
  void expect_refused(const std::string &file) {
    EXPECT_EQ(cc.call("LoadIcon", 2, file).code, ERR_LOADICON) << file;
    EXPECT_EQ(icon(2), nullptr);
  }

  qvTempDir tmp_;
  int n_ = 0;
};

TEST_F(IconFiles, SavedLayoutAsToolsReadIt) {
  const std::string file = saved();
  const qvProcessResult check = qv_run_process({"pngcheck", file});
  EXPECT_NE(check.out.find("32x51, 32-bit RGB+alpha"), std::string::npos) << check.out;
  EXPECT_EQ(pil("im = Image.open(sys.argv[1])\nprint(im.mode, im.size, [im.getpixel((x, 0)) for x in range(3)], "
                "[im.getpixel((x, 1)) for x in range(3)])",
                {file}),
            "RGBA (32, 51) [(81, 85, 79, 0), (82, 86, 65, 0), (78, 84, 65, 0)] "
            "[(0, 0, 16, 0), (0, 0, 16, 0), (0, 0, 5, 0)]\n");
  // The header of the second entry and a pixel of alpha 0 under colour,
  // through netpbm's own reader.
  const qvProcessResult pam = qv_run_process({"pngtopam", "-alphapam", file});
  ASSERT_EQ(pam.status, 0);
  const size_t body = pam.out.find("ENDHDR\n") + 7;
  auto at = [&](int x, int y) {
    const auto *p = reinterpret_cast<const uint8_t *>(pam.out.data() + body + (static_cast<size_t>(y) * 32 + x) * 4);
    return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(at(0, 18), 32u);
  EXPECT_EQ(at(1, 18), 32u);
  EXPECT_EQ(at(2, 18), 0u);
  EXPECT_EQ(at(0, 2), pattern(16, 0, 0, 0x100));
  EXPECT_EQ(at(16, 2), pattern(16, 0, 0, 0x20000));
  EXPECT_EQ(at(5, 19 + 3), pattern(32, 5, 3, 0x3000));
}

TEST_F(IconFiles, LoadGivesBackEverything) {
  const std::string file = saved();
  ASSERT_EQ(cc.call("LoadIcon", 2, file).code, 0);
  const qvIconEntry *a = icon(1)->entries, *b = icon(2)->entries;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(a->standard, b->standard);
    const size_t bytes = static_cast<size_t>(a->width) * a->height * 4;
    EXPECT_EQ(std::memcmp(a->normal.pixels, b->normal.pixels, bytes), 0);
    ASSERT_EQ(a->selected.pixels == nullptr, b->selected.pixels == nullptr);
    if (a->selected.pixels != nullptr) {
      EXPECT_EQ(std::memcmp(a->selected.pixels, b->selected.pixels, bytes), 0);
    }
  }
  EXPECT_TRUE(a == nullptr && b == nullptr);
  EXPECT_EQ(icon(2)->loader, nullptr);
}

TEST_F(IconFiles, FilesThatAreNoIcons) {
  const std::string file = saved();
  const std::string narrow = tmp_.file("narrow.png"), rgb = tmp_.file("rgb.png"), rgba = tmp_.file("rgba.png");
  pil("Image.new('RGBA', (2, 5), (81, 85, 79, 0)).save(sys.argv[1])\n"
      "Image.open(sys.argv[3]).convert('RGB').save(sys.argv[2])\n"
      "Image.new('RGBA', (20, 20), (1, 2, 3, 4)).save(sys.argv[4])\n",
      {narrow, rgb, file, rgba});
  expect_refused(narrow);
  expect_refused(rgb);
  expect_refused(rgba);
  // A second entry narrower than the first; header widths of -1 and
  // 0x7FFFFFFF, heights of 0x7FFFFFFF and 0.
  expect_refused(edited(file, 0, 18, 8));
  expect_refused(edited(file, 0, 1, 0xFFFFFFFF));
  expect_refused(edited(file, 0, 1, 0x7FFFFFFF));
  expect_refused(edited(file, 1, 1, 0x7FFFFFFF));
  expect_refused(edited(file, 1, 1, 0));
  // Rows left over, and only the identifier row.
  expect_refused(edited(file, 1, 18, 31));
  expect_refused(edited(file, -1, 0, 0, 1));
  const qvCallResult missing = cc.call("LoadIcon", 2, tmp_.file("none.png"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  // A failed load with a numeric id leaves no icon of it.
  EXPECT_EQ(cc.call("LoadIcon", 1, rgb).code, ERR_LOADICON);
  EXPECT_EQ(icon(1), nullptr);
}

TEST_F(IconFiles, SavingRefusesWhatTheFormatCannotHold) {
  make_palette(5, 8, 8, 3);
  ASSERT_EQ(cc.call("CreateIcon", 3, list({brush_entry(5)})).code, 0);
  EXPECT_EQ(cc.call("SaveIcon", 3, tmp_.file("p.png")).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SaveIcon", 3, tmp_.file("p.png"), 5).code, ERR_UNKNOWNICNOUT);
  EXPECT_EQ(cc.call("SaveIcon", 3, tmp_.file("p.png"), 0, 5).code, ERR_TABEXPECTED);
  EXPECT_EQ(cc.call("SaveIcon", 9, tmp_.file("p.png")).code, ERR_FINDICON);
}

TEST(IconParser, HeaderRowsAreCheckedInSixtyFourBits) {
  // 4 wide: identifier, one 2x1 entry with a selected image.
  std::vector<uint32_t> p(4 * 3, 0);
  std::memcpy(p.data(), ICON_FILE_ID, sizeof ICON_FILE_ID);
  p[4] = 2;
  p[5] = 1;
  p[6] = ICON_FILE_SELECTED;
  p[8] = 0xFF112233;
  p[10] = 0x00445566;
  qvIconEntry *entries = nullptr;
  ASSERT_EQ(icon_parse_builtin(p.data(), 4, 3, &entries), 0);
  EXPECT_EQ(static_cast<uint32_t *>(entries->normal.pixels)[0], 0xFF112233u);
  EXPECT_EQ(static_cast<uint32_t *>(entries->selected.pixels)[0], 0x00445566u);
  icon_free_entries(entries);
  const struct {
    int index;
    uint32_t value;
  } bad[] = {{4, 3}, {4, 0x80000001u}, {4, 0}, {5, 0}, {5, 2}, {5, 0x7FFFFFFF}, {5, 0xFFFFFFFF}, {0, 0}};
  for (const auto &b : bad) {
    std::vector<uint32_t> q = p;
    q[b.index] = b.value;
    EXPECT_EQ(icon_parse_builtin(q.data(), 4, 3, &entries), ERR_LOADICON) << b.index << " " << b.value;
    EXPECT_EQ(entries, nullptr);
  }
  EXPECT_EQ(icon_parse_builtin(p.data(), 4, 1, &entries), ERR_LOADICON);
}

}  // namespace
