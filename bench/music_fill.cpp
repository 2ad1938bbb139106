// Music: FillMusicBuffer "pcm" of one second of 16-bit stereo at 44.1 kHz
// (88,200 values) beside reading the same table's values through the VM's
// table API in a plain loop (target: within 1.3x); and the stream thread's
// CPU time per second of a module played on an ALSA channel (the heard copy
// renders, the music's own player advances without output) beside
// snd_module_render of the same second alone (target: within 2.5x).
//
// The device is the paced test device (audio_output_device.h), named in
// the row's label.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"
#include "audio/files/sound_source.h"
#include "audio/module/module_player.h"
#include "audio_output_device.h"
#include "libs/sound/sound_commands.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_worker_queue.h"
#include "vm/vm.h"

namespace {

constexpr int kValues = 88200;

// A VM holding the "pcm" options table {data = {...}} at index 1.
qvVmState *pcm_table_vm(void) {
  qvVmState *L = vm_open();
  vm_check_stack(L, 16);
  vm_new_table(L);
  vm_push_string(L, "data");
  vm_new_table(L);
  for (int i = 0; i < kValues; i++) {
    vm_push_number(L, (i * 37) % 65536 - 32768);
    vm_raw_set_index(L, -2, i);
  }
  vm_set_table(L, 1);
  return L;
}

void BM_FillMusicBufferPcm(benchmark::State &state) {
  qvVmState *L = pcm_table_vm();
  qvSoundSource *source = nullptr;
  qvMusic *music = nullptr;
  if (snd_new_custom_stream(L, 44100, SND_FMT_S16_STEREO, &source) != 0 ||
      snd_append_music(0, true, nullptr, nullptr, SND_MUSIC_STREAM, source, nullptr, 0, 1, 0, &music) != 0) {
    state.SkipWithError("no custom stream");
    vm_close(L);
    return;
  }
  music->custom = 1;
  snd_set_in_music_callback(1);
  for (auto _ : state) {
    vm_push_c_function(L, sound_cmd_fill_music_buffer);
    vm_push_pointer(L, music->header.handle);
    vm_push_string(L, "pcm");
    vm_push_number(L, kValues / 2);
    vm_push_copy(L, 1);
    if (vm_call(L, 4, 0) != 0) {
      state.SkipWithError("FillMusicBuffer failed");
      break;
    }
    snd_custom_stream_flush(source);
  }
  snd_set_in_music_callback(0);
  snd_free_musics(L);
  vm_close(L);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FillMusicBufferPcm)->Unit(benchmark::kMillisecond);

void BM_TableReadPlainLoop(benchmark::State &state) {
  qvVmState *L = pcm_table_vm();
  vm_push_string(L, "data");
  vm_get_table(L, 1);
  std::vector<int16_t> out(kValues);
  for (auto _ : state) {
    for (int i = 0; i < kValues; i++) {
      vm_raw_get_index(L, 2, i);
      out[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int64_t>(vm_to_number(L, -1)));
      vm_pop(L, 1);
    }
    benchmark::DoNotOptimize(out.data());
  }
  vm_close(L);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_TableReadPlainLoop)->Unit(benchmark::kMillisecond);

// A module of one pattern: a looping square on each of the four channels.
std::vector<uint8_t> square_module(void) {
  std::vector<uint8_t> m(1084 + 1024 + 32, 0);
  std::memcpy(m.data(), "bench", 5);
  uint8_t *sample = m.data() + 20;
  sample[22] = 0;
  sample[23] = 16;  // 16 words
  sample[25] = 64;  // volume
  sample[28] = 0;
  sample[29] = 16;  // loop of 16 words
  m[950] = 1;       // song length
  m[951] = 127;
  std::memcpy(m.data() + 1080, "M.K.", 4);
  for (int channel = 0; channel < 4; channel++) {
    uint8_t *cell = m.data() + 1084 + channel * 4;
    const int period = 428 - channel * 50;
    cell[0] = static_cast<uint8_t>(period >> 8);
    cell[1] = static_cast<uint8_t>(period & 0xFF);
    cell[2] = 0x10;  // sample 1
  }
  for (int i = 0; i < 32; i++) m[1084 + 1024 + static_cast<size_t>(i)] = static_cast<uint8_t>(i < 16 ? 96 : -96);
  return m;
}

double thread_cpu_seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The process's CPU time per second of a module playing (the main thread
// only sleeps), in seconds.
void BM_ModuleChannelPerSecond(benchmark::State &state) {
  std::vector<uint8_t> bytes = square_module();
  const int64_t size = snd_module_init(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), SND_MODULE_RATE);
  std::vector<uint64_t> memory(static_cast<size_t>(size / 8 + 1));
  auto *player = reinterpret_cast<qvModulePlayer *>(memory.data());
  if (size <= 0 || !snd_module_init(player, bytes.data(), static_cast<int64_t>(bytes.size()), SND_MODULE_RATE) ||
      !bench_open_audio_output()) {
    state.SkipWithError("no module or no ALSA output");
    return;
  }
  double per_second = 0;
  for (auto _ : state) {
    if (snd_play_music_channel(nullptr, SND_MUSIC_MODULE, player, {0, player}, 0, 1, 64, -1, nullptr) != 0) {
      state.SkipWithError("module channel refused");
      break;
    }
    // The first second is rendered at the open; the next seconds are the
    // stream thread's.
    os_sleep_ms(500);
    const double cpu = thread_cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    os_sleep_ms(static_cast<uint32_t>(state.range(0)));
    per_second = (thread_cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / (state.range(0) / 1000.0);
    snd_stop_music_channel(SND_MUSIC_MODULE, player, false, nullptr, nullptr);
  }
  state.counters["cpu_seconds_per_second"] = per_second;
  state.SetLabel(bench_audio_device_name());
  bench_close_audio_output();
}
BENCHMARK(BM_ModuleChannelPerSecond)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ModuleRenderOneSecond(benchmark::State &state) {
  std::vector<uint8_t> bytes = square_module();
  const int64_t size = snd_module_init(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), SND_MODULE_RATE);
  std::vector<uint64_t> memory(static_cast<size_t>(size / 8 + 1));
  auto *player = reinterpret_cast<qvModulePlayer *>(memory.data());
  std::vector<int16_t> out(SND_MODULE_RATE * 2);
  if (size <= 0 || !snd_module_init(player, bytes.data(), static_cast<int64_t>(bytes.size()), SND_MODULE_RATE)) {
    state.SkipWithError("module refused");
    return;
  }
  for (auto _ : state) {
    snd_module_render(player, out.data(), SND_MODULE_RATE);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ModuleRenderOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
