// The anim library's commands called as a script calls them: loading GIFs
// and pictures (whole or as grids, compared with netpbm's pamcut), the
// option checks, copies, frame brushes, delays, frame edits, scaling and
// the errors of each.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../anim/anim_files_fixture.h"
#include "anim/anim.h"
#include "anim/anim_build.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/pixel_store.h"
#include "libs/anim/lib_anim.h"
#include "libs/brush/brush.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/registry/registry.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/netpbm.h"
#include "support/run_process.h"

namespace {

class AnimCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_console_set_quiet(1);
    ASSERT_EQ(libs.add(cc, {"graphics", "brush", "anim"}), 0);
  }
  void TearDown() override {
    unsetenv("QV_ANIM_MEMORY_BOUND");
    libs.free_all();
    brush_reset();
    rt_console_reset();
  }
  static qvAnim *anim(int32_t id) {
    qvAnim *found = nullptr;
    return anim_get(nullptr, {id, nullptr}, &found, 0) == 0 ? found : nullptr;
  }
  static qvBrush *brush(int32_t id) {
    qvBrush *found = nullptr;
    return brush_get({id, nullptr}, 0, &found) == 0 ? found : nullptr;
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  const std::string gif = anim_fixture("anim_local.gif");  // 10 frames of 30 ms
  const std::string strip = anim_fixture("noise.png");     // by PIL
};

TEST_F(AnimCommands, LoadingFilesAndPictures) {
  ASSERT_EQ(cc.call("LoadAnim", 1, gif).code, 0);
  ASSERT_NE(anim(1), nullptr);
  EXPECT_EQ(anim(1)->count, 10);
  EXPECT_EQ(anim(1)->disk, 0);
  ASSERT_EQ(cc.call("OpenAnim", 2, gif).code, 0);
  EXPECT_EQ(anim(2)->disk, 1);
  // A picture no anim reader takes is one frame.
  ASSERT_EQ(cc.call("LoadAnim", 3, strip).code, 0);
  EXPECT_EQ(anim(3)->count, 1);
  const std::string pam = qv_run_process({"pngtopam", strip}).out;
  EXPECT_EQ(anim_rgb_of(anim(3)->frames[0].image), qv_netpbm_rgb(qv_netpbm_of({"pamtopnm"}, pam)));
  // A grid of frames cut from the strip, as pamcut cuts it.
  qvCallResult r =
      cc.call("LoadAnim", nil, strip, qvCallTable{{"width", 20}, {"height", 16}, {"frames", 5}, {"fpr", 2}});
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  auto *grid = static_cast<qvAnim *>(r[0].pointer());
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->count, 5);
  for (int32_t k = 0; k < 5; ++k) {
    const qvNetpbm cut = qv_netpbm_of({"pamcut", "-left", std::to_string(20 * (k % 2)), "-top",
                                       std::to_string(16 * (k / 2)), "-width", "20", "-height", "16"},
                                      pam);
    EXPECT_EQ(anim_rgb_of(grid->frames[k].image), qv_netpbm_rgb(cut)) << k;
  }
  // A numeric id in use is replaced.
  ASSERT_EQ(cc.call("LoadAnim", 1, strip).code, 0);
  EXPECT_EQ(anim(1)->count, 1);

  const std::string junk = anim_fixture("nobody_knows.bin");
  {
    FILE *f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("nothing anybody reads", f);
    std::fclose(f);
  }
  r = cc.call("LoadAnim", 5, junk);
  EXPECT_EQ(r.code, ERR_OPENANIM2);
  EXPECT_EQ(anim(5), nullptr);
  std::remove(junk.c_str());
}

// Where each frame's LZW data starts in a GIF: the byte after the first
// sub-block's length.
std::vector<size_t> gif_frame_data(const std::string &gif) {
  std::vector<size_t> starts;
  auto table = [&](uint8_t packed) { return (packed & 0x80) != 0 ? size_t{3} << ((packed & 7) + 1) : 0; };
  size_t at = 13 + table(static_cast<uint8_t>(gif[10]));
  auto skip_blocks = [&] {
    while (at < gif.size() && gif[at] != 0) at += 1 + static_cast<uint8_t>(gif[at]);
    ++at;
  };
  while (at < gif.size() && gif[at] != 0x3B) {
    if (gif[at] == 0x21) {
      at += 2;
      skip_blocks();
    } else {
      at += 10 + table(static_cast<uint8_t>(gif[at + 9])) + 1;  // the descriptor, its table, the code size
      starts.push_back(at + 1);
      skip_blocks();
    }
  }
  return starts;
}

// A GIF whose frame 5 starts with a code no decoder takes, and one cut in
// frame 7's data: LoadAnim leaves the codes to the frames' decoding, and
// when a frame fails there the load ends as OpenAnim's, whose open checks
// every frame first (the file is then no anim).
TEST_F(AnimCommands, DamagedGifsFailAsTheOpenThatChecksEveryFrameHasThem) {
  std::string whole;
  {
    std::ifstream in(gif, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<size_t> frames = gif_frame_data(whole);
  ASSERT_EQ(frames.size(), 10u);
  std::string bad_code = whole;
  bad_code[frames[5]] = bad_code[frames[5] + 1] = static_cast<char>(0xFF);
  const std::string cut = whole.substr(0, frames[7] + 3);
  for (const std::string &bytes : {bad_code, cut}) {
    const std::string file = anim_fixture("damaged.gif");
    {
      FILE *f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    const int32_t opened = cc.call("OpenAnim", 4, file).code;
    EXPECT_NE(opened, 0);
    EXPECT_EQ(anim(4), nullptr);
    EXPECT_EQ(cc.call("LoadAnim", 5, file).code, opened);
    EXPECT_EQ(anim(5), nullptr);
    std::remove(file.c_str());
  }
  // The whole file still loads.
  ASSERT_EQ(cc.call("LoadAnim", 5, gif).code, 0);
  EXPECT_EQ(anim(5)->count, 10);
}

TEST_F(AnimCommands, OptionsThatExcludeEachOther) {
  struct Case {
    const char *name;
    bool open;
    qvCallTable options;
    int32_t code;
  };
  const Case cases[] = {
      {"frames on disk", true, qvCallTable{{"frames", 2}}, ERR_WRONGUSAGE},
      {"colour with palette", false, qvCallTable{{"transparency", 0xFF00}, {"loadpalette", true}}, ERR_WRONGUSAGE},
      {"pen without palette", false, qvCallTable{{"transparentpen", 3}}, ERR_WRONGUSAGE},
      {"transparency with alpha", false, qvCallTable{{"loadtransparency", true}, {"loadalpha", true}}, ERR_WRONGUSAGE},
      {"alpha with a colour", false, qvCallTable{{"loadalpha", true}, {"transparency", 0xFF00}}, ERR_MASKNALPHA},
      {"alpha on an opaque GIF", false, qvCallTable{{"loadalpha", true}}, ERR_NOALPHA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cc.call(c.open ? "OpenAnim" : "LoadAnim", 1, gif, c.options).code, c.code);
    EXPECT_EQ(anim(1), nullptr);
  }
}

TEST_F(AnimCommands, ObjectCommands) {
  ASSERT_EQ(cc.call("LoadAnim", 1, gif).code, 0);
  ASSERT_EQ(cc.call("OpenAnim", 2, gif).code, 0);
  // Copies.
  EXPECT_EQ(cc.call("CopyAnim", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("LoadAnim", 3, strip).code, 0);
  ASSERT_EQ(cc.call("CopyAnim", 1, 3).code, 0);
  EXPECT_EQ(anim(3)->count, 10);
  // A disk-based anim's frame as a brush outlives the anim.
  ASSERT_EQ(cc.call("GetAnimFrame", 7, 4, 2).code, 0);
  EXPECT_EQ(cc.call("GetAnimFrame", 8, 11, 2).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc.call("GetAnimFrame", 8, 0, 2).code, ERR_ANIMFRAME);
  ASSERT_EQ(cc.call("CloseAnim", 2).code, 0);
  ASSERT_NE(brush(7), nullptr);
  EXPECT_EQ(anim_rgb_of(brush(7)->image), anim_rgb_of(anim(1)->frames[3].image));
  // LoadAnimFrame: -1 is the last frame.
  ASSERT_EQ(cc.call("LoadAnimFrame", 9, -1, gif).code, 0);
  EXPECT_EQ(anim_rgb_of(brush(9)->image), anim_rgb_of(anim(1)->frames[9].image));
  EXPECT_EQ(cc.call("LoadAnimFrame", 10, 11, gif).code, ERR_ANIMFRAME);
  // Delays.
  EXPECT_EQ(cc.call("SetAnimFrameDelay", 1, 2, 0).code, 0);
  EXPECT_EQ(anim(1)->frames[1].delay, 0);
  EXPECT_EQ(cc.call("SetAnimFrameDelay", 1, 2, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetAnimFrameDelay", 1, 0, 5).code, ERR_ANIMFRAME);
  // Frame edits.
  EXPECT_EQ(cc.call("ModifyAnimFrames", 1, 2).code, 0);
  EXPECT_EQ(anim(1)->count, 12);
  EXPECT_EQ(cc.call("ModifyAnimFrames", 1, -12).code, ERR_WRONGUSAGE);
  // Locks and lookups.
  ASSERT_EQ(rt_lock_object(ANIM_TYPE, {1, nullptr}), 0);
  EXPECT_EQ(cc.call("FreeAnim", 1).code, ERR_LOCKEDOBJ);
  EXPECT_EQ(cc.call("ScaleAnim", 1, "50%", 100000).code, ERR_LOCKEDOBJ);
  rt_unlock_object(ANIM_TYPE, {1, nullptr});
  EXPECT_EQ(cc.call("FreeAnim", 42).code, ERR_FINDANIM);
  // IsAnim.
  EXPECT_EQ(cc.call("IsAnim", gif)[0].number, 1);
  EXPECT_EQ(cc.call("IsAnim", anim_fixture("one_frame.gif"))[0].number, 0);
  EXPECT_EQ(cc.call("IsAnim", anim_fixture("missing.gif"))[0].number, 0);
  EXPECT_EQ(cc.call("IsAnim", gif, 5).code, ERR_TABEXPECTED);
  // Argument counts.
  EXPECT_EQ(cc.call("FreeAnim").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("FreeAnim", 1, 2).code, ERR_TOOMANYARGS);
}

TEST_F(AnimCommands, ScalingHalvesInMemoryFramesAndOnlyTheSizeOfADiskAnim) {
  ASSERT_EQ(cc.call("LoadAnim", 1, gif).code, 0);
  ASSERT_EQ(cc.call("OpenAnim", 2, gif).code, 0);
  const int32_t w = anim(1)->width, h = anim(1)->height;
  // A failure at frame 3 leaves every frame as it was.
  anim_scale_fail_at(3);
  EXPECT_EQ(cc.call("ScaleAnim", 1, "50%", 100000).code, ERR_BITMAP);
  anim_scale_fail_at(-1);
  EXPECT_EQ(anim(1)->width, w);
  for (int32_t i = 0; i < anim(1)->count; ++i) EXPECT_EQ(anim(1)->frames[i].image.width, w) << i;
  ASSERT_EQ(cc.call("ScaleAnim", 1, "50%", 100000).code, 0);
  EXPECT_EQ(anim(1)->width, w / 2);
  EXPECT_EQ(anim(1)->height, h / 2);
  for (int32_t i = 0; i < anim(1)->count; ++i) EXPECT_EQ(anim(1)->frames[i].image.width, w / 2) << i;
  ASSERT_EQ(cc.call("ScaleAnim", 2, "50%", 100000).code, 0);
  EXPECT_EQ(anim(2)->width, w / 2);
  EXPECT_EQ(anim(2)->natural_width, w);
}

// A load into an id in use frees the old anim before it reads, so the new
// frames land on the buffers the old ones left in the pixel store (warm
// pages), not on fresh ones, every one of its twelve.
TEST_F(AnimCommands, AReloadIntoAnIdInUseMakesItsFramesOnTheOldFramesBuffers) {
  const std::string large = std::string(QV_PLAY_FIXTURES) + "/play_large.gif";  // 12 frames of 320 x 240
  const auto frame_pixels = [](const qvAnim *a) {
    std::vector<const uint8_t *> pixels;
    for (int32_t i = 0; i < a->count; ++i)
      pixels.push_back(static_cast<const qvPixelBuffer *>(a->frames[i].image.rgb->handle)->pixels);
    std::sort(pixels.begin(), pixels.end());
    return pixels;
  };
  pix_release_kept();
  ASSERT_EQ(cc.call("LoadAnim", 1, large).code, 0);
  ASSERT_EQ(anim(1)->count, 12);
  const std::vector<const uint8_t *> old = frame_pixels(anim(1));
  ASSERT_EQ(cc.call("LoadAnim", 1, large).code, 0);
  EXPECT_EQ(frame_pixels(anim(1)), old);
}

TEST_F(AnimCommands, Attributes) {
  ASSERT_EQ(cc.call("LoadAnim", 1, gif).code, 0);
  ASSERT_EQ(cc.call("OpenAnim", 2, gif).code, 0);
  const int32_t w = anim(1)->width;
  for (int32_t id : {1, 2}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, id, ATTR_WIDTH)[0].number, w);
    EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, id, ATTR_NUMFRAMES)[0].number, 10);
    EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, id, ATTR_FRAMEDELAY)[0].number, 30);
    EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, id, ATTR_DEPTH, 10)[0].number, 24);
    EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, id, ATTR_FRAMEDELAY, 0).code, ERR_ANIMFRAME);
    EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, id, ATTR_DEPTH, 11).code, ERR_ANIMFRAME);
  }
  EXPECT_EQ(cc.call("GetAttribute", ANIM_TYPE, 3, ATTR_WIDTH).code, ERR_FINDANIM);
}

// The process's address space now, in bytes.
uint64_t address_space() {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  char line[256];
  unsigned long long kb = 0;
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) break;
  if (f != nullptr) std::fclose(f);
  return kb * 1024;
}

// Files of a few megabytes whose many small frames each take the whole
// picture once decoded: 60,000 GIF frames of 1 x 1 on a 2000 x 2000 screen
// and 60,000 unchanged IFF ANIM frames of 2000 x 2000, 960 GB each as RGB
// pixels, far beyond any machine's memory. LoadAnim refuses them with
// the memory error before it decodes a frame; it runs in a child process
// given one gigabyte of address space beyond what it holds, so that a
// loader that decodes them fails there instead of taking the machine's
// memory (or is stopped, when the sanitizer's report of that hangs).
// OpenAnim reads their frames.
TEST_F(AnimCommands, AnimsLargerThanMemoryAreRefusedBeforeAnyFrameIsDecoded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string huge_gif = anim_fixture("screen_huge.gif"), huge_iff = anim_fixture("screen_huge.anim");
  for (const std::string &file : {huge_gif, huge_iff}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(cc.call("LoadAnim", 1, gif).code, 0);
    const auto load_within_a_gigabyte = [&] {
      const rlimit space{address_space() + (uint64_t{1} << 30), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &space);
      // The sanitizer's report of an exhausted address space may hang.
      std::signal(SIGALRM, SIG_DFL);
      alarm(120);
      const int64_t decodes = anim_decode_count();
      const int32_t rc = cc.call("LoadAnim", 1, file).code;
      const bool refused = rc == ERR_MEM && anim(1) == nullptr && anim_decode_count() == decodes;
      std::fprintf(stderr, "LoadAnim %d, %lld frames decoded\n", rc,
                   static_cast<long long>(anim_decode_count() - decodes));
      std::fflush(stderr);
      std::_Exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(load_within_a_gigabyte(), ::testing::ExitedWithCode(0), "LoadAnim 1000, 0 frames decoded");
  }

  // Where frame `index` of anim 2 differs from `want` first, or "".
  auto first_difference = [&](int32_t index, const std::vector<uint32_t> &want) -> std::string {
    qvImage image{};
    EXPECT_EQ(anim_get_frame(cc.state(), anim(2), index, false, false, &image, nullptr, nullptr, nullptr), 0);
    const std::vector<uint32_t> shown = anim_rgb_of(image);
    img_free(&image);
    if (shown.size() != want.size()) return "size " + std::to_string(shown.size());
    const auto at = std::mismatch(shown.begin(), shown.end(), want.begin());
    return at.first == shown.end() ? "" : "pixel " + std::to_string(at.first - shown.begin());
  };
  // GIF frame k shows the screen's first k + 1 pixels red, in rows.
  ASSERT_EQ(cc.call("OpenAnim", 2, huge_gif).code, 0);
  ASSERT_EQ(anim(2)->count, 60000);
  ASSERT_EQ(anim(2)->width, 2000);
  for (const int32_t k : {0, 2001, 59999}) {
    std::vector<uint32_t> want(2000 * 2000, 0);
    std::fill_n(want.begin(), k + 1, 0xFF0000u);
    EXPECT_EQ(first_difference(k, want), "") << k;
  }
  // Every IFF ANIM frame is the first picture: its top left 16 x 8 red.
  ASSERT_EQ(cc.call("OpenAnim", 2, huge_iff).code, 0);
  ASSERT_EQ(anim(2)->count, 60000);
  ASSERT_EQ(anim(2)->width, 2000);
  std::vector<uint32_t> want(2000 * 2000, 0);
  for (size_t row = 0; row < 8; ++row) std::fill_n(want.begin() + row * 2000, 16, 0xFF0000u);
  EXPECT_EQ(first_difference(59999, want), "");
}

// The bound counts every frame at the picture's size, 4 bytes a pixel, or
// 1 and a palette of 1,024 bytes for palette pixels: 100 frames of 1 x 1 on
// a 64 x 64 screen take 1,638,400 bytes, or 512,000 as pens. A disk-based
// anim decodes nothing.
TEST_F(AnimCommands, TheMemoryBoundCountsEveryFrameAtThePictureSize) {
  const std::string small = anim_fixture("screen_small.gif");
  struct Case {
    const char *command;
    uint64_t bound;
    bool palette;
    int32_t rc;
  };
  for (const Case c :
       {Case{"LoadAnim", 1638400, false, 0}, Case{"LoadAnim", 1638399, false, ERR_MEM},
        Case{"LoadAnim", 512000, true, 0}, Case{"LoadAnim", 511999, true, ERR_MEM}, Case{"OpenAnim", 1, false, 0}}) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.bound) + (c.palette ? " palette" : ""));
    setenv("QV_ANIM_MEMORY_BOUND", std::to_string(c.bound).c_str(), 1);
    const int64_t decodes = anim_decode_count();
    const qvCallResult r =
        c.palette ? cc.call(c.command, 1, small, qvCallTable{{"loadpalette", 1}}) : cc.call(c.command, 1, small);
    EXPECT_EQ(r.code, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(anim(1), nullptr);
      EXPECT_EQ(anim_decode_count(), decodes);
      continue;
    }
    ASSERT_NE(anim(1), nullptr);
    EXPECT_EQ(anim(1)->count, 100);
  }
}

}  // namespace
