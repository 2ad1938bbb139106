// libFuzzer target for the bytecode chunk loader and verifier: any input
// loads or fails with a loader code; whatever loads dumps, loads back from
// small blocks and dumps to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vm/vm.h"
#include "vm/vm_state.h"

namespace {

// Runs the input through a load, dump, reload and dump cycle in one VM state. Source is the read
// cursor that read_block advances, and write_block gathers each dump in a byte vector. Unexpected
// results end in fail, whose abort libFuzzer records as a crash.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
    size_t block;  // 0: everything at once
};

// Lends a pointer into the source instead of copying, so the bytes must outlive the load. Seven
// bytes with block 3 come out as 3, 3 and 1, then null with size 0.
const char* read_block(qvVmState*, void* ud, size_t* size)
{
    auto* s = static_cast<Source*>(ud);
    size_t n = s->size - s->pos;
    if (s->block != 0 && n > s->block)
        n = s->block;
    *size = n;
    const char* p = reinterpret_cast<const char*>(s->data + s->pos);
    s->pos += n;
    return n == 0 ? nullptr : p;
}

int write_block(qvVmState*, const void* block, size_t size, void* ud)
{
    auto* out = static_cast<std::vector<uint8_t>*>(ud);
    const auto* p = static_cast<const uint8_t*>(block);
    out->insert(out->end(), p, p + size);
    return 1;
}

// The range test relies on the loader's codes being contiguous between its two ends.
bool is_loader_result(int32_t code)
{
    return code == 0 || code == ERR_MEM || (code >= ERR_UNEXPECTEDEOF && code <= ERR_UNKNUMFMT);
}

[[noreturn]] void fail(const char* what, int32_t code)
{
    std::fprintf(stderr, "chunk_loader: %s (%d)\n", what, code);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvVmState* L = vm_open();
    if (L == nullptr)
        return 0;
    Source src{data, size, 0, 0};
    int32_t status = vm_load_chunk(L, read_block, &src, "=fuzz");
    if (!is_loader_result(status))
        fail("unexpected load result", status);
    if (status == 0) {
        std::vector<uint8_t> first;
        int32_t dumped = vm_dump(L, -1, write_block, &first);
        if (dumped != 0)
            fail("dump failed", dumped);
        // Three-byte blocks make wider fields straddle reads, a path the first load, served in one
        // block, does not take.
        Source again{first.data(), first.size(), 0, 3};
        status = vm_load_chunk(L, read_block, &again, "=fuzz");
        if (status != 0)
            fail("a dumped chunk does not load", status);
        std::vector<uint8_t> second;
        vm_dump(L, -1, write_block, &second);
        if (second != first)
            fail("dump of the reloaded chunk differs", 0);
    }
    vm_close(L);
    return 0;
}
