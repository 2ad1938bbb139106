/*
 * Runs VM commands from C++ tests by turning C++ values into stack values, making a protected call
 * and turning the results back. Names that the helper handles itself go through push_name for
 * registering and for looking up, so both sides form the same key. push and convert are the two
 * directions of the translation and both recurse into tables; what convert cannot translate it
 * parks in the registry and lists in refs_. The error recorders of all helpers write into one
 * shared capture, which call_values clears before a call and reads after it.
 */
#include "command_call.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// What failing code recorded for its message during a call. The helper's
// recorders pass every record on to the functions installed before them.
struct qvErrorCapture {
  int users = 0;
  int32_t arg = 0;
  std::string name;
  void (*next_name)(const char*) = nullptr;
  void (*next_arg)(int32_t) = nullptr;
} capture;

void capture_name(const char* text) {
  // A null text is recorded as an empty name, since a std::string cannot be built from null; the
  // next recorder still gets the null itself.
  capture.name = text != nullptr ? text : "";
  if (capture.next_name != nullptr) capture.next_name(text);
}

void capture_arg(int32_t n) {
  capture.arg = n;
  if (capture.next_arg != nullptr) capture.next_arg(n);
}

// Deeper tables stay in the VM behind a reference.
constexpr int MAX_TABLE_DEPTH = 16;

const char* kind_name(qvCallKind k) {
  switch (k) {
    case qvCallKind::Nil:
      return "nil";
    case qvCallKind::Boolean:
      return "boolean";
    case qvCallKind::Number:
      return "number";
    case qvCallKind::String:
      return "string";
    case qvCallKind::Pointer:
      return "pointer";
    case qvCallKind::Table:
      return "table";
    case qvCallKind::Function:
      return "function";
    case qvCallKind::Ref:
      return "VM value";
  }
  return "?";
}

// The failure is non-fatal, so the accessors built on this go on and return a harmless fallback
// (0, empty text, false, null or an empty table).
bool expect_kind(const qvCallValue& v, qvCallKind k) {
  if (v.kind == k) return true;
  ADD_FAILURE() << "expected a " << kind_name(k) << ", got a " << kind_name(v.kind);
  return false;
}

// A command kept by the helper: the std::function is upvalue 1.
int32_t callable_trampoline(qvVmState* L) {
  auto* fn = static_cast<qvTestCommand*>(vm_to_userdata(L, vm_upvalue_index(1)));
  return (*fn)(L);
}

// Everything the protected body needs, passed through its single pointer argument. It lives in the
// frame of call_values, and code holds what the command returned, apart from the status of a
// raise.
struct qvCallJob {
  qvCommandCall* self;
  const char* name;
  const std::vector<qvCallValue>* args;
  qvCallResult* result;
  int32_t code;
};

}  // namespace

// ---- Values ---------------------------------------------------------------

double qvCallValue::num() const { return expect_kind(*this, qvCallKind::Number) ? number : 0; }

const std::string& qvCallValue::str() const {
  static const std::string none;
  return expect_kind(*this, qvCallKind::String) ? text : none;
}

bool qvCallValue::boolean_value() const { return expect_kind(*this, qvCallKind::Boolean) && boolean; }

void* qvCallValue::pointer() const { return expect_kind(*this, qvCallKind::Pointer) ? ptr : nullptr; }

const qvCallTable& qvCallValue::tab() const {
  static const qvCallTable none;
  return expect_kind(*this, qvCallKind::Table) && table ? *table : none;
}

// Numbers compare as doubles, so NaN differs from itself and -0 equals 0. Tables compare pair by
// pair in stored order: {a=1, b=2} and {b=2, a=1} are unequal.
bool qvCallValue::operator==(const qvCallValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case qvCallKind::Nil:
      return true;
    case qvCallKind::Boolean:
      return boolean == o.boolean;
    case qvCallKind::Number:
      return number == o.number;
    case qvCallKind::String:
      return text == o.text;
    case qvCallKind::Pointer:
      return ptr == o.ptr;
    case qvCallKind::Function:
      return function == o.function;
    case qvCallKind::Ref:
      return ref == o.ref;
    case qvCallKind::Table:
      if (!table || !o.table) return table == o.table;
      return table->entries == o.table->entries;
  }
  return false;
}

const qvCallValue* qvCallTable::find(const qvCallValue& key) const {
  // A linear search; when a hand-written table repeats a key, the first pair wins.
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

qvCallValue qvCallTable::operator[](const qvCallValue& key) const {
  const qvCallValue* v = find(key);
  return v != nullptr ? *v : qvCallValue();
}

// GoogleTest finds this by its name and prints values with it in failed assertions. A table comes
// out with a trailing separator, such as {1 = 2, }.
void PrintTo(const qvCallValue& v, std::ostream* os) {
  switch (v.kind) {
    case qvCallKind::Nil:
      *os << "nil";
      break;
    case qvCallKind::Boolean:
      *os << (v.boolean ? "true" : "false");
      break;
    case qvCallKind::Number:
      *os << v.number;
      break;
    case qvCallKind::String:
      *os << '"' << v.text << '"';
      break;
    case qvCallKind::Pointer:
      *os << "pointer " << v.ptr;
      break;
    case qvCallKind::Function:
      *os << "function";
      break;
    case qvCallKind::Ref:
      *os << "VM value (type " << v.ref_type << ", ref " << v.ref << ")";
      break;
    case qvCallKind::Table:
      *os << "{";
      if (v.table) {
        for (const auto& [k, val] : v.table->entries) {
          PrintTo(k, os);
          *os << " = ";
          PrintTo(val, os);
          *os << ", ";
        }
      }
      *os << "}";
      break;
  }
}

const qvCallValue& qvCallResult::operator[](size_t i) const {
  static const qvCallValue none;
  if (i < values.size()) return values[i];
  ADD_FAILURE() << "result " << i << " asked for, but the call gave " << values.size() << " (code " << code << ")";
  return none;
}

// ---- The helper -----------------------------------------------------------

qvCommandCall::qvCommandCall() : L_(vm_open()), owns_(true) {
  if (L_ == nullptr) ADD_FAILURE() << "vm_open failed";
  install_services();
}

qvCommandCall::qvCommandCall(qvVmState* L) : L_(L) { install_services(); }

qvCommandCall::~qvCommandCall() {
  if (L_ != nullptr) {
    if (owns_) {
      // Closing happens before the members are destroyed, so the functions in callables_ still
      // exist while the VM shuts down. A borrowed VM lives on, so there the registry references
      // are released one by one.
      vm_close(L_);
    } else {
      for (int32_t ref : refs_) vm_unref_value(L_, VM_REGISTRY_INDEX, ref);
    }
  }
  if (--capture.users == 0) {
    // Restores a service only while this file's recorder is still the installed one; a function
    // that a test put in later stays.
    if (vm_services.set_error_name == capture_name) vm_services.set_error_name = capture.next_name;
    if (vm_services.set_error_arg == capture_arg) vm_services.set_error_arg = capture.next_arg;
  }
}

void qvCommandCall::install_services() {
  // With the recorder already installed, a further helper only raises the count. Saving the
  // services again would make capture_name its own successor and recurse without end.
  if (capture.users++ > 0 && vm_services.set_error_name == capture_name) return;
  capture.next_name = vm_services.set_error_name;
  capture.next_arg = vm_services.set_error_arg;
  vm_services.set_error_name = capture_name;
  vm_services.set_error_arg = capture_arg;
}

void qvCommandCall::push_name(const char* name) {
  char lower[VM_NAME_SIZE];
  // snprintf cuts the name to VM_NAME_SIZE - 1 characters, and lowering works on this copy, so the
  // caller's string stays unchanged.
  std::snprintf(lower, sizeof lower, "%s", name);
  vm_services.strlower(lower);
  vm_push_string(L_, lower);
}

void qvCommandCall::add_function(const char* name, qvVmCFunction fn) {
  vm_check_stack(L_, 2);
  push_name(name);
  vm_push_c_closure(L_, fn, 0);
  vm_set_table(L_, VM_GLOBALS_INDEX);
}

void qvCommandCall::add_callable(const char* name, qvTestCommand fn) {
  // The closure keeps the raw address of the function object. Holding each one through a
  // unique_ptr keeps that address fixed when the vector grows.
  callables_.push_back(std::make_unique<qvTestCommand>(std::move(fn)));
  vm_check_stack(L_, 2);
  push_name(name);
  vm_push_pointer(L_, callables_.back().get());
  vm_push_c_closure(L_, callable_trampoline, 1);
  vm_set_table(L_, VM_GLOBALS_INDEX);
}

void qvCommandCall::add_table(const qvCommandEntry* table) {
  vm_check_stack(L_, 1);
  vm_push_copy(L_, VM_GLOBALS_INDEX);
  vm_register_library(L_, nullptr, table, 0);
  vm_pop(L_, 1);
}

int32_t qvCommandCall::add_library(int32_t (*reg)(qvVmState* L)) {
  const int top = vm_get_top(L_);
  vm_check_stack(L_, 1);
  vm_push_copy(L_, VM_GLOBALS_INDEX);
  int32_t code = reg(L_);
  // Drops the globals copy together with whatever the registration function left on the stack.
  vm_set_top(L_, top);
  return code;
}

qvCallResult qvCommandCall::call_values(const char* name, const std::vector<qvCallValue>& args) {
  qvCallResult result;
  capture.arg = 0;
  capture.name.clear();
  qvCallJob job{this, name, &args, &result, 0};
  // The call runs inside a command of its own: a raise anywhere (also in
  // the conversions) ends there instead of ending the program.
  auto body = [](qvVmState* L) -> int32_t {
    auto* j = static_cast<qvCallJob*>(vm_to_userdata(L, 1));
    qvCommandCall* self = j->self;
    // The job pointer has been read by now; emptying the stack makes the results start at index 1
    // after the call.
    vm_set_top(L, 0);
    if (!vm_check_stack(L, static_cast<int>(j->args->size()) + 2)) {
      j->code = ERR_STACK;
      return 0;
    }
    self->push_name(j->name);
    vm_get_table(L, VM_GLOBALS_INDEX);
    for (const qvCallValue& a : *j->args) self->push(a);
    j->code = vm_call(L, static_cast<int32_t>(j->args->size()), VM_MULTRET);
    if (j->code == 0) {
      const int n = vm_get_top(L);
      for (int i = 1; i <= n; i++) j->result->values.push_back(self->convert(i, 0));
    }
    return 0;
  };
  const int32_t status = vm_protected_c_call(L_, body, &job);
  // A raise shows up in status and takes precedence; otherwise the code is the one from vm_call,
  // or ERR_STACK.
  result.code = status != 0 ? status : job.code;
  // A raise in the middle of converting can leave some results already stored.
  if (result.code != 0) result.values.clear();
  result.error_arg = capture.arg;
  result.error_name = capture.name;
  return result;
}

qvCallValue qvCommandCall::global(const char* name) {
  vm_check_stack(L_, 3);
  push_name(name);
  vm_get_table(L_, VM_GLOBALS_INDEX);
  qvCallValue v = convert(vm_get_top(L_), 0);
  vm_pop(L_, 1);
  return v;
}

void qvCommandCall::set_global(const char* name, const qvCallValue& v) {
  vm_check_stack(L_, 2);
  push_name(name);
  push(v);
  vm_set_table(L_, VM_GLOBALS_INDEX);
}

void qvCommandCall::push(const qvCallValue& v) {
  vm_check_stack(L_, 3);
  switch (v.kind) {
    case qvCallKind::Nil:
      vm_push_nil(L_);
      break;
    case qvCallKind::Boolean:
      vm_push_boolean(L_, v.boolean);
      break;
    case qvCallKind::Number:
      vm_push_number(L_, v.number);
      break;
    case qvCallKind::String:
      vm_push_bytes(L_, v.text.data(), v.text.size());
      break;
    case qvCallKind::Pointer:
      vm_push_pointer(L_, v.ptr);
      break;
    case qvCallKind::Function:
      vm_push_c_closure(L_, v.function, 0);
      break;
    case qvCallKind::Ref:
      vm_raw_get_index(L_, VM_REGISTRY_INDEX, v.ref);
      break;
    case qvCallKind::Table:
      vm_new_table(L_);
      if (v.table) {
        for (const auto& [key, val] : v.table->entries) {
          push(key);
          push(val);
          // With key and value on top, the new table sits at -3.
          vm_raw_set(L_, -3);
        }
      }
      break;
  }
}

qvCallValue qvCommandCall::to_value(int idx) {
  // convert pushes onto the stack while it walks a table, which would shift a relative index. With
  // three values on the stack, -1 becomes 3; VM_REGISTRY_INDEX and anything below it pass
  // unchanged.
  if (idx < 0 && idx > VM_REGISTRY_INDEX) idx = vm_get_top(L_) + idx + 1;
  return convert(idx, 0);
}

qvCallValue qvCommandCall::convert(int idx, int depth) {
  qvCallValue v;
  const int type = vm_type_of(L_, idx);
  switch (type) {
    case VM_TNONE:
    case VM_TNIL:
      return v;
    case VM_TBOOLEAN:
      return qvCallValue(vm_to_boolean(L_, idx) != 0);
    case VM_TNUMBER:
      return qvCallValue(vm_to_number(L_, idx));
    case VM_TSTRING:
      return qvCallValue(std::string(vm_to_string(L_, idx), vm_string_length(L_, idx)));
    case VM_TLIGHTUSERDATA:
      return qvCallValue(vm_to_userdata(L_, idx));
    case VM_TTABLE:
      // The limit also ends the walk of a table that contains itself: depths 0 to 15 are converted
      // and the table met at depth 16 becomes a Ref.
      if (depth < MAX_TABLE_DEPTH) {
        qvCallTable t;
        vm_check_stack(L_, 3);
        vm_push_nil(L_);
        while (vm_next(L_, idx)) {
          const int top = vm_get_top(L_);
          qvCallValue key = convert(top - 1, depth + 1);
          qvCallValue val = convert(top, depth + 1);
          t.entries.emplace_back(std::move(key), std::move(val));
          // Removes only the value; the key stays on top, where vm_next needs it to find the
          // following pair.
          vm_pop(L_, 1);
        }
        return qvCallValue(std::move(t));
      }
      break;
    default:
      break;
  }
  // References a copy, so the value at idx stays in place. The returned Ref is just a number,
  // usable until the helper's destructor releases it or closes the VM.
  vm_check_stack(L_, 1);
  vm_push_copy(L_, idx);
  v.kind = qvCallKind::Ref;
  v.ref_type = type;
  v.ref = vm_ref_value(L_, VM_REGISTRY_INDEX);
  refs_.push_back(v.ref);
  return v;
}
