/*
 * Checks what snd_module_init accepts and what it stores in the player. Called with a null player
 * it only reports the bytes to allocate, with 0 for a refused module, which is what size_of uses.
 * The other tests build a module from a spec, let a qvModuleBox initialise a player from it and
 * read that player's fields. The last test compares renders, so it also depends on the state that
 * init and rewind leave behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "module_fixture.h"

namespace {

int64_t size_of(const std::string& file) {
  return snd_module_init(nullptr, reinterpret_cast<const uint8_t*>(file.data()), int64_t(file.size()), 48000);
}

}  // namespace

TEST(ModuleInit, SizeQueryIsTheRecordAndItsPatterns) {
  qvModSpec one;
  qvModSpec two;
  two.positions = {0, 1};
  // A pattern is 64 rows of 4 channels, and the size query counts one decoded cell for each of
  // them.
  int64_t cells = 64 * 4 * int64_t(sizeof(qvModuleCell));
  EXPECT_EQ(size_of(qv_make_module(one)), int64_t(sizeof(qvModulePlayer)) + cells);
  EXPECT_EQ(size_of(qv_make_module(two)), int64_t(sizeof(qvModulePlayer)) + 2 * cells);
  // The player's working copy of the sample data joins the allocation.
  one.samples = {qv_square_sample()};
  EXPECT_EQ(size_of(qv_make_module(one)), int64_t(sizeof(qvModulePlayer)) + cells + 32);
}

TEST(ModuleInit, ModuleShorterThanItsPatternsIsRefused) {
  qvModSpec spec;
  spec.positions = {0, 2};
  std::string full = qv_make_module(spec);
  // The highest pattern number sets the count: positions 0 and 2 need patterns 0 to 2, three of
  // 1,024 bytes, although no position plays pattern 1.
  ASSERT_EQ(full.size(), 1084u + 3 * 1024);
  EXPECT_GT(size_of(full), 0);
  // Keeps the header and two whole patterns, so the third is missing altogether.
  std::string cut = full.substr(0, 1084 + 2048);
  EXPECT_EQ(size_of(cut), 0);
  qvModuleBox box;
  EXPECT_FALSE(box.init(cut));
  // One byte less than the 1,084-byte header.
  EXPECT_EQ(size_of(full.substr(0, 1083)), 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(full.data());
  EXPECT_EQ(snd_module_init(nullptr, bytes, int64_t(full.size()), 0), 0);
  EXPECT_EQ(snd_module_init(nullptr, bytes, int64_t(full.size()), 2000000), 0);
  // Positions after the song length still count for the patterns.
  spec.positions = {0, 0, 0, 0, 3};
  spec.song_length = 1;
  // Position number 3 needs four patterns, so a file with three is refused even though a song
  // length of 1 stops before that position.
  EXPECT_EQ(size_of(qv_make_module(spec).substr(0, 1084 + 3 * 1024)), 0);
}

TEST(ModuleInit, ReadsNameLengthSamplesAndCutsSamplesToTheData) {
  qvModSpec spec;
  spec.name = "test song";
  spec.positions = {0, 1, 0};
  qvModSample first = qv_square_sample(40);
  first.finetune = 9;
  qvModSample second;
  second.data.assign(20, 5);
  second.length = 100;  // 200 bytes declared, 20 present
  second.loop_start = 4;
  second.loop_length = 40;  // reaches past the data: cut to it
  qvModSample third;
  third.data.assign(4, 1);
  third.length = 2;
  third.loop_start = 50;  // starts past the data: no loop
  third.loop_length = 4;
  spec.samples = {first, second};
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  const qvModulePlayer* p = box.player;
  EXPECT_STREQ(p->song_name, "test song");
  EXPECT_EQ(p->song_length, 3);
  EXPECT_EQ(p->pattern_count, 2);
  EXPECT_EQ(p->samples[0].length, 32 * SND_MODULE_FIXED_ONE);
  EXPECT_EQ(p->samples[0].volume, 40);
  EXPECT_EQ(p->samples[0].finetune, 9);
  EXPECT_EQ(p->samples[0].loop_end, 32 * SND_MODULE_FIXED_ONE);
  EXPECT_EQ(p->samples[1].length, 20 * SND_MODULE_FIXED_ONE);
  // Loop fields are given in 16-bit words: start 4 is byte 8, and the declared end at 8 + 80 = 88
  // is cut to the 20 bytes present.
  EXPECT_EQ(p->samples[1].loop_start, 8 * SND_MODULE_FIXED_ONE);
  EXPECT_EQ(p->samples[1].loop_end, 20 * SND_MODULE_FIXED_ONE);
  // Sample data lies back to back, so the second sample starts right after the first one's 32
  // bytes.
  EXPECT_EQ(p->samples[1].data, p->samples[0].data + 32);
  EXPECT_EQ(p->samples[2].length, 0);
  EXPECT_EQ(p->speed, 6);
  EXPECT_EQ(p->tempo, 125);
  // The player mixes at twice the 48,000 Hz output rate.
  EXPECT_EQ(p->mixing_rate, 96000);
  // 96,000 * 2.5 / 125 = 1,920 mixing samples a tick, which is 960 output frames.
  EXPECT_EQ(p->samples_per_tick, 1920);
  EXPECT_EQ(p->master_volume, 256);
  EXPECT_EQ(p->flags, SND_MODULE_FILTER_ALLOWED);
  EXPECT_EQ(p->channels[0].panning, 0);
  EXPECT_EQ(p->channels[1].panning, 255);
  EXPECT_EQ(p->channels[2].panning, 255);
  EXPECT_EQ(p->channels[3].panning, 0);

  spec.samples = {third};
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  EXPECT_EQ(box.player->samples[0].loop_length, 0);
  // Only the loop is dropped; the four bytes themselves still play.
  EXPECT_EQ(box.player->samples[0].length, 4 * SND_MODULE_FIXED_ONE);
}

TEST(ModuleInit, SongLengthIsClampedAndLargeSampleNumbersReadAsNone) {
  qvModSpec spec;
  spec.song_length = 0;
  // Cells list pattern, row, channel, period, sample, effect and parameter. 0x50 is 80, above the
  // highest sample number 31, so it reads as 0 while its period is kept.
  spec.cells = {{0, 0, 0, 428, 0x50, 0, 0}, {0, 0, 1, 428, 31, 0, 0}};
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  EXPECT_EQ(box.player->song_length, 1);
  EXPECT_EQ(box.player->cells[0].sample, 0);
  EXPECT_EQ(box.player->cells[0].period, 428);
  EXPECT_EQ(box.player->cells[1].sample, 31);
  spec.song_length = 200;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  EXPECT_EQ(box.player->song_length, 128);
}

TEST(ModuleInit, InitialisingTwiceRendersTheSame) {
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  // Effects 4 and A change a channel's pitch and volume while it plays, so state left over by a
  // rewind would show in the second render.
  spec.cells = {{0, 0, 0, 428, 1, 0x4, 0x48}, {0, 4, 1, 300, 1, 0xA, 0x01}};
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  std::vector<int16_t> first = box.render(48000);
  ASSERT_EQ(snd_module_rewind(box.player), 1);
  EXPECT_EQ(box.render(48000), first);
  qvModuleBox other;
  // A new box starts from the same bytes, which rules out a match that comes only from reusing the
  // first player.
  ASSERT_TRUE(other.init(box.file));
  EXPECT_EQ(other.render(48000), first);
}
