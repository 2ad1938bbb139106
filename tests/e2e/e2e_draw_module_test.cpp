// Libraries opened on their first use in the real program: a run maps
// OpenCV only once something is drawn with it, and FreeType, libpng,
// libjpeg and zlib only once a font, picture or compressed file needs them.
#include "e2e_fixture.h"
#include "support/run_process.h"

namespace {

// StringToFile(FileToString("/proc/self/maps"), name)
std::string save_maps(const std::string &name) {
  // r2 serves twice: it holds the path for the inner call, whose result lands in r1, and then the
  // output name, so the outer call finds its two arguments in r1 and r2. The map saved is the
  // player's own, since the script runs in that process.
  return "GETGLOBAL r0 k\"stringtofile\"\nGETGLOBAL r1 k\"filetostring\"\nLOADK r2 k\"/proc/self/maps\"\n"
         "CALL r1 2 2\nLOADK r2 k\"" +
         name + "\"\nCALL r0 3 1\n";
}

// Polygon(10, 10, {0, 0, 40, 0, 20, 30}, 3) on the hidden display 1.
const std::string kPolygon =
    "GETGLOBAL r0 k\"polygon\"\nLOADK r1 k10\nLOADK r2 k10\nNEWTABLE r3 0 0\n"
    "SETTABLE r3 k0 k0\nSETTABLE r3 k1 k0\nSETTABLE r3 k2 k40\nSETTABLE r3 k3 k0\nSETTABLE r3 k4 k20\n"
    "SETTABLE r3 k5 k30\nLOADK r4 k3\nCALL r0 5 1\n";

bool maps(const std::string &maps, const char *library) { return maps.find(library) != std::string::npos; }

}  // namespace

TEST_F(qvE2ETest, OpenCvIsMappedOnlyOnceAPolygonIsDrawn) {
  const std::string body = ".maxstack 10\n.line 1\n" + save_maps("start.maps") + ".line 2\n" + kPolygon + ".line 3\n" +
                           save_maps("drawn.maps");
  std::vector<std::string> args{assemble("maps", e2e_applet(body))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  qvRunResult r = run(args);
  // A script error can end with status 0 as well, so it is the second snapshot's content that
  // shows the script got past the drawing.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string start = tmp_.read("start.maps"), drawn = tmp_.read("drawn.maps");
  // An empty snapshot would satisfy the absence check below, so the program's own name has to be
  // in it first.
  ASSERT_NE(start.find("quorvanta"), std::string::npos) << start;
  EXPECT_FALSE(maps(start, "opencv")) << start;
  EXPECT_NE(drawn.find("qv_draw_opencv.so"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("libopencv_imgproc"), std::string::npos) << drawn;
}

TEST_F(qvE2ETest, PictureAndFontLibrariesAreMappedOnlyOnceUsed) {
  if (!qv_have_program("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  // With -c, sys.argv[0] is "-c" and the path is sys.argv[1]. The picture goes into dir_, the
  // player's working directory, where the script's relative "pic.png" finds it.
  const qvProcessResult made = qv_run_process(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nImage.new('RGB', (8, 6), (1, 2, 3)).save(sys.argv[1])", dir_ + "/pic.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  // LoadBrush(1, "pic.png")
  const std::string load = "GETGLOBAL r0 k\"loadbrush\"\nLOADK r1 k1\nLOADK r2 k\"pic.png\"\nCALL r0 3 1\n";
  const std::string body =
      ".maxstack 10\n.line 1\n" + save_maps("start.maps") + ".line 2\n" + load + ".line 3\n" + save_maps("loaded.maps");
  std::vector<std::string> args{assemble("maps", e2e_applet(body))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  qvRunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string start = tmp_.read("start.maps"), loaded = tmp_.read("loaded.maps");
  ASSERT_NE(start.find("quorvanta"), std::string::npos) << start;
  for (const char *library : {"libfreetype.so", "libpng16.so", "libjpeg.so", "libz.so"})
    EXPECT_FALSE(maps(start, library)) << library << "\n" << start;
  // Loading a PNG must not bring in the font or JPEG library. libz is not checked here because
  // libpng itself depends on it.
  EXPECT_TRUE(maps(loaded, "libpng16.so")) << loaded;
  EXPECT_FALSE(maps(loaded, "libfreetype.so")) << loaded;
  EXPECT_FALSE(maps(loaded, "libjpeg.so")) << loaded;
}
