// 60 s of a busy four-channel module (a note in every cell, with slides,
// vibrato and arpeggio) rendered as 16-bit stereo at 48 kHz: the module
// player next to libopenmpt (interpolation filter length 1, no volume
// ramping; the target is within 1.2x of it), with libxmp at nearest
// interpolation reported beside. The module is written by
// tests/tools/mkmod.py. All three are measured in one run; the player's row
// reports its time over libopenmpt's as "vs_openmpt".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/module/module_player.h"

namespace {

// Renders one generated module through three players and compares their speed. The module's bytes
// are built once by an external script and cached, so each row plays identical data. Each
// benchmark prepares its player outside the timed part, then pulls the minute in fixed pieces into
// one reused buffer, adding up only the render loops. The rates therefore come from the counters,
// while the framework's own time also includes loading. The libopenmpt row leaves its mean time in
// a shared variable that the last row divides by, so it has to run first.
constexpr int64_t kRate = 48000;
constexpr int64_t kFrames = 60 * kRate;
// A tenth of a second: 2,880,000 frames divide into exactly 600 pieces, so the loops need no
// shorter last piece.
constexpr int64_t kPiece = 4800;

std::string busy_description() {
  const int periods[] = {428, 381, 339, 285, 254, 214, 190, 160, 453, 320};
  const int effects[][2] = {{0, 0x37}, {1, 2},    {2, 3},    {4, 0x46}, {3, 6},
                            {0, 0x47}, {6, 0x01}, {5, 0x10}, {4, 0},    {0xA, 0x01}};
  std::ostringstream s;
  s << "{\"name\":\"busy\",\"positions\":[0,1,2,3],\"samples\":["
    << "{\"data\":[0,40,80,110,80,40,0,-40,-80,-110,-80,-40],\"repeat\":40,\"loop_start\":60,\"loop_length\":180},"
    << "{\"data\":[100,100,100,100,-100,-100,-100,-100],\"repeat\":64,\"loop_start\":0,\"loop_length\":256,\"volume\":"
       "48}"
    << "],\"cells\":[";
  bool first = true;
  for (int p = 0; p < 4; p++)
    for (int row = 0; row < 64; row++)
      for (int ch = 0; ch < 4; ch++) {
        // Stepping by 3 modulo 10 takes each channel through all ten period and effect pairs in
        // ten rows. Row 1, channel 2, position 3 gives 20 % 10 = 0, hence period 428 with effect
        // 0, 0x37, and sample 1 + 3 % 2 = 2.
        int k = (row * 3 + ch * 7 + p) % 10;
        s << (first ? "" : ",") << "[" << p << "," << row << "," << ch << "," << periods[k] << "," << 1 + (row + ch) % 2
          << "," << effects[k][0] << "," << effects[k][1] << "]";
        first = false;
      }
  s << "]}";
  return s.str();
}

// Runs mkmod.py (fork/execvp, no shell) on the description; the module's
// bytes, or empty on failure.
std::string make_module() {
  // A writable array, because mkdtemp replaces the X's in place.
  char dir[] = "/tmp/quorvanta.XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  std::string desc = std::string(dir) + "/busy.json", out = std::string(dir) + "/busy.mod";
  // The temporary stream closes at the end of this statement, so the description is completely on
  // disk before the child starts.
  std::ofstream(desc) << busy_description();
  std::string script = std::string(QV_SOURCE_DIR) + "/tests/tools/mkmod.py";
  pid_t pid = fork();
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>("python3"),    const_cast<char*>(script.c_str()), const_cast<char*>("--in"),
                          const_cast<char*>(desc.c_str()), const_cast<char*>(out.c_str()),    nullptr};
    execvp("python3", argv);
    // Reached only if execvp fails; _exit avoids running the parent's exit handlers in the child,
    // and the non-zero status makes the result empty.
    _exit(127);
  }
  int status = -1;
  // Retries a wait interrupted by a signal. The pid test keeps a failed fork from waiting for any
  // child with -1.
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Read before the clean-up below; rmdir needs the folder empty, so both files go first.
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(desc.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? bytes : std::string();
}

// The script runs at the first call only. A failure is cached too, as an empty string, and every
// benchmark then skips.
const std::string& module() {
  static const std::string bytes = make_module();
  return bytes;
}

// Mean seconds per render from the libopenmpt row; stays 0 if that row was filtered out or
// skipped.
double openmpt_seconds = 0;

void report(benchmark::State& state, double seconds) { state.counters["x_realtime"] = 60.0 / seconds; }

void BM_LibOpenMpt(benchmark::State& state) {
  if (module().empty()) return state.SkipWithError("mkmod.py failed");
  std::vector<int16_t> out(2 * kPiece);
  double total = 0;
  for (auto _ : state) {
    openmpt_module* mod = openmpt_module_create_from_memory2(module().data(), module().size(), nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    if (mod == nullptr) return state.SkipWithError("libopenmpt refused the module");
    // Repeats without end, so that a module shorter than the minute does not leave the later
    // pieces silent and cheap.
    openmpt_module_set_repeat_count(mod, -1);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < kFrames; done += kPiece)
      openmpt_module_read_interleaved_stereo(mod, kRate, kPiece, out.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
    openmpt_module_destroy(mod);
  }
  // Published only after all iterations, so an early skip leaves no partial figure.
  openmpt_seconds = total / double(state.iterations());
  report(state, openmpt_seconds);
}

void BM_LibXmp(benchmark::State& state) {
  if (module().empty()) return state.SkipWithError("mkmod.py failed");
  std::vector<int16_t> out(2 * kPiece);
  double total = 0;
  for (auto _ : state) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, module().data(), long(module().size())) != 0) {
      xmp_free_context(ctx);
      return state.SkipWithError("libxmp refused the module");
    }
    // The player has to be started first: libxmp accepts the interpolation setting only while
    // playing.
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    auto start = std::chrono::steady_clock::now();
    // The size is in bytes, 4 for each stereo frame, so 19,200 a piece; loop count 0 turns off the
    // stop at the module's end.
    for (int64_t done = 0; done < kFrames; done += kPiece) xmp_play_buffer(ctx, out.data(), int(4 * kPiece), 0);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
  }
  report(state, total / double(state.iterations()));
}

void BM_ModuleRender(benchmark::State& state) {
  if (module().empty()) return state.SkipWithError("mkmod.py failed");
  const auto* data = reinterpret_cast<const uint8_t*>(module().data());
  // With a null player the call returns the bytes of memory the player needs, not the 1 that it
  // returns on success below.
  int64_t size = snd_module_init(nullptr, data, int64_t(module().size()), kRate);
  // Words of 64 bits give the player 8-byte alignment; the size is rounded up, so 1,001 bytes take
  // 126 words.
  std::vector<uint64_t> memory(size_t(size + 7) / 8);
  auto* player = reinterpret_cast<qvModulePlayer*>(memory.data());
  std::vector<int16_t> out(2 * kPiece);
  double total = 0;
  for (auto _ : state) {
    // Initialising again in the same memory starts each iteration from the module's beginning,
    // outside the timed part.
    if (size <= 0 || snd_module_init(player, data, int64_t(module().size()), kRate) != 1)
      return state.SkipWithError("the player refused the module");
    auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < kFrames; done += kPiece) snd_module_render(player, out.data(), kPiece);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
  }
  double seconds = total / double(state.iterations());
  report(state, seconds);
  if (openmpt_seconds > 0) state.counters["vs_openmpt"] = seconds / openmpt_seconds;
}

}  // namespace

// Rows run in the order registered here, which puts the libopenmpt time in place before the
// player's row reads it.
BENCHMARK(BM_LibOpenMpt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibXmp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModuleRender)->Unit(benchmark::kMillisecond)->Iterations(3);
