// The dos library's name handling next to its reference points: the
// wildcard matcher against glibc fnmatch(3) with FNM_NOESCAPE on 10^6
// generated (pattern, name) pairs without "#" (target: at least as fast),
// the matcher on "*a*a*a*a*a*a*a*a*b" against 255 "a" (target: under 1 ms),
// and ReadDirectory of a 100,000-entry directory with sorting against a
// C++ loop of readdir, a stat of each entry and std::sort of the names
// (target: within 2x).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "libs/dos/files/dos_pattern.h"
#include "libs/dos/lib_dos.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

// Two groups of benchmarks work on data generated from fixed seeds, so runs can be compared with
// each other. The matchers walk one shared list of pattern and name pairs held in memory, and the
// directory readers list one shared temporary directory. Both are built on first use, ahead of the
// timed loop, and then kept for the benchmarks that follow.
constexpr size_t kPairs = 1000000;
constexpr int kEntries = 100000;

// Parallel lists: patterns[i] is matched against names[i], so both must grow together.
struct Pairs {
  std::vector<std::string> patterns;
  std::vector<std::string> names;
};

// Patterns of literals, "?", "*" and classes over a small alphabet, so that
// a fair share of them match.
const Pairs &pairs() {
  static const Pairs p = [] {
    Pairs out;
    std::mt19937 rng(104);
    // Gives 0 to n - 1, and n must be positive. Reducing the generator's raw output, instead of
    // using a standard distribution, gives the same pairs with every standard library.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const std::string letters = "abc.xyz12";
    for (size_t i = 0; i < kPairs; i++) {
      std::string name;
      const int length = 4 + pick(20);
      for (int k = 0; k < length; k++) name += letters[static_cast<size_t>(pick(static_cast<int>(letters.size())))];
      std::string pattern;
      // One to six elements against names of 4 to 23 characters. Since each element other than "*"
      // takes exactly one character, a pattern without a star can match only a name of 4, 5 or 6
      // characters.
      const int parts = 1 + pick(6);
      for (int k = 0; k < parts; k++) {
        switch (pick(6)) {
          case 0:
            pattern += '*';
            break;
          case 1:
            pattern += '?';
            break;
          case 2:
            pattern += pick(2) ? "[a-c]" : "[!xy]";
            break;
          // Values 3, 4 and 5 land here, so about half of the elements are literals.
          default:
            pattern += letters[static_cast<size_t>(pick(static_cast<int>(letters.size())))];
        }
      }
      out.patterns.push_back(pattern);
      out.names.push_back(name);
    }
    return out;
  }();
  return p;
}

void BM_MatchPattern(benchmark::State &state) {
  const Pairs &p = pairs();
  for (auto _ : state) {
    size_t matches = 0;
    for (size_t i = 0; i < kPairs; i++) matches += dos_match_pattern(p.patterns[i], p.names[i]) ? 1 : 0;
    // Using the count keeps the compiler from dropping the matching loop.
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}

void BM_Fnmatch(benchmark::State &state) {
  const Pairs &p = pairs();
  for (auto _ : state) {
    size_t matches = 0;
    // fnmatch returns 0 for a match. The names can begin with "."; without FNM_PERIOD that dot is
    // matched like any other character.
    for (size_t i = 0; i < kPairs; i++)
      matches += fnmatch(p.patterns[i].c_str(), p.names[i].c_str(), FNM_NOESCAPE) == 0 ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}

// The name holds no "b", so the match must fail, but only after the stars have been tried. A
// matcher that backtracks into every earlier star would see its work explode with the number of
// stars.
void BM_MatchManyStars(benchmark::State &state) {
  const std::string name(255, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(dos_match_pattern("*a*a*a*a*a*a*a*a*b", name));
}

// A directory of kEntries empty files, made on first use, removed at exit.
class BenchDirectory {
 public:
  BenchDirectory() {
    char pattern[] = "/tmp/qv-dos-names.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::mt19937 rng(7);
    for (int i = 0; i < kEntries; i++) {
      // The random part scatters the names so that sorting has real work to do; the index keeps
      // them unique even if the generator repeats a value.
      const std::string file = dir_ + "/f" + std::to_string(rng()) + "_" + std::to_string(i);
      const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
      // An early return leaves ok_ false, while names_ already lists the files made so far, so the
      // destructor can still remove them.
      if (fd < 0) return;
      close(fd);
      names_.push_back(file);
    }
    ok_ = true;
  }
  ~BenchDirectory() {
    for (const std::string &name : names_) unlink(name.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string &path() const { return dir_; }

 private:
  std::string dir_;
  std::vector<std::string> names_;
  bool ok_ = false;
};

BenchDirectory &directory() {
  static BenchDirectory d;
  return d;
}

void BM_ReadDirectory(benchmark::State &state) {
  if (!directory().ok()) return state.SkipWithError("no bench directory");
  rt_console_set_quiet(1);
  qvVmState *L = vm_open();
  qv_bench_add_library(L, dos_register);
  for (auto _ : state) {
    vm_get_global(L, "readdirectory");
    vm_push_string(L, directory().path().c_str());
    // Both tables are new in each pass, so no pass starts with entries from the one before.
    vm_new_table(L);
    vm_new_table(L);
    if (vm_protected_call(L, 3, 2, 0) != 0) return state.SkipWithError("ReadDirectory failed");
    benchmark::DoNotOptimize(vm_to_number(L, -2));
    vm_set_top(L, 0);
    vm_set_gc_threshold_kb(L, 0);
  }
  dos_free_all(L);
  vm_close(L);
}

void BM_ReaddirStatSort(benchmark::State &state) {
  if (!directory().ok()) return state.SkipWithError("no bench directory");
  for (auto _ : state) {
    DIR *d = opendir(directory().path().c_str());
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::string path = directory().path() + "/";
    const size_t base = path.size();
    while (dirent *e = readdir(d)) {
      // Skips just "." and ".."; a name such as ".x" or "..x" goes through.
      if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) continue;
      // Cuts the buffer back to the directory and its slash, so one string serves all entries
      // without being rebuilt.
      path.resize(base);
      path += e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      (S_ISDIR(st.st_mode) ? dirs : files).emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    // The directory holds only regular files, so this list stays empty here; it is kept so that
    // the loop separates files from directories.
    std::sort(dirs.begin(), dirs.end());
    benchmark::DoNotOptimize(files.data());
  }
}

}  // namespace

BENCHMARK(BM_MatchPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fnmatch)->Unit(benchmark::kMillisecond);
// Reported in microseconds, since the target lies below one millisecond.
BENCHMARK(BM_MatchManyStars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReaddirStatSort)->Unit(benchmark::kMillisecond)->Iterations(3);
