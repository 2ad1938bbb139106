// What the player's three modules share: the tick and the step formula.
#pragma once

#include "audio/module/module_player.h"

// Runs one tick: reads a row on the row tick, then the per-tick effects.
// `audible` is false while the song only advances without output, which
// leaves the sample data (funk) alone.
void snd_module_tick(qvModulePlayer* player, bool audible);
// The step per mixing sample for a period (0 for a period below 1).
int64_t snd_module_step(const qvModulePlayer* player, int32_t period);
// The index of the finetune-0 entry nearest to a period.
int32_t snd_module_period_index(int32_t period);
// Moves to a song position at row 0; positions outside the song wrap to
// position 0 and count as a song end.
void snd_module_set_position(qvModulePlayer* player, int32_t position);
// The mixer written plainly, one mixing sample at a time: the reference
// that snd_module_mix, which mixes runs between ticks, must match bit for bit.
void snd_module_mix_plain(qvModulePlayer* player, void* first, void* second, int32_t step, int64_t frames, int32_t bits,
                          int32_t channels);
