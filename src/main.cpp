// Until the runtime can run an applet, the program runs a small demo chunk:
// it assembles the chunk with the test assembler, loads it through the
// chunk loader and runs it in the interpreter under a protected call. The
// chunk calls one command of the program's own and returns a text, which
// is printed. Exit status 0 when the chunk ran, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "vm/vm.h"
#include "vm/vm_call.h"
#include "vm/vm_func.h"
#include "vm/vm_state.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"

namespace {

// The demo: fib(20) through recursive script calls, a 0-based list built by
// SETLIST and summed by a numeric loop, text built by concatenation, and a
// command call that prints a line.
const char* const demo_chunk = R"(
    .source "=demo"
    .function fib
      .params 1
      .maxstack 4
      LT 1 r0 k2
      JMP small
      GETGLOBAL r1 k"fib"
      SUB r2 r0 k1
      CALL r1 2 2
      GETGLOBAL r2 k"fib"
      SUB r3 r0 k2
      CALL r2 2 2
      ADD r1 r1 r2
      RETURN r1 2
small: RETURN r0 2
    .end
    .maxstack 12
    CLOSURE r0 fib
    SETGLOBAL r0 k"fib"
    ; list = {10, 20, 30, 40}, stored from index 0
    NEWTABLE r0 array=4
    LOADK r1 k10
    LOADK r2 k20
    LOADK r3 k30
    LOADK r4 k40
    SETLIST r0 base=0 count=4
    ; sum = list[0] + ... + list[3]
    LOADK r5 k0
    LOADK r6 k0
    LOADK r7 k3
    LOADK r8 k1
    SUB r6 r6 r8
    JMP test
body: GETTABLE r9 r0 r6
    ADD r5 r5 r9
test: FORLOOP r6 body
    GETGLOBAL r1 k"Print"
    LOADK r2 k"the list adds up to "
    MOVE r3 r5
    CONCAT r2 r2 r3
    CALL r1 2 1
    ; the result: "fib(20) = 6765"
    LOADK r1 k"fib(20) = "
    GETGLOBAL r2 k"fib"
    LOADK r3 k20
    CALL r2 2 2
    CONCAT r1 r1 r2
    RETURN r1 2
)";

// Print(text): writes its argument as a line.
int32_t demo_print(qvVmState* L)
{
    if (L->top - L->base >= 1 && L->base->tag == VM_TSTRING)
        std::printf("  Print: %s\n", vm_string_bytes(vm_val_string(L->base)));
    return 0;
}

void register_command(qvVmState* L, const char* name, qvVmCFunction fn)
{
    qvVmClosure* cl = vm_new_c_closure(L, 0);
    cl->f = fn;
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(L, name));
    vm_val_set_object(vm_table_set(L, vm_val_table(&L->globals), &key), cl);
}

struct qvChunkSource {
    const std::vector<uint8_t>* bytes;
    bool done;
};

const char* read_chunk(qvVmState*, void* data, size_t* size)
{
    qvChunkSource* src = static_cast<qvChunkSource*>(data);
    *size = src->done ? 0 : src->bytes->size();
    src->done = true;
    return *size != 0 ? reinterpret_cast<const char*>(src->bytes->data()) : nullptr;
}

} // namespace

int main()
{
    std::printf("Quorvanta (%d-bit)\n", static_cast<int>(sizeof(void*) * 8));
    std::vector<uint8_t> bytes;
    std::string error;
    if (qvasm_assemble(demo_chunk, bytes, &error) != 0) {
        std::printf("Cannot assemble the demo: %s\n", error.c_str());
        return 1;
    }
    std::printf("demo chunk: %zu bytes of bytecode\n", bytes.size());
    qvVmState* L = vm_open();
    if (L == nullptr) {
        std::printf("Not enough memory.\n");
        return 1;
    }
    int32_t code = vm_run_protected_fn(L, [](qvVmState* s) {
        register_command(s, "Print", demo_print);
    });
    qvChunkSource src{&bytes, false};
    if (code == 0)
        code = vm_load_chunk(L, read_chunk, &src, "=demo");
    if (code == 0) {
        std::printf("running:\n");
        code = vm_protected_call(L, 0, 1, 0);
    }
    if (code == 0) {
        const qvValue* result = L->top - 1;
        if (result->tag == VM_TSTRING)
            std::printf("result: %s\n", vm_string_bytes(vm_val_string(result)));
        L->top--;
    } else {
        std::printf("the demo failed with error %d\n", static_cast<int>(code));
    }
    std::printf("memory: %zu bytes in use\n", L->g->nblocks);
    vm_close(L);
    return code == 0 ? 0 : 1;
}
