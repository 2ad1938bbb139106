// The display core's seams: one record reaches every owner, installing a
// changed copy keeps the other slots, and NULL puts every default back.
#include <gtest/gtest.h>

#include "display/display_seams.h"
#include "runtime/runtime_services.h"

namespace {

int32_t open_none(qvVmState*) { return 0; }
int32_t layer_two(qvVmState*, const char*) { return 2; }
qvDisplay* one_display() { return reinterpret_cast<qvDisplay*>(&one_display); }

class DisplaySeams : public ::testing::Test {
 protected:
  void TearDown() override { disp_install_seams(nullptr); }
};

TEST_F(DisplaySeams, ChangedCopyReachesItsOwnersAndKeepsTheOtherSlots) {
  qvDisplaySeams seams = disp_seams();
  seams.open_displays = open_none;
  seams.x11.first_display = one_display;
  disp_install_seams(&seams);

  seams = disp_seams();
  seams.layer_lookup = layer_two;
  disp_install_seams(&seams);

  EXPECT_EQ(rt_services()->open_displays, open_none);
  EXPECT_EQ(rt_services()->find_layer(nullptr, "sky"), 2);
  EXPECT_EQ(x11_display_layer().first_display(), one_display());
  // The driver's other display-layer slots kept their defaults.
  EXPECT_EQ(x11_display_layer().monitor_is_free(nullptr), 1);
}

TEST_F(DisplaySeams, NullPutsEveryDefaultBack) {
  qvDisplaySeams seams = disp_seams();
  seams.open_displays = open_none;
  seams.layer_lookup = layer_two;
  seams.x11.first_display = one_display;
  disp_install_seams(&seams);
  disp_install_seams(nullptr);

  EXPECT_EQ(disp_seams().open_displays, nullptr);
  EXPECT_EQ(rt_services()->find_layer(nullptr, "sky"), 0);
  EXPECT_EQ(disp_seams().scale_flags_lookup, nullptr);
  EXPECT_EQ(x11_display_layer().first_display(), nullptr);
}

}  // namespace
