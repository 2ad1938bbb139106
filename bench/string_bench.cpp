// String library benchmark. FindStr's search routine against glibc's memmem
// on the same text and needles, then the pattern commands against Debian's
// lua5.1 on one corpus of subjects and patterns: finding (string.find) and
// substituting (string.gsub), called through each VM's own command
// interface. Prints both times and the ratio (this system's time / the
// reference's; the target is at most 1.0). Times are the best of a few runs
// in CPU time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libs/string/str_search.h"
#include "libs/string/string_commands.h"
#include "lua_peer.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"

namespace {

// Both sides repeat this often: run_lua writes the same number into its script, so each gets as
// many chances at a good time.
constexpr int REPS = 5;

// CPU time of the whole process in milliseconds; only differences between two readings matter. A
// reading of 2 s and 500,000,000 ns gives 2500.
double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A small deterministic generator, so both sides see the same corpus.
struct qvRng {
  // The seed must not be zero: shifts and exclusive-ors of zero give zero, so next() would return
  // 0 for ever.
  uint32_t state = 2463534242u;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Each call starts a fresh generator and so returns the same list. A subject has 4 to 15 words
// joined by blanks. No word may contain "]==]", because run_lua quotes the subjects between long
// brackets.
std::vector<std::string> make_subjects(size_t count) {
  static const char* const words[] = {
      "alpha",      "beta=42",   "gamma(7)",   "delta", "x1", "key=value", "(nested (parens) here)",
      "  padded  ", "CamelCase", "2026-12-14", "a,b,c", "zzz"};
  qvRng rng;
  std::vector<std::string> out;
  for (size_t i = 0; i < count; i++) {
    std::string s;
    const size_t n = 4 + rng.next() % 12;
    for (size_t k = 0; k < n; k++) {
      if (k > 0) s += ' ';
      s += words[rng.next() % (sizeof words / sizeof words[0])];
    }
    out.push_back(s);
  }
  return out;
}

// Both VMs get these texts unchanged, so each must mean the same to both matchers and, like the
// subjects, be free of "]==]".
const char* const PATTERNS[] = {
    "%a+",         "(%w+)=(%w+)", "%d+", "[aeiou]+", "^%s*(.-)%s*$", "%b()", "%f[%w]%w+", "zzz$", "(%d+)-(%d+)-(%d+)",
    "[%a_][%w_]*", "x%d?",        "q"};
constexpr int NPATTERNS = sizeof PATTERNS / sizeof PATTERNS[0];
constexpr size_t NSUBJECTS = 400;
// One repetition makes 20 * 400 * 12 = 96,000 calls, enough to be timed as a whole.
constexpr int ROUNDS = 20;

// ---- FindStr against memmem ------------------------------------------------

void bench_find() {
  // The text holds only the letters a to d, while each needle ends in x or z. No needle is ever
  // found, so both routines must search the full 1,048,576 bytes in each pass.
  std::string text;
  qvRng rng;
  while (text.size() < (1u << 20)) text += static_cast<char>('a' + rng.next() % 4);
  const char* needles[] = {"abcdabcdx", "dcbax", "abcabcabcabcabcabcz", "x"};
  std::printf("%-28s %12s %12s %8s\n", "FindStr search (1 MB)", "strlib ms", "memmem ms", "ratio");
  for (const char* needle : needles) {
    const size_t nl = std::strlen(needle);
    double best_here = 1e30, best_ref = 1e30;
    size_t sum_here = 0, sum_ref = 0;
    for (int r = 0; r < REPS; r++) {
      double t0 = cpu_ms();
      for (int k = 0; k < 20; k++) {
        const char* data = text.data();
        asm volatile("" : "+r"(data));  // one real search per pass
        const char* hit = strlib_find(data, needle, text.size(), nl);
        // A miss adds 0, so with these needles both sums should stay 0; a false hit further into
        // the text shows as a difference.
        sum_here += hit != nullptr ? static_cast<size_t>(hit - text.data()) : 0;
      }
      double t1 = cpu_ms();
      for (int k = 0; k < 20; k++) {
        const char* data = text.data();
        asm volatile("" : "+r"(data));
        const void* hit = memmem(data, text.size(), needle, nl);
        sum_ref += hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : 0;
      }
      double t2 = cpu_ms();
      // Each side keeps its own fastest repetition, so the two times of a ratio may come from
      // different ones.
      if (t1 - t0 < best_here) best_here = t1 - t0;
      if (t2 - t1 < best_ref) best_ref = t2 - t1;
    }
    std::printf("%-28s %12.2f %12.2f %8.2f%s\n", needle, best_here, best_ref, best_ref > 0 ? best_here / best_ref : 0,
                sum_here == sum_ref ? "" : "  (results differ!)");
  }
}

// ---- pattern commands against lua5.1 ----------------------------------------

enum qvPatWork { WORK_FIND, WORK_GSUB };

// Runs one workload in this VM: every pattern on every subject, ROUNDS
// times; the checksum adds the 1-based match starts (find) or the counts
// and result lengths (gsub).
bool run_here(qvPatWork work, const std::vector<std::string>& subjects, double* best, double* checksum) {
  qvVmState* L = vm_open();
  if (L == nullptr) return false;
  vm_check_stack(L, 16);
  // The tables and the replacement stay at stack slots 1, 2 and 3 throughout; the loops below
  // address them by these absolute positions.
  vm_new_table(L);  // 1: subjects
  for (size_t i = 0; i < subjects.size(); i++) {
    vm_push_bytes(L, subjects[i].data(), subjects[i].size());
    // Indexes start at 0 here and at 1 in the Lua script; the checksum is a plain sum, so this
    // makes no difference.
    vm_raw_set_index(L, 1, static_cast<int>(i));
  }
  vm_new_table(L);  // 2: patterns
  for (int i = 0; i < NPATTERNS; i++) {
    vm_push_string(L, PATTERNS[i]);
    vm_raw_set_index(L, 2, i);
  }
  // Wraps the whole match in angle brackets; run_lua must use the same text, or the result lengths
  // differ.
  vm_push_string(L, "<%0>");  // 3
  const qvVmCFunction fn = work == WORK_FIND ? string_cmd_pattern_find_str_direct : string_cmd_pattern_replace_str;
  bool ok = true;
  *best = 1e30;
  for (int r = 0; r < REPS && ok; r++) {
    // The sum starts over in each repetition, as in the script's run(), so the checksum covers one
    // repetition and not all five.
    double sum = 0;
    const double t0 = cpu_ms();
    for (int round = 0; round < ROUNDS && ok; round++) {
      for (size_t i = 0; i < subjects.size() && ok; i++) {
        for (int k = 0; k < NPATTERNS; k++) {
          vm_push_c_function(L, fn);
          vm_raw_get_index(L, 1, static_cast<int>(i));
          vm_raw_get_index(L, 2, k);
          int nargs = 2;
          if (work == WORK_GSUB) {
            vm_push_copy(L, 3);
            nargs = 3;
          }
          if (vm_call(L, nargs, 2) != 0) {
            // The break leaves only the pattern loop; clearing ok also ends the three loops around
            // it.
            ok = false;
            break;
          }
          if (work == WORK_FIND) {
            const double start = vm_to_number(L, -2);
            // The start counts from 0 here, and string.find counts from 1: a match at the first
            // character gives 0 and adds 1. A negative start adds nothing, like Lua's nil.
            if (start >= 0) sum += start + 1;
          } else {
            // The count is on top and the new string below it. Subject "x1" with pattern "q" has
            // no match and adds 0 + 2 = 2.
            sum += vm_to_number(L, -1) + static_cast<double>(vm_string_length(L, -2));
          }
          // Drops both results so that the stack is back at its three fixed entries; otherwise it
          // would grow with each call.
          vm_pop(L, 2);
        }
      }
    }
    const double t = cpu_ms() - t0;
    if (t < *best) *best = t;
    *checksum = sum;
  }
  vm_close(L);
  return ok;
}

// Writes the corpus and the same three nested loops into a Lua script, which times itself and
// prints its best time and checksum on one line. Returns false, with the outputs untouched, when
// the script could not be run.
bool run_lua(qvPatWork work, const std::vector<std::string>& subjects, double* best, double* checksum) {
  std::string script = "local S = {\n";
  // Long brackets take the text literally, so quotes, percent signs and single brackets need no
  // escaping.
  for (const std::string& s : subjects) script += "[==[" + s + "]==],\n";
  script += "}\nlocal P = {\n";
  for (const char* p : PATTERNS) script += "[==[" + std::string(p) + "]==],\n";
  script += "}\nlocal find, gsub = string.find, string.gsub\n";
  script += "local function run() local sum = 0\n for round = 1, " + std::to_string(ROUNDS) +
            " do for i = 1, #S do local s = S[i] for k = 1, #P do\n";
  if (work == WORK_FIND)
    script += "  local a = find(s, P[k]) if a then sum = sum + a end\n";
  else
    script += "  local r, n = gsub(s, P[k], '<%0>') sum = sum + n + #r\n";
  // os.clock gives CPU seconds, hence the factor 1000. The %.17g format carries a double without
  // loss, which the exact comparison in main needs.
  script +=
      " end end end return sum end\n"
      "local best, r = math.huge\nfor _ = 1, " +
      std::to_string(REPS) +
      " do local t0 = os.clock() r = run() local t = os.clock() - t0\n"
      "  if t < best then best = t end end\n"
      "io.write(string.format('%.3f %.17g\\n', best * 1000, r))\n";
  std::string out;
  if (!lua_peer_run(script, &out)) return false;
  // The first strtod leaves end behind the time, and the second reads on from there: "12.345 678"
  // gives 12.345 and 678.
  char* end = nullptr;
  *best = std::strtod(out.c_str(), &end);
  *checksum = std::strtod(end, nullptr);
  return true;
}

}  // namespace

int main() {
  bench_find();
  const std::vector<std::string> subjects = make_subjects(NSUBJECTS);
  std::printf("\n%-28s %12s %12s %8s\n", "patterns (same corpus)", "quorvanta ms", "lua5.1 ms", "ratio");
  // Covers the byte-mode pattern rows only; a row that could not run counts as a miss. The exit
  // status is 0 either way.
  bool within = true;
  // lua5.1 works on bytes: the byte mode is the one to compare.
  rt_set_text_mode(RT_ENCODING_LATIN1);
  for (qvPatWork work : {WORK_FIND, WORK_GSUB}) {
    const char* name = work == WORK_FIND ? "PatternFindStrDirect/find" : "PatternReplaceStr/gsub";
    double here = 0, lua = 0, sum_here = 0, sum_lua = 0;
    if (!run_here(work, subjects, &here, &sum_here)) {
      std::printf("%-28s failed in this VM\n", name);
      within = false;
      continue;
    }
    if (!run_lua(work, subjects, &lua, &sum_lua)) {
      std::printf("%-28s %12.1f %12s %8s\n", name, here, "n/a", "-");
      within = false;
      continue;
    }
    const double ratio = lua > 0 ? here / lua : 0;
    std::printf("%-28s %12.1f %12.1f %8.2f%s\n", name, here, lua, ratio,
                sum_here == sum_lua ? "" : "  (results differ!)");
    // The sums are whole numbers far below 2^53, so comparing the doubles exactly is sound.
    if (ratio > 1.0 || sum_here != sum_lua) within = false;
  }
  std::printf("%s\n",
              within ? "target met: no ratio above 1.0" : "target missed: a ratio is above 1.0 or a result differs");

  // For information: the same corpus in UTF-8 mode, where every character
  // is decoded (no target).
  rt_set_text_mode(RT_ENCODING_UTF8);
  for (qvPatWork work : {WORK_FIND, WORK_GSUB}) {
    double here = 0, sum = 0;
    // A failed run prints no row here and leaves the verdict above as it is.
    if (run_here(work, subjects, &here, &sum))
      std::printf("%-28s %12.1f  (UTF-8 mode)\n", work == WORK_FIND ? "PatternFindStrDirect" : "PatternReplaceStr",
                  here);
  }
  return 0;
}
