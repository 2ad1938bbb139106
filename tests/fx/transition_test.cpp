// The record's shared arithmetic and clean-up, the effect table and its id
// lists, the random effect, and the allocation seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "display/layers/layer.h"
#include "fx/effect_table.h"
#include "fx/effects/effects.h"
#include "fx/finish_transition.h"
#include "fx/fx_alloc.h"
#include "fx/transition.h"
#include "gfx/image/image.h"
#include "quorvanta/error_codes.h"

namespace {

TEST(FxArithmetic, StepSizesAndFrameCounts) {
  // With the divisors 70, 30 and 200, speed -1 takes 640 / 70 = 9 and -2 takes 640 / 30 = 21,
  // while -3 on a size of 100 gives 0 and is raised to 1. A positive speed is the step itself; 0
  // and -4 end at 1.
  struct Step {
    int32_t speed, size, step;
  } steps[] = {{-1, 640, 9}, {-3, 100, 1}, {-2, 640, 21}, {0, 640, 1}, {-4, 640, 1}, {25, 640, 25}};
  for (const Step &s : steps) EXPECT_EQ(fx_step_size(s.speed, s.size, 70, 30, 200), s.step) << s.speed;
  // A distance of 10 at step 5 takes three frames, at 0, 5 and 10. A distance of 11 needs a fourth
  // for the remainder unless no_extra is set, and a distance of zero or less still takes one.
  struct Frames {
    int32_t distance, step, no_extra, frames;
  } frames[] = {{0, 5, 0, 1}, {-3, 5, 0, 1}, {10, 5, 0, 3}, {11, 5, 0, 4}, {11, 5, 1, 3}, {316, 4, 0, 80}};
  for (const Frames &f : frames)
    EXPECT_EQ(fx_frame_count(f.distance, f.step, f.no_extra), f.frames) << f.distance << "/" << f.step;
}

int frees_called = 0;
// Counts the call and leaves private_data alone, so releasing the block stays with
// fx_free_transition whether or not a function is set.
void count_free(qvTransition *, int32_t) { ++frees_called; }

TEST(FxRecord, FreesEmptyRecordsAndPrivateBlocksWithOrWithoutAFreeFunction) {
  // The clean-up has to accept a null pointer as well as a record of zeros, with no images and no
  // private block. Records here come from calloc and are handed over for good: nothing touches
  // them after the call.
  fx_free_transition(nullptr, 0);
  fx_free_transition(static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition))), 0);
  frees_called = 0;
  for (qvFxFreePrivate fn : {static_cast<qvFxFreePrivate>(nullptr), count_free}) {
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->private_data = std::calloc(1, 16);
    t->free_private = fn;
    // Images the record owns go with it, those it only borrows stay.
    t->image.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
    t->owns_source = 1;
    t->old_image.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
    fx_free_transition(t, 1);
  }
  // Two records were freed but only the second had a function, so the count is 1.
  EXPECT_EQ(frees_called, 1);
}

// A layer cropped to its visible bounds for a run gets its placement back
// exactly when the run ends, whether it ended or failed.
TEST(FxRecord, ACroppedLayerGetsItsSizeAndPositionBack) {
  for (int32_t completed : {0, 1}) {
    qvLayerExtra placement{};
    placement.x = 30;
    placement.y = 40;
    placement.width = 100;
    placement.height = 50;
    qvLayer layer{};
    // All three pointers share one placement, so whatever is changed or restored through any of
    // them shows in the same fields.
    layer.base = layer.sized = layer.shown = &placement;
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->layer = &layer;
    t->kind = FXKIND_REMOVELAYER;  // nothing to hide afterwards
    t->x = 30;
    t->y = 40;
    t->image.width = 20;
    t->image.height = 10;
    t->cropped = 1;
    t->crop_x = 5;
    t->crop_y = 7;
    // Needs the crop offsets and the image size set beforehand: x becomes 30 + 5 = 35 and the
    // width drops from 100 to the image's 20. The record's own x moves along with the layer's.
    fx_crop_layer_placement(t);
    EXPECT_EQ(placement.x, 35);
    EXPECT_EQ(placement.width, 20);
    EXPECT_EQ(t->x, 35);
    // Both values of `completed` must bring back the full 30, 40, 100 x 50, so a failed run leaves
    // the layer no smaller than a finished one.
    fx_free_transition(t, completed);
    EXPECT_EQ(placement.x, 30);
    EXPECT_EQ(placement.y, 40);
    EXPECT_EQ(placement.width, 100);
    EXPECT_EQ(placement.height, 50);
  }
}

TEST(FxEffectTable, RowsTwinsAndIdLists) {
  // Written out as inclusive ranges instead of being read from the table, so that the predicate is
  // compared with a list of its own.
  const std::set<int32_t> old_picture = [] {
    std::set<int32_t> ids;
    for (auto [a, b] :
         std::initializer_list<std::pair<int32_t, int32_t>>{{74, 81}, {101, 104}, {111, 112}, {118, 131}, {133, 133}})
      for (int32_t id = a; id <= b; ++id) ids.insert(id);
    return ids;
  }();
  for (int32_t id = 0; id <= 140; ++id) EXPECT_EQ(fx_is_old_picture_effect(id), old_picture.count(id) == 1) << id;
  // Twins point at each other, so each pair is checked from both sides; an effect without a twin,
  // such as 0, 47 or 115, answers with its own id.
  struct Twin {
    int32_t id, twin;
  } twins[] = {{24, 25}, {25, 24}, {26, 27}, {27, 26}, {30, 31}, {31, 30}, {32, 33},  {33, 32},
               {38, 88}, {46, 96}, {88, 38}, {96, 46}, {0, 0},   {47, 47}, {115, 115}};
  for (const Twin &t : twins) EXPECT_EQ(fx_twin_effect(t.id), t.twin) << t.id;
  // The capture table: always, only in layer mode, only outside it, never.
  struct Capture {
    int32_t id;
    bool direct, layer;
  } captures[] = {{74, true, true},   {75, false, true},  {77, false, true},  {115, true, true},  {133, true, true},
                  {55, true, false},  {97, true, false},  {139, true, false}, {132, true, false}, {0, false, false},
                  {54, false, false}, {88, false, false}, {113, false, false}};
  for (const Capture &c : captures) {
    EXPECT_EQ(fx_captures_old_picture(c.id, false), c.direct) << c.id;
    EXPECT_EQ(fx_captures_old_picture(c.id, true), c.layer) << c.id;
  }
  EXPECT_TRUE(fx_effect(55)->jump);
  EXPECT_TRUE(fx_effect(139)->jump);
  EXPECT_FALSE(fx_effect(82)->jump);
  EXPECT_FALSE(fx_effect(113)->jump);
  EXPECT_TRUE(fx_effect(138)->fading);
  EXPECT_FALSE(fx_effect(139)->fading);
  EXPECT_TRUE(fx_effect(47)->keeps_transparency);
  EXPECT_FALSE(fx_effect(74)->keeps_transparency);
  EXPECT_TRUE(fx_effect(133)->reverse_layer_mode);
  EXPECT_FALSE(fx_effect(47)->reverse_layer_mode);
}

// Every fact of every row against the ids that have it, typed in from the
// id lists the runner and the layer work set once asked (ranges first to
// last): a row that loses or gains a fact fails here, whichever line of
// the table it sits on. A new effect adds its id to `rows`, `renderer` and
// the facts it has.
TEST(FxEffectTable, EachRowHasExactlyTheFactsItsEffectHad) {
  using Ranges = std::vector<std::pair<int32_t, int32_t>>;
  // `of` is a plain function pointer, so the lambdas in the list below cannot capture anything and
  // must read the fact from the row alone. The ranges include both ends.
  struct Fact {
    const char *name;
    bool (*of)(const qvFxEffect &row);
    Ranges ids;
  };
  // Wider than the renderer ranges below: ids 113 and 140 have a row but no renderer.
  const Ranges rows = {{0, 140}};
  const Fact facts[] = {
      {"renderer", [](const qvFxEffect &r) { return r.renderer != nullptr; }, {{0, 112}, {114, 139}}},
      {"jump", [](const qvFxEffect &r) { return r.jump; }, {{55, 81}, {84, 87}, {97, 104}, {111, 112}, {114, 139}}},
      {"old picture",
       [](const qvFxEffect &r) { return r.old_picture; },
       {{74, 81}, {101, 104}, {111, 112}, {118, 131}, {133, 133}}},
      {"fading", [](const qvFxEffect &r) { return r.fading; }, {{115, 117}, {134, 138}}},
      {"scroll", [](const qvFxEffect &r) { return r.scroll; }, {{47, 54}}},
      {"layer notice", [](const qvFxEffect &r) { return r.layer_notice != nullptr; }, {{47, 54}}},
      {"reverse forces layer mode",
       [](const qvFxEffect &r) { return r.reverse_layer_mode; },
       {{55, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}}},
      {"keeps transparency",
       [](const qvFxEffect &r) { return r.keeps_transparency; },
       {{47, 54}, {55, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}}},
      {"old picture keeps the layer, directly",
       [](const qvFxEffect &r) { return fx_holds(r.keeps_layer, false); },
       {{97, 98}, {114, 117}, {134, 139}}},
      {"old picture keeps the layer, in layer mode",
       [](const qvFxEffect &r) { return fx_holds(r.keeps_layer, true); },
       {{97, 98}, {114, 114}, {116, 117}, {134, 139}}},
      {"mixes pens", [](const qvFxEffect &r) { return r.mixes_pens; }, {{97, 98}, {114, 116}, {134, 139}}},
      {"pens with alpha", [](const qvFxEffect &r) { return r.pens_with_alpha; }, {{116, 116}}},
      {"back buffer while recording",
       [](const qvFxEffect &r) { return r.recording_back_buffer; },
       {{101, 104}, {118, 118}, {124, 127}}},
      {"back buffer for palette pictures",
       [](const qvFxEffect &r) { return r.palette_back_buffer; },
       {{97, 98}, {114, 114}}},
      {"captured directly",
       [](const qvFxEffect &r) { return fx_holds(r.captured, false); },
       {{55, 74}, {76, 76}, {78, 81}, {84, 87}, {97, 104}, {111, 112}, {114, 139}}},
      {"captured in layer mode",
       [](const qvFxEffect &r) { return fx_holds(r.captured, true); },
       {{74, 81}, {101, 104}, {111, 112}, {115, 115}, {118, 131}, {133, 133}}},
  };
  const auto listed = [](const Ranges &ids, int32_t id) {
    for (auto [first, last] : ids)
      if (id >= first && id <= last) return true;
    return false;
  };
  // Starts below the table and ends well above it. Out there no range lists the id, so fx_effect
  // must give null and the empty row must have none of the facts.
  for (int32_t id = -2; id <= 300; ++id) {
    EXPECT_EQ(fx_effect(id) != nullptr, listed(rows, id)) << "row, id " << id;
    // The row the runner keeps: for an id without one, the empty row.
    const qvFxEffect *row = fx_effect_or_none(id);
    ASSERT_NE(row, nullptr) << id;
    for (const Fact &fact : facts) EXPECT_EQ(fact.of(*row), listed(fact.ids, id)) << fact.name << ", id " << id;
  }
}

// Only its address is compared here; nothing calls it, so the return value plays no part.
int32_t recording(qvTransition *, int32_t *) { return 7777; }

TEST(FxEffectTable, ATestRendererStandsInForOneIdOnly) {
  fx_set_test_renderer(78, recording);
  EXPECT_EQ(fx_effect_renderer(78), recording);
  EXPECT_NE(fx_effect_renderer(79), recording);
  fx_reset_test_renderers();
  EXPECT_EQ(fx_effect_renderer(78), fx_effect(78)->renderer);
  // The scroll rows hand their layer notices to the move engine.
  for (int32_t id = 47; id <= 54; ++id) EXPECT_EQ(fx_effect_layer_notice(id), fx_scroll_layer_notice) << id;
  EXPECT_EQ(fx_effect_layer_notice(46), nullptr);
  EXPECT_EQ(fx_effect_renderer(113), nullptr);
}

// The draw follows drand48 with the retries: a model draws the same ids.
TEST(FxRandomEffect, DrawsEveryAllowedIdAsTheModelDoes) {
  for (int32_t exclude : {0, 1}) {
    srand48(99);
    std::vector<int32_t> drawn;
    // All ids are drawn first and the generator is reseeded for the model, because both use the
    // one drand48 state and would disturb each other if they took turns.
    for (int i = 0; i < 100000; ++i) drawn.push_back(fx_random_effect(exclude));
    srand48(99);
    std::set<int32_t> seen;
    for (int i = 0; i < 100000; ++i) {
      int32_t id = 0;
      // The product lies in 0..140. Retries consume draws as well, so one retry too many or too
      // few in fx_random_effect would shift the sequence and show as a wrong id soon after.
      do id = static_cast<int32_t>(drand48() * 141);
      while (id == 113 || id == 140 || (exclude != 0 && fx_is_old_picture_effect(id)));
      ASSERT_EQ(drawn[i], id) << i;
      seen.insert(id);
    }
    // At most 139 ids are allowed, so 100000 draws give each about 700 hits or more, and an id
    // that never appears points to a wrong rule and not to chance.
    for (int32_t id = 0; id < 140; ++id) {
      const bool allowed = id != 113 && (exclude == 0 || !fx_is_old_picture_effect(id));
      EXPECT_EQ(seen.count(id) == 1, allowed) << id << " exclude " << exclude;
    }
  }
}

TEST(FxAllocation, TheSeamFailsTheKthAllocationAndItsWrappedCalls) {
  // The count is shared by the different allocation calls: fx_alloc is the first, the failing
  // fx_alloc_rgb the second. Only that one fails, and it still counts, which makes the total 3.
  fx_fail_allocation(2);
  void *first = fx_alloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(fx_alloc_rgb(4, 4), nullptr);
  qvBitmap *third = fx_alloc_rgb(4, 4);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(fx_alloc_count(), 3);
  std::free(first);
  bmp_free_rgb(third);
  qvImage source{};
  source.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
  source.width = source.height = 4;
  qvImage out{};
  // Arming again restarts the count, so the next allocation is the one that fails, although three
  // were made before.
  fx_fail_allocation(1);
  EXPECT_EQ(fx_scale_image(source, 8, 8, false, &out), ERR_BITMAP);
  EXPECT_TRUE(img_is_empty(out));
  // The single failure is used up by now, so the copy succeeds, and it can go into `out` because
  // the failed scaling left that empty.
  EXPECT_EQ(fx_copy_image(source, &out), 0);
  qvBitmap *pixels = nullptr;
  fx_fail_allocation(1);
  // Asking for a palette bitmap fails with a code of its own, unlike the ERR_BITMAP of the scaled
  // copy.
  EXPECT_EQ(fx_alloc_rgb_or_palette(4, 4, true, &pixels), ERR_ALLOCCHUNKY);
  // Disarms the seam, which would otherwise carry its state into whatever allocates next.
  fx_fail_allocation(0);
  img_free(&out);
  img_free(&source);
}

}  // namespace
