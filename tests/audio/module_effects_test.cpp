/*
 * Checks how single effects change the player's channel state, tick by tick. Each table row
 * describes a few cells; the loop turns them into a module, loads it into a fresh player, renders
 * just far enough for the wanted tick to run, and compares one field of channel 0 with the
 * expected number. The checks read the player's internal fields instead of the sound, so they
 * depend on the render length ending right after that tick.
 */
#include <gtest/gtest.h>

#include "audio/module/module_internal.h"
#include "module_fixture.h"

namespace {

enum class Field { period, step, volume, output_volume, sample, pending };

struct EffectCase {
  const char* name;
  std::vector<qvModCell> cells;  // on channel 0 (sample 1 a square of volume 32, sample 2 of volume 20)
  int tick;                      // counted from the first row tick (0); 6 ticks a row
  Field field;
  int expected;
};

// Widens the chosen field to one type, so that a single table can check them all. The final -1 is
// reached only by a value outside the enum.
int64_t value(const qvModulePlayer* p, Field field) {
  const qvModuleChannel& ch = p->channels[0];
  switch (field) {
    case Field::period:
      return ch.period;
    case Field::step:
      return ch.step;
    case Field::volume:
      return ch.volume;
    case Field::output_volume:
      return ch.output_volume;
    case Field::sample:
      return ch.sample;
    case Field::pending:
      return ch.pending_sample;
  }
  return -1;
}

// Gives the step expected for a period by asking the player's own function, with only the mixing
// rate set. That rate is twice the 48000 output rate box.init defaults to, and the step cases
// match only if the box's player mixes at it too.
int step_of(int period) {
  qvModulePlayer p{};
  p.mixing_rate = 96000;
  return int(snd_module_step(&p, period));
}

qvModCell note(int row, int period, int sample, int effect = 0, int parameter = 0) {
  return {0, row, 0, period, sample, effect, parameter};
}

}  // namespace

TEST(ModuleEffects, PerTickAndRowEffects) {
  // Ticks 0 to 5 are row 0 and tick 6 is the row tick of row 1. Slides skip row ticks: 308 at tick
  // 11 has moved five times, 428 - 5 * 8 = 388; tick 12 is skipped, and tick 13 would reach 380
  // but stops at 381. In the last case 254 lies seven semitones above the new 381; from the old
  // 428 it would be about 286.
  const EffectCase cases[] = {
      {"101 skips the row tick", {note(0, 428, 1, 0x1, 1)}, 0, Field::period, 428},
      {"101 on the other five ticks", {note(0, 428, 1, 0x1, 1)}, 5, Field::period, 423},
      {"1FF stops at 113", {note(0, 428, 1, 0x1, 0xFF)}, 2, Field::period, 113},
      {"2FF stops at 856", {note(0, 428, 1, 0x2, 0xFF)}, 2, Field::period, 856},
      {"308 skips the row tick", {note(0, 428, 1), note(1, 381, 0, 0x3, 8)}, 6, Field::period, 428},
      {"308 slides toward its target", {note(0, 428, 1), note(1, 381, 0, 0x3, 8)}, 11, Field::period, 388},
      {"308 stops at its target",
       {note(0, 428, 1), note(1, 381, 0, 0x3, 8), note(2, 0, 0, 0x3, 0)},
       13,
       Field::period,
       381},
      {"E31 with 308 steps by semitones",
       {note(0, 428, 1, 0xE, 0x31), note(1, 381, 0, 0x3, 8)},
       7,
       Field::step,
       step_of(404)},
      {"448 sine", {note(0, 428, 1, 0x4, 0x48)}, 2, Field::period, 434},
      {"E42 then 448 square", {note(0, 428, 1, 0xE, 0x42), note(1, 0, 0, 0x4, 0x48)}, 7, Field::period, 443},
      {"E41 then 448 ramp", {note(0, 428, 1, 0xE, 0x41), note(1, 0, 0, 0x4, 0x48)}, 8, Field::period, 430},
      {"vibrato ends with its row", {note(0, 428, 1, 0x4, 0x48), note(1, 0, 0, 0xA, 0)}, 6, Field::period, 428},
      {"748 tremolo", {note(0, 428, 1, 0x7, 0x48)}, 1, Field::output_volume, 38},
      {"748 keeps the volume", {note(0, 428, 1, 0x7, 0x48)}, 1, Field::volume, 32},
      {"E58 finetune -8", {note(0, 428, 1, 0xE, 0x58)}, 0, Field::period, 453},
      {"sample without a period: its volume", {note(0, 428, 1), note(1, 0, 2)}, 6, Field::volume, 20},
      {"sample without a period: pending", {note(0, 428, 1), note(1, 0, 2)}, 6, Field::pending, 2},
      {"pending switched in at the loop end", {note(0, 428, 1), note(1, 0, 2)}, 7, Field::sample, 2},
      {"F06 takes the last sample, keeps the volume",
       {note(0, 428, 1, 0xE, 0xB5), note(1, 381, 0, 0xF, 6)},
       6,
       Field::volume,
       27},
      {"arpeggio base with a new period", {note(0, 428, 1), note(1, 381, 0, 0x0, 0x37)}, 6, Field::step, step_of(254)},
  };
  for (const EffectCase& c : cases) {
    qvModSpec spec;
    // Cells count samples from 1, so these are samples 1 and 2. Their volumes differ to show which
    // one set the channel's volume.
    spec.samples = {qv_square_sample(32), qv_square_sample(20)};
    spec.cells = c.cells;
    qvModuleBox box;
    ASSERT_TRUE(box.init(qv_make_module(spec))) << c.name;
    // The first tick falls inside frame 959, so 960 frames are needed to run tick 0; tick 5 needs
    // 960 + 5 * 960 = 5760.
    box.render(QV_FIRST_ROW + 1 + int64_t(c.tick) * QV_TICK);
    EXPECT_EQ(value(box.player, c.field), c.expected) << c.name;
  }
}
