// The commands of the asynchronous file operations: CopyFile, MoveFile,
// DeleteFile, ContinueAsyncOperation and CancelAsyncOperation.
#include <string>

#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_file_ops.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "transfer/async_operation.h"
#include "vm/vm.h"

namespace {

// Turns the arguments of a script call into a request for copying, moving or deleting and hands it
// to the file operation layer; two further commands advance or cancel an operation that already
// exists. Copy, move and delete take either an options table or positional arguments, and both
// forms fill the same kind of request. Settings such as "async", "force" and "buffersize" can be
// reached only through the table, so a positional call leaves them at the request's defaults.
// Callback and user data travel as registry references, taken after the arguments whose readers
// may raise.
constexpr size_t kNameField = 256;  // "newname" and "pattern": 255 characters

// The options every operation shares; the references last, so that no
// reader raises after one was taken.
void read_common(qvVmState *L, int idx, qvFileOpCommon *common) {
  common->fail_on_error = rt_get_option_flag(L, idx, "failonerror", true);
  common->async = rt_get_option_flag(L, idx, "async", false);
  common->force = rt_get_option_flag(L, idx, "force", false);
  rt_get_option_function(L, idx, "callback", &common->callback_ref);
  rt_get_option_ref(L, idx, "userdata", &common->userdata_ref);
}

// Positional callback and user data: a function (else none) and any value.
void read_positional_refs(qvVmState *L, int callback_idx, qvFileOpCommon *common) {
  const int top = vm_get_top(L);
  // A value of another type in the callback slot is passed over without an error, and user data is
  // still looked for in the slot after it.
  if (callback_idx <= top && vm_type_of(L, callback_idx) == VM_TFUNCTION) {
    vm_push_copy(L, callback_idx);
    common->callback_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  if (callback_idx + 1 <= top) {
    vm_push_copy(L, callback_idx + 1);
    common->userdata_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
}

// A text argument cut to 255 characters, or nothing for Nil and absent.
bool text_arg(qvVmState *L, int idx, std::string *out) {
  // The result tells "not given" from "given but empty": an empty string still returns true and so
  // sets has_new_name or has_pattern.
  if (idx > vm_get_top(L) || vm_type_of(L, idx) == VM_TNIL) return false;
  *out = std::string(vm_check_string(L, idx, nullptr)).substr(0, kNameField - 1);
  return true;
}

// "buffersize": 16384 bytes unless given.
int64_t buffer_size_option(qvVmState *L, int idx) {
  int32_t size = 16384;
  rt_get_option_int(L, idx, "buffersize", &size);
  return size;
}

bool is_table(qvVmState *L, int idx) { return idx <= vm_get_top(L) && vm_type_of(L, idx) == VM_TTABLE; }

}  // namespace

int32_t dos_cmd_copy_file(qvVmState *L) {
  rt_check_args(L, 2, 7);
  qvCopyRequest request;
  request.source = vm_check_string(L, 1, nullptr);
  request.destination = vm_check_string(L, 2, nullptr);
  if (is_table(L, 3)) {
    // The argument check above admits seven values for the positional form; with a table nothing
    // may follow it, or the extra values would be ignored silently.
    if (vm_get_top(L) > 3) return ERR_TOOMANYARGS;
    request.match_dirs = rt_get_option_flag(L, 3, "matchdir", true);
    request.buffer_size = buffer_size_option(L, 3);
    request.has_new_name = rt_get_option_text(L, 3, "newname", kNameField, &request.new_name) != 0;
    request.has_pattern = rt_get_option_text(L, 3, "pattern", kNameField, &request.pattern) != 0;
    read_common(L, 3, &request.common);
  } else {
    // Positional order: 3 new name, 4 callback, 5 user data, 6 pattern, 7 directory matching.
    // Slots 6 and 7 are read before 4 and 5 because their readers may raise, which would leak a
    // reference already taken.
    request.has_new_name = text_arg(L, 3, &request.new_name);
    request.has_pattern = text_arg(L, 6, &request.pattern);
    request.match_dirs = rt_opt_flag(L, 7, true);
    read_positional_refs(L, 4, &request.common);
  }
  return dos_copy_file(L, request);
}

int32_t dos_cmd_move_file(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvMoveRequest request;
  request.source = vm_check_string(L, 1, nullptr);
  request.destination = vm_check_string(L, 2, nullptr);
  if (is_table(L, 3)) {
    if (vm_get_top(L) > 3) return ERR_TOOMANYARGS;
    request.buffer_size = buffer_size_option(L, 3);
    read_common(L, 3, &request.common);
  } else {
    // A table in slot 3 is always read as options, so user data without a callback needs a Nil
    // there.
    read_positional_refs(L, 3, &request.common);
  }
  return dos_move_file(L, request);
}

int32_t dos_cmd_delete_file(qvVmState *L) {
  rt_check_args(L, 1, 5);
  qvDeleteRequest request;
  request.path = vm_check_string(L, 1, nullptr);
  if (is_table(L, 2)) {
    if (vm_get_top(L) > 2) return ERR_TOOMANYARGS;
    request.match_dirs = rt_get_option_flag(L, 2, "matchdir", true);
    request.recursive = rt_get_option_flag(L, 2, "recursive", true);
    request.must_exist = rt_get_option_flag(L, 2, "mustexist", false);
    request.has_pattern = rt_get_option_text(L, 2, "pattern", kNameField, &request.pattern) != 0;
    read_common(L, 2, &request.common);
  } else {
    // Positional order: 2 callback, 3 user data, 4 pattern, 5 directory matching. The recursive
    // and must_exist fields keep the request's defaults here.
    request.has_pattern = text_arg(L, 4, &request.pattern);
    request.match_dirs = rt_opt_flag(L, 5, true);
    read_positional_refs(L, 2, &request.common);
  }
  return dos_delete_file(L, request);
}

int32_t dos_cmd_continue_async_operation(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvAsyncOperation *op = nullptr;
  if (int32_t rc = xfer_get_async_operation(rt_arg_object_ref(L, 1), &op)) return rc;
  int finished = 0;
  int32_t pushed = 0;
  if (int32_t rc = xfer_continue_async_operation(L, op, &finished, &pushed)) return rc;
  vm_push_boolean(L, finished);
  // The operation's own results are on the stack before the flag, but the script gets the flag
  // first. With two results a, b the stack ends a, b, finished; inserting at -3 makes it finished,
  // a, b, and three values are returned.
  if (pushed > 0) vm_insert(L, -(pushed + 1));
  return 1 + pushed;
}

int32_t dos_cmd_cancel_async_operation(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvAsyncOperation *op = nullptr;
  if (int32_t rc = xfer_get_async_operation(rt_arg_object_ref(L, 1), &op)) return rc;
  xfer_cancel_async_operation(L, op);
  return 0;
}
