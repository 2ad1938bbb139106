// The Eval command of the string library: reads the options table (declared
// variables, "mapvariables", "nodeclare"), runs the math library's
// evaluator core and pushes the value. A faulty options table is returned
// as the command's result rather than raised. The declared names and values
// live in containers owned by this frame, so they are released however the
// command ends.
#include <new>
#include <string>
#include <vector>

#include "libs/math/math_api.h"
#include "libs/string/string_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

struct qvEvalVariables {
  std::string names;  // each name ended by a zero byte
  std::vector<double> values;
};

int32_t arg_error(int narg, int32_t code) {
  rt_set_error_arg(narg);
  return code;
}

int32_t field_error(const char* field, int32_t code) {
  rt_set_error_name(field);
  return code;
}

bool valid_name(const char* name, size_t len) {
  if (len == 0 || len > STRLIB_EVAL_NAME_MAX || !math_eval_is_name_start(static_cast<unsigned char>(name[0])))
    return false;
  for (size_t i = 0; i < len; i++) {
    if (!math_eval_is_name_char(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Pushes entry i of the table at `list`; true when it is not nil (else the
// nil is popped again).
bool push_entry(qvVmState* L, int list, int i) {
  vm_raw_get_index(L, list, i);
  if (vm_type_of(L, -1) == VM_TNIL) {
    vm_pop(L, 1);
    return false;
  }
  return true;
}

// The entry on the top must be a table with a valid "name"; on success its
// name is pushed above it.
int32_t check_entry(qvVmState* L, int narg) {
  if (vm_type_of(L, -1) != VM_TTABLE) return arg_error(narg, ERR_TABEXPECTED);
  vm_push_string(L, "name");
  vm_get_table(L, -2);
  int type = vm_type_of(L, -1);
  if (type == VM_TNIL) return field_error("name", ERR_WRONGUSAGE);
  if (type != VM_TSTRING) return field_error("name", ERR_STRTABLEARG);
  if (!valid_name(vm_to_string(L, -1), vm_string_length(L, -1)))
    return field_error(vm_to_string(L, -1), ERR_WRONGUSAGE);
  return 0;
}

// Two passes over "variables" (the table at `list`, entries from index 0 up
// to the first nil): the first checks every entry before anything is kept.
int32_t read_variables(qvVmState* L, int list, int narg, qvEvalVariables* vars) {
  size_t total = 0;
  int count = 0;
  for (int i = 0; push_entry(L, list, i); i++, count++) {
    if (int32_t error = check_entry(L, narg); error != 0) return error;
    total += vm_string_length(L, -1) + 1;
    vm_pop(L, 2);
  }
  if (count == 0) return 0;
  try {
    vars->names.reserve(total + 1);
    vars->values.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  // A metamethod of an entry may have changed the list since the first
  // pass, so the second checks again and keeps only what it copied.
  for (int i = 0; i < count && push_entry(L, list, i); i++) {
    int entry = vm_get_top(L);
    if (int32_t error = check_entry(L, narg); error != 0) return error;
    size_t len = vm_string_length(L, -1);
    if (vars->names.size() + len + 1 > total) break;
    vars->names.append(vm_to_string(L, -1), len);
    vars->names.push_back('\0');
    vm_pop(L, 1);
    double value = 0;
    rt_get_option_number(L, entry, "value", &value);
    vars->values.push_back(value);
    vm_pop(L, 1);
  }
  return 0;
}

int32_t read_options(qvVmState* L, int narg, qvEvalState* s, qvEvalVariables* vars) {
  vm_check_table(L, narg);
  vm_push_string(L, "variables");
  vm_get_table(L, narg);
  int type = vm_type_of(L, -1);
  if (type != VM_TNIL) {
    if (type != VM_TTABLE) return arg_error(narg, ERR_TABEXPECTED);
    if (int32_t error = read_variables(L, vm_get_top(L), narg, vars); error != 0) return error;
  }
  vm_pop(L, 1);
  int32_t flag = 0;
  if (rt_get_option_int(L, narg, "mapvariables", &flag)) s->mapvariables = flag != 0;
  flag = 0;
  if (rt_get_option_int(L, narg, "nodeclare", &flag)) s->nodeclare = flag != 0;
  return 0;
}

// Pushes the global of exactly that name (a metamethod of the globals may
// run and raise).
void push_global(qvVmState* L, const char* name, size_t len) {
  vm_push_bytes(L, name, len);
  vm_get_table(L, VM_GLOBALS_INDEX);
}

// Undeclared identifiers under "mapvariables": the global named exactly as
// written, else the lower-cased name, because script names are stored
// lower-cased and "MyVar" would otherwise never find the variable the
// script wrote as MyVar.
qvEvalLookup lookup_global(void* data, const char* name, size_t len, double* value) {
  auto* L = static_cast<qvVmState*>(data);
  push_global(L, name, len);
  if (vm_type_of(L, -1) == VM_TNIL) {
    char lower[STRLIB_EVAL_NAME_MAX];
    bool changed = false;
    for (size_t i = 0; i < len; i++) {
      lower[i] = static_cast<char>(rt_tolower(static_cast<unsigned char>(name[i])));
      changed = changed || lower[i] != name[i];
    }
    if (changed) {
      vm_pop(L, 1);
      push_global(L, lower, len);
    }
  }
  qvEvalLookup found = STRLIB_LOOKUP_OTHER;
  switch (vm_type_of(L, -1)) {
    case VM_TNUMBER:
      *value = vm_to_number(L, -1);
      found = STRLIB_LOOKUP_NUMBER;
      break;
    case VM_TNIL:
      found = STRLIB_LOOKUP_NIL;
      break;
    default:
      break;
  }
  vm_pop(L, 1);
  return found;
}

}  // namespace

int32_t string_cmd_eval(qvVmState* L) {
  rt_check_args(L, 1, 2);
  size_t len = 0;
  const char* text = vm_check_string(L, 1, &len);
  qvEvalState s{};
  qvEvalVariables vars;
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL) {
    // A faulty options table is returned as the command's result, not
    // raised, so that a script that turned ExitOnError off sees it in
    // GetLastError and carries on; the stack is dropped with the frame.
    if (int32_t error = read_options(L, 2, &s, &vars); error != 0) return error;
  }
  if (!vars.values.empty()) {
    s.names = vars.names.c_str();
    s.values = vars.values.data();
    s.name_count = vars.values.size();
  }
  s.lookup = lookup_global;
  s.lookup_data = L;
  double value = 0;
  int32_t error = math_eval(&s, text, len, &value);
  if (error != 0) return error;
  vm_push_number(L, value);
  return 1;
}
