/*
 * Checks moving a playing module to another place: requested jumps, rewinding, and advancing
 * without output. Blip modules turn a position into something audible, since the side and frame of
 * an onset tell which row was read, while a busy module exercises many effects at once. The last
 * test drives the plain and the tuned mixer through the same calls and compares both their output
 * and their channel state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/module/module_internal.h"
#include "module_fixture.h"

namespace {

// Three positions; position p's row 0 carries a blip on channel 2 (left)
// for p = 2 and on channel 1 (right) for the others; row 1 of pattern 0
// a blip on the right.
qvModSpec three_positions() {
  qvModSpec spec;
  spec.positions = {0, 1, 2};
  spec.samples = {qv_blip_sample()};
  spec.cells = {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 428, 1, 0, 0}, {1, 0, 0, 428, 1, 0, 0}, {2, 0, 1, 428, 1, 0, 0}};
  return spec;
}

// A busy module: notes, slides, vibrato, arpeggio and the funk of EF.
qvModSpec busy(bool with_funk) {
  qvModSpec spec;
  spec.positions = {0, 1};
  qvModSample s = qv_square_sample();
  // Words 4 to 16 are bytes 8 to 32, so the loop ends with the sample and leaves its first 8 bytes
  // outside.
  s.loop_start = 4;
  s.loop_length = 12;
  spec.samples = {s, qv_square_sample(30)};
  const int periods[] = {428, 381, 339, 285, 254, 214, 190, 160};
  const int effects[][2] = {{0, 0x37}, {1, 3}, {2, 2}, {4, 0x48}, {0xA, 0x02}, {3, 8}, {7, 0x34}, {0, 0}};
  for (int p = 0; p < 2; p++)
    for (int row = 0; row < 64; row++)
      for (int ch = 0; ch < 4; ch++) {
        // Each step in row, channel or pattern moves to the next of eight period and effect pairs.
        // Row 1, channel index 2, pattern 1 gives k = 4: period 254 with effect A02, on sample 1 +
        // 3 % 2 = 2.
        int k = (row + ch + p) % 8;
        spec.cells.push_back({p, row, ch, periods[k], 1 + (row + ch) % 2, effects[k][0], effects[k][1]});
      }
  // The low digit 15 picks the largest funk table entry, 128, and sample 1 has the loop that the
  // funk works on.
  if (with_funk) spec.cells.push_back({0, 0, 3, 428, 1, 0xE, 0xFF});
  return spec;
}

}  // namespace

TEST(ModuleJump, RequestedJumpIsAppliedAtTheNextRender) {
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(three_positions())));
  // Stops 1,000 frames into row 0, which is 40 frames into its second 960-frame tick, so four of
  // the row's six ticks are still to come.
  std::vector<int16_t> head = box.render(QV_FIRST_ROW + 1000);
  int32_t ticks_left = box.player->tick_counter;
  snd_module_request_jump(box.player, 2);
  EXPECT_EQ(box.player->song_position, 0);  // only asked for
  std::vector<int16_t> tail = box.render(2 * QV_ROW);
  EXPECT_EQ(qv_onsets(head, 1, 5), std::vector<int64_t>{QV_FIRST_ROW});
  // The next row tick comes as before and reads position 2's row 0.
  int64_t next_row = QV_FIRST_ROW + QV_ROW - (QV_FIRST_ROW + 1000);
  EXPECT_EQ(qv_onsets(tail, 0, 5), std::vector<int64_t>{next_row});
  // Row 1 of position 0 has a blip on this side; silence here shows that the jump replaced that
  // row.
  EXPECT_EQ(qv_onset(tail, 1), -1);
  EXPECT_EQ(ticks_left, 4);
  EXPECT_EQ(box.player->song_position, 2);
  EXPECT_EQ(box.player->jump_pending, 0);
}

TEST(ModuleJump, JumpsOutsideTheSongPlayPositionZero) {
  // The song has positions 0 to 2, so 3 is the first number past its end.
  for (int target : {200, 3, -1}) {
    qvModuleBox box;
    ASSERT_TRUE(box.init(qv_make_module(three_positions())));
    box.render(QV_FIRST_ROW + QV_ROW + 10);  // rows 0 and 1 read
    snd_module_request_jump(box.player, target);
    std::vector<int16_t> tail = box.render(QV_ROW);
    EXPECT_EQ(box.player->song_position, 0) << target;
    EXPECT_EQ(box.player->song_ends, 1) << target;
    EXPECT_TRUE(box.player->flags & SND_MODULE_SONG_ENDED) << target;
    // The render began 10 frames into row 1, so the next row comes after QV_ROW - 10 frames. The
    // search starts at frame 100 to pass over what is left of row 1's blip.
    EXPECT_EQ(qv_onset(tail, 1, 100), QV_ROW - 10) << target;  // after the blip of row 1
  }
  // A B command past the song's end does the same.
  qvModSpec spec;
  spec.samples = {qv_blip_sample()};
  spec.cells = {{0, 0, 0, 0, 0, 0xB, 127}};
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  box.render(QV_FIRST_ROW + 10);
  EXPECT_EQ(box.player->song_position, 0);
  EXPECT_EQ(box.player->row, 0);
  // Position and row would be 0 without the jump too; the counted end is what shows that it was
  // taken.
  EXPECT_EQ(box.player->song_ends, 1);
}

TEST(ModuleJump, RewindRestoresTheSampleDataThatFunkChanged) {
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(busy(true))));
  std::vector<int16_t> first = box.render(5 * 48000);
  // The reference is used again after the rewind, which works on the same player in place.
  const qvModuleSample& s = box.player->samples[0];
  // The file ends with two samples of 32 bytes, so the first begins 64 bytes before the end.
  const uint8_t* file_samples = box.player->file + box.player->file_length - 64;
  EXPECT_NE(std::memcmp(s.data, file_samples, 32), 0);  // the funk inverted some
  ASSERT_EQ(snd_module_rewind(box.player), 1);
  EXPECT_EQ(std::memcmp(s.data, file_samples, 32), 0);
  EXPECT_EQ(box.render(5 * 48000), first);
  // The funk changes the player's working copy only, so the module's own bytes still equal a newly
  // built file.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(box.player->file), size_t(box.player->file_length)),
            qv_make_module(busy(true)));
}

TEST(ModuleJump, AdvancingWithoutOutputKeepsStepWithARender) {
  const int64_t skip = 12345, total = 3 * 48000;
  qvModuleBox whole, advanced;
  // Built without funk: a silent advance leaves sample data unchanged where a render would invert
  // bytes, so with funk the two could drift apart.
  std::string file = qv_make_module(busy(false));
  ASSERT_TRUE(whole.init(file));
  ASSERT_TRUE(advanced.init(file));
  std::vector<int16_t> all = whole.render(total);
  // Null outputs advance the player without writing. 12,345 frames is no multiple of the 960-frame
  // tick, so the advance ends inside a tick.
  snd_module_mix(advanced.player, nullptr, nullptr, 4, skip, 16, 2);
  std::vector<int16_t> tail = advanced.render(total - skip);
  // A stereo frame holds two values, hence the offset of 2 * skip.
  EXPECT_EQ(tail, std::vector<int16_t>(all.begin() + 2 * skip, all.end()));

  // The silent copy leaves the sample data alone, funk or not.
  qvModuleBox silent;
  ASSERT_TRUE(silent.init(qv_make_module(busy(true))));
  std::string before(reinterpret_cast<const char*>(silent.player->sample_data),
                     size_t(silent.player->sample_data_length));
  snd_module_mix(silent.player, nullptr, nullptr, 4, 5 * 48000, 16, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(silent.player->sample_data), before.size()), before);
  // Makes sure the player did move, since unchanged sample data would prove nothing about one that
  // stood still.
  EXPECT_GT(silent.player->row + silent.player->song_position, 0);
}

TEST(ModuleMixer, RunsBetweenTicksMatchThePlainMixerInEveryForm) {
  struct Form {
    int32_t bits, channels;
  };
  const Form forms[] = {{16, 2}, {8, 2}, {16, 1}, {8, 1}};
  for (bool funk : {false, true}) {
    qvModSpec spec = busy(funk);
    spec.cells.push_back({0, 5, 2, 0, 0, 0xE, 0x00});  // the filter on
    spec.cells.push_back({0, 9, 1, 0, 0, 0xF, 0x90});  // tempo 144: ticks of another length
    spec.cells.push_back({1, 3, 0, 0, 0, 0xF, 0x02});
    std::string file = qv_make_module(spec);
    for (const Form& form : forms) {
      qvModuleBox plain, tuned;
      ASSERT_TRUE(plain.init(file));
      ASSERT_TRUE(tuned.init(file));
      const int64_t frames = 3 * 48000;
      // Both buffers start zeroed and are compared whole, so a stray write by one mixer shows up
      // even in forms that fill only part of them.
      std::vector<int16_t> a(2 * frames), b(2 * frames);
      // The second side starts one sample after the first. Mono passes null and keeps the
      // two-sample stride, which leaves every other slot untouched.
      void* second_a = form.channels == 2 ? reinterpret_cast<char*>(a.data()) + form.bits / 8 : nullptr;
      void* second_b = form.channels == 2 ? reinterpret_cast<char*>(b.data()) + form.bits / 8 : nullptr;
      // Uneven pieces, a silent advance and a jump between them.
      for (int64_t piece : {int64_t(1), int64_t(777), int64_t(48000), int64_t(12345)}) {
        snd_module_mix_plain(plain.player, a.data(), second_a, 2 * form.bits / 8, piece, form.bits, form.channels);
        snd_module_mix(tuned.player, b.data(), second_b, 2 * form.bits / 8, piece, form.bits, form.channels);
        EXPECT_EQ(a, b) << form.bits << " bits, " << form.channels << " channels, funk " << funk;
        // A piece of 1 gives a zero-length advance, 1 / 3 = 0; the others give 259, 16,000 and
        // 4,115 frames.
        snd_module_mix_plain(plain.player, nullptr, nullptr, 4, piece / 3, 16, 2);
        snd_module_mix(tuned.player, nullptr, nullptr, 4, piece / 3, 16, 2);
        // The remainders are 1, 0, 0 and 0, so the first jump goes to position 1 and the later
        // ones return to position 0.
        snd_module_request_jump(plain.player, int32_t(piece % 3));
        snd_module_request_jump(tuned.player, int32_t(piece % 3));
      }
      // Equal output is not enough: the channel records must match byte for byte, or the players
      // could part later on.
      EXPECT_EQ(std::memcmp(plain.player->channels, tuned.player->channels, sizeof plain.player->channels), 0);
    }
  }
}
