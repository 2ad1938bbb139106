// Sound sources and mixing beside their peers, each pair in one run:
// - a 60 s 16-bit stereo 44.1 kHz WAVE read in 4,096-frame reads through
//   snd_source_read next to libsndfile's sf_readf_short (target: within 1.2x);
// - the same PCM as an 8-bit stereo 8SVX next to an 8-bit stereo WAVE
//   (target: within 2x, the 8SVX reader reads a window of both blocks and
//   interleaves them);
// - snd_mix_samples of four 10 s 16-bit stereo sources at unequal pitches
//   next to a plain integer loop doing the same sums and clamps (target:
//   within 1.5x), with `sox -m` of the same four files for reference.
// The files are made in a fresh temporary directory and removed at exit.
// On a shared machine, compare medians of runs pinned to one core, e.g.
//   taskset -c 5 bench_audio_sources --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/channels/sample_buffer.h"
#include "audio/files/sound_source.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = int64_t{60} * kRate;
constexpr int64_t kMixFrames = int64_t{10} * kRate;
// Only the first pitch equals the output rate; the others make the mixer step through their
// sources at a rate other than one frame per output frame.
constexpr int32_t kPitches[4] = {44100, 22050, 48000, 32000};

// Writes the top byte first when big is set, the lowest first otherwise: 20 becomes 00 00 00 14 or
// 14 00 00 00. IFF chunks need the first order, WAVE the second.
void put32(std::string &s, uint32_t v, bool big) {
  for (int i = 0; i < 4; i++) s += static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
}
void put16(std::string &s, uint32_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}

std::string wave(const std::string &pcm, int channels, int bits, int rate) {
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data header make 36, plus the samples.
  put32(s, static_cast<uint32_t>(36 + pcm.size()), false);
  s += "WAVEfmt ";
  put32(s, 16, false);
  put16(s, 1);
  put16(s, static_cast<uint32_t>(channels));
  put32(s, static_cast<uint32_t>(rate), false);
  // Bytes per second, 176,400 for 16-bit stereo at 44,100; the next field is the bytes per frame,
  // 4 for the same file.
  put32(s, static_cast<uint32_t>(rate * channels * bits / 8), false);
  put16(s, static_cast<uint32_t>(channels * bits / 8));
  put16(s, static_cast<uint32_t>(bits));
  s += "data";
  put32(s, static_cast<uint32_t>(pcm.size()), false);
  return s + pcm;
}

// Left and right must be equally long, as the BODY size is twice the left one. The channels follow
// each other as whole blocks and are not interleaved, which is what makes the reader fetch from
// two places.
std::string stereo_8svx(const std::string &left, const std::string &right, int rate) {
  std::string body = "VHDR";
  put32(body, 20, true);
  // VHDR's 20 bytes are these 12 zeros, 2 of rate, 1 of octaves, 1 of compression (0 for none) and
  // 4 of volume, where 0x10000 is full. The rate has only 16 bits, which 44,100 fits.
  body.append(12, '\0');
  body += static_cast<char>(rate >> 8);
  body += static_cast<char>(rate);
  body += '\1';
  body += '\0';
  put32(body, 0x10000, true);
  body += "CHAN";
  put32(body, 4, true);
  // 6 marks the file as stereo.
  put32(body, 6, true);
  body += "BODY";
  put32(body, static_cast<uint32_t>(left.size() * 2), true);
  body += left + right;
  std::string s = "FORM";
  // The FORM size also counts the 4 bytes of "8SVX" that come before the chunks.
  put32(s, static_cast<uint32_t>(body.size() + 4), true);
  return s + "8SVX" + body;
}

// Owns the temporary directory and its files. ok() turns true only when every file was written in
// full, and rows check it or the loaded buffers before they measure.
class Files {
 public:
  Files() {
    char pattern[] = "/tmp/qv-audio-bench.XXXXXX";
    // On failure dir_ stays empty and ok_ false, so the destructor has nothing to remove.
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::string pcm16, pcm8, left, right;
    for (int64_t i = 0; i < kFrames; i++) {
      // The remainder lies in 0 to 65,535, so the result always fits 16 bits: i = 0 gives -32,768
      // and i = 1,000 gives 37,000 - 32,768 = 4,232 on the left. The factors differ to keep the
      // channels apart.
      auto l = static_cast<int16_t>(i * 37 % 65536 - 32768), r = static_cast<int16_t>(i * 91 % 65536 - 32768);
      pcm16.append(reinterpret_cast<const char *>(&l), 2);
      pcm16.append(reinterpret_cast<const char *>(&r), 2);
      // 8-bit WAVE samples are unsigned, hence the 128 added: -32,768 becomes 0 and 32,767 becomes
      // 255. 8SVX samples are signed and take the high byte as it is.
      pcm8 += static_cast<char>((l >> 8) + 128);
      pcm8 += static_cast<char>((r >> 8) + 128);
      left += static_cast<char>(l >> 8);
      right += static_cast<char>(r >> 8);
    }
    ok_ = write("s16.wav", wave(pcm16, 2, 16, kRate)) && write("u8.wav", wave(pcm8, 2, 8, kRate)) &&
          write("s8.8svx", stereo_8svx(left, right, kRate));
    for (int k = 0; k < 4 && ok_; k++) {
      ok_ = write("mix" + std::to_string(k) + ".wav",
                  wave(pcm16.substr(static_cast<size_t>(k) * 4000, kMixFrames * 4), 2, 16, kRate));
    }
  }
  ~Files() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  bool write(const std::string &name, const std::string &bytes) {
    FILE *f = std::fopen(path(name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
  }
  std::string dir_;
  bool ok_ = false;
};

// Made on the first call, which the rows place before their timed loops. As a static it is
// destroyed at normal exit, and the directory goes with it.
const Files &files() {
  static Files f;
  return f;
}

void read_source(benchmark::State &state, const char *name) {
  if (!files().ok()) return state.SkipWithError("cannot write the bench files");
  // Room for 4,096 frames of 16-bit stereo; the 8-bit files use half of it.
  std::vector<uint8_t> buffer(4096 * 4);
  for (auto _ : state) {
    qvSoundSource *s = nullptr;
    if (snd_open_source(files().path(name).c_str(), "inbuilt", nullptr, 1, &s, nullptr) != 0)
      return state.SkipWithError("open failed");
    int64_t total = 0;
    // The end flag stops the loop, and the read that sets it still counts. Of 2,646,000 frames,
    // 645 full reads leave 4,080 for the last.
    for (int32_t end = 0; !end;) total += snd_source_read(s, buffer.data(), 4096, &end);
    benchmark::DoNotOptimize(total);
    snd_close_source(s);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WaveS16_SourceRead(benchmark::State &state) { read_source(state, "s16.wav"); }
BENCHMARK(BM_WaveS16_SourceRead)->Unit(benchmark::kMillisecond);

void BM_WaveS16_SndfileReadfShort(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("cannot write the bench files");
  std::vector<short> buffer(4096 * 2);
  for (auto _ : state) {
    // libsndfile wants the format field zero when it opens a file for reading, so the structure is
    // cleared each time.
    SF_INFO info = {};
    SNDFILE *f = sf_open(files().path("s16.wav").c_str(), SFM_READ, &info);
    if (f == nullptr) return state.SkipWithError("sf_open failed");
    sf_count_t total = 0;
    // Here the end shows as a read of 0 frames, so there is one more call after the last data.
    for (sf_count_t n; (n = sf_readf_short(f, buffer.data(), 4096)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
    sf_close(f);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_WaveS16_SndfileReadfShort)->Unit(benchmark::kMillisecond);

void BM_Iff8Stereo_SourceRead(benchmark::State &state) { read_source(state, "s8.8svx"); }
BENCHMARK(BM_Iff8Stereo_SourceRead)->Unit(benchmark::kMillisecond);

void BM_Wave8Stereo_SourceRead(benchmark::State &state) { read_source(state, "u8.wav"); }
BENCHMARK(BM_Wave8Stereo_SourceRead)->Unit(benchmark::kMillisecond);

// Loads the four mix files and frees them with the row. A file that fails to load is left out, so
// the rows test for exactly 4 buffers; only then does index k also match kPitches[k].
struct MixInputs {
  std::vector<qvSampleBuffer *> buffers;
  MixInputs() {
    for (int k = 0; k < 4; k++) {
      qvSampleBuffer *b = nullptr;
      std::string name = files().path("mix" + std::to_string(k) + ".wav");
      if (snd_load_sample_buffer(name.c_str(), "inbuilt", nullptr, &b, nullptr, nullptr, nullptr, nullptr) == 0)
        buffers.push_back(b);
    }
  }
  ~MixInputs() {
    for (qvSampleBuffer *b : buffers) snd_free_sample_buffer(b);
  }
};

void BM_Mix4_Core(benchmark::State &state) {
  MixInputs in;
  if (in.buffers.size() != 4) return state.SkipWithError("inputs missing");
  std::vector<qvMixSource> sources;
  for (int k = 0; k < 4; k++) sources.push_back({in.buffers[k], kPitches[k]});
  for (auto _ : state) {
    qvSampleBuffer *out = nullptr;
    snd_mix_samples(sources.data(), 4, kMixFrames, kRate, SND_FMT_S16_STEREO, &out, nullptr);
    benchmark::DoNotOptimize(out->data);
    // Each mix hands out a new buffer, freed within the iteration; the plain loop likewise
    // allocates its output every time.
    snd_free_sample_buffer(out);
  }
  state.SetItemsProcessed(state.iterations() * kMixFrames);
}
BENCHMARK(BM_Mix4_Core)->Unit(benchmark::kMillisecond);

// The same sums and clamps as a plain loop over native 16-bit stereo data.
void BM_Mix4_PlainLoop(benchmark::State &state) {
  MixInputs in;
  if (in.buffers.size() != 4) return state.SkipWithError("inputs missing");
  for (auto _ : state) {
    std::vector<int16_t> out(static_cast<size_t>(kMixFrames) * 2);
    int64_t pos[4] = {}, step[4];
    // Steps are 16.16 fixed point: 22,050 gives 32,768, half a frame, and 48,000 gives 71,331. The
    // product needs 64 bits, as 48,000 * 65,536 is already above the 32-bit signed range.
    for (int k = 0; k < 4; k++) step[k] = int64_t{kPitches[k]} * 65536 / kRate;
    for (int64_t i = 0; i < kMixFrames; i++) {
      int64_t l = 0, r = 0;
      for (int k = 0; k < 4; k++) {
        const qvSampleBuffer *b = in.buffers[k];
        // The shift drops the fraction and the remainder wraps a source that runs out: at 48,000
        // the ten seconds of output ask for about 480,000 frames of a 441,000-frame file.
        int64_t p = (pos[k] >> 16) % b->length;
        const int16_t *v = reinterpret_cast<const int16_t *>(b->data) + p * 2;
        l += int64_t{v[0]} * 256;
        r += int64_t{v[1]} * 256;
        pos[k] += step[k];
      }
      // The sums are held at 256 times the 16-bit scale and clamped before scaling back: two
      // samples of 30,000 add up to 15,360,000, are cut to 8,388,607 and come out as 32,767.
      out[i * 2] = static_cast<int16_t>(std::clamp<int64_t>(l, -8388608, 8388607) >> 8);
      out[i * 2 + 1] = static_cast<int16_t>(std::clamp<int64_t>(r, -8388608, 8388607) >> 8);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kMixFrames);
}
BENCHMARK(BM_Mix4_PlainLoop)->Unit(benchmark::kMillisecond);

// For reference: sox mixing the four files (at one rate: sox mixes only
// files of equal rates).
void BM_Mix4_SoxReference(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("cannot write the bench files");
  std::vector<std::string> args = {"sox", "-m"};
  for (int k = 0; k < 4; k++) args.push_back(files().path("mix" + std::to_string(k) + ".wav"));
  args.push_back(files().path("mixed.wav"));
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must not change from here on. execvp needs
  // the null that ends the list.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[0], argv.data());
      // Reached only if execvp fails. _exit skips static destructors, which in this child would
      // delete the directory the parent still uses; the 127 makes the parent skip the row, as when
      // sox is not installed.
      _exit(127);
    }
    int status = 0;
    // The time covers starting the process and reading and writing files, which the two in-memory
    // rows do not pay.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return state.SkipWithError("sox failed");
  }
  state.SetItemsProcessed(state.iterations() * kMixFrames);
}
BENCHMARK(BM_Mix4_SoxReference)->Unit(benchmark::kMillisecond);

}  // namespace
