// The display services: without the libraries every slot answers as if
// they were absent, an installed table reaches every slot, a NULL slot
// takes its default and a NULL table puts every default back.
#include "display/display_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/pictures/palette_fetch.h"
#include "display/window/display.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"

namespace {

constexpr size_t kSlots = sizeof(qvDisplayServices) / sizeof(void (*)());
static_assert(sizeof(qvDisplayServices) % sizeof(void (*)()) == 0, "the table holds function pointers only");

std::vector<uintptr_t> words_of(const qvDisplayServices &table) {
  std::vector<uintptr_t> words(kSlots);
  std::memcpy(words.data(), &table, sizeof(table));
  return words;
}

int32_t open_none(qvVmState *) { return 0; }

class DisplayServices : public ::testing::Test {
 protected:
  void TearDown() override { disp_services_reset(); }
};

TEST_F(DisplayServices, DefaultsAnswerAsWithoutTheLibraries) {
  const qvDisplayServices &s = *disp_services();
  EXPECT_EQ(s.load_prefs(nullptr), ERR_READFILE);
  EXPECT_EQ(s.save_prefs(nullptr, 1), ERR_WRITEFILE);
  EXPECT_EQ(s.brushes.restore_all(nullptr, true, 0), 0);
  EXPECT_EQ(s.media.overlay_mask(nullptr, nullptr), nullptr);
  EXPECT_FALSE(s.media.transition_running());
  // No palette is found: by handle, or by id with the id for the message.
  uint32_t colors[256];
  std::memset(colors, 0xAB, sizeof(colors));
  qvPaletteFetch fetched{};
  int handle = 0;
  EXPECT_EQ(disp_palette_fetch(qvObjectRef{0, &handle}, colors, -1, false, &fetched), ERR_FINDARRAY);
  EXPECT_EQ(disp_palette_fetch(qvObjectRef{7, nullptr}, colors, -1, false, &fetched), ERR_FINDPALETTE);
  EXPECT_EQ(colors[0], 0u);
  EXPECT_EQ(colors[255], 0u);
  // Without a display nothing can be selected; no layer is ever inserted,
  // named or hit.
  EXPECT_EQ(s.select_target(nullptr, 3, qvObjectRef{1, nullptr}, 3, 0, 0, 0), ERR_WRONGUSAGE);
  void *layer = &handle;
  EXPECT_EQ(s.button_layers.layer_of_arg(nullptr, nullptr, 1, &layer), ERR_LAYERRANGE);
  EXPECT_EQ(s.button_layers.layer_from_top(nullptr, 0), nullptr);
  EXPECT_EQ(*s.button_layers.button_of(&handle), nullptr);
  EXPECT_EQ(s.button_layers.index_of(nullptr, &handle), -1);
  EXPECT_STREQ(s.button_layers.name_of(&handle), "");
  // The pump finds no starving music and no network events.
  qvObjectRef music{};
  int32_t count = 0;
  EXPECT_EQ(s.event_sources.find_starving_music(&music, &count), 0);
  EXPECT_EQ(s.event_sources.poll_network(~0u, nullptr), 0);
}

TEST_F(DisplayServices, AnInstalledTableReachesEverySlot) {
  // A table whose every word differs from its default: a slot the install
  // forgets shows as its default.
  qvDisplayServices given = *disp_default_services();
  std::vector<uintptr_t> words = words_of(given);
  for (uintptr_t &word : words) word ^= 0x10;
  std::memcpy(static_cast<void *>(&given), words.data(), sizeof(given));
  disp_install_services(&given);
  EXPECT_EQ(words_of(*disp_services()), words);
  disp_install_services(nullptr);
  EXPECT_EQ(words_of(*disp_services()), words_of(*disp_default_services()));
}

TEST_F(DisplayServices, NullSlotsTakeTheirDefaultsAndAChangedCopyKeepsTheOthers) {
  qvDisplayServices table = *disp_services();
  table.load_prefs = open_none;
  disp_install_services(&table);
  table = *disp_services();
  table.media.refresh_videos = nullptr;
  table.select_target = nullptr;
  disp_install_services(&table);
  EXPECT_EQ(disp_services()->load_prefs, open_none);
  EXPECT_EQ(disp_services()->media.refresh_videos, disp_default_services()->media.refresh_videos);
  EXPECT_EQ(disp_services()->select_target, disp_default_services()->select_target);
  disp_services_reset();
  EXPECT_EQ(disp_services()->load_prefs(nullptr), ERR_READFILE);
}

}  // namespace
