// Reading an ini file full of names the option table does not know: each
// becomes an extra option handed to the script. 10,000 to 100,000 entries,
// with the fitted complexity, which must come out linear (O(N)).
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/options/config.h"
#include "runtime/options/options_read.h"

namespace {

void BM_IniUnknownEntries(benchmark::State& state) {
  const int64_t count = state.range(0);
  std::string text;
  for (int64_t i = 0; i < count; i++) text += "user_key_" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
  for (auto _ : state) {
    auto* config = new qvConfig{};
    qvOptionValues values;
    if (rt_parse_ini_text(text.c_str(), &values, config) != 0) state.SkipWithError("the ini text did not parse");
    rt_free_extra_options(config);
    delete config;
  }
  state.SetComplexityN(count);
}

}  // namespace

BENCHMARK(BM_IniUnknownEntries)
    ->RangeMultiplier(2)
    ->Range(12500, 100000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oAuto);
