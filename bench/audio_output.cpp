// The ALSA output: the volume conversion of snd_alsa_write beside a plain
// loop doing the same double arithmetic on one format (target: within
// 1.3x) and memcpy of the same bytes; and the stream thread's CPU time
// while eight samples loop (target: under 5 % of one core) and while the
// output is open with nothing playing (target: no wake-ups).
//
// The device is the paced test device (audio_output_device.h), named in
// each row's label.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/channels/sound_channel.h"
#include "audio_output_device.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_worker_queue.h"
#include "runtime/options/config.h"

namespace {

constexpr int64_t kFrames = 96000;

std::vector<uint8_t> stereo_block(void) {
  std::vector<uint8_t> data(static_cast<size_t>(kFrames) * 4);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 31);
  return data;
}

void BM_ScaleS16Stereo(benchmark::State &state) {
  std::vector<uint8_t> in = stereo_block(), out(in.size());
  for (auto _ : state) {
    snd_alsa_scale(in.data(), kFrames, 32, SND_FMT_S16_STEREO, 0, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_ScaleS16Stereo);

void BM_PlainLoopS16(benchmark::State &state) {
  std::vector<uint8_t> in = stereo_block(), out(in.size());
  for (auto _ : state) {
    const auto *s = reinterpret_cast<const int16_t *>(in.data());
    auto *d = reinterpret_cast<int16_t *>(out.data());
    const double factor = 32 / 64.0;
    for (int64_t i = 0; i < kFrames * 2; i++) d[i] = static_cast<int16_t>(s[i] * factor);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_PlainLoopS16);

void BM_MemcpyBlock(benchmark::State &state) {
  std::vector<uint8_t> in = stereo_block(), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_MemcpyBlock);

double process_cpu_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Eight endless samples for a measured time; the counter is the share of
// one core the process spent (the main thread only sleeps).
void BM_StreamThreadEightLoopingSamples(benchmark::State &state) {
  if (!bench_open_audio_output()) {
    state.SkipWithError("no ALSA output");
    return;
  }
  std::vector<uint8_t> pcm(16000);
  qvSampleBuffer *buffer = nullptr;
  int32_t format = 0;
  snd_new_sample_buffer(pcm.data(), static_cast<int64_t>(pcm.size()) / 2, 8000, SND_FMT_S16_MONO, &buffer, &format);
  double share = 0;
  for (auto _ : state) {
    for (int i = 0; i < 8; i++)
      snd_play_sample_channel(nullptr, buffer, {0, buffer}, buffer->length, 8000, 32, 128, -1, 0, -1);
    snd_start_prepared_channels();
    const double cpu = process_cpu_seconds();
    os_sleep_ms(static_cast<uint32_t>(state.range(0)));
    share = (process_cpu_seconds() - cpu) / (state.range(0) / 1000.0);
    snd_stop_sample_channels(buffer, -1);
  }
  state.counters["core_share"] = share;
  state.SetLabel(bench_audio_device_name());
  snd_free_sample_buffer(buffer);
  bench_close_audio_output();
}
BENCHMARK(BM_StreamThreadEightLoopingSamples)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamThreadIdle(benchmark::State &state) {
  if (!bench_open_audio_output()) {
    state.SkipWithError("no ALSA output");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    const double cpu = process_cpu_seconds();
    os_sleep_ms(1000);
    share = process_cpu_seconds() - cpu;
  }
  state.counters["cpu_seconds_per_second"] = share;
  state.SetLabel(bench_audio_device_name());
  bench_close_audio_output();
}
BENCHMARK(BM_StreamThreadIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
