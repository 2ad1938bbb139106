// libFuzzer target that runs what the chunk loader accepts: any chunk that
// loads is called under a protected call with a few harmless globals, its
// run bounded by a count hook and its memory by a capped allocator, its
// tables' size hints kept small (the hook counts instructions, and one
// NEWTABLE asking for 2^16 hash slots in a loop spent the bound in
// allocations that the memory cap frees again in time). Whatever
// the code does, the run ends with 0 or an error code and the state closes
// cleanly; a verified chunk must never take the interpreter outside its
// frames (the sanitizers report that).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vm/vm.h"
#include "vm/vm_fast_forms.h"
#include "vm/vm_func.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_state.h"
#include "vm/vm_table.h"

namespace {

// Instructions between two count events, and the events a run may see.
constexpr int32_t kHookCount = 100;
constexpr int kHookCallsAllowed = 300;
// Bytes the VM may hold at once: enough for small programs, far below what
// would starve the fuzzer of memory when a loop doubles a string.
constexpr size_t kMemoryCap = size_t{64} << 20;

// The largest table a NEWTABLE may ask for: array slots, log2 of hash slots.
constexpr int32_t kArrayHintAllowed = 256;
constexpr uint32_t kHashBitsAllowed = 8;

size_t bytes_in_use = 0;
int hook_calls = 0;

void* capped_alloc(void* block, size_t old_size, size_t new_size)
{
    if (new_size == 0) {
        std::free(block);
        bytes_in_use -= block != nullptr ? old_size : 0;
        return nullptr;
    }
    const size_t held = block != nullptr ? old_size : 0;
    if (new_size > held && bytes_in_use - held + new_size > kMemoryCap)
        return nullptr;
    void* grown = std::realloc(block, new_size);
    if (grown != nullptr)
        bytes_in_use = bytes_in_use - held + new_size;
    return grown;
}

void count_hook(qvVmState*, qvVmDebugInfo*, int32_t* error)
{
    if (++hook_calls >= kHookCallsAllowed)
        *error = ERR_USERABORT;
}

// Commands the chunk may call: one that returns nothing, one that hands its
// arguments back, one that fails, and one that calls its first argument with
// the rest (a re-entry into the interpreter).
int32_t cmd_nothing(qvVmState*)
{
    return 0;
}

int32_t cmd_echo(qvVmState* L)
{
    return vm_get_top(L);
}

int32_t cmd_fail(qvVmState*)
{
    return ERR_WRONGUSAGE;
}

int32_t cmd_call(qvVmState* L)
{
    const int n = vm_get_top(L);
    if (n == 0)
        return 0;
    return vm_call(L, n - 1, VM_MULTRET) == 0 ? vm_get_top(L) : ERR_WRONGUSAGE;
}

// Pops the value on the top into the global `name`.
void set_global(qvVmState* L, const char* name)
{
    vm_push_string(L, name);
    vm_insert(L, -2);
    vm_raw_set(L, VM_GLOBALS_INDEX);
}

void set_globals(qvVmState* L)
{
    const struct {
        const char* name;
        qvVmCFunction fn;
    } commands[] = {{"nothing", cmd_nothing}, {"echo", cmd_echo}, {"fail", cmd_fail}, {"call", cmd_call}};
    for (const auto& c : commands) {
        vm_push_c_function(L, c.fn);
        set_global(L, c.name);
    }
    vm_push_number(L, 42);
    set_global(L, "n");
    vm_push_literal(L, "text");
    set_global(L, "s");
    vm_new_table(L);
    vm_push_number(L, 1);
    vm_raw_set_index(L, -2, 1);
    set_global(L, "t");
}

// Whether every NEWTABLE of the function and the functions it holds asks
// for a table within the hints allowed.
bool size_hints_allowed(const qvVmProto* f)
{
    for (int32_t pc = 0; pc < f->sizecode; pc++) {
        const qvVmInstruction i = vm_code_word(f, pc);
        if (vm_op(i) == VM_OP_NEWTABLE &&
            (vm_size_byte_to_int(vm_arg_b(i)) > kArrayHintAllowed || vm_arg_c(i) > kHashBitsAllowed))
            return false;
    }
    for (int32_t n = 0; n < f->sizep; n++)
        if (!size_hints_allowed(f->p[n]))
            return false;
    return true;
}

bool is_run_result(int32_t code)
{
    return code == 0 || code >= 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vm_services.alloc = capped_alloc;
    qvVmState* L = vm_open();
    if (L == nullptr)
        return 0;
    if (vm_load_buffer(L, data, size, "=fuzz") == 0 &&
        size_hints_allowed(static_cast<const qvVmClosure*>(vm_to_pointer(L, -1))->p)) {
        set_globals(L);
        hook_calls = 0;
        vm_set_hook(L, count_hook, VM_MASK_COUNT, kHookCount);
        const int32_t code = vm_protected_call(L, 0, VM_MULTRET, 0);
        if (!is_run_result(code)) {
            std::fprintf(stderr, "chunk_run: unexpected result %d\n", code);
            std::abort();
        }
    }
    vm_close(L);
    if (bytes_in_use != 0) {
        std::fprintf(stderr, "chunk_run: %zu bytes left after closing\n", bytes_in_use);
        std::abort();
    }
    return 0;
}
