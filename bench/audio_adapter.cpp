// The audio adapter's fill callback: 2,048-frame pulls of a looping 16-bit
// stereo sample and of a music stream (a WAVE file read ahead by its server
// thread), each beside memcpy of the same bytes (target: within 1.5x). The
// stream has a second peer: memcpy of halves that another thread has just
// read, what its pulls would cost if the halves were not handed over on the
// puller's processor. The stream is pulled twice: with the puller waiting
// for the next half on its processor, and asleep.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/channels/sound_channel.h"
#include "audio/files/sound_source.h"
#include "audio/output/audio_adapter.h"

namespace {

constexpr int32_t kFrames = 2048;
constexpr int32_t kRate = 44100;

int g_handle = 0;
void *bench_alloc(void *, int32_t, int32_t, int32_t, qvAudioFillFn, intptr_t, void *, intptr_t) { return &g_handle; }
void bench_free(void *, void *) {}

// The adapter record the stream path allocates its channel from.
qvPluginBase *bench_adapter(void) {
  static qvPluginBase record{};
  record.w[QVPW_CAPABILITIES] = PLUGINCAPS_AUDIOADAPTER;
  record.w[QVPW_AllocAudioChannel] = reinterpret_cast<uintptr_t>(&bench_alloc);
  record.w[QVPW_FreeAudioChannel] = reinterpret_cast<uintptr_t>(&bench_free);
  return &record;
}

std::vector<int16_t> stereo_pcm(int64_t frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>(i * 7919);
  return pcm;
}

void put32(std::string &s, uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }
void put16(std::string &s, uint16_t v) { s.append(reinterpret_cast<const char *>(&v), 2); }

// A 16-bit stereo WAVE file of ten seconds in a temporary folder.
std::string write_wave(void) {
  const std::vector<int16_t> pcm = stereo_pcm(int64_t{kRate} * 10);
  const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
  std::string out = "RIFF";
  put32(out, 36 + bytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 2);
  put32(out, kRate);
  put32(out, kRate * 4);
  put16(out, 4);
  put16(out, 16);
  out += "data";
  put32(out, bytes);
  out.append(reinterpret_cast<const char *>(pcm.data()), bytes);
  char path[] = "/tmp/qv_bench_adapterXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool ok = write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  close(fd);
  return ok ? path : "";
}

void BM_FillLoopingSample(benchmark::State &state) {
  std::vector<int16_t> pcm = stereo_pcm(10000);  // loops inside most pulls
  qvSampleBuffer sample{};
  sample.data = reinterpret_cast<uint8_t *>(pcm.data());
  sample.bits = 16;
  sample.channels = 2;
  sample.bytes_per_frame = 4;
  sample.format = SND_FMT_S16_STEREO;
  sample.length = 10000;
  sample.rate = kRate;
  auto *c = new qvSoundChannel();
  c->sample = &sample;
  c->total_passes = 0;
  c->current_pass = 1;
  c->state = SND_CH_SAMPLE;
  std::vector<uint8_t> out(kFrames * 4);
  for (auto _ : state) benchmark::DoNotOptimize(snd_adapter_fill(nullptr, nullptr, out.data(), kFrames, c));
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
  delete c;
}
BENCHMARK(BM_FillLoopingSample);

void BM_MemcpySampleBlock(benchmark::State &state) {
  std::vector<int16_t> pcm = stereo_pcm(10000);
  std::vector<uint8_t> out(kFrames * 4);
  int64_t position = 0;
  for (auto _ : state) {
    // The same two copies a pull across the loop point makes.
    const int64_t first = std::min<int64_t>(kFrames, 10000 - position);
    std::memcpy(out.data(), reinterpret_cast<uint8_t *>(pcm.data()) + position * 4, static_cast<size_t>(first * 4));
    if (first < kFrames) std::memcpy(out.data() + first * 4, pcm.data(), static_cast<size_t>((kFrames - first) * 4));
    position = (position + kFrames) % 10000;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_MemcpySampleBlock);

// A music stream on an adapter channel: a ten-second WAVE file looping,
// read ahead by its server thread.
struct BenchStream {
  std::string path;
  qvSoundSource *source = nullptr;
  qvSoundChannel *channel = nullptr;

  bool start(void) {
    if (snd_init_driver() != 0) return false;
    path = write_wave();
    uintptr_t loader = 0;
    if (path.empty() || snd_open_source(path.c_str(), nullptr, nullptr, 1, &source, &loader) != 0) return false;
    snd_state().adapter = bench_adapter();
    snd_state().adapter_handle = &g_handle;
    channel = new qvSoundChannel();
    channel->total_passes = 0;
    channel->current_pass = 1;
    channel->volume = 64;
    return snd_adapter_start_stream(channel, source) == 0;
  }
  ~BenchStream() {
    if (channel != nullptr) snd_adapter_free(channel);
    delete channel;
    if (source != nullptr) snd_close_source(source);
    snd_state().adapter = nullptr;
    snd_state().adapter_handle = nullptr;
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Pulls of a stream: the server refills each half the pulls use up while
// the other plays. Only the fill calls are timed: when the server is still
// reading the next half, the wait for it is not the fill's cost. `wait`
// waits for the next half.
template <typename Wait>
void pull_stream(benchmark::State &state, Wait wait) {
  BenchStream stream;
  if (!stream.start()) {
    state.SkipWithError("stream not started");
    return;
  }
  qvSoundChannel *c = stream.channel;
  std::vector<uint8_t> out(kFrames * 4);
  int64_t delivered = 0;
  for (auto _ : state) {
    std::chrono::steady_clock::duration spent{};
    int32_t got = 0;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      got += snd_adapter_fill(nullptr, nullptr, out.data() + got * 4, kFrames - got, c);
      spent += std::chrono::steady_clock::now() - start;
      if (got == kFrames) break;
      wait(c->adapter_stream);
    }
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
    delivered += got;
  }
  state.SetBytesProcessed(delivered * 4);
}

// The puller waits on its processor, as the memcpy rows run, so that it
// stays where the server hands the halves over.
void BM_FillMusicStream(benchmark::State &state) {
  pull_stream(state, [](const qvAdapterStream *st) {
    while (!st->ready[st->current].load(std::memory_order_acquire)) sched_yield();
  });
}
BENCHMARK(BM_FillMusicStream)->UseManualTime();

// The puller waits asleep: woken while the server holds its processor, it
// is often put on another one, away from the half just handed over.
void BM_FillMusicStreamWaitingAsleep(benchmark::State &state) {
  pull_stream(state, [](const qvAdapterStream *) { usleep(100); });
}
BENCHMARK(BM_FillMusicStreamWaitingAsleep)->UseManualTime();

void BM_MemcpyStreamBlock(benchmark::State &state) {
  std::vector<int16_t> pcm = stereo_pcm(kRate * 2);
  std::vector<uint8_t> out(kFrames * 4);
  int64_t position = 0;
  for (auto _ : state) {
    // Timed as the stream's pulls are, clock reads included.
    const auto start = std::chrono::steady_clock::now();
    if (position + kFrames > kRate * 2) position = 0;
    std::memcpy(out.data(), reinterpret_cast<uint8_t *>(pcm.data()) + position * 4, kFrames * 4);
    position += kFrames;
    benchmark::DoNotOptimize(out.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_MemcpyStreamBlock)->UseManualTime();

// What the stream's pulls would stand on if the server wrote its halves
// wherever it runs: memcpy of 2,048-frame blocks of halves that another
// thread has just read from the same file, with no fill, flags or wake-ups
// around it. Data written on another core reach this one several times
// slower than data already in its caches.
void BM_MemcpyHalvesOfAnotherThread(benchmark::State &state) {
  const std::string path = write_wave();
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("no file");
    return;
  }
  constexpr size_t kHalf = size_t{kRate} * 4;
  std::vector<uint8_t> halves(kHalf * 2), out(kFrames * 4);
  std::atomic<int> wanted{0}, filled{-1};  // the half asked for and the half read
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int64_t offset = 0;
    while (!done.load()) {
      const int h = wanted.load();
      if (filled.load() == h) {
        sched_yield();
        continue;
      }
      if (offset + static_cast<int64_t>(kHalf) > int64_t{kRate} * 40) offset = 0;
      benchmark::DoNotOptimize(pread(fd, halves.data() + h * kHalf, kHalf, 44 + offset));
      offset += static_cast<int64_t>(kHalf);
      filled.store(h);
    }
  });
  int half = 0;
  size_t position = kHalf;
  for (auto _ : state) {
    if (position + kFrames * 4 > kHalf) {
      half = 1 - half;
      wanted.store(half);
      while (filled.load() != half) sched_yield();
      position = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(out.data(), halves.data() + half * kHalf + position, kFrames * 4);
    position += kFrames * 4;
    benchmark::DoNotOptimize(out.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  done.store(true);
  reader.join();
  close(fd);
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_MemcpyHalvesOfAnotherThread)->UseManualTime();

}  // namespace
