// Ticks, rows and effects.
#include <algorithm>
#include <cstdlib>

#include "audio/module/module_internal.h"
#include "audio/module/module_tables.h"

namespace {

// These limits bound slides, tone portamento and vibrato through clamp_period; set_note does not
// apply them. A smaller period is a higher pitch, because the step is inversely proportional to
// it.
constexpr int32_t kLowestPeriod = 113;
constexpr int32_t kHighestPeriod = 856;

const int16_t* finetune_row(const qvModuleChannel& ch) { return snd_module_period_table[ch.finetune & 15]; }

// The period a note plays in the channel's finetune: the entry at the index
// where the period stands in the finetune-0 row.
int32_t tuned_period(const qvModuleChannel& ch, int32_t period) {
  return finetune_row(ch)[snd_module_period_index(period)];
}

// Glissando: the first entry of the finetune row that is not above the
// period, or the row's last entry when every entry is.
int32_t glissando_period(const qvModuleChannel& ch, int32_t period) {
  // The search relies on each row running from high periods to low ones, so the first entry that
  // fits is also the closest from below.
  const int16_t* row = finetune_row(ch);
  for (int i = 0; i < SND_MODULE_PERIODS; i++)
    if (row[i] <= period) return row[i];
  return row[SND_MODULE_PERIODS - 1];
}

// Sine, ramp or square at a position 0..63; negative in the second half.
int32_t wave(int32_t waveform, int32_t position) {
  position &= 63;
  switch (waveform & 3) {
    case 0: {
      // The table holds half a wave, so position 40 reads entry 8 and negates it.
      int32_t v = snd_module_half_sine[position & 31];
      return position >= 32 ? -v : v;
    }
    case 2:
      return position >= 32 ? -255 : 255;
    default:
      // Waveforms 1 and 3 both give the ramp: positions 0..31 yield 0..248, then 32..63 yield
      // -256..-8.
      return position * 8 - (position >= 32 ? 512 : 0);
  }
}

// The high nibble wins when both are set: parameter 0x35 raises the volume by 3 a tick, 0x04
// lowers it by 4.
int32_t slide_amount(const qvModuleCell& cell) { return cell.x != 0 ? cell.x : -int32_t(cell.y); }

// All three periods move together: vibrato swings around note_period, slides continue from period,
// and a tone_target equal to period leaves tone portamento no distance to cover.
void set_note(qvModulePlayer* p, qvModuleChannel& ch, int32_t period) {
  ch.note_period = period;
  ch.period = period;
  ch.tone_target = period;
  ch.step = snd_module_step(p, period);
}

// Runs once per audible row, from read_cell. It inverts one byte of the loop in place, so the
// change stays in the sample for every channel that plays it, until a later pass inverts the byte
// back.
void funk(qvModulePlayer* p, qvModuleChannel& ch) {
  int32_t speed = ch.glissando_funk >> 4;
  if (speed < 1 || ch.sample < 1) return;
  ch.funk_counter += snd_module_funk_table[speed & 15];
  if (ch.funk_counter % 8 != 0) return;
  ch.funk_counter = 0;
  qvModuleSample& s = p->samples[ch.sample - 1];
  ch.funk_position++;
  if (ch.funk_position >= s.loop_length / SND_MODULE_FIXED_ONE) ch.funk_position = 0;
  // Both terms are whole samples, not fixed point, since the result indexes bytes. The test below
  // keeps the write inside the sample and leaves loops that start at 0 alone.
  int64_t at = s.loop_start / SND_MODULE_FIXED_ONE + ch.funk_position;
  if (s.loop_start != 0 && at < s.length / SND_MODULE_FIXED_ONE) {
    int8_t* byte = p->sample_data + (s.data - p->sample_data) + at;  // the player's own copy
    *byte = int8_t(~*byte);
  }
}

// E60 marks the start row, and E6y with y above 0 jumps back y times. With E62 the counter goes 2
// to 1 and jumps, 1 to 0 and jumps, then is found at 0 and ends the loop, so the rows play three
// times. While state 2 lasts, passing E60 again changes nothing.
void pattern_loop(qvModulePlayer* p, qvModuleChannel& ch, int32_t y, int32_t row) {
  if (y == 0) {
    if (ch.loop_state == 0) {
      ch.loop_row = row;
      ch.loop_state = 1;
    }
    return;
  }
  if (ch.loop_state != 2) ch.loop_counter = y;
  ch.loop_state = 2;
  if (ch.loop_counter < 1) {
    ch.loop_counter = 0;
    ch.loop_state = 0;
    return;
  }
  ch.loop_counter--;
  // Only a request: next_row acts on it once all four cells are read, so with several channels
  // looping the last one read decides.
  p->loop_jump_row = ch.loop_row;
}

void extended_effect(qvModulePlayer* p, qvModuleChannel& ch, const qvModuleCell& cell, int32_t row, int64_t* position) {
  int32_t y = cell.y;
  switch (cell.x) {
    case 0x0:
      if (p->flags & SND_MODULE_FILTER_ALLOWED) p->filter_on = (y & 1) == 0;
      break;
    case 0x1:
    case 0x2:
      // Not clamped: a period below 1 plays silence (step 0).
      if (y != 0) set_note(p, ch, ch.note_period + (cell.x == 1 ? -y : y));
      break;
    case 0x3:
      ch.glissando_funk = y;
      break;
    case 0x4:
      ch.vibrato_waveform = y;
      break;
    case 0x5:
      if (cell.period != 0) {
        // The finetune must change first, because tuned_period picks its table row from it.
        ch.finetune = y;
        set_note(p, ch, tuned_period(ch, cell.period));
        *position = 0;
      }
      break;
    case 0x6:
      pattern_loop(p, ch, y, row);
      break;
    case 0x7:
      ch.tremolo_waveform = y;
      break;
    case 0x9:
      ch.retrigger_interval = y;
      ch.retrigger_countdown = y + 1;
      *position = 0;
      break;
    case 0xA:
      ch.volume = std::min(ch.volume + y, 63);
      break;
    case 0xB:
      ch.volume = std::max(ch.volume - y, 0);
      break;
    case 0xC:
      ch.cut_countdown = y + 1;
      break;
    case 0xD:
      if (cell.period != 0) ch.delay_countdown = y + 1;
      break;
    case 0xE:
      // Taken up by snd_module_tick, which holds the row for y further row lengths without reading
      // cells: EE2 at speed 6 makes the row last 18 ticks, with the tick effects still running.
      p->pattern_delay = y;
      break;
    case 0xF:
      ch.glissando_funk = y * 16;
      break;
  }
}

// Shared by effects 3 and 5. A note in the cell only sets the target and does not restart the
// sample; without a stored speed no slide begins.
void tone_portamento(qvModuleChannel& ch, const qvModuleCell& cell) {
  if (cell.period != 0) ch.tone_target = tuned_period(ch, cell.period);
  if (ch.tone_speed != 0) ch.flags |= SND_MODULE_TONE_PORTA | SND_MODULE_SKIP_FIRST_TICK;
}

void effect(qvModulePlayer* p, qvModuleChannel& ch, const qvModuleCell& cell, int32_t row, int64_t* position) {
  int32_t param = cell.parameter;
  switch (cell.effect) {
    case 0x0:
      if (param != 0) ch.arpeggio = param;
      break;
    case 0x1:
    case 0x2:
      // Effect 1 lowers the period and so raises the pitch. The row tick is skipped, so 104 at
      // speed 6 slides on five ticks, 20 in all unless a limit stops it.
      ch.portamento = cell.effect == 1 ? -param : param;
      ch.flags |= SND_MODULE_SKIP_FIRST_TICK;
      break;
    case 0x3:
      if (param != 0) ch.tone_speed = param;
      tone_portamento(ch, cell);
      break;
    case 0x4:
      if (cell.y != 0) ch.vibrato_depth = cell.y;
      if (cell.x != 0) ch.vibrato_speed = cell.x;
      ch.vibrato_active = ch.vibrato_speed;
      ch.flags |= SND_MODULE_SKIP_FIRST_TICK;
      break;
    case 0x5:
      ch.volume_slide = slide_amount(cell);
      tone_portamento(ch, cell);
      break;
    case 0x6:
      ch.volume_slide = slide_amount(cell);
      ch.vibrato_active = ch.vibrato_speed;
      break;
    case 0x7:
      // Doubled because tick_effects shifts the tremolo product by 8 where vibrato shifts by 7; a
      // given depth nibble thus swings both by the same amount.
      if (cell.y != 0) ch.tremolo_depth = 2 * cell.y;
      if (cell.x != 0) ch.tremolo_speed = cell.x;
      ch.tremolo_active = ch.tremolo_speed;
      break;
    case 0x9:
      if (cell.period != 0) {
        // The offset counts in steps of 256 samples, so 910 starts at sample 4,096. A zero
        // parameter reuses the last offset.
        if (param != 0) ch.last_offset = int64_t(param) * 256 * SND_MODULE_FIXED_ONE;
        *position = ch.last_offset;
      }
      break;
    case 0xA:
      ch.volume_slide = slide_amount(cell);
      break;
    case 0xB:
      if (param <= p->song_position) p->flags |= SND_MODULE_SONG_ENDED;
      p->move_pending = 1;
      p->move_position = param;
      break;
    case 0xC:
      // Volumes stop at 63 throughout the player, so C40 gives 63 too.
      ch.volume = param > 62 ? 63 : param;
      break;
    case 0xD: {
      // The parameter is read as decimal digits: D12 goes to row 12, while D64 is out of range and
      // goes to row 0.
      int32_t r = 10 * cell.x + cell.y;
      // A position jump from an earlier channel keeps its target and the break adds only the row.
      // In the other order B overwrites the position and leaves break_row, so both orders give the
      // same move.
      if (!p->move_pending) p->move_position = -1;
      p->move_pending = 1;
      p->break_row = (param != 0 && r < 64) ? r : 0;
      break;
    }
    case 0xE:
      extended_effect(p, ch, cell, row, position);
      break;
    case 0xF:
      if (param >= 32) {
        p->tempo = param;
        // At a mixing rate of 96,000 and tempo 125 this is 5,760,000 / 3,000 = 1,920 mixing
        // samples. The minimum of 1 keeps the mixer's tick countdown valid at very low rates.
        p->samples_per_tick = std::max(1, p->mixing_rate * 60 / (param * 24));
      } else if (param != 0) {
        p->speed = param;
      } else {
        // Only a mark: songs never stop.
        p->flags |= SND_MODULE_SONG_ENDED;
      }
      break;
  }
}

void read_cell(qvModulePlayer* p, qvModuleChannel& ch, const qvModuleCell& cell, int32_t row, bool audible) {
  int32_t s = cell.sample;
  if (s != 0) ch.last_sample = s;
  bool has_period = cell.period != 0;
  if (!has_period && s != 0) {
    // A sample number without a note does not switch at once: the mixer changes samples when the
    // current one reaches its loop end. The volume applies immediately.
    ch.pending_sample = s;
    ch.volume = std::min(p->samples[s - 1].volume, 63);
  }
  bool taken = false;
  if (has_period && s == 0 && (cell.effect == 0x0 || cell.effect == 0xC || cell.effect == 0xF) && ch.last_sample != 0) {
    // A note without a number takes the last one given, which may still be pending. The channel's
    // volume is then kept rather than reset from the sample.
    s = ch.last_sample;
    taken = true;
  }

  // What the previous row switched on ends here.
  bool vibrato_was_on = ch.vibrato_active != 0;
  ch.vibrato_active = 0;
  ch.tremolo_active = 0;
  ch.volume_slide = 0;
  ch.portamento = 0;
  ch.arpeggio = 0;
  // A retrigger or delay countdown that has not run out by the next row read is dropped here.
  ch.retrigger_countdown = 0;
  ch.delay_countdown = 0;
  ch.flags &= ~(SND_MODULE_TONE_PORTA | SND_MODULE_SKIP_FIRST_TICK);
  if (has_period && cell.effect != 0x3) {
    // Vibrato leaves its swing in period, so the plain note value is put back. Effect 3 is left
    // out because its slide continues from the current period.
    ch.period = ch.note_period;
  } else if (!has_period && vibrato_was_on && cell.effect != 0x4 && cell.effect != 0x6) {
    ch.period = ch.note_period;
  }

  // The effects change this local copy, and the last line of the function decides whether the
  // channel takes it.
  int64_t position = ch.position;
  bool portamento = cell.effect == 0x3 || cell.effect == 0x5;
  if (has_period && s != 0) {
    ch.sample = s;
    ch.pending_sample = 0;
    ch.finetune = p->samples[s - 1].finetune;
    if (!taken) ch.volume = std::min(p->samples[s - 1].volume, 63);
    position = 0;
  }
  if (has_period) {
    // The period is stored as written, not finetuned, since the arpeggio looks up its index in the
    // finetune-0 row.
    ch.arpeggio_base = cell.period;
    ch.vibrato_position = 0;
    ch.tremolo_position = 0;
    if (!portamento) {
      set_note(p, ch, tuned_period(ch, cell.period));
      position = 0;
    }
  }

  // Skipped when the song only advances, because funk rewrites sample data.
  if (audible) funk(p, ch);
  effect(p, ch, cell, row, &position);

  // Tone portamento and a note delay keep what plays now; so does a cell
  // without a period.
  bool delayed = cell.effect == 0xE && cell.x == 0xD;
  if (has_period && !portamento && !delayed) ch.position = position;
}

// Row step 7: the move a break or jump asked for, the pattern loop, or the
// next row; leaving the song wraps to position 0 and counts a song end.
void next_row(qvModulePlayer* p) {
  // A pattern loop beats a break or jump in the same row, and the losing request is cleared below
  // with the rest.
  if (p->loop_jump_row >= 0) {
    p->row = p->loop_jump_row;
  } else if (p->move_pending) {
    int32_t target = p->move_position < 0 ? p->song_position + 1 : p->move_position;
    snd_module_set_position(p, target);
    // Must follow snd_module_set_position, which sets the row to 0.
    p->row = p->break_row;
  } else if (p->row >= 63) {
    snd_module_set_position(p, p->song_position + 1);
  } else {
    p->row++;
  }
  // None is -1 here because row 0 is a valid loop target.
  p->loop_jump_row = -1;
  p->move_pending = 0;
  p->move_position = 0;
  p->break_row = 0;
}

void read_row(qvModulePlayer* p, bool audible) {
  int32_t pattern = p->positions[std::clamp<int32_t>(p->song_position, 0, 127)];
  int32_t row = std::clamp(p->row, 0, 63);
  const qvModuleCell* cells = p->cells + (int64_t(pattern) * 64 + row) * 4;
  for (int i = 0; i < 4; i++) read_cell(p, p->channels[i], cells[i], row, audible);
  // Runs straight after the cells, so during the row's remaining ticks p->row already names the
  // row to come.
  next_row(p);
}

int32_t clamp_period(int32_t period) { return std::clamp(period, kLowestPeriod, kHighestPeriod); }

// Per-tick step 1: slides, arpeggio and vibrato, then the new step.
void period_effects(qvModulePlayer* p, qvModuleChannel& ch) {
  // The flag lasts one tick: the row tick keeps the step already set, and slides start on the next
  // one. Below, just one of the four effects acts per tick, in the order tested.
  if (ch.flags & SND_MODULE_SKIP_FIRST_TICK) {
    ch.flags &= ~SND_MODULE_SKIP_FIRST_TICK;
    return;
  }
  int32_t heard = ch.period;
  bool slid = false;
  if (ch.portamento != 0) {
    ch.note_period = ch.period = clamp_period(ch.period + ch.portamento);
    heard = ch.period;
    slid = true;
  } else if ((ch.flags & SND_MODULE_TONE_PORTA) && ch.period != ch.tone_target) {
    int32_t distance = ch.tone_target - ch.period;
    // Capped at the distance so the slide lands exactly: from 428 to 404 at speed 10 it goes 418,
    // 408, 404.
    int32_t move = std::min(std::abs(distance), ch.tone_speed);
    ch.note_period = ch.period = clamp_period(ch.period + (distance < 0 ? -move : move));
    heard = ch.period;
    slid = true;
  } else if (ch.arpeggio != 0) {
    // The tick counter runs down, so at speed 6 the row starts at 5, phase 2: parameter 0x47 gives
    // offsets 7, 4, 0, 7, 4, 0.
    int32_t phase = p->tick_counter % 3;
    int32_t offset = phase == 0 ? 0 : phase == 1 ? ch.arpeggio >> 4 : ch.arpeggio & 15;
    int32_t index = std::min(snd_module_period_index(ch.arpeggio_base) + offset, SND_MODULE_PERIODS - 1);
    heard = finetune_row(ch)[index];
  } else if (ch.vibrato_active != 0) {
    int32_t w = wave(ch.vibrato_waveform, ch.vibrato_position);
    ch.vibrato_position = (ch.vibrato_position + ch.vibrato_active) & 63;
    // Computed from note_period, so the swing does not build up. The shift rounds down: depth 4 at
    // the square wave's peaks gives +7 and -8.
    ch.period = clamp_period(ch.note_period + ((w * ch.vibrato_depth) >> 7));
    heard = ch.period;
  }
  // Only the heard period is rounded; the channel keeps the exact one, so slides finer than a
  // table step still make progress.
  if (slid && ch.glissando_funk != 0) heard = glissando_period(ch, heard);
  ch.step = snd_module_step(p, heard);
}

void tick_effects(qvModulePlayer* p, qvModuleChannel& ch) {
  period_effects(p, ch);
  ch.volume = std::clamp(ch.volume + ch.volume_slide, 0, 63);
  int32_t output = ch.volume;
  if (ch.tremolo_active != 0) {
    int32_t w = wave(ch.tremolo_waveform, ch.tremolo_position);
    ch.tremolo_position = (ch.tremolo_position + ch.tremolo_active) & 63;
    // Tremolo shapes only the output; the channel's own volume stays as the base for the next
    // tick.
    output = std::clamp(ch.volume + ((w * ch.tremolo_depth) >> 8), 0, 63);
  }
  // The countdowns run on every tick of the row, its first included, so
  // that ECy, EDy and E9y act y ticks after the row tick.
  if (ch.cut_countdown > 0 && --ch.cut_countdown == 0) {
    ch.volume = 0;
    output = 0;
  }
  if (ch.retrigger_countdown > 0 && --ch.retrigger_countdown == 0) {
    ch.position = 0;
    // Reloaded without the extra 1, since the row tick is past: E93 fires on ticks 3, 6 and so on.
    // E90 fires once on the row tick and then stays off.
    ch.retrigger_countdown = ch.retrigger_interval;
  }
  if (ch.delay_countdown > 0 && --ch.delay_countdown == 0) ch.position = 0;
  ch.output_volume = output;
}

}  // namespace

int32_t snd_module_period_index(int32_t period) {
  const int16_t* row = snd_module_period_table[0];
  int32_t best = 0;
  for (int i = 1; i < SND_MODULE_PERIODS; i++)
    if (std::abs(row[i] - period) < std::abs(row[best] - period)) best = i;
  // The strict comparison makes a tie go to the lower index, the longer period.
  return best;
}

int64_t snd_module_step(const qvModulePlayer* player, int32_t period) {
  // 1,172,874,197 / (period x mixing rate / 50): a Paula clock of
  // 3,579,328 Hz, 0.9 % above the PAL clock that other players use.
  int64_t divisor = int64_t(period) * player->mixing_rate / 50;
  // Period 428 at a mixing rate of 96,000 gives 1,172,874,197 / 821,760 = 1,427, about 0.087 of a
  // sample per mixing sample.
  return divisor > 0 ? 1172874197 / divisor : 0;
}

void snd_module_set_position(qvModulePlayer* player, int32_t position) {
  if (position < 0 || position >= player->song_length) {
    position = 0;
    // Reached by running off the end and by a jump outside the song alike; both restart at
    // position 0.
    player->flags |= SND_MODULE_SONG_ENDED;
    player->song_ends++;
  }
  player->song_position = position;
  player->row = 0;
}

void snd_module_tick(qvModulePlayer* player, bool audible) {
  if (player->tick_counter == 0) {
    if (player->pattern_delay > 0) {
      player->pattern_delay--;
    } else {
      read_row(player, audible);
    }
    // Set after the row is read, so a speed given in a row already governs that row.
    player->tick_counter = player->speed - 1;
  } else {
    player->tick_counter--;
  }
  // Runs after the row read, so new notes and effects get their first pass on the row tick itself.
  for (qvModuleChannel& ch : player->channels) tick_effects(player, ch);
}
