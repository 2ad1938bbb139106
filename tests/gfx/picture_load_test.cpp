// The picture back-end walk through the test loader plugin and a stand-in
// for the built-in readers: which back ends run, what the loader checks,
// sizes, re-rendering of vector pictures, alpha, palette and pen facts.
#include <cstring>

#include "gfx/store/bitmap.h"
#include "picture_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

// Counts its calls and knows no file.
int reader_calls = 0;
int32_t unknown_reader(qvVfsFile *, int32_t, qvPictureRequest *, void **, int32_t *, int32_t *) {
  reader_calls++;
  return ERR_LOADPICTURE2;
}
void *no_pixels(void *) { return nullptr; }
void no_free(void *) {}
// The pixel and free functions can be empty because the reader never yields a picture for them to
// work on.
const qvPictureCodecs counting_codecs{unknown_reader, no_pixels, no_free};

// Owns what one load hands out and frees it at the end of the scope, also when an ASSERT leaves
// the test early. rc starts at -1 so that a load that never ran does not look like a success.
struct Loaded {
  int32_t rc = -1;
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  qvPictureRequest request{};
  ~Loaded() {
    plugin_image_release(source);
    std::free(request.palette);
    img_free(&request.image);
  }
  // For ARGB pictures only: pitch counts 32-bit pixels here, not bytes.
  uint32_t at(int x, int y) { return plugin_image_pixels(source)[y * pitch + x]; }
};

class PictureLoad : public PictureTest {
 protected:
  // The base set-up comes first because it names the marker folder in the environment before the
  // plugin is loaded. The base TearDown takes the codecs and the plugin out again.
  void SetUp() override {
    PictureTest::SetUp();
    reader_calls = 0;
    gfx_set_picture_codecs(&counting_codecs);
    load_plugin("timg");
  }
  void load(Loaded &l, const std::string &file) {
    l.rc = picture_load_by_plugin(file.c_str(), &l.request, &l.source, &l.width, &l.height, &l.pitch, &l.vector);
  }
};

TEST_F(PictureLoad, MissingAndUnknownFiles) {
  Loaded missing;
  load(missing, tmp_.file("x.timg"));
  EXPECT_EQ(missing.rc, ERR_READFILE);
  EXPECT_EQ(error_name(), tmp_.file("x.timg"));
  EXPECT_EQ(missing.source, nullptr);

  std::string junk = tmp_.write("junk.bin", "not a picture at all");
  // The counter is not reset after the missing file, so the total of 2 below also shows that a
  // file that cannot be read reaches no reader.
  Loaded unknown;
  load(unknown, junk);
  EXPECT_EQ(unknown.rc, ERR_LOADPICTURE2);
  EXPECT_EQ(error_name(), junk);
  EXPECT_EQ(reader_calls, 2);  // built-in and native, after the plugin said no
}

TEST_F(PictureLoad, LoaderListsChooseTheBackEnds) {
  std::string file = timg("a.timg", {"argb", "4", "3", "grid"});
  Loaded inbuilt;
  inbuilt.request.loaders = "inbuilt";
  load(inbuilt, file);
  EXPECT_EQ(inbuilt.rc, ERR_LOADPICTURE2);
  EXPECT_EQ(marks("timg", "load"), 0);
  // One call, against two for the default walk: the list leaves the native reader out as well as
  // the plugin.
  EXPECT_EQ(reader_calls, 1);

  reader_calls = 0;
  std::string junk = tmp_.write("junk.bin", "????");
  // The junk file makes the plugin decline too, so a walk that wrongly went on to the readers
  // would show in the counter.
  Loaded plugin_only;
  plugin_only.request.loaders = "plugin";
  load(plugin_only, junk);
  EXPECT_EQ(plugin_only.rc, ERR_LOADPICTURE2);
  EXPECT_EQ(reader_calls, 0);

  Loaded no_plugins;
  // The file is one the plugin can load, so the failure comes from the flag and not from the
  // contents.
  no_plugins.request.flags = PICREQ_NO_PLUGINS;
  load(no_plugins, file);
  EXPECT_EQ(no_plugins.rc, ERR_LOADPICTURE2);
  EXPECT_EQ(marks("timg", "load"), 0);
}

TEST_F(PictureLoad, PluginPixelsAtTheNaturalSize) {
  Loaded l;
  load(l, timg("a.timg", {"argb", "5", "4", "grid"}));
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.width, 5);
  EXPECT_EQ(l.height, 4);
  EXPECT_EQ(l.pitch, 5);
  EXPECT_EQ(l.vector, 0);
  EXPECT_EQ(l.source->loader, plugin_first_node()->plugin->info);
  EXPECT_EQ(l.request.loader, l.source->loader);
  EXPECT_EQ(l.request.pen, -1);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(l.at(x, y), qv_timg_grid(x, y));
  EXPECT_EQ(marks("timg", "load"), 1);
}

TEST_F(PictureLoad, TargetSizes) {
  std::string wide = timg("w.timg", {"argb", "301", "2", "solid:FF102030"});
  std::string square = timg("s.timg", {"argb", "100", "100", "solid:FF102030"});
  // A negative target is a percentage: -50 of 301 is 150.5, cut to 150, and -200 of 100 is 200. A
  // target of 0 keeps the natural size. A scale other than 0 wins over the targets, so 7 by 7 with
  // 0.5 gives 50 by 50. No side falls below one pixel: 100 * 0.001 is 0.1 and becomes 1.
  struct Row {
    const std::string *file;
    int32_t tw, th;
    double scale;
    int32_t w, h;
  } rows[] = {
      {&wide, -50, 0, 0, 150, 2},      {&wide, 0, 0, 1, 301, 2},     {&square, 0, 0, 0.001, 1, 1},
      {&square, 30, -200, 0, 30, 200}, {&square, 7, 7, 0.5, 50, 50},
  };
  for (const Row &r : rows) {
    Loaded l;
    l.request.target_width = r.tw;
    l.request.target_height = r.th;
    l.request.scale = r.scale;
    load(l, *r.file);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.width, r.w) << r.tw << " " << r.scale;
    EXPECT_EQ(l.height, r.h) << r.th << " " << r.scale;
    EXPECT_EQ(l.pitch, r.w);
    // The picture has one solid colour, so scaling cannot change it; the bottom right pixel shows
    // that the result is filled to its end.
    EXPECT_EQ(l.at(r.w - 1, r.h - 1), 0xFF102030u);
  }
}

TEST_F(PictureLoad, VectorPicturesAreRenderedAgain) {
  Loaded l;
  l.request.scale = 2;
  load(l, timg("v.timg", {"vector", "10", "8", "FFFF0000", "FF0000FF"}));
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.vector, 1);
  EXPECT_EQ(l.width, 20);
  EXPECT_EQ(l.height, 16);
  // One transform call shows that the plugin drew the picture again instead of the loader
  // stretching its pixels.
  EXPECT_EQ(marks("timg", "transform"), 1);
  // A one-pixel frame at the new size: interpolating would have doubled it.
  EXPECT_EQ(l.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(l.at(1, 1), 0xFF0000FFu);
  EXPECT_EQ(l.at(19, 15), 0xFFFF0000u);
  EXPECT_EQ(l.at(18, 14), 0xFF0000FFu);
  int32_t w = 0, h = 0;
  // The source still reports its natural 10 by 8 although its pixels are now 20 by 16, so readers
  // of the pixels must go by the width, height and pitch the load returned.
  plugin_image_size(l.source, &w, &h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 8);
}

TEST_F(PictureLoad, PalettePictures) {
  // Width 6, height 3, depth 3 and transparent pen 2, as the checks below read them back.
  std::string pal = timg("p.timg", {"palette", "6", "3", "3", "2"});
  Loaded l;
  l.request.flags = PICREQ_PALETTE | PICREQ_CYCLES;
  load(l, pal);
  ASSERT_EQ(l.rc, 0);
  ASSERT_NE(l.request.palette, nullptr);
  EXPECT_EQ(l.request.depth, 3);
  EXPECT_EQ(l.request.pen, 2);
  // With the palette flag each pixel is a one-byte pen, so pitch counts bytes here and
  // Loaded::at() would read the wrong places.
  const auto *pens = reinterpret_cast<const uint8_t *>(plugin_image_pixels(l.source));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(pens[y * l.pitch + x], qv_timg_pen(x, y, 3));
  EXPECT_EQ(l.request.palette[5], qv_timg_palette(5));

  // Without the palette flag the same picture comes as ARGB.
  Loaded rgb;
  load(rgb, pal);
  ASSERT_EQ(rgb.rc, 0);
  EXPECT_EQ(rgb.at(1, 1), qv_timg_palette(qv_timg_pen(1, 1, 3)));

  // Palette mode: the picture loads, but without a palette it is refused.
  std::string truecolour = timg("t.timg", {"argb", "4", "4", "grid"});
  Loaded mode;
  mode.request.flags = PICREQ_PALETTE_MODE;
  load(mode, truecolour);
  EXPECT_EQ(mode.rc, ERR_NOPALETTE);
  EXPECT_EQ(error_name(), truecolour);
  // The count covers all three loads so far, the two of the palette picture and this one: the
  // refusal comes after the plugin has loaded the file.
  EXPECT_EQ(marks("timg", "load"), 3);
  Loaded wanted;
  wanted.request.flags = PICREQ_PALETTE;
  load(wanted, truecolour);
  EXPECT_EQ(wanted.rc, ERR_NOPALETTE);
}

TEST_F(PictureLoad, AlphaAndPenFacts) {
  std::string opaque = timg("o.timg", {"argb", "4", "2", "grid"});
  std::string alpha = timg("a.timg", {"argb", "4", "2", "alpha"});
  // The opaque picture fails when alpha or a pen is required and loads when the matching optional
  // flag is added.
  struct Row {
    const std::string *file;
    uint32_t flags;
    int32_t rc;
  } rows[] = {
      {&opaque, PICREQ_ALPHA, ERR_NOALPHA},          {&opaque, PICREQ_ALPHA | PICREQ_ALPHA_OPTIONAL, 0},
      {&opaque, PICREQ_PEN, ERR_NOTRANSPARENCY},     {&opaque, PICREQ_PEN | PICREQ_PEN_OPTIONAL, 0},
      {&alpha, PICREQ_ALPHA | PICREQ_KEEP_ALPHA, 0},
  };
  for (const Row &r : rows) {
    Loaded l;
    l.request.flags = r.flags;
    load(l, *r.file);
    EXPECT_EQ(l.rc, r.rc) << std::hex << r.flags;
    if (r.rc != 0) {
      // The plugin's picture was refused after loading, so the loader must not hand it out along
      // with an error.
      EXPECT_EQ(l.source, nullptr);
      EXPECT_EQ(error_name(), *r.file);
    }
    if ((r.flags & PICREQ_KEEP_ALPHA) != 0) {
      ASSERT_NE(l.request.image.alpha, nullptr);
      uint8_t *data = nullptr;
      int row = 0;
      intptr_t lock = bmp_lock_plane(l.request.image.alpha, &data, &row, false);
      ASSERT_NE(lock, 0);
      EXPECT_EQ(data[0], 0);
      EXPECT_EQ(data[3], 255);
      // Column 1 of the second row, reached by the plane's own row length. With 0 in column 0 and
      // 255 in column 3, the 85 fits an even ramp across four columns.
      EXPECT_EQ(data[row + 1], 85);
      bmp_unlock_plane(lock);
    }
  }
}

TEST_F(PictureLoad, NonsenseSizesFailTheLoad) {
  // The sizes cover a huge side, an empty one, and 70000 by 70000, where each side looks harmless
  // but the product, 4,900,000,000 pixels, no longer fits in 32 bits.
  for (const char *size : {"2000000000", "0", "70000"}) {
    Loaded l;
    load(l, timg("n.timg", {"nonsense", size, "70000"}));
    EXPECT_EQ(l.rc, ERR_LOADPICTURE2) << size;
    EXPECT_EQ(l.source, nullptr);
  }
}

TEST_F(PictureLoad, ProbeAsksTheSameBackEnds) {
  std::string file = timg("a.timg", {"argb", "3", "2", "grid"});
  qvPictureFacts facts{};
  // The probe answers 1 for a known picture and 0 for an unknown one, unlike the loads, where 0 is
  // success.
  ASSERT_EQ(plugin_probe_image(file.c_str(), nullptr, nullptr, &facts), 1);
  EXPECT_EQ(facts.format, 7);
  EXPECT_EQ(facts.width, 3);
  EXPECT_EQ(facts.height, 2);
  EXPECT_EQ(facts.vector, 0);
  // The plugin knows this file, but the list leaves only the stub reader, which knows none.
  EXPECT_EQ(plugin_probe_image(file.c_str(), "inbuilt", nullptr, &facts), 0);
  EXPECT_EQ(plugin_probe_image(tmp_.write("j", "junk").c_str(), nullptr, nullptr, &facts), 0);
}

}  // namespace
