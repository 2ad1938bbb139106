// Number keys far below 1 in a table: 40,000 keys i * 1e-300 inserted by a
// script in this VM and, as the same algorithm, in Debian's lua5.4 (target:
// under 50 ms here), then a table file of such keys read back. Keys of this
// kind once all fell into one hash chain, which made both quadratic. Times
// are the best of a few runs in CPU time; the Lua script times itself.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "libs/dos/serialize/dos_serialize.h"
#include "lua_peer.h"
#include "vm/vm.h"

namespace {

constexpr int REPS = 5;
constexpr double TARGET_MS = 50;

// Fills t[i * 1e-300] = i for i = 1..40000 and returns t[20000 * 1e-300].
const char* const kChunk = R"(
    .maxstack 6
    NEWTABLE r0 0 0
    LOADK r1 k1
    LOADK r2 k40000
    LOADK r3 k1
    SUB r1 r1 r3
    JMP test
body: MUL r5 r1 k1e-300
    SETTABLE r0 r5 r1
test: FORLOOP r1 body
    MUL r5 k20000 k1e-300
    GETTABLE r4 r0 r5
    RETURN r4 2
)";

const char* const kLua = R"(
local function run()
  local t = {}
  for i = 1, 40000 do t[i * 1e-300] = i end
  return t[20000 * 1e-300]
end
local best, r = math.huge
for _ = 1, 5 do
  local t0 = os.clock() r = run() local t = os.clock() - t0
  if t < best then best = t end
end
io.write(string.format('%.3f %d\n', best * 1000, r))
)";

double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Best time of the insertion chunk; its result in *result.
bool run_here(double* best, double* result) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (qvasm_assemble(kChunk, bytes, &error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  *best = 1e300;
  for (int r = 0; r < REPS; r++) {
    qvVmState* L = vm_open();
    if (L == nullptr) return false;
    bool ok = vm_load_buffer(L, bytes.data(), bytes.size(), "=bench") == 0;
    if (ok) {
      const double t0 = cpu_ms();
      ok = vm_protected_call(L, 0, 1, 0) == 0;
      const double t = cpu_ms() - t0;
      if (t < *best) *best = t;
      *result = vm_to_number(L, -1);
    }
    vm_close(L);
    if (!ok) return false;
  }
  return true;
}

// Best time of reading a table file (the binary form, from memory) of the
// same 40,000 keys; its size in *size.
bool read_table_file(double* best, size_t* size) {
  qvVmState* L = vm_open();
  if (L == nullptr) return false;
  vm_new_table(L);
  for (int i = 1; i <= 40000; i++) {
    vm_push_number(L, i * 1e-300);
    vm_push_number(L, i);
    vm_raw_set(L, -3);
  }
  std::vector<uint8_t> image;
  bool ok = dos_serialize_table(L, -1, nullptr, &image, nullptr) == 0;
  *size = image.size();
  *best = 1e300;
  for (int r = 0; r < REPS && ok; r++) {
    const double t0 = cpu_ms();
    ok = dos_deserialize_table(L, nullptr, image.data(), image.size(), nullptr) == 0;
    const double t = cpu_ms() - t0;
    if (t < *best) *best = t;
    vm_set_top(L, 1);
  }
  vm_close(L);
  return ok;
}

}  // namespace

int main() {
  double here = 0;
  double here_result = 0;
  const bool here_ok = run_here(&here, &here_result);
  std::string out;
  const bool lua_ok = lua_peer_run(kLua, &out, "lua5.4");
  std::printf("%-28s %14s %12s\n", "workload", "quorvanta ms", "lua5.4 ms");
  if (!here_ok) {
    std::printf("tiny number keys 40000: failed in this VM\n");
    return 1;
  }
  if (lua_ok) {
    const double lua = std::strtod(out.c_str(), nullptr);
    std::printf(
        "%-28s %14.1f %12.1f%s\n", "tiny number keys 40000", here, lua,
        std::to_string(static_cast<int>(here_result)) == out.substr(out.find(' ') + 1, 5) ? "" : "  (results differ!)");
  } else {
    std::printf("%-28s %14.1f %12s\n", "tiny number keys 40000", here, "n/a");
    std::printf("lua5.4 could not be run (make bench installs it)\n");
  }
  double file_ms = 0;
  size_t file_size = 0;
  if (read_table_file(&file_ms, &file_size))
    std::printf("%-28s %14.1f %12s  (%zu bytes)\n", "read table file of them", file_ms, "-", file_size);
  else
    std::printf("read table file of them: failed\n");
  std::printf("%s\n", here < TARGET_MS ? "target met: the keys insert in under 50 ms"
                                       : "target missed: the keys take 50 ms or more to insert");
  return 0;
}
