/*
 * Builds small modules for the tests, plays them, and finds where sound starts and stops. A spec
 * is turned into JSON, a Python script writes the module file from it, and the bytes go into a box
 * that owns both them and the player's memory. The rendered frames are then scanned on one side
 * for onsets or silence. The timing table at the end pairs specs with the frames where their blips
 * should start, counted from the tick and row lengths in the header.
 */
#include "module_fixture.h"

#include <gtest/gtest.h>

#include "support/generated_output.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

std::string ints(const std::vector<int>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Fields left at -1 are omitted instead of written. The name is inserted unescaped, so it must
// hold no quotes or backslashes.
std::string json(const qvModSpec& spec) {
  std::string s = "{\"name\":\"" + spec.name + "\",\"positions\":" + ints(spec.positions);
  if (spec.song_length >= 0) s += ",\"song_length\":" + std::to_string(spec.song_length);
  s += ",\"patterns\":" + std::to_string(spec.patterns);
  if (spec.truncate >= 0) s += ",\"truncate\":" + std::to_string(spec.truncate);
  s += ",\"samples\":[";
  for (size_t i = 0; i < spec.samples.size(); i++) {
    const qvModSample& m = spec.samples[i];
    s += (i ? "," : "") + std::string("{\"data\":") + ints(m.data) + ",\"repeat\":" + std::to_string(m.repeat) +
         ",\"volume\":" + std::to_string(m.volume) + ",\"finetune\":" + std::to_string(m.finetune) +
         ",\"loop_start\":" + std::to_string(m.loop_start) + ",\"loop_length\":" + std::to_string(m.loop_length);
    if (m.length >= 0) s += ",\"length\":" + std::to_string(m.length);
    s += "}";
  }
  s += "],\"cells\":[";
  for (size_t i = 0; i < spec.cells.size(); i++) {
    const qvModCell& c = spec.cells[i];
    // The order of the seven numbers is the order of the struct's fields, and the script reads
    // them by position.
    s += (i ? "," : "") + ints({c.pattern, c.row, c.channel, c.period, c.sample, c.effect, c.parameter});
  }
  return s + "]}";
}

}  // namespace

std::string qv_make_module(const qvModSpec& spec) {
  qvTempDir dir;
  std::string out = dir.file("m.mod");
  qvProcessResult r =
      qv_run_process({"python3", qv_source_root() + "/tests/tools/mkmod.py", out}, qv_input(json(spec)));
  // Not fatal, because ASSERT cannot return from a function with a result; the read below runs
  // either way.
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.read("m.mod");
}

qvModSample qv_square_sample(int volume) {
  qvModSample s;
  s.data.assign(16, 96);
  s.data.insert(s.data.end(), 16, -96);
  s.volume = volume;
  s.loop_start = 0;
  // Counted in words: 16 words are the 32 bytes above.
  s.loop_length = 16;
  return s;
}

qvModSample qv_blip_sample() {
  qvModSample s;
  s.data.assign(8, 100);
  return s;
}

// Calls the player's init twice: with no memory it reports the size needed, or zero or less on
// refusal; then it sets up the player in that memory. The bytes are stored first so that they live
// as long as the box. A copied box would still point into the first one's memory.
bool qvModuleBox::init(const std::string& bytes, int32_t rate) {
  file = bytes;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
  int64_t size = snd_module_init(nullptr, data, int64_t(file.size()), rate);
  if (size <= 0) return false;
  // Rounds up to whole 8-byte words, which also keep the player aligned: 100 bytes take 107 / 8 =
  // 13 words.
  memory.assign(size_t(size + 7) / 8, 0);
  player = reinterpret_cast<qvModulePlayer*>(memory.data());
  return snd_module_init(player, data, int64_t(file.size()), rate) == 1;
}

std::vector<int16_t> qvModuleBox::render(int64_t frames) {
  std::vector<int16_t> pcm(size_t(2 * frames));
  snd_module_render(player, pcm.data(), frames);
  return pcm;
}

std::vector<int16_t> qv_render_module(const qvModSpec& spec, int64_t frames) {
  qvModuleBox box;
  EXPECT_TRUE(box.init(qv_make_module(spec)));
  // The player stays null when the size call refuses the module.
  if (box.player == nullptr) return {};
  return box.render(frames);
}

int64_t qv_onset(const std::vector<int16_t>& pcm, int side, int64_t from) {
  // The bound requires a complete frame, so either side can be read.
  for (int64_t f = from; 2 * f + 1 < int64_t(pcm.size()); f++)
    if (pcm[2 * f + side] != 0) return f;
  return -1;
}

int64_t qv_silence(const std::vector<int16_t>& pcm, int side, int64_t from, int64_t quiet) {
  int64_t run = 0;
  for (int64_t f = from; 2 * f + 1 < int64_t(pcm.size()); f++) {
    run = pcm[2 * f + side] == 0 ? run + 1 : 0;
    // The run ends at f, so it began quiet - 1 frames earlier: with silence from 100 and quiet 3,
    // f is 102 and the result 100.
    if (run == quiet) return f - quiet + 1;
  }
  return -1;
}

std::vector<int64_t> qv_onsets(const std::vector<int16_t>& pcm, int side, size_t count, int64_t gap) {
  std::vector<int64_t> found;
  // Starts as if a full gap had passed, so sound at frame 0 counts as an onset.
  int64_t quiet = gap;
  for (int64_t f = 0; 2 * f + 1 < int64_t(pcm.size()) && found.size() < count; f++) {
    if (pcm[2 * f + side] == 0) {
      quiet++;
      continue;
    }
    // Shorter zero stretches inside a blip do not start a new onset.
    if (quiet >= gap) found.push_back(f);
    quiet = 0;
  }
  return found;
}

namespace {

// Holds for tempo 125 and speed 6 only; row(0.5) is 959 + 2880 = 3839.
int64_t row(double rows) { return QV_FIRST_ROW + int64_t(rows * QV_ROW); }

}  // namespace

// Onsets follow from the effects. At tempo 150 a tick is 960 * 125 / 150 = 800 frames, so F96 rows
// last 4800. EE2 holds row 1 for three rows, putting row 2 at row(4). E62 plays rows 1 and 2 three
// times, so row 5 sounds at row(9).
const std::vector<qvTimingCase>& qv_timing_cases() {
  static const std::vector<qvTimingCase> cases = {
      {"speed 6", {0}, {qv_blip_cell(0, 0), qv_blip_cell(0, 1), qv_blip_cell(0, 2)}, {row(0), row(1), row(2)}},
      {"F03", {0}, {qv_blip_cell(0, 0, 0xF, 3), qv_blip_cell(0, 1), qv_blip_cell(0, 2)}, {row(0), row(0.5), row(1)}},
      {"F96",
       {0},
       {qv_blip_cell(0, 0, 0xF, 150), qv_blip_cell(0, 1), qv_blip_cell(0, 2)},
       {row(0), row(0) + 4800, row(0) + 9600}},
      {"EE2", {0}, {qv_blip_cell(0, 0), qv_blip_cell(0, 1, 0xE, 0xE2), qv_blip_cell(0, 2)}, {row(0), row(1), row(4)}},
      {"E60 E62",
       {0},
       {qv_blip_cell(0, 1),
        {0, 1, 1, 0, 0, 0xE, 0x60},
        qv_blip_cell(0, 2),
        {0, 2, 1, 0, 0, 0xE, 0x62},
        qv_blip_cell(0, 5)},
       {row(1), row(2), row(3), row(4), row(5), row(6), row(9)}},
      {"ED3",
       {0},
       {qv_blip_cell(0, 0), qv_blip_cell(0, 1, 0xE, 0xD3), qv_blip_cell(0, 2)},
       {row(0), row(1) + 3 * QV_TICK, row(2)}},
      {"E93", {0}, {qv_blip_cell(0, 0, 0xE, 0x93), qv_blip_cell(0, 2)}, {row(0), row(0) + 3 * QV_TICK, row(2)}},
      {"D04",
       {0, 1},
       {qv_blip_cell(0, 0), {0, 2, 1, 0, 0, 0xD, 0x04}, qv_blip_cell(1, 4), qv_blip_cell(1, 6)},
       {row(0), row(3), row(5)}},
      {"D00",
       {0, 1},
       {qv_blip_cell(0, 0), {0, 2, 1, 0, 0, 0xD, 0x00}, qv_blip_cell(1, 0), qv_blip_cell(1, 2)},
       {row(0), row(3), row(5)}},
      {"D64 is row 0", {0, 1}, {qv_blip_cell(0, 0), {0, 2, 1, 0, 0, 0xD, 0x64}, qv_blip_cell(1, 0)}, {row(0), row(3)}},
      {"B01", {0, 1}, {qv_blip_cell(0, 0), {0, 1, 1, 0, 0, 0xB, 1}, qv_blip_cell(1, 0)}, {row(0), row(2)}},
  };
  return cases;
}

// Matches by name, so a renamed case drops out of the comparison unless the list here changes too.
bool qv_references_agree(const qvTimingCase& c) {
  // Where openmpt123 and xmp disagree (D04, which one takes to row 0; F96,
  // where one keeps the row's first tick at the old tempo) or were not
  // checked, the onsets derived by hand hold alone.
  for (const char* name : {"speed 6", "F03", "EE2", "E60 E62", "ED3", "D00"})
    if (std::string(c.name) == name) return true;
  return false;
}

qvModSpec qv_timing_module(const qvTimingCase& c) {
  qvModSpec spec;
  spec.positions = c.positions;
  spec.samples = {qv_blip_sample()};
  spec.cells = c.cells;
  return spec;
}
