// LoadBrush of a 1920x1080 picture through the test loader plugin (the
// call through the VM, the back-end walk, the checks on the plugin's
// answers and the conversion into a bitmap), beside the plugin alone
// decoding the same file into its ARGB array (its LoadImage, GetImage and
// FreeImage called directly). Target: LoadBrush within 1.5x of the plugin.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "display/window/display.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "plugins/plugins.h"
#include "quorvanta/plugin.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The picture file, written once: the TIMG header and ARGB words.
const std::string &picture_file() {
  static const std::string path = [] {
    char name[] = "/tmp/qv-bench-XXXXXX";
    const int fd = mkstemp(name);
    std::vector<uint32_t> words(4 + static_cast<size_t>(kWidth) * kHeight);
    words[0] = 0x474D4954;  // "TIMG"
    words[1] = kWidth;
    words[2] = kHeight;
    words[3] = 0;
    for (size_t i = 4; i < words.size(); ++i) words[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    const size_t bytes = words.size() * 4;
    const bool ok = fd >= 0 && write(fd, words.data(), bytes) == static_cast<ssize_t>(bytes);
    if (fd >= 0) close(fd);
    return ok ? std::string(name) : std::string();
  }();
  return path;
}

const std::string kPlugin = std::string(QV_TEST_PLUGIN_DIR) + "/timg.qvp";

void BM_LoadBrush(benchmark::State &state) {
  rt_console_set_quiet(1);
  qv_bench_wire();
  if (picture_file().empty() || plugin_load(kPlugin.c_str(), 0, nullptr) != 0) {
    state.SkipWithError("no picture file or loader plugin");
    return;
  }
  qvVmState *L = vm_open();
  qv_bench_add_library(L, display_register);
  qv_bench_add_library(L, bgpic_register);
  qv_bench_add_library(L, graphics_register);
  qv_bench_add_library(L, brush_register);
  for (auto _ : state) {
    vm_get_global(L, "loadbrush");
    vm_push_number(L, 1);
    vm_push_string(L, picture_file().c_str());
    if (vm_call(L, 2, 0) != 0) {
      state.SkipWithError("LoadBrush failed");
      break;
    }
    vm_set_top(L, 0);
  }
  brush_free_all(L);
  graphics_free_all(L);
  display_free_all(L);
  bgpic_free_all(L);
  vm_close(L);
  plugin_unload_all();
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PluginDecodeAlone(benchmark::State &state) {
  void *library = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (picture_file().empty() || library == nullptr) {
    state.SkipWithError("no picture file or loader plugin");
    return;
  }
  auto load = reinterpret_cast<qvLoadImageFn>(dlsym(library, "LoadImage"));
  auto get = reinterpret_cast<qvGetImageFn>(dlsym(library, "GetImage"));
  auto free_image = reinterpret_cast<qvFreeImageFn>(dlsym(library, "FreeImage"));
  for (auto _ : state) {
    qvImageLoadInfo info{};
    info.pen = -1;
    void *handle = load(picture_file().c_str(), &info);
    benchmark::DoNotOptimize(get(handle, &info));
    free_image(handle);
  }
  dlclose(library);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_LoadBrush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginDecodeAlone)->Unit(benchmark::kMillisecond);

}  // namespace
