// The Protracker module player: a 4-channel "M.K." module read from a byte
// buffer, played at twice the output rate and averaged into output frames.
//
// A player is one allocation: the fixed record below, then the decoded cells
// of every pattern, then the player's working copy of the sample data. The
// caller asks `snd_module_init` for the size, allocates it and initialises
// it; the module's file bytes stay with the caller (the music object) for as
// long as the player lives, since a stop initialises again from them.
// A copy of the fixed record (the ALSA channel's heard copy) shares the cells
// and the sample data of the player it was copied from.
#pragma once

#include <cstddef>
#include <cstdint>

// Positions and steps are 18.14 fixed point: 16,384 is one sample.
inline constexpr int64_t SND_MODULE_FIXED_ONE = 16384;

// Player flags.
inline constexpr uint32_t SND_MODULE_STOP_AT_END = 1u << 0;  // never set: songs always repeat
inline constexpr uint32_t SND_MODULE_FILTER_ALLOWED = 1u << 2;
inline constexpr uint32_t SND_MODULE_SONG_ENDED = 1u << 3;

// Channel flags.
inline constexpr uint32_t SND_MODULE_SKIP_FIRST_TICK = 1u << 0;
inline constexpr uint32_t SND_MODULE_TONE_PORTA = 1u << 1;

// One decoded pattern cell.
struct qvModuleCell {
  uint16_t period;
  uint8_t sample;  // 0 = none (numbers above 31 are read as 0)
  uint8_t effect;
  uint8_t parameter;
  uint8_t x;  // high nibble of the parameter
  uint8_t y;  // low nibble
};

struct qvModuleSample {
  char name[23];
  const int8_t* data;  // into the player's sample copy
  int64_t length;      // fixed, cut to the data present
  int64_t loop_start;  // fixed
  int64_t loop_length;
  int64_t loop_end;
  int32_t finetune;  // 0..15 as stored (8..15 mean -8..-1)
  int32_t volume;    // as stored
};

struct qvModuleChannel {
  int32_t sample;       // current sample number (0 = none)
  int32_t last_sample;  // last sample number given
  int64_t position;     // fixed; -1 = stopped
  int32_t note_period;
  int32_t period;  // current period, after slides
  int64_t step;    // fixed, per mixing sample
  int32_t portamento;
  int32_t volume;         // 0..63
  int32_t output_volume;  // after tremolo and cut
  int32_t volume_slide;
  int32_t finetune;
  uint32_t flags;
  int32_t tone_speed;
  int32_t tone_target;
  int64_t last_offset;  // fixed
  int32_t cut_countdown;
  int32_t retrigger_countdown;
  int32_t retrigger_interval;
  int32_t delay_countdown;  // note delay (ED): the note starts when it runs out
  int32_t arpeggio;
  int32_t arpeggio_base;
  int32_t vibrato_speed;  // stored
  int32_t vibrato_depth;
  int32_t vibrato_active;  // active speed; 0 = off
  int32_t vibrato_position;
  int32_t vibrato_waveform;
  int32_t tremolo_speed;
  int32_t tremolo_depth;  // 2 x the effect's depth
  int32_t tremolo_active;
  int32_t tremolo_position;
  int32_t tremolo_waveform;
  int32_t glissando_funk;  // low nibble glissando, high nibble funk speed
  int32_t funk_counter;
  int32_t funk_position;
  int32_t pending_sample;  // switched in at the loop end; 0 = none
  int32_t loop_row;
  int32_t loop_counter;
  int32_t loop_state;  // 0 none, 1 start set, 2 looping
  int32_t panning;     // 0 or 255
};

struct qvModulePlayer {
  char song_name[21];
  uint16_t pattern_count;
  uint16_t song_length;
  qvModuleSample samples[31];
  qvModuleChannel channels[4];
  uint8_t positions[128];
  uint32_t flags;
  int32_t mixing_rate;
  int32_t master_volume;
  int32_t song_position;
  int32_t row;  // the next row to read
  int32_t speed;
  int32_t tempo;
  int32_t samples_per_tick;
  int32_t sample_counter;
  int32_t tick_counter;
  int32_t pattern_delay;
  int32_t break_row;
  int32_t filter_on;
  int32_t song_ends;
  float filter_c;
  float filter_g;
  float filter_state[2][2][2];  // [side][section][previous input, previous output]
  int32_t jump_position;
  int32_t jump_row;
  int32_t jump_pending;
  // The move at the end of the row that a pattern break or position jump
  // asked for: D00 and B must move even though the break row stays 0.
  int32_t move_pending;
  int32_t move_position;      // -1: the next position
  int32_t loop_jump_row;      // pattern loop: the row to go back to; -1 = none
  const qvModuleCell* cells;  // pattern_count x 64 rows x 4 channels
  const uint8_t* file;        // the kept module bytes (owned by the caller)
  int64_t file_length;
  int8_t* sample_data;  // the working copy that sample data point into
  int64_t sample_data_length;
};

// With no player: the bytes a player for this module needs, or 0 when the
// module is refused. With a player of that size: initialises it from the
// module and answers 1, or 0 for a refused module. `rate` is the output rate
// (48,000 for music); the player mixes at twice that.
int64_t snd_module_init(qvModulePlayer* player, const uint8_t* data, int64_t length, int32_t rate);
// Initialises the player again from the module bytes it keeps (a stop).
int64_t snd_module_rewind(qvModulePlayer* player);
// Renders `frames` output frames: 16 or 8 bits, 1 or 2 channels; `first`
// takes the left (or mono) samples, `second` the right ones, `step` bytes
// apart. With no output the song only advances by that many frames, and
// leaves the sample data alone. A pending jump is applied first.
void snd_module_mix(qvModulePlayer* player, void* first, void* second, int32_t step, int64_t frames, int32_t bits,
                    int32_t channels);
// 16-bit stereo, 4 bytes a frame, left first; a pending jump is applied first.
void snd_module_render(qvModulePlayer* player, int16_t* output, int64_t frames);
// Asks for a jump to a song position at the next render or advance.
void snd_module_request_jump(qvModulePlayer* player, int32_t position);
