// Modules for the player's tests: described here, written by
// tests/tools/mkmod.py at test time, and rendered through the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/module/module_player.h"

struct qvModSample {
  std::vector<int> data;
  int repeat = 1;
  int length = -1;  // declared length in words; -1: the data's
  int volume = 64;
  int finetune = 0;
  int loop_start = 0;  // words
  int loop_length = 1;
};

struct qvModCell {
  int pattern, row, channel, period, sample, effect, parameter;
};

struct qvModSpec {
  std::string name;
  std::vector<int> positions{0};
  int song_length = -1;  // -1: the number of positions
  int patterns = 0;
  std::vector<qvModSample> samples;
  std::vector<qvModCell> cells;
  int64_t truncate = -1;
};

// The module's bytes as mkmod.py writes them (the test fails when it cannot).
std::string qv_make_module(const qvModSpec& spec);

// A 32-byte square of +96/-96 (16 bytes each), looping over its whole length.
qvModSample qv_square_sample(int volume = 64);
// A short blip: 8 bytes of +100, played once.
qvModSample qv_blip_sample();

// A cell that plays sample 1 (the blip) at period 428 on channel 1.
inline qvModCell qv_blip_cell(int pattern, int row, int effect = 0, int parameter = 0) {
  return {pattern, row, 0, 428, 1, effect, parameter};
}

// A player with its allocation and the module bytes it keeps.
struct qvModuleBox {
  std::string file;
  std::vector<uint64_t> memory;
  qvModulePlayer* player = nullptr;

  // Initialises from the bytes; false when the player refuses them.
  bool init(const std::string& bytes, int32_t rate = 48000);
  // 16-bit stereo frames, left and right interleaved.
  std::vector<int16_t> render(int64_t frames);
};

// Renders a module's first `frames` frames (fails the test when refused).
std::vector<int16_t> qv_render_module(const qvModSpec& spec, int64_t frames);

// The first frame at or after `from` whose sample on a side (0 left,
// 1 right) is nonzero, or -1.
int64_t qv_onset(const std::vector<int16_t>& pcm, int side, int64_t from = 0);
// The first frame at or after `from` from which the side stays silent for
// `quiet` frames, or -1.
int64_t qv_silence(const std::vector<int16_t>& pcm, int side, int64_t from, int64_t quiet);
// Onsets on a side: the first `count` frames where the side turns nonzero
// after at least `gap` silent frames (or the start); fewer when the render
// holds fewer.
std::vector<int64_t> qv_onsets(const std::vector<int16_t>& pcm, int side, size_t count, int64_t gap = 200);

// Frame timing at tempo 125 and speed 6 with a 48 kHz output: the first
// tick comes one tick after the start, inside output frame 959.
inline constexpr int64_t QV_FIRST_ROW = 959;
inline constexpr int64_t QV_ROW = 5760;
inline constexpr int64_t QV_TICK = 960;

// The timing modules: blips (qv_blip_cell) on channel 1, heard on the right,
// and the frames where they start.
struct qvTimingCase {
  const char* name;
  std::vector<int> positions;
  std::vector<qvModCell> cells;
  std::vector<int64_t> onsets;
};

const std::vector<qvTimingCase>& qv_timing_cases();
// True where both reference players agree on every onset of the case.
bool qv_references_agree(const qvTimingCase& c);
// The module of a timing case.
qvModSpec qv_timing_module(const qvTimingCase& c);
