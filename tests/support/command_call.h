// Calling script commands from C++ tests without a script.
//
// A qvCommandCall holds a VM (its own, or one the test passes in), lets a
// test register commands (command tables, library registration functions
// as the runtime calls them, or C++ functions and lambdas) and calls any
// command by name with C++ values:
//
//     qvCommandCall cc;
//     cc.add_library(brush_register);
//     qvCallResult r = cc.call("CreateBrush", nil, 10, 10);
//     ASSERT_EQ(r.code, 0);
//     void* handle = r[0].pointer();
//
// Arguments convert from nil, bool, integers, doubles, texts, pointers
// (light pointers, as object handles travel), command functions, tables
// (qvCallTable) and values an earlier call returned. Results come back as
// qvCallValues: tables are converted deeply, functions, userdata and
// threads stay in the VM behind a registry reference and can be passed on.
// The result's code is 0, or the error code the command returned or
// raised; the error argument number and error name that the failing code
// recorded come with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vm/vm.h"

struct qvNilValue {
  bool operator==(const qvNilValue&) const = default;
};
inline constexpr qvNilValue nil{};

struct qvCallTable;

enum class qvCallKind {
  Nil,
  Boolean,
  Number,
  String,
  Pointer,   // a light pointer
  Table,     // converted into a qvCallTable
  Function,  // a command function given by the test
  Ref,       // a VM value (function, userdata, thread) held by the helper
};

struct qvCallValue {
  qvCallKind kind = qvCallKind::Nil;
  bool boolean = false;
  double number = 0;
  std::string text;
  void* ptr = nullptr;
  std::shared_ptr<qvCallTable> table;
  qvVmCFunction function = nullptr;
  int32_t ref = -1;        // registry reference of a Ref
  int ref_type = VM_TNIL;  // VM type of a Ref

  qvCallValue() = default;
  qvCallValue(qvNilValue) {}
  qvCallValue(bool b) : kind(qvCallKind::Boolean), boolean(b) {}
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) qvCallValue(T n)
      : kind(qvCallKind::Number), number(static_cast<double>(n)) {}
  qvCallValue(const char* s) : kind(s != nullptr ? qvCallKind::String : qvCallKind::Nil) {
    if (s != nullptr) text = s;
  }
  qvCallValue(char* s) : qvCallValue(static_cast<const char*>(s)) {}
  qvCallValue(std::string s) : kind(qvCallKind::String), text(std::move(s)) {}
  qvCallValue(std::nullptr_t) {}
  template <class T>
  requires std::is_enum_v<T> qvCallValue(T e) : kind(qvCallKind::Number), number(static_cast<double>(e)) {}
  qvCallValue(qvVmCFunction f) : kind(qvCallKind::Function), function(f) {}
  template <class T>
  requires(!std::is_function_v<T>) qvCallValue(T* p)
      : kind(qvCallKind::Pointer), ptr(const_cast<void*>(static_cast<const void*>(p))) {}
  qvCallValue(qvCallTable t);

  bool is_nil() const { return kind == qvCallKind::Nil; }
  // The payload; a test failure when the kind differs.
  double num() const;
  const std::string& str() const;
  bool boolean_value() const;
  void* pointer() const;
  const qvCallTable& tab() const;

  bool operator==(const qvCallValue& o) const;
};

// A table as key/value pairs in the order the VM handed them out (or the
// order written, for an argument).
struct qvCallTable {
  std::vector<std::pair<qvCallValue, qvCallValue>> entries;

  qvCallTable() = default;
  qvCallTable(std::initializer_list<std::pair<qvCallValue, qvCallValue>> list) : entries(list) {}

  // The value under a key, or NULL.
  const qvCallValue* find(const qvCallValue& key) const;
  // The value under a key; nil when absent.
  qvCallValue operator[](const qvCallValue& key) const;
  size_t size() const { return entries.size(); }
};

inline qvCallValue::qvCallValue(qvCallTable t)
    : kind(qvCallKind::Table), table(std::make_shared<qvCallTable>(std::move(t))) {}

void PrintTo(const qvCallValue& v, std::ostream* os);

struct qvCallResult {
  int32_t code = 0;                 // 0, or the error code
  std::vector<qvCallValue> values;  // the results (none after an error)
  int32_t error_arg = 0;            // argument number recorded by the failure
  std::string error_name;           // error name recorded by the failure

  size_t size() const { return values.size(); }
  const qvCallValue& operator[](size_t i) const;
  double num(size_t i) const { return (*this)[i].num(); }
  const std::string& str(size_t i) const { return (*this)[i].str(); }
  void* pointer(size_t i) const { return (*this)[i].pointer(); }
};

using qvTestCommand = std::function<int32_t(qvVmState*)>;

class qvCommandCall {
 public:
  // A VM of its own, closed with the helper.
  qvCommandCall();
  // A VM that the test owns; it must outlive the helper.
  explicit qvCommandCall(qvVmState* L);
  ~qvCommandCall();
  qvCommandCall(const qvCommandCall&) = delete;
  qvCommandCall& operator=(const qvCommandCall&) = delete;

  qvVmState* state() const { return L_; }

  // Registers a command under its name (stored lower-cased, like every
  // command). A capture-less function goes in as it is; anything else
  // callable (a lambda with captures) is kept by the helper, which must
  // then outlive its calls.
  template <class F>
  void add(const char* name, F&& fn) {
    if constexpr (std::is_convertible_v<F, qvVmCFunction>)
      add_function(name, static_cast<qvVmCFunction>(fn));
    else
      add_callable(name, qvTestCommand(std::forward<F>(fn)));
  }
  // A whole command table, into the globals.
  void add_table(const qvCommandEntry* table);
  // A library's registration function, called as the runtime calls it
  // (with the globals table pushed); returns its result.
  int32_t add_library(int32_t (*reg)(qvVmState* L));

  // Calls the global command (or script function) `name` (any case).
  template <class... A>
  qvCallResult call(const char* name, A&&... args) {
    return call_values(name, std::vector<qvCallValue>{qvCallValue(std::forward<A>(args))...});
  }
  qvCallResult call_values(const char* name, const std::vector<qvCallValue>& args);

  // The value of a global (any case), converted like a result.
  qvCallValue global(const char* name);
  void set_global(const char* name, const qvCallValue& v);

  // Pushes a value onto the VM's stack, and converts the value at a stack
  // index; for tests that work on the stack themselves.
  void push(const qvCallValue& v);
  qvCallValue to_value(int idx);

 private:
  void add_function(const char* name, qvVmCFunction fn);
  void add_callable(const char* name, qvTestCommand fn);
  void install_services();
  qvCallValue convert(int idx, int depth);
  void push_name(const char* name);

  qvVmState* L_ = nullptr;
  bool owns_ = false;
  std::vector<std::unique_ptr<qvTestCommand>> callables_;
  std::vector<int32_t> refs_;
  void (*saved_set_error_name_)(const char*) = nullptr;
  void (*saved_set_error_arg_)(int32_t) = nullptr;
};
