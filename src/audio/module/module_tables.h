// The player's constant tables, typed once in the order Protracker gives them.
#pragma once

#include <cstdint>

inline constexpr int SND_MODULE_FINETUNES = 16;
inline constexpr int SND_MODULE_PERIODS = 36;

// Row f holds finetune f as stored in a sample header (8..15 are -8..-1).
extern const int16_t snd_module_period_table[SND_MODULE_FINETUNES][SND_MODULE_PERIODS];
extern const uint8_t snd_module_funk_table[16];
extern const uint8_t snd_module_half_sine[32];
