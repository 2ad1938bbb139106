// Throughput of UTF-8 validation and counting against a plain byte loop.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/text/charset.h"

namespace {

std::string text(bool ascii, size_t n) {
  const char *piece =
      ascii ? "Plain ASCII text for measuring. " : reinterpret_cast<const char *>(u8"Ünïcödé τέξτ 😀 € текст. ");
  std::string s;
  while (s.size() < n) s += piece;
  return s;
}

// The floor: one pass that looks at every byte.
void BM_byte_loop(benchmark::State &state) {
  std::string s = text(state.range(0) != 0, 65536);
  for (auto _ : state) {
    unsigned high = 0;
    for (unsigned char c : s) high += c >> 7;
    benchmark::DoNotOptimize(high);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}

void BM_utf8_validate(benchmark::State &state) {
  std::string s = text(state.range(0) != 0, 65536);
  for (auto _ : state) {
    size_t count;
    benchmark::DoNotOptimize(rt_utf8_validate(s.data(), s.size(), &count));
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}

void BM_utf8_char_count(benchmark::State &state) {
  std::string s = text(state.range(0) != 0, 65536);
  for (auto _ : state) benchmark::DoNotOptimize(rt_utf8_char_count(s.data(), s.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}

}  // namespace

// Argument 1: ASCII text; 0: mixed text with two- to four-byte characters.
BENCHMARK(BM_byte_loop)->Arg(1)->Arg(0);
BENCHMARK(BM_utf8_validate)->Arg(1)->Arg(0);
BENCHMARK(BM_utf8_char_count)->Arg(1)->Arg(0);
