// Test fixture for the collector and coroutines: values are kept alive by
// pushing them on the main thread's stack (a root of every collection);
// anything else a test makes is garbage at the next collection. Objects are
// counted by walking the VM's live lists, so a freed object is never read.
#pragma once

#include <string>

#include "exec_fixture.h"
#include "vm/vm_gc.h"
#include "vm/vm_throw.h"

class GcTest : public ExecTest {
 protected:
  // Keeps v alive: pushes it on the main thread's stack.
  void anchor(const qvValue& v) {
    ASSERT_TRUE(vm_check_stack_room(L, 1));
    *L->top++ = v;
  }
  void anchor(qvVmObject* o) {
    qvValue v;
    vm_val_set_object(&v, o);
    anchor(v);
  }

  qvValue string_value(const char* text) {
    qvValue v;
    vm_val_set_object(&v, vm_new_cstring(L, text));
    return v;
  }
  static qvValue number_value(double n) {
    qvValue v;
    vm_val_set_number(&v, n);
    return v;
  }
  static qvValue object_value(qvVmObject* o) {
    qvValue v;
    vm_val_set_object(&v, o);
    return v;
  }

  void set_field(qvVmTable* t, const qvValue& key, const qvValue& value) { *vm_table_set(L, t, &key) = value; }
  void set_field(qvVmTable* t, const char* key, const qvValue& value) { set_field(t, string_value(key), value); }
  static bool has_key(qvVmTable* t, const qvValue& key) { return !vm_val_is_nil(vm_table_get(t, &key)); }

  // An anchored table whose metatable has "__mode" = mode.
  qvVmTable* weak_table(const char* mode) {
    qvVmTable* t = vm_table_new(L, 0, 0);
    anchor(t);
    qvVmTable* mt = vm_table_new(L, 0, 0);
    set_field(mt, "__mode", string_value(mode));
    t->metatable = mt;
    return t;
  }

  size_t count_entries(qvVmTable* t) {
    qvValue it[2];
    vm_val_set_nil(&it[0]);
    size_t n = 0;
    while (vm_table_next(L, t, it)) n++;
    return n;
  }

  // Live objects of a kind, counted on the VM's lists.
  size_t count_kind(uint8_t kind) {
    size_t n = 0;
    for (qvVmObject* lists : {L->g->rootgc, L->g->rootudata, L->g->tmudata}) {
      for (qvVmObject* o = lists; o != nullptr; o = o->next) n += o->kind == kind;
    }
    return n;
  }

  // One full collection under protection; returns 0 or the code of a
  // failing finalizer.
  int32_t collect() {
    return vm_run_protected_fn(L, [](qvVmState* s) { vm_collect(s); });
  }

  // A command closure (not anchored).
  qvVmClosure* command(qvVmCFunction fn) {
    qvVmClosure* cl = vm_new_c_closure(L, 0);
    cl->f = fn;
    return cl;
  }

  // The main function of an assembled chunk (anchored where load left it).
  qvValue chunk_function(const std::string& text) {
    EXPECT_EQ(load(text), 0);
    return *(L->top - 1);
  }
};
