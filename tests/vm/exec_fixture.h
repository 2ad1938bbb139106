// Test fixture for the interpreter and the call machinery: assembles a
// chunk with the test assembler, loads it through the chunk loader, runs it
// under a protected call and collects its results. Test commands talk to
// the stack directly (small helpers below), since they run below the
// command interface.
#pragma once

#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "vm/vm_call.h"
#include "vm/vm_func.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm_fixture.h"

// What the tests read back from the runtime-side services.
struct qvExecCapture {
  std::string error_name;
  std::string console;
  std::vector<int32_t> hooked_errors;
};
inline qvExecCapture exec_capture;

// Stack helpers for test commands.
inline int32_t cmd_argc(qvVmState* L) { return static_cast<int32_t>(L->top - L->base); }
inline qvValue* cmd_arg(qvVmState* L, int n) { return L->base + (n - 1); }
inline void cmd_push_number(qvVmState* L, double n) { vm_val_set_number(L->top++, n); }
inline void cmd_push_string(qvVmState* L, const char* s) { vm_val_set_object(L->top++, vm_new_cstring(L, s)); }

class ExecTest : public VmTest {
 protected:
  std::vector<qvValue> results;

  void SetUp() override {
    VmTest::SetUp();
    exec_capture = {};
    vm_services.set_error_name = [](const char* text) { exec_capture.error_name = text; };
    vm_services.console_write = [](const char* text) { exec_capture.console += text; };
  }

  // Assembles and loads a chunk; the main closure is pushed.
  int32_t load(const std::string& text) {
    std::vector<uint8_t> bytes = qvasm_bytes(text);
    struct Source {
      const std::vector<uint8_t>* bytes;
      bool done;
    } src{&bytes, false};
    auto reader = [](qvVmState*, void* data, size_t* size) -> const char* {
      Source* s = static_cast<Source*>(data);
      if (s->done) {
        *size = 0;
        return nullptr;
      }
      s->done = true;
      *size = s->bytes->size();
      return reinterpret_cast<const char*>(s->bytes->data());
    };
    return vm_load_chunk(L, reader, &src, "=test");
  }

  // Loads and runs a chunk with the given numeric arguments; returns the
  // protected call's code and leaves the results in `results`.
  int32_t run(const std::string& text, std::vector<double> args = {}) {
    results.clear();
    const ptrdiff_t before = L->top - L->base;
    int32_t code = load(text);
    if (code != 0) return code;
    for (double a : args) vm_val_set_number(L->top++, a);
    code = vm_protected_call(L, static_cast<int32_t>(args.size()), VM_MULTRET, 0);
    for (qvValue* p = L->base + before; p < L->top; p++) results.push_back(*p);
    L->top = L->base + before;
    return code;
  }

  void set_global(const char* name, const qvValue& v) {
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(L, name));
    *vm_table_set(L, vm_val_table(&L->globals), &key) = v;
  }

  qvValue get_global(const char* name) { return *vm_table_get_str(vm_val_table(&L->globals), vm_new_cstring(L, name)); }

  // A command as a value.
  qvValue command_value(qvVmCFunction fn) {
    qvVmClosure* cl = vm_new_c_closure(L, 0);
    cl->f = fn;
    qvValue v;
    vm_val_set_object(&v, cl);
    return v;
  }

  void set_command(const char* name, qvVmCFunction fn) { set_global(name, command_value(fn)); }

  double num(size_t i) const {
    EXPECT_LT(i, results.size());
    EXPECT_TRUE(vm_val_is_number(&results[i]));
    return vm_val_number(&results[i]);
  }

  std::string str(size_t i) const {
    EXPECT_LT(i, results.size());
    EXPECT_EQ(results[i].tag, VM_TSTRING);
    if (i >= results.size() || results[i].tag != VM_TSTRING) return "<not a string>";
    const qvVmString* s = vm_val_string(&results[i]);
    return std::string(vm_string_bytes(s), s->len);
  }
};
