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
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.read("m.mod");
}

qvModSample qv_square_sample(int volume) {
  qvModSample s;
  s.data.assign(16, 96);
  s.data.insert(s.data.end(), 16, -96);
  s.volume = volume;
  s.loop_start = 0;
  s.loop_length = 16;
  return s;
}

qvModSample qv_blip_sample() {
  qvModSample s;
  s.data.assign(8, 100);
  return s;
}

bool qvModuleBox::init(const std::string& bytes, int32_t rate) {
  file = bytes;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
  int64_t size = snd_module_init(nullptr, data, int64_t(file.size()), rate);
  if (size <= 0) return false;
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
  if (box.player == nullptr) return {};
  return box.render(frames);
}

int64_t qv_onset(const std::vector<int16_t>& pcm, int side, int64_t from) {
  for (int64_t f = from; 2 * f + 1 < int64_t(pcm.size()); f++)
    if (pcm[2 * f + side] != 0) return f;
  return -1;
}

int64_t qv_silence(const std::vector<int16_t>& pcm, int side, int64_t from, int64_t quiet) {
  int64_t run = 0;
  for (int64_t f = from; 2 * f + 1 < int64_t(pcm.size()); f++) {
    run = pcm[2 * f + side] == 0 ? run + 1 : 0;
    if (run == quiet) return f - quiet + 1;
  }
  return -1;
}

std::vector<int64_t> qv_onsets(const std::vector<int16_t>& pcm, int side, size_t count, int64_t gap) {
  std::vector<int64_t> found;
  int64_t quiet = gap;
  for (int64_t f = 0; 2 * f + 1 < int64_t(pcm.size()) && found.size() < count; f++) {
    if (pcm[2 * f + side] == 0) {
      quiet++;
      continue;
    }
    if (quiet >= gap) found.push_back(f);
    quiet = 0;
  }
  return found;
}
