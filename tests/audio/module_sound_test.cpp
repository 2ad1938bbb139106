/*
 * Measures what the player sounds like: pitch, output levels and the low-pass filter. Most tests
 * put one square-wave note in row 0, render it through a qvModuleBox and compare the samples, or
 * the channel's step and volume, with values worked out from the mixing rate. Channel index 0 is
 * heard on side 1 of a frame and channel index 1 on side 0. Rendering QV_FIRST_ROW + 1 frames is
 * enough for row 0 to be read and its first tick applied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <set>

#include "audio/module/module_internal.h"
#include "module_fixture.h"

namespace {

// Frequency from the rising zero crossings of a side over the render.
double frequency(const std::vector<int16_t>& pcm, int side) {
  int64_t first = -1, last = -1, edges = 0;
  for (size_t f = 1; 2 * f + 1 < pcm.size(); f++) {
    if (pcm[2 * (f - 1) + side] < 0 && pcm[2 * f + side] >= 0) {
      if (first < 0) first = int64_t(f);
      last = int64_t(f);
      edges++;
    }
  }
  // There is one period fewer than there are edges, because only the span from first to last edge
  // is measured. A single edge or none gives 0 instead of a division by zero.
  return edges < 2 ? 0.0 : double(edges - 1) * 48000.0 / double(last - first);
}

qvModSpec square_note(int period, int effect = 0, int parameter = 0, int channel = 0) {
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  spec.cells = {{0, 0, channel, period, 1, effect, parameter}};
  return spec;
}

std::set<int> values(const std::vector<int16_t>& pcm, int side, int64_t from, int64_t to) {
  std::set<int> seen;
  for (int64_t f = from; f < to; f++) seen.insert(pcm[2 * f + side]);
  return seen;
}

}  // namespace

TEST(ModulePitch, SquareAtPeriod428KeepsThePartsClock) {
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(square_note(428))));
  std::vector<int16_t> pcm = box.render(2 * 48000 + 1000);
  // The step is how far the sample position moves per mixing sample, with 14 fraction bits. Period
  // 1 gives 610,871, and 610,871 / 428 = 1,427.3 is cut to 1,427.
  EXPECT_EQ(box.player->channels[0].step, 1427);
  double expected = 1427.0 * 96000.0 / (16384.0 * 32.0);  // 261.29 Hz
  EXPECT_NEAR(frequency(pcm, 1), expected, expected * 0.0005);
}

TEST(ModulePitch, FinetuneTakesItsRowsEntry) {
  qvModSpec spec = square_note(428);
  spec.samples[0].finetune = 8;
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(spec)));
  std::vector<int16_t> pcm = box.render(2 * 48000 + 1000);
  // The written period 428 is entry 12 of row 0; finetune 8 replaces it with entry 12 of row 8.
  EXPECT_EQ(box.player->channels[0].period, 453);
  EXPECT_EQ(box.player->channels[0].step, 1348);
  double expected = 1348.0 * 96000.0 / (16384.0 * 32.0);  // 246.83 Hz
  EXPECT_NEAR(frequency(pcm, 1), expected, expected * 0.0005);
}

TEST(ModulePitch, PeriodsOffTheTableTakeTheNearestEntry) {
  EXPECT_EQ(snd_module_period_index(428), 12);
  EXPECT_EQ(snd_module_period_index(430), 12);
  // Periods beyond either end of the table take its first or last entry, 0 or 35.
  EXPECT_EQ(snd_module_period_index(5000), 0);
  EXPECT_EQ(snd_module_period_index(1), 35);
  EXPECT_EQ(snd_module_period_index(-40), 35);
  // Only the mixing rate is set, as the step needs nothing else from the player.
  qvModulePlayer p{};
  p.mixing_rate = 96000;
  // Zero and negative periods give step 0 rather than a division by zero or a backward step.
  EXPECT_EQ(snd_module_step(&p, 0), 0);
  EXPECT_EQ(snd_module_step(&p, -3), 0);
  EXPECT_EQ(snd_module_step(&p, 1), 1172874197 / 1920);
}

TEST(ModulePitch, ArpeggioWalksTheRowsTicks) {
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(square_note(428, 0x0, 0x37))));
  // 0x37 adds 3 and 7 semitones to entry 12, giving entries 15 (360) and 19 (285). The cycle
  // starts with the 7, then the 3, then the plain note.
  const int periods[] = {285, 360, 428, 285, 360, 428};
  box.render(QV_FIRST_ROW + 1);
  for (int tick = 0; tick < 6; tick++) {
    EXPECT_EQ(box.player->channels[0].step, snd_module_step(box.player, periods[tick])) << tick;
    // One tick further, still one frame past its start; after the sixth pass the player is in the
    // next row.
    box.render(QV_TICK);
  }
  // The next row without an effect plays the note again.
  EXPECT_EQ(box.player->channels[0].step, 1427);
}

TEST(ModuleLevels, PanningShiftAndTheFourOutputForms) {
  // Channel 1 alone is heard on the second sample of each frame, channel 2
  // on the first; the frames where the square turns average the two levels.
  std::vector<int16_t> right = qv_render_module(square_note(428), 48000);
  // Starts one frame into the note, since its first frame holds only one sounding mixing sample
  // and has half the level.
  EXPECT_EQ(values(right, 1, QV_FIRST_ROW + 1, 48000), (std::set<int>{-12049, -1, 12048}));
  EXPECT_EQ(values(right, 0, 0, 48000), (std::set<int>{0}));
  std::vector<int16_t> left = qv_render_module(square_note(428, 0, 0, 1), 48000);
  EXPECT_EQ(values(left, 0, QV_FIRST_ROW + 1, 48000), (std::set<int>{-12049, -1, 12048}));
  EXPECT_EQ(values(left, 1, 0, 48000), (std::set<int>{0}));

  struct Form {
    int bits, channels;
    std::set<int> levels;
  };
  // 8-bit values are the 16-bit ones divided by 256 and rounded down: 12,048 gives 47 and -12,049
  // gives -48. In mono 6,048 gives 23 and -6,048 gives -24.
  const Form forms[] = {{8, 2, {-48, -1, 47}}, {16, 1, {-6048, 0, 6048}}, {8, 1, {-24, 0, 23}}};
  for (const Form& form : forms) {
    qvModuleBox box;
    ASSERT_TRUE(box.init(qv_make_module(square_note(428))));
    std::vector<int16_t> wide(2 * 48000);
    std::vector<int8_t> narrow(2 * 48000);
    char* base = form.bits == 8 ? static_cast<char*>(static_cast<void*>(narrow.data()))
                                : static_cast<char*>(static_cast<void*>(wide.data()));
    int32_t size = form.bits / 8;
    // The stride stays at two samples in mono as well, so every form keeps frame f at slot 2 * f.
    snd_module_mix(box.player, base, form.channels == 2 ? base + size : nullptr, 2 * size, 48000, form.bits,
                   form.channels);
    std::set<int> seen;
    for (int64_t f = QV_FIRST_ROW + 1; f < 48000; f++)
      seen.insert(form.bits == 8 ? narrow[2 * f + (form.channels == 2)] : wide[2 * f]);
    EXPECT_EQ(seen, form.levels) << form.bits << " bits, " << form.channels << " channels";
  }
}

TEST(ModuleLevels, VolumeEffects) {
  qvModuleBox box;
  // C40 and any volume above 62 give 63.
  ASSERT_TRUE(box.init(qv_make_module(square_note(428, 0xC, 0x40))));
  box.render(QV_FIRST_ROW + 1);
  EXPECT_EQ(box.player->channels[0].volume, 63);
  ASSERT_TRUE(box.init(qv_make_module(square_note(428, 0xC, 0x20))));
  box.render(QV_FIRST_ROW + 1);
  EXPECT_EQ(box.player->channels[0].output_volume, 32);
  // A01 at speed 6 takes 6 a row, the row's first tick included.
  qvModSpec slide = square_note(428, 0xA, 0x01);
  slide.cells.push_back({0, 1, 0, 0, 0, 0xA, 0x01});
  ASSERT_TRUE(box.init(qv_make_module(slide)));
  // Ends exactly where row 1 would begin, so six ticks of row 0 have run: 63 - 6 = 57.
  box.render(QV_FIRST_ROW + QV_ROW);
  EXPECT_EQ(box.player->channels[0].volume, 57);
  box.render(QV_ROW);
  EXPECT_EQ(box.player->channels[0].volume, 51);
  // EA and EB stop at 63 and 0.
  qvModSpec fine = square_note(428, 0xE, 0xA5);
  fine.cells.push_back({0, 1, 0, 0, 0, 0xC, 3});
  fine.cells.push_back({0, 2, 0, 0, 0, 0xE, 0xB5});
  ASSERT_TRUE(box.init(qv_make_module(fine)));
  box.render(QV_FIRST_ROW + 1);
  EXPECT_EQ(box.player->channels[0].volume, 63);
  // Lands one frame into row 2, where 3 - 5 stops at 0.
  box.render(2 * QV_ROW);
  EXPECT_EQ(box.player->channels[0].volume, 0);
}

TEST(ModuleLevels, RepeatLengthOneWordPlaysOnceTwoWordsLoop) {
  for (int words : {1, 2}) {
    qvModSpec spec = square_note(428);
    spec.samples[0].loop_length = words;
    std::vector<int16_t> pcm = qv_render_module(spec, 20000);
    // Played once at step 1,427, 32 bytes last 32 * 16,384 / 1,427 = 367 mixing samples, about 184
    // frames, so sound after frame 10,000 can only come from a loop.
    bool heard_late = values(pcm, 1, 10000, 20000) != std::set<int>{0};
    EXPECT_EQ(heard_late, words == 2) << words;
  }
}

TEST(ModuleLevels, SampleOffsetPastTheEndWrapsOrStops) {
  qvModSpec looping = square_note(428, 0x9, 0x03);  // 768 bytes into a 32-byte sample
  std::vector<int16_t> pcm = qv_render_module(looping, 10000);
  EXPECT_EQ(qv_onset(pcm, 1), QV_FIRST_ROW);
  EXPECT_NE(values(pcm, 1, 5000, 10000), std::set<int>{0});
  qvModSpec once = looping;
  // A repeat of one word means no loop, so an offset past the end leaves nothing to play.
  once.samples[0].loop_length = 1;
  pcm = qv_render_module(once, 10000);
  EXPECT_EQ(qv_onset(pcm, 1), -1);
}

namespace {

// The amplitude of one frequency on the right side over one second.
double amplitude(const std::vector<int16_t>& pcm, int64_t from, double hz) {
  std::complex<double> sum;
  // The sum is not divided by the number of frames. Callers only compare two of these values, and
  // the factor cancels in their ratio.
  for (int64_t n = 0; n < 48000; n++)
    sum += double(pcm[2 * (from + n) + 1]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(n) / 48000.0);
  return std::abs(sum);
}

}  // namespace

TEST(ModuleFilter, KeepsDcAndCutsTheFundamentalByTheSectionsGain) {
  // A constant sample keeps its level.
  qvModSpec dc = square_note(428, 0xE, 0x00);
  dc.samples[0].data.assign(32, 64);
  std::vector<int16_t> pcm = qv_render_module(dc, QV_FIRST_ROW + 2000);
  // Leaves the filter 240 frames to settle before the level is checked.
  for (int64_t f = QV_FIRST_ROW + 240; f < QV_FIRST_ROW + 2000; f++) EXPECT_NEAR(pcm[2 * f + 1], 8032, 1) << f;

  // An 8-byte wave at period 113 (3,958.74 Hz): the two sections' gain at
  // the mixing rate.
  qvModSample wave;
  wave.data = {96, 96, 96, 96, -96, -96, -96, -96};
  wave.loop_length = 4;
  qvModSpec off;
  off.samples = {wave};
  off.cells = {{0, 0, 0, 113, 1, 0, 0}};
  qvModSpec on = off;
  on.cells[0].effect = 0xE;
  on.cells[0].parameter = 0x00;
  qvModuleBox box;
  ASSERT_TRUE(box.init(qv_make_module(on)));
  std::vector<int16_t> filtered = box.render(48000 + 4000);
  std::vector<int16_t> unfiltered = qv_render_module(off, 48000 + 4000);
  double hz = 5405.0 * 96000.0 / (16384.0 * 8.0);
  double c = box.player->filter_c, g = box.player->filter_g;
  // The delay of one mixing sample at this frequency, so the gain is worked out at 96,000 Hz and
  // not at the output rate.
  std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / 96000.0);
  double section = std::abs(g * (1.0 + z) / (1.0 - c * z));
  // The gain is squared because the signal passes through two equal sections in turn.
  double expected_db = 20.0 * std::log10(section * section);
  EXPECT_NEAR(expected_db, -2.00, 0.01);
  // Starts past the note's onset. Halving to the output rate affects both renders alike, so the
  // ratio leaves the filter's own gain.
  double measured_db = 20.0 * std::log10(amplitude(filtered, 2000, hz) / amplitude(unfiltered, 2000, hz));
  EXPECT_NEAR(measured_db, expected_db, 0.1);
}

TEST(ModuleFilter, SwitchedOffOnALaterRowMatchesTheUnfilteredRender) {
  qvModSpec off = square_note(428);
  off.cells.push_back({0, 1, 1, 0, 0, 0x0, 0x00});
  qvModSpec on = square_note(428, 0xE, 0x00);
  // E01 sits on another channel than E00: the filter belongs to the whole player, not to one
  // channel.
  on.cells.push_back({0, 1, 1, 0, 0, 0xE, 0x01});
  std::vector<int16_t> a = qv_render_module(off, 3 * QV_ROW);
  std::vector<int16_t> b = qv_render_module(on, 3 * QV_ROW);
  // Steps over the first frame of row 1, which still contains a mixing sample from before the
  // switch.
  int64_t whole = QV_FIRST_ROW + QV_ROW + 1;
  // The earlier part has to differ, or the match afterwards would say nothing about switching off.
  EXPECT_NE(std::vector<int16_t>(a.begin(), a.begin() + 2 * whole),
            std::vector<int16_t>(b.begin(), b.begin() + 2 * whole));
  EXPECT_EQ(std::vector<int16_t>(a.begin() + 2 * whole, a.end()), std::vector<int16_t>(b.begin() + 2 * whole, b.end()));
}
