/*
 * Checks when things happen, counted in output frames: row and tick starts, note cuts and the end
 * of the song. Expected frames are built from the fixture's tick and row lengths, and blips make
 * each row start findable in the rendered output. The song-end test reads the player's position,
 * flags and end count instead, and initialises the same box anew for each of its three modules.
 */
#include <gtest/gtest.h>

#include "module_fixture.h"

namespace {

int64_t row(double rows) { return QV_FIRST_ROW + int64_t(rows * QV_ROW); }

}  // namespace

TEST(ModuleTiming, RowsTicksAndFlowEffects) {
  for (const qvTimingCase& c : qv_timing_cases()) {
    qvModSpec spec = qv_timing_module(c);
    // Renders one row past the last expected onset, so an extra onset there fails the comparison.
    int64_t frames = c.onsets.back() + QV_ROW;
    std::vector<int16_t> pcm = qv_render_module(spec, frames);
    EXPECT_EQ(qv_onsets(pcm, 1, 20), c.onsets) << c.name;
    EXPECT_EQ(qv_onset(pcm, 0), -1) << c.name;
  }
}

TEST(ModuleTiming, FirstRowStartsOneTickLateAtHalfLevel) {
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  spec.cells = {{0, 0, 0, 428, 1, 0, 0}};
  std::vector<int16_t> pcm = qv_render_module(spec, 1000);
  EXPECT_EQ(qv_onset(pcm, 1), QV_FIRST_ROW);
  EXPECT_EQ(pcm[2 * QV_FIRST_ROW + 1], 6024);  // one of the two mixing samples
  EXPECT_EQ(pcm[2 * (QV_FIRST_ROW + 1) + 1], 12048);
}

TEST(ModuleTiming, NoteCutSilencesAfterItsTicks) {
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  spec.cells = {{0, 0, 0, 428, 1, 0xE, 0xC2}};
  std::vector<int16_t> pcm = qv_render_module(spec, 2 * QV_ROW);
  EXPECT_EQ(qv_onset(pcm, 1), QV_FIRST_ROW);
  // The cut comes at tick 2. The frame on that boundary still averages in one mixing sample from
  // before it, so silence starts one frame later.
  EXPECT_EQ(qv_silence(pcm, 1, QV_FIRST_ROW, 1000), QV_FIRST_ROW + 2 * QV_TICK + 1);
}

TEST(ModuleTiming, SongEndsWrapsAndMarks) {
  qvModSpec spec;
  spec.positions = {0, 1};
  spec.samples = {qv_blip_sample()};
  qvModuleBox box;
  // B00 at the last position goes back: the flag, but no wrap counted.
  spec.cells = {{1, 0, 0, 0, 0, 0xB, 0}};
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  // Row 64 is row 0 of position 1, which holds the B00; half a row later the jump has already been
  // taken.
  box.render(row(64.5));
  EXPECT_EQ(box.player->song_position, 0);
  EXPECT_EQ(box.player->row, 0);
  EXPECT_TRUE(box.player->flags & SND_MODULE_SONG_ENDED);
  EXPECT_EQ(box.player->song_ends, 0);
  // Without B the song wraps after its last row and counts one end.
  spec.cells = {};
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  // Stops in row 126, the last but one of the song's 128. The flag checked below is clear because
  // init starts with new state.
  box.render(row(126.5));
  EXPECT_EQ(box.player->song_position, 1);
  EXPECT_FALSE(box.player->flags & SND_MODULE_SONG_ENDED);
  // Now in the middle of row 127. The position moves on once a row has been read, so it already
  // stands at the start of the song while the last row still plays.
  box.render(QV_ROW);
  EXPECT_EQ(box.player->song_position, 0);
  EXPECT_EQ(box.player->row, 0);
  EXPECT_TRUE(box.player->flags & SND_MODULE_SONG_ENDED);
  EXPECT_EQ(box.player->song_ends, 1);
  EXPECT_FALSE(box.player->flags & SND_MODULE_STOP_AT_END);
  // F00 marks the end and the notes go on.
  spec.positions = {0};
  spec.cells = {{0, 0, 0, 428, 1, 0xF, 0}, {0, 1, 0, 428, 1, 0, 0}};
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  std::vector<int16_t> pcm = box.render(row(2));
  EXPECT_TRUE(box.player->flags & SND_MODULE_SONG_ENDED);
  EXPECT_EQ(qv_onsets(pcm, 1, 5), (std::vector<int64_t>{row(0), row(1)}));
  // F00 leaves the speed at its initial 6 instead of setting it to 0.
  EXPECT_EQ(box.player->speed, 6);
}
