// Case-insensitive compares of the character-set layer against memcmp and
// strcasecmp, on equal texts (the whole text is walked).
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "runtime/text/charset.h"

namespace {

// Whole sentences are added until n is reached, then the tail is cut, so the result is exactly n
// bytes: for 64, two 45-byte sentences make 90 and 26 are dropped.
std::string ascii_text(size_t n) {
  std::string s;
  while (s.size() < n) s += "The Quick Brown Fox Jumps Over The Lazy Dog. ";
  s.resize(n);
  return s;
}

std::string mixed_text(size_t n) {
  // Latin with accents, Greek and Cyrillic: two-byte characters mostly.
  std::string s;
  while (s.size() < n) s += reinterpret_cast<const char *>(u8"Grüße aus Köln, ΑΒΓΔ ελληνικά, Привет мир! ");
  // Not cut to n as the ASCII text is, since a cut could split a two-byte character; the result
  // may run past n, so callers count bytes from size().
  return s;
}

std::string swap_ascii_case(std::string s) {
  for (char &c : s) {
    // The else matters: with two separate ifs, a letter just raised to upper case would be lowered
    // again.
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return s;
}

void BM_memcmp(benchmark::State &state) {
  std::string a = ascii_text(state.range(0)), b = a;
  // DoNotOptimize uses the result; without it the compiler could drop the compare.
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

void BM_strcasecmp(benchmark::State &state) {
  // Every letter differs in case yet the texts still match when folded, so the compare cannot stop
  // early.
  std::string a = ascii_text(state.range(0)), b = swap_ascii_case(a);
  for (auto _ : state) benchmark::DoNotOptimize(strcasecmp(a.c_str(), b.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

void BM_latin1_stricmp(benchmark::State &state) {
  std::string a = ascii_text(state.range(0)), b = swap_ascii_case(a);
  for (auto _ : state) benchmark::DoNotOptimize(rt_latin1_stricmp(a.c_str(), b.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

void BM_utf8_stricmp_ascii(benchmark::State &state) {
  std::string a = ascii_text(state.range(0)), b = swap_ascii_case(a);
  for (auto _ : state) benchmark::DoNotOptimize(rt_utf8_stricmp(a.c_str(), b.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

void BM_utf8_stricmp_mixed(benchmark::State &state) {
  std::string a = mixed_text(state.range(0)), b = a;
  // Upper-cases b in its own buffer, so b.size() stays as it was whatever is written.
  rt_strupper(b.data());
  for (auto _ : state) benchmark::DoNotOptimize(rt_utf8_stricmp(a.c_str(), b.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

void BM_utf8_collate(benchmark::State &state) {
  // Both texts are identical here, case included, unlike in the stricmp runs.
  std::string a = ascii_text(state.range(0)), b = a;
  for (auto _ : state) benchmark::DoNotOptimize(rt_utf8_collate(a.c_str(), b.c_str(), 0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

}  // namespace

// The argument reaches the benchmark as state.range(0), the text length in bytes.
BENCHMARK(BM_memcmp)->Arg(64)->Arg(4096);
BENCHMARK(BM_strcasecmp)->Arg(64)->Arg(4096);
BENCHMARK(BM_latin1_stricmp)->Arg(64)->Arg(4096);
BENCHMARK(BM_utf8_stricmp_ascii)->Arg(64)->Arg(4096);
BENCHMARK(BM_utf8_stricmp_mixed)->Arg(64)->Arg(4096);
BENCHMARK(BM_utf8_collate)->Arg(64)->Arg(4096);
