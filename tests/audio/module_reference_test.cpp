// Onsets against two independent module players from Debian (openmpt123 and
// xmp). Both read row 0 at the start, so every onset of ours comes one tick
// (960 frames at tempo 125) after theirs; they also use the PAL clock and
// put the first channel mostly on the left, so only the timing is compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "module_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// 16-bit stereo frames from a RIFF WAVE file (empty when it is not one).
std::vector<int16_t> read_wave(const std::string& bytes) {
  size_t at = 12;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return {};
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0) {
      uint16_t channels, bits;
      std::memcpy(&channels, bytes.data() + at + 10, 2);
      std::memcpy(&bits, bytes.data() + at + 22, 2);
      if (channels != 2 || bits != 16) return {};
    } else if (bytes.compare(at, 4, "data") == 0) {
      size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      std::vector<int16_t> pcm(n);
      std::memcpy(pcm.data(), bytes.data() + at + 8, 2 * n);
      return pcm;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Onsets where either side rises above a level after a quiet stretch: the
// references let a blip fade rather than end.
std::vector<int64_t> loud_onsets(const std::vector<int16_t>& pcm, size_t count) {
  std::vector<int64_t> found;
  int64_t quiet = 200;
  for (size_t f = 0; 2 * f + 1 < pcm.size() && found.size() < count; f++) {
    if (std::abs(pcm[2 * f]) < 1000 && std::abs(pcm[2 * f + 1]) < 1000) {
      quiet++;
      continue;
    }
    if (quiet >= 200) found.push_back(int64_t(f));
    quiet = 0;
  }
  return found;
}

std::vector<int16_t> openmpt(const qvTempDir& dir, const std::string& module, int seconds) {
  std::string path = dir.write("o.mod", module);
  qvProcessResult r =
      qv_run_process({"openmpt123", "--render", "--output-type", "wav", "--no-float", "--samplerate", "48000",
                      "--filter", "1", "--ramping", "0", "--end-time", std::to_string(seconds), "--force", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_wave(dir.read("o.mod.wav"));
}

std::vector<int16_t> xmp(const qvTempDir& dir, const std::string& module, int seconds) {
  std::string path = dir.write("x.mod", module);
  qvProcessResult r = qv_run_process({"xmp", "--nocmd", "--norc", "-f", "48000", "-i", "nearest", "-t",
                                      std::to_string(seconds), "-o", dir.file("x.wav"), path});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_wave(dir.read("x.wav"));
}

}  // namespace

TEST(ModuleReference, OnsetsAreTheReferencesOnesPlusOneTick) {
  for (const qvTimingCase& c : qv_timing_cases()) {
    if (!qv_references_agree(c)) continue;
    qvModSpec spec = qv_timing_module(c);
    size_t count = c.onsets.size();
    std::string module = qv_make_module(spec);
    std::vector<int64_t> ours = loud_onsets(qv_render_module(spec, 11 * QV_ROW), count);
    ASSERT_EQ(ours.size(), count) << c.name;
    qvTempDir dir;
    for (const auto& theirs : {openmpt(dir, module, 3), xmp(dir, module, 3)}) {
      std::vector<int64_t> onsets = loud_onsets(theirs, count);
      ASSERT_EQ(onsets.size(), count) << c.name;
      for (size_t i = 0; i < onsets.size(); i++) EXPECT_NEAR(ours[i], onsets[i] + QV_TICK, 2) << c.name << " " << i;
    }
  }
}
