/*
 * Pins the player's constant tables to known values and to the shape the playing code builds on:
 * periods that fall along each finetune row, the funk speeds, and a half sine that rises and falls
 * evenly. Spot values catch a wrong entry, and the loops catch a disturbed order.
 */
#include <gtest/gtest.h>

#include "audio/module/module_tables.h"

TEST(ModuleTables, PeriodTableRowsDescendWithTheirSpotValues) {
  const int16_t* zero = snd_module_period_table[0];
  EXPECT_EQ(zero[0], 856);
  EXPECT_EQ(zero[1], 808);
  EXPECT_EQ(zero[2], 762);
  // Twelve entries are one octave, so the period halves from 856 to 428.
  EXPECT_EQ(zero[12], 428);
  EXPECT_EQ(zero[35], 113);
  // Finetune 8 is -8: one step of the finetune-0 row lower in pitch.
  EXPECT_EQ(snd_module_period_table[8][12], 453);
  EXPECT_EQ(snd_module_period_table[8][0], 907);
  EXPECT_EQ(snd_module_period_table[15][35], 114);
  EXPECT_EQ(snd_module_period_table[7][35], 108);
  for (int f = 0; f < SND_MODULE_FINETUNES; f++)
    for (int i = 1; i < SND_MODULE_PERIODS; i++)
      EXPECT_LT(snd_module_period_table[f][i], snd_module_period_table[f][i - 1]) << f << " " << i;
  // Higher stored finetunes up to 7 lower the periods; 8..15 start above.
  for (int f = 1; f < 8; f++) EXPECT_LE(snd_module_period_table[f][0], snd_module_period_table[f - 1][0]);
  // Checked apart from rows 1 to 7 because row 8 jumps back up: it starts at 907, above row 0's
  // 856.
  for (int f = 9; f < 16; f++) EXPECT_LE(snd_module_period_table[f][0], snd_module_period_table[f - 1][0]);
}

TEST(ModuleTables, FunkTableAndHalfSine) {
  const uint8_t funk[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};
  for (int i = 0; i < 16; i++) EXPECT_EQ(snd_module_funk_table[i], funk[i]) << i;
  EXPECT_EQ(snd_module_half_sine[0], 0);
  EXPECT_EQ(snd_module_half_sine[1], 24);
  EXPECT_EQ(snd_module_half_sine[16], 255);
  EXPECT_EQ(snd_module_half_sine[31], 24);
  // Entry 16 is the peak, and the pairs 1 and 31 up to 15 and 17 mirror each other around it.
  for (int i = 1; i < 16; i++) EXPECT_EQ(snd_module_half_sine[i], snd_module_half_sine[32 - i]) << i;
}
