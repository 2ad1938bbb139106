// Interpreter benchmark: five workloads (recursive calls, a numeric loop,
// table fill and lookup, string building, calls of an empty command) run in
// this VM and, as the same algorithm, in Debian's lua5.1 in the same run;
// prints both times and the ratio (this VM's time / lua5.1's; the target is
// at most 1.0 with no hook installed). The empty command is compared with a
// call of one of lua5.1's cheapest C functions (coroutine.running).
//
// Then the cost of the per-line hook: the runtime always installs one, so
// fib and the loop run again with a no-op line hook, against their own time
// without it: once called at every line, and once behind a closed line
// gate, the way the runtime runs it while it has nothing to do (target for
// the gated hook: less than 20% more). Times are the best of a few
// runs, in CPU time on both sides; the two sides take turns (ROUNDS times)
// on one processor (lua5.1 inherits the pinning), so that a machine shared
// with other work, or processors of unequal speed, weigh on both alike.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "lua_peer.h"
#include "vm/vm.h"
#include "vm/vm_call.h"
#include "vm/vm_convert.h"
#include "vm/vm_debug.h"
#include "vm/vm_state.h"

namespace {

constexpr int REPS = 5;
constexpr int ROUNDS = 3;

struct qvWorkload {
    const char* name;
    const char* chunk; // assembly text for this VM
    const char* lua;   // the same algorithm for lua5.1, returning its result
    bool hook_cost;    // also measured with the line hook installed
};

int32_t empty_command(qvVmState*)
{
    return 0;
}

void noop_line_hook(qvVmState*, qvVmDebugInfo*, int32_t*) {}

// How a run installs the no-op line hook.
enum class qvHookMode { none, every_line, gated };

// Stays closed: the gated runs measure what the gate costs while shut.
const std::atomic<int32_t> closed_gate{0};

const qvWorkload workloads[] = {
    {"fib(27)",
     R"(
        .function fib
          .linedefined 1
          .params 1
          .maxstack 4
          .line 2
          LT 1 r0 k2
          JMP small
          .line 3
          GETGLOBAL r1 k"fib"
          SUB r2 r0 k1
          CALL r1 2 2
          GETGLOBAL r2 k"fib"
          SUB r3 r0 k2
          CALL r2 2 2
          ADD r1 r1 r2
          RETURN r1 2
          .line 2
   small: RETURN r0 2
        .end
        .maxstack 2
        .line 1
        CLOSURE r0 fib
        SETGLOBAL r0 k"fib"
        .line 5
        LOADK r1 k27
        CALL r0 2 2
        RETURN r0 2
     )",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(27)",
     true},
    {"loop 10^7",
     R"(
        .maxstack 4
        .line 1
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: ADD r0 r0 r1
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "local s = 0 for i = 1, 10000000 do s = s + i end return s",
     true},
    {"table 10^6",
     R"(
        .maxstack 6
        NEWTABLE r0 0 0
        LOADK r1 k1
        LOADK r2 k1000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP t1
    b1: SETTABLE r0 r1 r1
    t1: FORLOOP r1 b1
        LOADK r4 k0
        LOADK r1 k1
        SUB r1 r1 r3
        JMP t2
    b2: GETTABLE r5 r0 r1
        ADD r4 r4 r5
    t2: FORLOOP r1 b2
        RETURN r4 2
     )",
     "local t = {} for i = 1, 1000000 do t[i] = i end\n"
     "local s = 0 for i = 1, 1000000 do s = s + t[i] end return s",
     false},
    {"strings 3*10^5",
     R"(
        .maxstack 7
        LOADK r0 k""
        LOADK r1 k1
        LOADK r2 k300000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: LOADK r4 k"item"
        MOVE r5 r1
        LOADK r6 k";"
        CONCAT r0 r4 r6
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "local s = '' for i = 1, 300000 do s = 'item' .. i .. ';' end return s",
     false},
    {"command 10^7",
     R"(
        .maxstack 6
        GETGLOBAL r4 k"empty"
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: MOVE r5 r4
        CALL r5 1 1
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "local f = coroutine.running for i = 1, 10000000 do f() end return 0",
     false},
};

double cpu_ms()
{
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string value_text(qvVmState* L, qvValue* v)
{
    if (v->tag == VM_TNUMBER || v->tag == VM_TSTRING) {
        qvValue copy = *v;
        if (vm_value_to_string(L, &copy))
            return vm_string_bytes(vm_val_string(&copy));
    }
    return "?";
}

// Best time of REPS runs of the chunk in this VM, with the no-op line hook
// installed as `mode` says; result as text. Each run gets a fresh VM, so
// that one run's garbage does not weigh on the next.
bool run_here(const qvWorkload& w, qvHookMode mode, double* best, std::string* result)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (qvasm_assemble(w.chunk, bytes, &error) != 0) {
        std::fprintf(stderr, "%s: %s\n", w.name, error.c_str());
        return false;
    }
    struct Source {
        std::vector<uint8_t>* bytes;
        bool done;
    };
    auto reader = [](qvVmState*, void* data, size_t* size) -> const char* {
        Source* s = static_cast<Source*>(data);
        *size = s->done ? 0 : s->bytes->size();
        s->done = true;
        return *size ? reinterpret_cast<const char*>(s->bytes->data()) : nullptr;
    };
    *best = 1e300;
    for (int r = 0; r < REPS; r++) {
        qvVmState* L = vm_open();
        if (L == nullptr)
            return false;
        Source src{&bytes, false};
        vm_check_stack(L, 2);
        vm_push_string(L, "empty");
        vm_push_c_function(L, empty_command);
        vm_set_table(L, VM_GLOBALS_INDEX);
        if (mode != qvHookMode::none)
            vm_set_hook(L, noop_line_hook, VM_MASK_LINE, 0);
        if (mode == qvHookMode::gated)
            vm_set_line_gate(L, &closed_gate);
        bool ok = vm_load_chunk(L, reader, &src, "=bench") == 0;
        if (ok) {
            double t0 = cpu_ms();
            ok = vm_protected_call(L, 0, 1, 0) == 0;
            double t = cpu_ms() - t0;
            if (t < *best)
                *best = t;
            *result = value_text(L, L->top - 1);
        }
        vm_close(L);
        if (!ok)
            return false;
    }
    return true;
}

// Runs the algorithm in lua5.1; the
// script times itself so that start-up is not counted.
bool run_lua(const qvWorkload& w, double* best, std::string* result)
{
    std::string script = "local function run() ";
    script += w.lua;
    script += " end\nlocal best, r = math.huge\nfor _ = 1, ";
    script += std::to_string(REPS);
    script += " do local t0 = os.clock() r = run() local t = os.clock() - t0\n"
              "  if t < best then best = t end end\n"
              "io.write(string.format('%.3f ', best * 1000), tostring(r), '\\n')\n";
    std::string out;
    if (!lua_peer_run(script, &out))
        return false;
    size_t space = out.find(' ');
    if (space == std::string::npos)
        return false;
    *best = std::strtod(out.c_str(), nullptr);
    *result = out.substr(space + 1);
    while (!result->empty() && result->back() == '\n')
        result->pop_back();
    return true;
}

// Keeps this process, and the lua5.1 processes it starts, on the processor
// it runs on now. Without it the scheduler may give the two sides
// processors of different speed (a busy sibling thread, another core).
void pin_to_current_cpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::fprintf(stderr, "could not pin to processor %d: %s\n", cpu, std::strerror(errno));
}

} // namespace

// An argument runs only the workloads whose name contains it.
int main(int argc, char** argv)
{
    pin_to_current_cpu();
    std::printf("%-16s %14s %12s %8s\n", "workload", "quorvanta ms", "lua5.1 ms", "ratio");
    bool all_within = true;
    bool lua_missing = false;
    for (const qvWorkload& w : workloads) {
        if (argc > 1 && std::strstr(w.name, argv[1]) == nullptr)
            continue;
        double here = 1e300;
        double lua = 1e300;
        std::string here_result;
        std::string lua_result;
        bool here_ok = true;
        bool lua_ok = true;
        for (int round = 0; round < ROUNDS && here_ok; round++) {
            double t = 0;
            here_ok = run_here(w, qvHookMode::none, &t, &here_result);
            here = std::min(here, t);
            if (lua_ok) {
                lua_ok = run_lua(w, &t, &lua_result);
                lua = std::min(lua, t);
            }
        }
        if (!here_ok) {
            std::printf("%-16s failed in this VM\n", w.name);
            all_within = false;
            continue;
        }
        if (!lua_ok) {
            std::printf("%-16s %14.1f %12s %8s\n", w.name, here, "n/a", "-");
            lua_missing = true;
            continue;
        }
        double ratio = lua > 0 ? here / lua : 0;
        std::printf("%-16s %14.1f %12.1f %8.2f%s\n", w.name, here, lua, ratio,
                    here_result == lua_result ? "" : "  (results differ!)");
        if (ratio > 1.0 || here_result != lua_result)
            all_within = false;
    }
    if (lua_missing)
        std::printf("lua5.1 could not be run (scripts/install-deps installs it)\n");
    std::printf("%s\n", all_within ? "target met: no ratio above 1.0"
                                   : "target missed: a ratio is above 1.0 or a result differs");

    // Each workload gives two rows: the hook called at every line (for
    // reference; a call per line cannot stay under 20% of a loop turn) and
    // the hook behind its closed gate, which has the target.
    std::printf("\n%-22s %10s %10s %8s\n", "no-op line hook", "plain ms", "hooked ms", "cost");
    bool gated_within = true;
    for (const qvWorkload& w : workloads) {
        if (!w.hook_cost || (argc > 1 && std::strstr(w.name, argv[1]) == nullptr))
            continue;
        double plain = 1e300;
        double hooked = 1e300;
        double gated = 1e300;
        std::string plain_result;
        std::string hooked_result;
        std::string gated_result;
        bool ok = true;
        for (int round = 0; round < ROUNDS && ok; round++) {
            double t_plain = 0;
            double t_hooked = 0;
            double t_gated = 0;
            ok = run_here(w, qvHookMode::none, &t_plain, &plain_result) &&
                 run_here(w, qvHookMode::every_line, &t_hooked, &hooked_result) &&
                 run_here(w, qvHookMode::gated, &t_gated, &gated_result);
            plain = std::min(plain, t_plain);
            hooked = std::min(hooked, t_hooked);
            gated = std::min(gated, t_gated);
        }
        if (!ok) {
            std::printf("%-22s failed in this VM\n", w.name);
            gated_within = false;
            continue;
        }
        const double cost = plain > 0 ? (hooked - plain) / plain : 0;
        const double gated_cost = plain > 0 ? (gated - plain) / plain : 0;
        const std::string gated_name = std::string(w.name) + " gated";
        std::printf("%-22s %10.1f %10.1f %7.0f%%%s\n", w.name, plain, hooked, 100 * cost,
                    plain_result == hooked_result ? "" : "  (results differ!)");
        std::printf("%-22s %10.1f %10.1f %7.0f%%%s\n", gated_name.c_str(), plain, gated,
                    100 * gated_cost, plain_result == gated_result ? "" : "  (results differ!)");
        if (gated_cost >= 0.2 || plain_result != gated_result || plain_result != hooked_result)
            gated_within = false;
    }
    std::printf("%s\n", gated_within ? "target met: the gated line hook costs less than 20%"
                                     : "target missed: the gated line hook costs 20% or more, "
                                       "or a result differs");
    return 0;
}
