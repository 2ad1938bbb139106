// The display library's seams: one record reaches every owner, installing a
// changed copy keeps the other slots, and NULL puts every default back.
#include <gtest/gtest.h>

#include "display/display_seams.h"

namespace {

// Installs records of stub functions and reads them back through the getters of the separate
// owners. The stubs are told apart by their address or by a telling answer, such as 2 from the
// layer lookup. The installed record is shared by the process, so the fixture's TearDown puts the
// defaults back after each case.
int32_t open_none(qvVmState*) { return 0; }
int32_t layer_two(qvVmState*, const char*) { return 2; }
int32_t wait_none(qvVmState*, uint32_t) { return 0; }
void collect_none(qvVmState*) {}
// The function's own address serves as a display pointer that is unique and not null; it is only
// compared, never followed.
qvDisplay* one_display() { return reinterpret_cast<qvDisplay*>(&one_display); }

class DisplaySeams : public ::testing::Test {
 protected:
  void TearDown() override { sys_install_display_seams(nullptr); }
};

TEST_F(DisplaySeams, ChangedCopyReachesItsOwnersAndKeepsTheOtherSlots) {
  qvDisplaySeams seams = sys_display_seams();
  seams.open_displays = open_none;
  seams.layer_lookup = layer_two;
  seams.x11.first_display = one_display;
  sys_install_display_seams(&seams);

  // The second round starts from the record in force, so the opener, layer lookup and first
  // display of the first round must survive it.
  seams = sys_display_seams();
  seams.delay = wait_none;
  seams.collect_sources = collect_none;
  sys_install_display_seams(&seams);

  EXPECT_EQ(rt_display_opener(), open_none);
  EXPECT_EQ(rt_layer_lookup()(nullptr, "sky"), 2);
  EXPECT_EQ(x11_display_layer().first_display(), one_display());
  EXPECT_EQ(sys_delay_function(), wait_none);
  EXPECT_EQ(sys_collect_sources(), collect_none);
  // The driver's other display-layer slots kept their defaults.
  EXPECT_EQ(x11_display_layer().monitor_is_free(nullptr), 1);
}

TEST_F(DisplaySeams, NullPutsEveryDefaultBack) {
  qvDisplaySeams seams = sys_display_seams();
  seams.open_displays = open_none;
  seams.layer_lookup = layer_two;
  seams.delay = wait_none;
  seams.x11.first_display = one_display;
  sys_install_display_seams(&seams);
  sys_install_display_seams(nullptr);

  EXPECT_EQ(rt_display_opener(), nullptr);
  // The layer lookup's default is a function that finds nothing, so it can be called, while the
  // getters compared with nullptr have no function at all.
  EXPECT_EQ(rt_layer_lookup()(nullptr, "sky"), 0);
  EXPECT_EQ(rt_display_scale_flags_lookup(), nullptr);
  EXPECT_EQ(sys_layer_data_lookup(), nullptr);
  EXPECT_EQ(sys_delay_function(), nullptr);
  EXPECT_EQ(x11_display_layer().first_display(), nullptr);
}

}  // namespace
