// The builder: grids cut from a picture (against netpbm's pamcut of the
// same file), the argument checks that refuse before anything is made,
// anims made from anims and from files (in memory, deferred, disk-based),
// and the targets it does not make yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_build.h"
#include "anim/anim_reader.h"
#include "anim/sprite.h"
#include "anim_files_fixture.h"
#include "display/window/display_object.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "support/netpbm.h"

namespace {

class AnimBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_console_set_quiet(1);
    rt_reset_error_state();
    ASSERT_EQ(rt_register_object_list(anim_list_head()), 0);
    ASSERT_EQ(rt_register_object_image(DISPOBJ_ANIM, anim_object_image, ERR_FINDANIM), 0);
  }
  void TearDown() override {
    unsetenv("QV_ANIM_MEMORY_BOUND");
    rt_set_attr(nullptr, RT_ATTR_PRELOAD, 0);
    anim_shutdown(nullptr);
    rt_reset_registries();
    rt_console_reset();
    rt_reset_error_state();
  }

  // A build request for anim `id` of the noise picture's planes (64 x 48, made by
  // PIL), read through netpbm so that the planes are not our reader's.
  const std::string picture = anim_fixture("noise.ppm");
  qvAnimBuildSpec picture_spec(int32_t id) {
    const qvNetpbm pic = qv_netpbm_of({"pamtopnm", picture});
    std::vector<uint32_t> argb = qv_netpbm_rgb(pic);
    for (uint32_t &v : argb) v |= 0xFF000000u;
    qvAnimBuildSpec spec{};
    spec.target = {id, nullptr};
    spec.source_kind = ANIM_SOURCE_PICTURE;
    spec.target_type = ANIM_TARGET_ANIM;
    spec.pic_width = pic.width;
    spec.pic_height = pic.height;
    spec.pic_depth = 24;
    spec.arg_mode = ANIM_ARGS_WHOLE;
    spec.transparent = -1;
    EXPECT_EQ(bmp_from_argb(argb.data(), -1, pic.width, pic.height, pic.width, true, 0, nullptr, &spec.image.rgb,
                            nullptr, nullptr),
              0);
    spec.image.width = pic.width;
    spec.image.height = pic.height;
    spec.image.depth = 24;
    return spec;
  }

  // A build request for anim `id` of an anim file's reader.
  qvAnimBuildSpec file_spec(int32_t id, const std::string &file, bool disk) {
    return anim_file_spec(id, files.emplace_back(file).c_str(), disk);
  }
  std::deque<std::string> files;

  qvAnim *find(int32_t id) {
    qvAnim *anim = nullptr;
    return anim_get(nullptr, {id, nullptr}, &anim, 0) == 0 ? anim : nullptr;
  }
};

TEST_F(AnimBuild, AGridIsCutRowByRowAsPamcutCutsTheSamePicture) {
  struct Grid {
    const char *name;
    int32_t count, per_row, x, y, width, height;
  };
  // 5 frames, 2 a row: 3 rows, the last holding one.
  for (const Grid &g : {Grid{"5 by 2", 5, 2, 3, 1, 20, 15}, Grid{"one row", 4, 0, 0, 0, 16, 48},
                        Grid{"exactly filled", 6, 3, 1, 0, 21, 24}}) {
    SCOPED_TRACE(g.name);
    qvAnimBuildSpec spec = picture_spec(1);
    spec.arg_mode = ANIM_ARGS_GRID;
    spec.frame_count = g.count;
    spec.frames_per_row = g.per_row;
    spec.x = g.x;
    spec.y = g.y;
    spec.frame_width = g.width;
    spec.frame_height = g.height;
    ASSERT_EQ(anim_build(nullptr, spec), 0);
    qvAnim *anim = find(1);
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->count, g.count);
    EXPECT_EQ(anim->width, g.width);
    EXPECT_EQ(anim->height, g.height);
    const int32_t per_row = g.per_row < 1 ? g.count : g.per_row;
    for (int32_t k = 0; k < g.count; ++k) {
      SCOPED_TRACE(k);
      const qvNetpbm cut = qv_netpbm_of({"pamcut", "-left", std::to_string(g.x + g.width * (k % per_row)), "-top",
                                         std::to_string(g.y + g.height * (k / per_row)), "-width",
                                         std::to_string(g.width), "-height", std::to_string(g.height), picture});
      EXPECT_EQ(anim_rgb_of(anim->frames[k].image), qv_netpbm_rgb(cut));
      EXPECT_EQ(anim->frames[k].depth, 24);
      EXPECT_EQ(anim->frames[k].delay, -1);
    }
    anim_shutdown(nullptr);
  }
}

TEST_F(AnimBuild, BadGridArgumentsAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char *name;
    int32_t mode, count, width, height, x, y, per_row;
    int32_t rc;
  };
  const Case cases[] = {
      {"no frames", ANIM_ARGS_GRID, 0, 8, 8, 0, 0, 1, ERR_WRONGUSAGE},
      {"no width", ANIM_ARGS_GRID, 2, 0, 8, 0, 0, 1, ERR_WRONGUSAGE},
      {"no height", ANIM_ARGS_GRID, 2, 8, 0, 0, 0, 1, ERR_WRONGUSAGE},
      {"argument mode 5", 5, 2, 8, 8, 0, 0, 1, ERR_WRONGUSAGE},
      {"x -1", ANIM_ARGS_GRID, 2, 8, 8, -1, 0, 1, ERR_NEGCOORDS},
      {"y -1", ANIM_ARGS_GRID, 2, 8, 8, 0, -1, 1, ERR_NEGCOORDS},
      // Rows of 16 high: the third starts at 32 and ends past 48.
      {"last row partly outside", ANIM_ARGS_GRID, 5, 20, 17, 0, 0, 2, ERR_BRUSHSIZE},
      {"row too wide", ANIM_ARGS_GRID, 4, 20, 8, 5, 0, 3, ERR_BRUSHSIZE},
      {"extent past 32 bits", ANIM_ARGS_GRID, 2, 0x40000000, 8, 0, 0, 4, ERR_BRUSHSIZE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qvAnimBuildSpec spec = picture_spec(1);
    spec.arg_mode = c.mode;
    spec.frame_count = c.count;
    spec.frame_width = c.width;
    spec.frame_height = c.height;
    spec.x = c.x;
    spec.y = c.y;
    spec.frames_per_row = c.per_row;
    EXPECT_EQ(anim_build(nullptr, spec), c.rc);
    EXPECT_EQ(anim_first(), nullptr);
    EXPECT_EQ(spec.image.rgb, nullptr);  // given back
  }
  // The same picture makes a sprite of its one frame; the sprites source
  // makes only sprites.
  qvAnimBuildSpec sprite = picture_spec(1);
  sprite.target_type = ANIM_TARGET_SPRITE;
  EXPECT_EQ(anim_build(nullptr, sprite), 0);
  ASSERT_NE(sprite_first(), nullptr);
  EXPECT_EQ(sprite_first()->count, 1);
  sprite_shutdown(nullptr);
  qvAnimBuildSpec sprites = picture_spec(1);
  sprites.source_kind = ANIM_SOURCE_SPRITES;
  EXPECT_EQ(anim_build(nullptr, sprites), ERR_WRONGUSAGE);
  EXPECT_EQ(anim_first(), nullptr);
}

TEST_F(AnimBuild, AWholePictureIsOneFrameThatTakesThePlanesOver) {
  qvAnimBuildSpec spec = picture_spec(3);
  const qvBitmap *planes = spec.image.rgb;
  ASSERT_EQ(anim_build(nullptr, spec), 0);
  qvAnim *anim = find(3);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->count, 1);
  EXPECT_EQ(anim->frames[0].image.rgb, planes);
  EXPECT_EQ(spec.image.rgb, nullptr);
  EXPECT_EQ(anim_rgb_of(anim->frames[0].image), qv_netpbm_rgb(qv_netpbm_of({"pamtopnm", picture})));
  // A new anim of the same id replaces it: id 3 shows the new planes (the
  // record may well sit where the old one was), and it is the only anim.
  qvAnimBuildSpec again = picture_spec(3);
  const qvBitmap *new_planes = again.image.rgb;
  ASSERT_EQ(anim_build(nullptr, again), 0);
  ASSERT_NE(find(3), nullptr);
  EXPECT_EQ(find(3)->frames[0].image.rgb, new_planes);
  EXPECT_EQ(qvObjectChain<qvAnim>::next(anim_first()), nullptr);
}

TEST_F(AnimBuild, FromAFileInMemoryDeferredOrDiskBasedAndFromAnAnim) {
  const std::string file = anim_fixture("anim_local.gif");  // 10 frames of 30 ms
  qvAnimBuildSpec memory = file_spec(1, file, false);
  ASSERT_EQ(anim_build(nullptr, memory), 0);
  qvAnimBuildSpec disk = file_spec(2, file, true);
  ASSERT_EQ(anim_build(nullptr, disk), 0);
  qvAnim *m = find(1), *d = find(2);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(m->reader, nullptr);  // decoded: nothing of the file kept
  EXPECT_EQ(d->disk, 1);
  ASSERT_NE(d->reader, nullptr);
  ASSERT_NE(d->file_name, nullptr);
  EXPECT_EQ(std::string(d->file_name), file);
  ASSERT_EQ(m->count, 10);
  ASSERT_EQ(d->count, 10);
  for (int32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m->frames[i].delay, 30);  // asked of the reader once
    EXPECT_EQ(d->frames[i].delay, -1);  // asked whenever it is wanted
    EXPECT_TRUE(img_is_empty(d->frames[i].image));
    qvImage decoded{};
    ASSERT_EQ(anim_get_frame(nullptr, d, i, false, false, &decoded, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(anim_rgb_of(decoded), anim_rgb_of(m->frames[i].image));
    img_free(&decoded);
  }

  // Of an anim, every frame (the disk-based one's decoded).
  for (int32_t from : {1, 2}) {
    SCOPED_TRACE(from);
    qvAnimBuildSpec copy{};
    copy.target = {10 + from, nullptr};
    copy.source = {from, nullptr};
    copy.source_kind = ANIM_SOURCE_ANIM;
    copy.target_type = ANIM_TARGET_ANIM;
    copy.arg_mode = ANIM_ARGS_WHOLE;
    ASSERT_EQ(anim_build(nullptr, copy), 0);
    qvAnim *c = find(10 + from);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->count, 10);
    EXPECT_EQ(c->disk, 0);
    for (int32_t i = 0; i < 10; ++i) {
      EXPECT_NE(c->frames[i].image.rgb, nullptr);
      EXPECT_EQ(anim_rgb_of(c->frames[i].image), anim_rgb_of(m->frames[i].image)) << i;
    }
  }
  qvAnimBuildSpec grid{};
  grid.target = {20, nullptr};
  grid.source = {1, nullptr};
  grid.source_kind = ANIM_SOURCE_ANIM;
  grid.target_type = ANIM_TARGET_ANIM;
  grid.arg_mode = ANIM_ARGS_GRID;
  EXPECT_EQ(anim_build(nullptr, grid), ERR_TOOMANYARGS);
  grid.arg_mode = ANIM_ARGS_WHOLE;
  grid.source = {99, nullptr};
  EXPECT_EQ(anim_build(nullptr, grid), ERR_FINDANIM);

  // While resources preload, the frames keep the reader's pixels and the
  // anim its reader; the display's opening makes them (tested with the
  // anim records).
  rt_set_attr(nullptr, RT_ATTR_PRELOAD, 1);
  qvAnimBuildSpec deferred = file_spec(30, file, false);
  ASSERT_EQ(anim_build(nullptr, deferred), 0);
  qvAnim *later = find(30);
  ASSERT_NE(later, nullptr);
  EXPECT_NE(later->reader, nullptr);
  EXPECT_NE(later->frames[0].deferred, nullptr);
  EXPECT_EQ(later->frames[0].image.rgb, nullptr);
  rt_set_attr(nullptr, RT_ATTR_PRELOAD, 0);
  ASSERT_EQ(anim_materialize_frames(), 0);
  EXPECT_EQ(later->reader, nullptr);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(anim_rgb_of(later->frames[i].image), anim_rgb_of(m->frames[i].image)) << i;
}

// A GIF's frames decoded in memory, each written into its bitmap over the
// one before, word for word as the reader's copies of them: disposal
// methods 1 to 3, transparent indices, interlaced rows, tables of the
// frames' own, frames at and past the screen's edges.
TEST_F(AnimBuild, GifFramesInMemoryAreTheReadersFramesWordForWord) {
  for (const char *name : {"anim_global.gif", "anim_interlaced.gif", "local_delta.gif", "noise.gif", "edges.gif"}) {
    SCOPED_TRACE(name);
    const std::string file = anim_fixture(name);
    qvAnimBuildSpec memory = file_spec(1, file, false);
    ASSERT_EQ(anim_build(nullptr, memory), 0);
    qvAnim *m = find(1);
    ASSERT_NE(m, nullptr);
    qvAnimReader *reader = nullptr;
    int32_t width = 0, height = 0, count = 0;
    ASSERT_EQ(anim_reader_open(file.c_str(), nullptr, nullptr, false, false, false, &reader, &width, &height, &count,
                               nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(m->count, count);
    for (int32_t i = 0; i < count; ++i) {
      auto *want = static_cast<uint32_t *>(anim_reader_get_frame(reader, i, false, nullptr, nullptr, nullptr, nullptr));
      ASSERT_NE(want, nullptr) << i;
      qvScopedLock got(m->frames[i].image.rgb, BMP_LOCK_READ);
      ASSERT_TRUE(got) << i;
      for (int32_t y = 0; y < height; ++y) {
        const uint32_t *row = static_cast<const uint32_t *>(got.lock.pixels) + static_cast<size_t>(y) * got.lock.pitch;
        ASSERT_EQ(
            std::vector<uint32_t>(row, row + width),
            std::vector<uint32_t>(want + static_cast<size_t>(y) * width, want + static_cast<size_t>(y + 1) * width))
            << "frame " << i << " row " << y;
      }
      anim_reader_free_frame_data(reader, want);
    }
    anim_reader_release(reader);
    anim_shutdown(nullptr);
  }
}

// An anim or sprite made of a disk-based anim decodes all its frames into
// memory: they meet the bound as a file's do. 100 frames of 64 x 64 take
// 1,638,400 bytes.
TEST_F(AnimBuild, FramesDecodedFromADiskBasedAnimMeetTheMemoryBound) {
  qvAnimBuildSpec disk = file_spec(1, anim_fixture("screen_small.gif"), true);
  ASSERT_EQ(anim_build(nullptr, disk), 0);
  for (const int32_t target : {ANIM_TARGET_ANIM, ANIM_TARGET_SPRITE})
    for (const uint64_t bound : {uint64_t{1638399}, uint64_t{1638400}}) {
      SCOPED_TRACE(std::to_string(target) + " " + std::to_string(bound));
      setenv("QV_ANIM_MEMORY_BOUND", std::to_string(bound).c_str(), 1);
      qvAnimBuildSpec copy{};
      copy.target = {2, nullptr};
      copy.source = {1, nullptr};
      copy.source_kind = ANIM_SOURCE_ANIM;
      copy.target_type = target;
      copy.arg_mode = ANIM_ARGS_WHOLE;
      const int64_t decodes = anim_decode_count();
      const bool fits = bound == 1638400;
      EXPECT_EQ(anim_build(nullptr, copy), fits ? 0 : ERR_MEM);
      EXPECT_EQ(anim_decode_count() - decodes, fits ? 100 : 0);
      const int32_t made = target == ANIM_TARGET_ANIM ? (find(2) != nullptr ? find(2)->count : 0)
                                                      : (sprite_first() != nullptr ? sprite_first()->count : 0);
      EXPECT_EQ(made, fits ? 100 : 0);
    }
  sprite_shutdown(nullptr);
}

TEST_F(AnimBuild, AnAutomaticIdComesBackAsTheHandle) {
  qvAnimBuildSpec spec = picture_spec(0);
  spec.target = {0, reinterpret_cast<void *>(1)};
  EXPECT_EQ(anim_build(nullptr, spec), 1);
  qvAnim *anim = anim_first();
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->header.handle, anim);
}

}  // namespace
