// Icon objects through their commands: entries sorted and checked, the
// standard size, removal, properties and lookups.
#include <cstdlib>
#include <vector>

#include "icon_fixture.h"
#include "icons/icon_file.h"
#include "libs/brush/brush_make.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "vm/vm_aux.h"

// LeakSanitizer's check on demand, where the build has it.
#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QV_LEAK_CHECK 1
#endif
#endif
#ifndef QV_LEAK_CHECK
#define QV_LEAK_CHECK 0
#endif

namespace {

using IconObjects = IconTest;

TEST_F(IconObjects, EntriesAreSortedBySizeThenDepth) {
  make(1, 32, 32, 0xFF0000);
  make(2, 16, 16, 0x00FF00);
  ASSERT_EQ(cc.call("CreateIcon", 1, list({brush_entry(1), brush_entry(2)})).code, 0);
  const qvCallResult r = cc.call("GetIconProperties", 1);
  ASSERT_EQ(r.code, 0);
  const qvCallTable &images = r[0].tab()["images"].tab();
  EXPECT_EQ(images[0].tab()["width"].num(), 16);
  EXPECT_EQ(images[1].tab()["width"].num(), 32);
  EXPECT_EQ(images[0].tab()["frames"].num(), 1);
  // Same size and depth twice; the same size in 8 bits goes first.
  EXPECT_EQ(cc.call("CreateIcon", 2, list({brush_entry(1), brush_entry(1)})).code, ERR_ICONSIZE);
  make_palette(3, 32, 32, 4);
  ASSERT_EQ(cc.call("CreateIcon", 2, list({brush_entry(1), brush_entry(3)})).code, 0);
  EXPECT_EQ(icon(2)->entries->normal.depth, 8);
  EXPECT_EQ(icon(2)->entries->next->normal.depth, 32);
}

TEST_F(IconObjects, EntryTableErrors) {
  make(1, 16, 16, 0xFF0000);
  make(2, 32, 32, 0xFF0000);
  make(3, 16, 16, 0);
  // Index 1 without index 0: no entry at all.
  EXPECT_EQ(cc.call("CreateIcon", 1, qvCallTable{{1, brush_entry(1)}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateIcon", 1, list({brush_entry(1, true), brush_entry(2, true)})).code, ERR_ICONSTANDARD);
  EXPECT_EQ(cc.call("CreateIcon", 1, list({qvCallTable{{"type", 5}, {"image", 1}}})).code, ERR_WRONGUSAGE);
  const qvCallResult missing = cc.call("CreateIcon", 1, list({qvCallTable{{"standard", true}}}));
  EXPECT_EQ(missing.code, ERR_MISSINGFIELD);
  EXPECT_STREQ(rt_error_args().name, "Image");
  EXPECT_EQ(cc.call("CreateIcon", 1, list({qvCallTable{{"image", 1}, {"selimage", 2}}})).code, ERR_ICONPARMS);
  EXPECT_EQ(cc.call("CreateIcon", 1, list({5})).code, ERR_TABLEORNIL);
  EXPECT_EQ(cc.call("CreateIcon", 1, list({brush_entry(99)})).code, ERR_FINDBRUSH);
  EXPECT_EQ(icon(1), nullptr);
  ASSERT_EQ(cc.call("CreateIcon", 1, list({qvCallTable{{"image", 1}, {"selimage", 3}}})).code, 0);
  EXPECT_NE(icon(1)->entries->selected.pixels, nullptr);
}

TEST_F(IconObjects, RemoveAndStandard) {
  make(1, 16, 16, 0xFF0000);
  make(2, 32, 32, 0xFF0000);
  ASSERT_EQ(cc.call("CreateIcon", 1, list({brush_entry(1)})).code, 0);
  EXPECT_EQ(cc.call("RemoveIconImage", 1, 1).code, ERR_WRONGUSAGE);
  const qvCallResult added = cc.call("AddIconImage", 1, brush_entry(2, true));
  ASSERT_EQ(added.code, 0);
  EXPECT_EQ(added.num(0), 2);
  EXPECT_EQ(cc.call("RemoveIconImage", 1, 3).code, ERR_ICONENTRY);
  EXPECT_EQ(cc.call("SetStandardIconImage", 1, 3).code, ERR_ICONENTRY);
  ASSERT_EQ(cc.call("SetStandardIconImage", 1, 1).code, 0);
  EXPECT_EQ(icon(1)->entries->standard, 1);
  EXPECT_EQ(icon(1)->entries->next->standard, 0);
  ASSERT_EQ(cc.call("SetStandardIconImage", 1, 0).code, 0);
  for (const qvIconEntry *e = icon(1)->entries; e != nullptr; e = e->next) EXPECT_EQ(e->standard, 0);
  ASSERT_EQ(cc.call("RemoveIconImage", 1, 1).code, 0);
  EXPECT_EQ(icon(1)->entries->width, 32);
  const qvCallResult gone = cc.call("FreeIcon", 9);
  EXPECT_EQ(gone.code, ERR_FINDICON);
  EXPECT_EQ(cc.call("FreeIcon", 1).code, 0);
  EXPECT_EQ(icon(1), nullptr);
}

// "standard" is read by the script's truth: False (0) and the empty string
// leave the entry plain, any other value (the string "0", a table) marks it.
TEST_F(IconObjects, TheStandardFlagFollowsTheScriptsTruth) {
  make(1, 16, 16, 0xFF0000);
  struct Row {
    qvCallValue value;
    int standard;
  } rows[] = {{0, 0}, {false, 0}, {"", 0}, {1, 1}, {true, 1}, {"0", 1}, {qvCallTable{{1, 1}}, 1}, {-1, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.value));
    ASSERT_EQ(cc.call("CreateIcon", 1, list({qvCallTable{{"image", 1}, {"standard", row.value}}})).code, 0);
    EXPECT_EQ(icon(1)->entries->standard, row.standard);
    ASSERT_EQ(cc.call("FreeIcon", 1).code, 0);
  }
}

TEST_F(IconObjects, AutomaticIdsAndUnsupportedCommands) {
  make(1, 16, 16, 0xFF0000);
  const qvCallResult r = cc.call("CreateIcon", nil, list({brush_entry(1)}));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(cc.call("GetIconProperties", r[0]).code, 0);
  EXPECT_EQ(cc.call("FreeIcon", r[0]).code, 0);
  EXPECT_EQ(cc.call("SetWBIcon", 1).code, ERR_UNSUPPORTEDFEAT);
  EXPECT_EQ(cc.call("ChangeApplicationIcon").code, ERR_UNSUPPORTEDFEAT);
  EXPECT_EQ(cc.call("GetIconProperties", "x.png").code, ERR_UNSUPPORTEDFEAT);
}

TEST_F(IconObjects, ConstantTableKeepsTheStringNone) {
  const char *str = nullptr;
  double num = 0;
  ASSERT_NE(vm_find_constant(cc.state(), "AMIGAICON_NONE", &str, &num), 0);
  ASSERT_NE(str, nullptr);
  EXPECT_STREQ(str, "::none");
  ASSERT_NE(vm_find_constant(cc.state(), "DEFAULTICON", &str, &num), 0);
  EXPECT_EQ(num, -2);
  int n = 0;
  for (const qvConstantEntry *c = lib_icon_constants; c->name != nullptr; ++c) ++n;
  EXPECT_EQ(n, 21);
  n = 0;
  for (const qvCommandEntry *c = lib_icon_commands; c->name != nullptr; ++c) ++n;
  EXPECT_EQ(n, 12);
}

// A vector brush's drawing: one colour at any size; its user data counts
// how often the source gave it back.
struct qvVectorUser {
  int freed = 0;
};
int32_t draw_plain(void *, const double *, int32_t width, int32_t height, uint32_t **out_pixels, int32_t *out_pitch,
                   int32_t *out_alpha) {
  auto *pixels = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(width) * height * 4));
  if (pixels == nullptr) return ERR_MEM;
  for (int32_t i = 0; i < width * height; i++) pixels[i] = 0xFF336699u;
  *out_pixels = pixels;
  *out_pitch = width;
  *out_alpha = 0;
  return 0;
}
void count_free(void *user, qvImageSource *) { ++static_cast<qvVectorUser *>(user)->freed; }

// 200 icons whose normal and selected images share one vector source,
// freed at shutdown: the source goes back exactly once, after the last
// icon, and nothing is left unreachable.
TEST_F(IconObjects, ShutdownFreesTwoHundredIconsWithVectorEntries) {
  qvVectorUser user;
  std::vector<uint32_t> natural(16 * 16, 0xFF336699u);
  qvBrushImageDesc desc{};
  desc.pixels = natural.data();
  desc.pitch = 16 * 4;
  desc.flags = BRUSHDESC_VECTOR;
  desc.render = draw_plain;
  desc.user = &user;
  desc.free = count_free;
  desc.natural_width = desc.natural_height = 16;
  qvObjectRef ref{1, nullptr};
  ASSERT_EQ(brush_from_image_desc(cc.state(), &ref, desc, 16, 16), 0);
  // A vector entry stands alone; its selected image is the same source.
  const qvCallTable entry{{"image", 1}, {"selimage", 1}};
  for (int32_t id = 1; id <= 200; id++) ASSERT_EQ(cc.call("CreateIcon", id, list({entry})).code, 0) << id;
  ASSERT_EQ(icon(200)->entries->kind, ICON_ENTRY_VECTOR);
  // The icons hold the source once the brush is gone.
  ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  EXPECT_EQ(user.freed, 0);
  icon_free_all(cc.state());
  EXPECT_EQ(user.freed, 1);
  EXPECT_EQ(icon(1), nullptr);
#if QV_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// The images a saver or the window manager gets of a vector entry are
// drawn by the source at the entry's size; what the drawing callback
// handed over is freed once copied.
TEST_F(IconObjects, TheImagesOfAVectorEntryAreDrawnByItsSourceAndLeaveNothingBehind) {
  qvVectorUser user;
  std::vector<uint32_t> natural(16 * 16, 0xFF000000u);
  qvBrushImageDesc desc{};
  desc.pixels = natural.data();
  desc.pitch = 16 * 4;
  desc.flags = BRUSHDESC_VECTOR;
  desc.render = draw_plain;
  desc.user = &user;
  desc.free = count_free;
  desc.natural_width = desc.natural_height = 16;
  qvObjectRef ref{1, nullptr};
  ASSERT_EQ(brush_from_image_desc(cc.state(), &ref, desc, 16, 16), 0);
  ASSERT_EQ(cc.call("CreateIcon", 1, list({qvCallTable{{"image", 1}, {"selimage", 1}}})).code, 0);
  ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  for (int round = 0; round < 3; ++round) {
    qvIconImage *images = icon_entries_to_images(icon(1)->entries, false);
    ASSERT_NE(images, nullptr);
    int32_t count = 0;
    for (const qvIconImage *i = images; i != nullptr; i = i->next, ++count) {
      ASSERT_EQ(i->width, 16);
      ASSERT_EQ(i->height, 16);
      ASSERT_NE(i->pixels, nullptr);
      EXPECT_EQ(i->pixels[0], 0xFF336699u);
      EXPECT_EQ(i->pixels[16 * 16 - 1], 0xFF336699u);
    }
    EXPECT_EQ(count, 2);  // normal and selected
    icon_free_images(images);
  }
  icon_free_all(cc.state());
  EXPECT_EQ(user.freed, 1);
#if QV_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
