// Until the runtime can run an applet, the program runs a self-check of the
// virtual machine's core: it builds a table, interns strings, converts
// numbers and prints what it found. Exit status 0 when every check holds.
#include <cmath>
#include <cstdio>

#include "vm/vm.h"
#include "vm/vm_convert.h"
#include "vm/vm_state.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("  FAILED: %s\n", what);
        failures++;
    }
}

void show_strings(qvVmState* L)
{
    qvVmString* a = vm_new_cstring(L, "Quorvanta");
    qvVmString* b = vm_new_string(L, "Quorvanta", 9);
    qvVmString* c = vm_new_string(L, "a\0b", 3);
    std::printf("strings:  \"Quorvanta\" twice -> %s object; \"a\\0b\" keeps %u bytes; "
                "%u strings in %u buckets\n",
                a == b ? "the same" : "different", c->len, L->g->strt.nuse, L->g->strt.size);
    check(a == b, "equal bytes give one string object");
    check(c->len == 3, "embedded NUL kept");
}

void show_numbers(qvVmState* L)
{
    static const char* const texts[] = {"$FF", "0xff", "0XFF", " 12 ", "1e3", "0x1p3", "0x10z", ""};
    std::printf("numbers: ");
    for (const char* text : texts) {
        double n;
        if (vm_string_to_number(text, &n))
            std::printf(" \"%s\"->%g", text, n);
        else
            std::printf(" \"%s\"->none", text);
    }
    qvValue sum;
    vm_val_set_number(&sum, 0.1 + 0.2);
    vm_value_to_string(L, &sum);
    const char* text = vm_string_bytes(vm_val_string(&sum));
    std::printf("; 0.1+0.2 -> \"%s\"\n", text);
    check(vm_val_string(&sum) == vm_new_cstring(L, "0.3"), "0.1+0.2 formats as 0.3");
}

void show_table(qvVmState* L)
{
    qvVmTable* t = vm_table_new(L, 0, 0);
    for (int32_t k = 1; k <= 5; k++)
        vm_val_set_number(vm_table_set_int(L, t, k), k * k);
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(L, "name"));
    vm_val_set_object(vm_table_set(L, t, &key), vm_new_cstring(L, "demo"));
    std::printf("table:    keys 1..5 and \"name\" -> array %d, hash log2 %d; walk:",
                t->sizearray, t->lsizenode);
    qvValue it[2];
    vm_val_set_nil(&it[0]);
    int entries = 0;
    while (vm_table_next(L, t, it)) {
        entries++;
        if (vm_val_is_number(&it[0]))
            std::printf(" %g=%g", vm_val_number(&it[0]), vm_val_number(&it[1]));
        else
            std::printf(" %s=%s", vm_string_bytes(vm_val_string(&it[0])),
                        vm_string_bytes(vm_val_string(&it[1])));
    }
    std::printf("\n");
    check(t->sizearray == 8 && entries == 6, "table sizing and traversal");
    qvValue nan;
    vm_val_set_number(&nan, std::nan(""));
    int32_t code = vm_run_protected_fn(L, [&](qvVmState* s) { vm_table_set(s, t, &nan); });
    std::printf("          t[NaN] = 1 -> error %d\n", code);
    check(code == ERR_TABLEINDEX, "NaN key raises 1208");
}

} // namespace

int main()
{
    std::printf("Quorvanta (%d-bit)\n", static_cast<int>(sizeof(void*) * 8));
    qvVmState* L = vm_open();
    if (L == nullptr) {
        std::printf("Cannot open the virtual machine: out of memory\n");
        return 1;
    }
    std::printf("VM self-check:\n");
    int32_t code = vm_run_protected_fn(L, [](qvVmState* s) {
        show_strings(s);
        show_numbers(s);
        show_table(s);
    });
    check(code == 0, "the self-check ran without an error");
    std::printf("memory:   %zu bytes in use\n", L->g->nblocks);
    vm_close(L);
    std::printf("%s\n", failures == 0 ? "self-check passed" : "self-check FAILED");
    return failures == 0 ? 0 : 1;
}
