// The commands of external programs, directory monitoring and patches:
// Execute, Run, MonitorDirectory and ApplyPatch.
#include <string>

#include "libs/dos/codecs/dos_patch.h"
#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_directory.h"
#include "libs/dos/process/dos_process.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "transfer/async_operation.h"
#include "vm/vm.h"

namespace {

constexpr size_t kDirectorySize = 1024;  // 1023 characters
constexpr size_t kNameSize = 256;        // 255 characters

// Execute and Run: the command, then the argument text and an options
// table, or a number for "resetkeys" (and, for Run, any user data).
int32_t run_command(qvVmState *L, bool run) {
  // Fills a qvRunRequest for dos_run_program. Whatever the script leaves out keeps the request's
  // initial value, unless an options table is given, whose flags have their own defaults.
  rt_check_args(L, 1, 3);
  qvRunRequest request;
  request.run = run;
  request.command = vm_check_string(L, 1, nullptr);
  const int top = vm_get_top(L);
  // A number in second place selects the short form: it is the "resetkeys" value, there is no
  // argument text, and a third argument is user data and not an options table.
  if (top >= 2 && vm_type_of(L, 2) == VM_TNUMBER) {
    request.reset_keys = rt_arg_int(L, 2) != 0;
    if (run && top >= 3) {
      vm_push_copy(L, 3);
      // The reference keeps the user data alive after this command has returned; the request
      // carries only the reference.
      request.userdata_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
    }
  } else if (top >= 2) {
    // Nil leaves has_arguments false, so an omitted text can be told from an empty one.
    if (vm_type_of(L, 2) != VM_TNIL) {
      request.arguments = vm_check_string(L, 2, nullptr);
      request.has_arguments = true;
    }
    if (top >= 3 && vm_type_of(L, 3) != VM_TNIL) {
      vm_check_table(L, 3);
      // "resetkeys" defaults to true when absent, unlike the other flags.
      request.reset_keys = rt_get_option_flag(L, 3, "resetkeys", true);
      request.force_exe = rt_get_option_flag(L, 3, "forceexe", false);
      rt_get_option_text(L, 3, "directory", kDirectorySize, &request.directory);
      rt_get_option_text(L, 3, "verb", kNameSize, &request.verb);
      // Execute does not look at these options, so giving them has no effect there.
      if (run) {
        request.raw_mode = rt_get_option_flag(L, 3, "rawmode", false);
        request.return_code = rt_get_option_flag(L, 3, "returncode", false);
        rt_get_option_text(L, 3, "ignorehandlers", kNameSize, &request.ignore_handlers);
        rt_get_option_ref(L, 3, "userdata", &request.userdata_ref);
      }
    }
  }
  return dos_run_program(L, request);
}

// Passed to report_progress as its user pointer. ref is a registry reference to the script's
// function, or -1 for none.
struct qvPatchCallback {
  int32_t ref;
};

int32_t report_progress(qvVmState *L, void *user, int32_t percent) {
  vm_new_table(L);
  rt_set_field_int(L, "progress", percent);
  double answer = 0;
  bool is_number = false;
  const int32_t rc = xfer_call_callback(L, static_cast<qvPatchCallback *>(user)->ref, &answer, &is_number);
  // An abort from the callback is turned into success, so it does not stop the patch. Other errors
  // are handed back to the caller, and the callback's answer is not used.
  return rc == ERR_USERABORT ? 0 : rc;
}

}  // namespace

int32_t dos_cmd_execute(qvVmState *L) { return run_command(L, false); }

int32_t dos_cmd_run(qvVmState *L) { return run_command(L, true); }

int32_t dos_cmd_monitor_directory(qvVmState *L) {
  rt_check_args(L, 2, 3, 8, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const char *path = vm_check_string(L, 2, nullptr);
  // -1 means no user data.
  int32_t userdata_ref = -1;
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) != VM_TNIL) {
    vm_check_table(L, 3);
    // "all" and "reportchanges" are read for their type; no watcher here
    // uses them.
    int32_t all = 0, changes = 0;
    rt_get_option_int(L, 3, "all", &all);
    rt_get_option_int(L, 3, "reportchanges", &changes);
    rt_get_option_ref(L, 3, "userdata", &userdata_ref);
  }
  qvDirectory *dir = nullptr;
  if (int32_t rc = dos_monitor_directory(L, id.id, id.nil != 0, path, userdata_ref, &dir)) return rc;
  // A script that chose its own id gets no result; one that passed nil needs the pointer as its
  // handle to the monitor.
  if (!id.nil) return 0;
  vm_push_pointer(L, dir);
  return 1;
}

int32_t dos_cmd_apply_patch(qvVmState *L) {
  rt_check_args(L, 3, 4);
  qvFile *source = nullptr, *patch = nullptr, *destination = nullptr;
  if (int32_t rc = dos_arg_file(L, 1, &source)) return rc;
  if (int32_t rc = dos_arg_file(L, 2, &patch)) return rc;
  if (int32_t rc = dos_arg_file(L, 3, &destination)) return rc;
  qvPatchCallback callback{-1};
  if (vm_get_top(L) >= 4 && vm_type_of(L, 4) != VM_TNIL) {
    vm_check_function(L, 4);
    vm_push_copy(L, 4);
    // vm_ref_value stores the pushed copy, so argument 4 itself stays on the stack.
    callback.ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  // callback lives in this stack frame, so its address must not be kept beyond this call. Without
  // a function no reporter is passed.
  const int32_t rc = dos_apply_patch(L, source->stream, patch->stream, destination->stream,
                                     callback.ref != -1 ? report_progress : nullptr, &callback);
  // Reached on success and on failure alike, so the reference is not leaked when the patch fails.
  vm_unref_value(L, VM_REGISTRY_INDEX, callback.ref);
  return rc;
}
