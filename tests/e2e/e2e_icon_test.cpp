// The applet's icon block reaches the window: the program's window carries
// the applet's 32x32 image in _NET_WM_ICON, read by xprop from outside, and
// without the block the built-in image takes its place.
// gtest (through x_server.h) before the X headers, whose macros trip it.
#include "x_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_fixture.h"
#include "run_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRed = 0xFFC80000u;

// One image of a _NET_WM_ICON list.
struct qvWindowIcon {
  long width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// xprop's numbers for the property, split into its images.
std::vector<qvWindowIcon> parse_icons(const std::string &text) {
  std::vector<long> values;
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return {};
  std::string numbers = text.substr(eq + 1);
  for (char &c : numbers)
    if (c == ',') c = ' ';
  std::istringstream in(numbers);
  for (long v; in >> v;) values.push_back(v);
  std::vector<qvWindowIcon> icons;
  for (size_t i = 0; i + 2 <= values.size();) {
    qvWindowIcon icon{values[i], values[i + 1], {}};
    const size_t n = static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height);
    if (icon.width < 1 || icon.height < 1 || i + 2 + n > values.size()) return {};
    for (size_t k = 0; k < n; k++) icon.pixels.push_back(static_cast<uint32_t>(values[i + 2 + k]));
    icons.push_back(std::move(icon));
    i += 2 + n;
  }
  return icons;
}

class qvIconRun : public qvXServerTest {
 protected:
  void SetUp() override {
    if (!find_server()) GTEST_SKIP() << "no X server";
    if (!qv_have_program("xprop")) GTEST_SKIP() << "xprop missing";
    if (!qv_have_program("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
    ASSERT_TRUE(open_inspector());
    lock_server("e2e-windows", &windows_fd_);
    ASSERT_FALSE(tmp_.path.empty());
  }
  void TearDown() override {
    if (runner_.joinable()) {
      stop_ = true;
      runner_.join();
    }
    release_server();
    if (windows_fd_ >= 0) close(windows_fd_);
    tmp_.remove();
  }

  // A PNG of one colour made by PIL.
  std::string png(int size, uint32_t argb) {
    const std::string file = tmp_.path + "/icon" + std::to_string(size) + ".png";
    const qvProcessResult r = qv_run_process(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\nv = int(sys.argv[3])\n"
         "Image.new('RGBA', (int(sys.argv[2]),) * 2, (v >> 16 & 255, v >> 8 & 255, v & 255, v >> 24 & 255))"
         ".save(sys.argv[1])",
         file, std::to_string(size), std::to_string(argb)});
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // An applet that shows display 1 titled `title` until it is stopped,
  // with the icon block behind its chunk when there are icons.
  std::string applet(const std::string &title, const std::vector<qvAsmIcon> &icons) {
    std::string source = e2e_applet("loop: JMP loop");
    const std::string hidden = ".display 1 flags=0x800\n";
    source.replace(source.find(hidden), hidden.size(), ".display 1 width=160 height=120 title=\"" + title + "\"\n");
    const std::string src = tmp_.write(title + ".qvs", source);
    const std::string out = tmp_.path + "/" + title + ".qva";
    const qvRunResult r = e2e_run(QV_QVASM, {src, "-o", out}, tmp_.path);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!icons.empty()) {
      qvAppletPacker block;
      qvasm_put_icons(block, icons);
      std::ofstream(out, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char *>(block.tail.data.data()),
                 static_cast<std::streamsize>(block.tail.data.size()));
    }
    return out;
  }

  // Runs the applet, waits for its window and returns what xprop says of
  // its icons; the run is stopped afterwards.
  std::vector<qvWindowIcon> window_icons(const std::string &file, const std::string &title) {
    stop_ = false;
    qvProcessResult result;
    runner_ = std::thread([&] {
      qvProcessOptions options;
      options.cwd = tmp_.path;
      options.timeout_ms = 20000;
      options.stop = &stop_;
      result = qv_run_process({QV_PLAYER, file, "-QUIET", "-PRINTERROR", "-NOSOUND"}, options);
    });
    Window w = 0;
    for (auto until = Clock::now() + std::chrono::seconds(10); w == 0 && Clock::now() < until;) {
      w = find_window(title.c_str());
      if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The icon may follow the window's name: asked again for three seconds.
    std::vector<qvWindowIcon> icons;
    for (auto until = Clock::now() + std::chrono::seconds(3); w != 0 && icons.empty() && Clock::now() < until;) {
      // Plain numbers (xprop would draw the images otherwise), and all of
      // them: xprop reads 250,000 bytes of a property unless told more.
      const qvProcessResult p = qv_run_process({"xprop", "-display", server_, "-id", std::to_string(w), "-len",
                                                "16000000", "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"});
      EXPECT_EQ(p.status, 0) << p.err;
      icons = parse_icons(p.out);
      if (icons.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop_ = true;
    runner_.join();
    EXPECT_NE(w, 0u) << "no window " << title;
    EXPECT_EQ(result.err, "");
    return icons;
  }

  const qvWindowIcon *find(const std::vector<qvWindowIcon> &icons, long size) {
    for (const qvWindowIcon &i : icons)
      if (i.width == size && i.height == size) return &i;
    return nullptr;
  }

  qvTempDir tmp_;
  std::thread runner_;
  std::atomic<bool> stop_{false};
  int windows_fd_ = -1;
};

TEST_F(qvIconRun, TheAppletsIconBlockBecomesTheWindowIcon) {
  std::vector<qvWindowIcon> icons = window_icons(applet("IconOwn", {{32, 32, 0, png(32, kRed)}}), "IconOwn");
  ASSERT_FALSE(icons.empty());
  const qvWindowIcon *own = find(icons, 32);
  ASSERT_NE(own, nullptr);
  for (uint32_t p : own->pixels) ASSERT_EQ(p, kRed);
  const std::vector<uint32_t> own_pixels = own->pixels;

  // The same applet without the block shows the built-in image instead.
  icons = window_icons(applet("IconNone", {}), "IconNone");
  const qvWindowIcon *builtin = find(icons, 32);
  ASSERT_NE(builtin, nullptr);
  EXPECT_NE(builtin->pixels, own_pixels);
}

}  // namespace
