/*
 * Plays modules whose sample numbers, song lengths, jumps, loops, offsets or periods lie outside
 * what their data holds. The cases are variations of one base spec, gathered in a list, and a
 * single loop renders them and checks that the song position stays inside the song. A second test
 * pins down what a period pushed below one does.
 */
#include <gtest/gtest.h>

#include "module_fixture.h"

// Each renders 10 s; the sanitizers of the test build report any read or
// write outside the player's data.
TEST(ModuleMalformed, RendersWithoutReadingOutsideItsData) {
  struct Case {
    const char* name;
    qvModSpec spec;
  };
  std::vector<Case> cases;
  qvModSpec base;
  base.samples = {qv_square_sample()};

  qvModSpec numbers = base;
  // Steps of 7 give the 32 numbers from 32 to 249, one to a row, moving through the four channels.
  for (int s = 32, row = 0; s < 256; s += 7, row++) numbers.cells.push_back({0, row % 64, row % 4, 428, s, 0, 0});
  cases.push_back({"sample numbers 32 to 255", numbers});

  qvModSpec empty = base;
  empty.song_length = 0;
  empty.cells = {{0, 0, 0, 428, 1, 0, 0}};
  cases.push_back({"song length 0", empty});
  qvModSpec long_song = empty;
  long_song.song_length = 200;
  cases.push_back({"song length 200", long_song});

  qvModSpec jump = base;
  jump.cells = {{0, 0, 0, 428, 1, 0, 0}, {0, 3, 1, 0, 0, 0xB, 127}};
  cases.push_back({"B to 127 in a 1-position song", jump});

  qvModSpec loop_past = base;
  // Word 100 is byte 200, far past the 32 bytes of the sample.
  loop_past.samples[0].loop_start = 100;
  loop_past.samples[0].loop_length = 8;
  loop_past.cells = {{0, 0, 0, 428, 1, 0, 0}, {0, 2, 1, 214, 1, 0x9, 0x01}};
  cases.push_back({"a loop start past the data", loop_past});

  qvModSpec pending = base;
  qvModSample no_loop = qv_square_sample();
  no_loop.loop_length = 0;
  pending.samples = {no_loop, qv_square_sample()};
  // Row 1 names sample 2 without a period, so the change is left pending while the unlooped sample
  // 1 runs out. Row 3 does the reverse on the other channel and adds an offset of 9 * 256 bytes.
  pending.cells = {{0, 0, 0, 113, 1, 0, 0}, {0, 1, 0, 0, 2, 0, 0}, {0, 2, 1, 113, 2, 0, 0}, {0, 3, 1, 0, 1, 0x9, 9}};
  cases.push_back({"a loop of length 0 with a pending sample", pending});

  qvModSpec fine = base;
  fine.cells = {{0, 0, 0, 113, 1, 0, 0}};
  // Each E1F takes 15 off the period: 113 - 8 * 15 = -7, so it is negative from row 8 on.
  for (int row = 1; row < 64; row++) fine.cells.push_back({0, row, 0, 0, 0, 0xE, 0x1F});
  cases.push_back({"E1F to a negative period", fine});

  qvModSpec offset = base;
  qvModSample tiny;
  tiny.data = {50, -50};
  tiny.loop_length = 1;
  offset.samples = {tiny, qv_square_sample()};
  // 9FF asks for byte 255 * 256 = 65,280, first in a 2-byte sample and then in a 32-byte one.
  offset.cells = {{0, 0, 0, 428, 1, 0x9, 0xFF}, {0, 1, 1, 428, 2, 0x9, 0xFF}, {0, 2, 2, 0, 1, 0, 0}};
  cases.push_back({"9FF on a 2-byte sample", offset});

  qvModSpec truncated = base;
  // Declares 30,000 words, or 60,000 bytes, with 32 present; the loop starts at byte 40,000.
  truncated.samples[0].length = 30000;
  truncated.samples[0].loop_start = 20000;
  truncated.samples[0].loop_length = 10000;
  truncated.cells = {{0, 0, 0, 113, 1, 0x9, 0x80}, {0, 0, 1, 856, 1, 0xE, 0xF7}};
  cases.push_back({"a sample and loop far past the data", truncated});

  // Positions of the longest sample (131,070 bytes) come within a step of
  // 2^31 in 18.14 fixed point.
  qvModSpec longest = base;
  qvModSample big;
  big.data = {10, -10};
  // 131,070 * 16,384 = 2,147,450,880, which is 32,768 short of 2^31. At period 113 the sample
  // takes about 4.1 s, so the ten-second render reaches its end.
  big.repeat = 65535;
  longest.samples = {big};
  longest.cells = {{0, 0, 0, 113, 1, 0x9, 0xFF}, {0, 0, 1, 113, 1, 0, 0}};
  cases.push_back({"the longest sample played to its end", longest});

  for (const Case& c : cases) {
    qvModuleBox box;
    ASSERT_TRUE(box.init(qv_make_module(c.spec))) << c.name;
    box.render(10 * 48000);
    EXPECT_GE(box.player->song_position, 0) << c.name;
    // Holds for the declared lengths 0 and 200 as well, because init clamps the length to 1 to
    // 128.
    EXPECT_LT(box.player->song_position, box.player->song_length) << c.name;
  }
}

TEST(ModuleMalformed, FinePortamentoBelowOnePlaysSilence) {
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  spec.cells = {{0, 0, 0, 113, 1, 0, 0}};
  for (int row = 1; row < 9; row++) spec.cells.push_back({0, row, 0, 0, 0, 0xE, 0x1F});
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  box.render(QV_FIRST_ROW + 8 * QV_ROW + 10);
  EXPECT_EQ(box.player->channels[0].note_period, 113 - 8 * 15);
  // A step of 0 is how a period below one turns silent; the note period itself keeps its negative
  // value of -7.
  EXPECT_EQ(box.player->channels[0].step, 0);
}
