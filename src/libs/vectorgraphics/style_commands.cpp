// The drawing state and ForcePathUse.
#include <vector>

#include "libs/vectorgraphics/vectorgraphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vector/vector_path.h"
#include "vm/vm.h"

namespace {

// The values are stored as given: engines decide what an unknown one means.
int32_t set_value(qvVmState *L, int32_t qvPathStyle::*field) {
  // The member pointer selects the field, so the join, cap and fill rule setters share this body.
  // The value goes into the library-wide state, not into a path.
  rt_check_args(L, 1, 1);
  vec_lib_state().style.*field = rt_arg_int(L, 1);
  return 0;
}

int32_t get_value(qvVmState *L, int32_t qvPathStyle::*field) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, vec_lib_state().style.*field);
  return 1;
}

}  // namespace

int32_t vectorgraphics_cmd_set_line_join(qvVmState *L) { return set_value(L, &qvPathStyle::join); }
int32_t vectorgraphics_cmd_set_line_cap(qvVmState *L) { return set_value(L, &qvPathStyle::cap); }
int32_t vectorgraphics_cmd_set_fill_rule(qvVmState *L) { return set_value(L, &qvPathStyle::fillrule); }
int32_t vectorgraphics_cmd_get_line_join(qvVmState *L) { return get_value(L, &qvPathStyle::join); }
int32_t vectorgraphics_cmd_get_line_cap(qvVmState *L) { return get_value(L, &qvPathStyle::cap); }
int32_t vectorgraphics_cmd_get_fill_rule(qvVmState *L) { return get_value(L, &qvPathStyle::fillrule); }

int32_t vectorgraphics_cmd_set_miter_limit(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const double limit = vm_check_number(L, 1);
  vec_lib_state().style.miterlimit = limit;
  // Unlike the other setters here, this one also returns the value it stored.
  vm_push_number(L, limit);
  return 1;
}

int32_t vectorgraphics_cmd_get_miter_limit(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, vec_lib_state().style.miterlimit);
  return 1;
}

// The first argument is the offset and the remaining ones are the lengths, at least one of them.
// Arguments 0, 10, 5 give offset 0 and the two lengths 10 and 5. The vector lives only until this
// call returns.
int32_t vectorgraphics_cmd_set_dash(qvVmState *L) {
  rt_check_args(L, 2, -1);
  const double offset = vm_check_number(L, 1);
  std::vector<double> lengths;
  for (int i = 2; i <= vm_get_top(L); i++) lengths.push_back(vm_check_number(L, i));
  return vec_set_dash(offset, lengths.data(), static_cast<int32_t>(lengths.size()));
}

int32_t vectorgraphics_cmd_get_dash(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvPathStyle &style = vec_lib_state().style;
  // Without a dash pattern the script gets a single -1; with one it gets the offset and a table.
  // The second result tells the two cases apart.
  if (style.dashcount <= 0) {
    vm_push_number(L, -1);
    return 1;
  }
  vm_push_number(L, style.dashoffset);
  vm_new_table(L);
  for (int32_t i = 0; i < style.dashcount; i++) {
    vm_push_number(L, style.dashes[i]);
    // The table of lengths starts at index 0, so a pattern of 10 and 5 comes back as [0] = 10 and
    // [1] = 5.
    vm_raw_set_index(L, -2, i);
  }
  return 2;
}

int32_t vectorgraphics_cmd_force_path_use(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // vec_path_shape_hook reads this flag for each shape, so a change takes effect from the next
  // shape on.
  vec_lib_state().force_paths = rt_opt_flag(L, 1, false);
  return 0;
}
