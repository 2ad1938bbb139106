// Execute and Run: option decisions, command splitting, temporary copies
// of linked programs, tracked runs on the platform's runner thread and
// untracked ones through its program runner.
#include "libs/dos/process/dos_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "libs/dos/files/dos_paths.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/events/run_events.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_linked.h"
#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Bytes moved per read and write in temporary_copy, so memory use stays fixed however large the
// linked program is.
constexpr size_t kCopyPiece = 16384;

// Owns the records of tracked runs: start_tracked adds one, dos_free_process takes it out and
// deletes it. The list holds pointers, so the address of a record's os part stays the same while
// the list grows, and the hooks below are handed that address.
std::vector<qvProcess *> processes;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Finds the record by comparing addresses and doesn't read through os. Once a record has left the
// list the result is null, which the hooks take as nothing to do.
qvProcess *find(const qvOsProcess *os) {
  for (qvProcess *process : processes) {
    if (&process->os == os) return process;
  }
  return nullptr;
}

void hold(qvOsProcess *os) {
  if (qvProcess *process = find(os)) ++process->held;
}

void release(qvVmState *L, qvOsProcess *os, int finished) {
  qvProcess *process = find(os);
  if (process == nullptr) return;
  if (process->held > 0) --process->held;
  if (finished != 0) process->ended = true;
  // Both conditions are needed. With two output events and the end event queued, held is 3; if the
  // end event is released first, ended is set but held is still 2, so the record stays until the
  // last release. held alone is not enough either, because it can drop to 0 between output events
  // while the program runs.
  if (process->ended && process->held == 0) dos_free_process(L, process);
}

bool accepts_finished(const qvOsProcess *os) {
  const qvProcess *process = find(os);
  return process != nullptr && !process->ignore_finished;
}

// Expects the event's table on top of the stack and leaves it there.
void set_fields(qvVmState *L, const qvOsProcess *os, int finished) {
  const qvProcess *process = find(os);
  if (process == nullptr) return;
  rt_set_field_string(L, "program", process->program.c_str());
  if (!process->arguments.empty()) rt_set_field_string(L, "args", process->arguments.c_str());
  if (finished != 0 && (process->launch_flags & DOS_LAUNCH_RETURNCODE) != 0) {
    rt_set_field_int(L, "returncode", process->os.exit_code);
  }
  // With the key and then the value pushed, the event table sits at -3. The registry slot is only
  // read, so each later event of the same run can carry the same value.
  if (process->userdata_ref != -1) {
    vm_push_string(L, "runuserdata");
    vm_raw_get_index(L, VM_REGISTRY_INDEX, process->userdata_ref);
    vm_set_table(L, -3);
  }
}

void release_ref(qvVmState *L, int32_t *ref) {
  if (L != nullptr) vm_unref_value(L, VM_REGISTRY_INDEX, *ref);
  *ref = -1;
}

// Copies a linked program to a real file the platform can start: created
// exclusively and closed on exec (another child never inherits a write
// descriptor, which would make the exec fail), executable, closed before
// it runs. Made once per chunk name.
int32_t temporary_copy(const std::string &chunk, const std::string &linked_name, std::string *out) {
  // The entry found here is made by dos_add_temp_file as the last step below, so a copy that
  // failed partway is not reused.
  if (const char *made = dos_find_temp_copy(chunk.c_str())) {
    *out = made;
    return 0;
  }
  const std::string file(dos_file_part(linked_name));
  // The copy keeps the program's extension. For a file part "demo.sh" the suffix is ".sh" and
  // mkostemps is told 3, so that it fills in the X characters before it; a name without a dot
  // gives an empty suffix and 0.
  const size_t dot = file.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string name = std::string(os_services()->temp_dir()) + "/qv-run-XXXXXX" + extension;
  // mkostemps rewrites the X characters in place and needs a writable, terminated buffer. From
  // here on path holds the real file name, while name keeps the pattern for the error report.
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int fd = mkostemps(path.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd < 0) {
    rt_set_error_name(name.c_str());
    return ERR_WRITEFILE;
  }
  // For errors while fd is open: closes and deletes the unfinished file. After the close below it
  // must not be used, since it would close the descriptor twice, so the later exits only unlink.
  const auto fail = [&](int32_t code) {
    close(fd);
    unlink(path.data());
    return code;
  };
  qvVfsFile *in = vfs_open(chunk.c_str(), VFS_OPEN_READ, nullptr);
  if (in == nullptr) {
    rt_set_error_name(linked_name.c_str());
    return fail(ERR_READFILE);
  }
  std::vector<char> piece(kCopyPiece);
  int32_t rc = 0;
  for (;;) {
    const size_t n = vfs_read_bytes(in, piece.data(), piece.size());
    if (n == 0) break;
    size_t done = 0;
    // write may take less than asked: of 16384 bytes it may accept 10000, and the next turn offers
    // the other 6384. An interrupted call is repeated; another failure leaves done short of n,
    // which becomes ERR_WRITE.
    while (done < n) {
      const ssize_t w = write(fd, piece.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    if (done != n) {
      rc = ERR_WRITE;
      break;
    }
  }
  vfs_close(in);
  if (rc != 0) return fail(rc);
  // mkostemps creates the file readable and writable for its owner only, so the execute permission
  // has to be added before it can be started.
  if (fchmod(fd, 0700) != 0) return fail(ERR_WRITEFILE);
  // Some file systems report a failed write only at close, so this result still decides whether
  // the copy is complete.
  if (close(fd) != 0) {
    unlink(path.data());
    return ERR_WRITE;
  }
  if (int32_t added = dos_add_temp_file(path.data(), chunk.c_str())) {
    unlink(path.data());
    return added;
  }
  *out = path.data();
  return 0;
}

// Takes over the user-data reference and leaves -1 in the request, so that the caller's cleanup
// can't release a reference the record now owns. If the allocation fails nothing has moved yet and
// the request still owns it.
int32_t start_tracked(qvVmState *L, qvRunRequest &request, const std::string &program, const std::string &arguments,
                      int32_t flags, bool capture, bool ignore_finished) {
  auto *process = new (std::nothrow) qvProcess;
  if (process == nullptr) return ERR_MEM;
  process->program = program;
  process->arguments = arguments;
  process->directory = request.directory;
  process->verb = request.verb.substr(0, 63);
  process->userdata_ref = request.userdata_ref;
  request.userdata_ref = -1;
  process->launch_flags = flags;
  process->ignore_finished = ignore_finished;
  // The platform's view points into the record's own strings, so these are filled first and must
  // not change while the runner may read them. Empty arguments or an empty directory are passed as
  // null.
  process->os.program = process->program.c_str();
  process->os.arguments = process->arguments.empty() ? nullptr : process->arguments.c_str();
  process->os.directory = process->directory.empty() ? nullptr : process->directory.c_str();
  process->os.launch_flags = flags & (OS_LAUNCH_ASYNC | OS_LAUNCH_FORCE_EXE);
  process->os.capture_output = capture ? 1 : 0;
  // Listed before the thread starts, so that the hooks can find the record from its first event
  // on.
  processes.push_back(process);
  if (int32_t rc = os_start_program_thread(&process->os)) {
    dos_free_process(L, process);
    return rc;
  }
  return 0;
}

}  // namespace

int32_t dos_split_command(const std::string &command, std::string *program, std::string *arguments) {
  size_t rest = 0;
  if (!command.empty() && command[0] == '"') {
    const size_t close = command.find('"', 1);
    if (close == std::string::npos) return ERR_WRONGUSAGE;
    *program = command.substr(1, close - 1);
    rest = close + 1;
  } else {
    const size_t space = command.find(' ');
    *program = command.substr(0, space);
    // Without a space the whole command is the program and rest is its end, leaving the arguments
    // empty. Otherwise the loop below skips the spaces: "ls   -l" gives "ls" and "-l".
    rest = space == std::string::npos ? command.size() : space;
  }
  while (rest < command.size() && command[rest] == ' ') ++rest;
  *arguments = command.substr(rest);
  return 0;
}

// Against "runfinished", the item "run" matches by its three characters, while an item longer than
// the name can't match. Empty items are passed over, so an empty list ignores nothing.
bool dos_ignores_handler(const std::string &list, const char *name) {
  const std::string_view full(name);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    const size_t length = end - start;
    if (length > 0 && length <= full.size()) {
      bool same = true;
      for (size_t i = 0; i < length && same; ++i) {
        // Only the list's side is lowered, which is why name has to be given in lower case.
        same = ascii_lower(list[start + i]) == full[i];
      }
      if (same) return true;
    }
    start = end + 1;
  }
  return false;
}

int32_t dos_run_program(qvVmState *L, qvRunRequest &request) {
  const auto fail = [&](int32_t code) {
    release_ref(L, &request.userdata_ref);
    return code;
  };
  const bool finished_ignored = dos_ignores_handler(request.ignore_handlers, "runfinished");
  const bool output_ignored = dos_ignores_handler(request.ignore_handlers, "runoutput");
  // A handler counts only when it is installed and this request doesn't ignore it. These two
  // results decide below whether the run needs a record at all.
  const bool finished_handler = !finished_ignored && rt_run_handler_installed(RT_RUN_FINISHED);
  const bool output_handler = !output_ignored && rt_run_handler_installed(RT_RUN_OUTPUT);
  int32_t flags = (request.run ? OS_LAUNCH_ASYNC : 0) | (request.force_exe ? OS_LAUNCH_FORCE_EXE : 0) |
                  (request.raw_mode ? DOS_LAUNCH_RAW : 0);
  if (request.return_code && finished_handler) flags |= DOS_LAUNCH_RETURNCODE;
  if (request.command.empty()) return fail(ERR_WRONGUSAGE);
  // Taking and dropping a shared lock tests the directory before anything is copied or started;
  // the lock is not kept while the program runs.
  if (!request.directory.empty()) {
    qvFileLock *lock = vfs_lock(request.directory.c_str(), VFS_LOCK_SHARED, nullptr);
    if (lock == nullptr) {
      rt_set_error_name(request.directory.c_str());
      return fail(ERR_LOCK2);
    }
    vfs_unlock(lock);
  }
  std::string program = request.command;
  std::string arguments = request.arguments;
  if (!request.has_arguments) {
    if (int32_t rc = dos_split_command(request.command, &program, &arguments)) return fail(rc);
  }
  const char *resolved = vfs_resolve_linked_file(L, program.c_str(), 0, nullptr);
  // Only a file inside a chunk is replaced by a temporary copy. A name that resolves to anything
  // else is started as the caller gave it.
  if (resolved != nullptr && vfs_is_chunk_name(resolved)) {
    std::string copy;
    if (int32_t rc = temporary_copy(resolved, program, &copy)) return fail(rc);
    program = copy;
  }
  int32_t rc = 0;
  if (request.run && (finished_handler || output_handler)) {
    rc = start_tracked(L, request, program, arguments, flags, output_handler, finished_ignored);
  } else {
    rc = os_run_program(program.c_str(), arguments.empty() ? nullptr : arguments.c_str(),
                        request.directory.empty() ? nullptr : request.directory.c_str(), nullptr,
                        flags & (OS_LAUNCH_ASYNC | OS_LAUNCH_FORCE_EXE));
    // No event will carry the user data.
    release_ref(L, &request.userdata_ref);
  }
  if (rc != 0) return fail(rc);
  if (request.reset_keys) rt_display_input_hooks()->reset_input_state();
  return 0;
}

// The order matters: the record leaves the list first so that the hooks no longer find it, and the
// runner is stopped before the delete because it uses the record's launch fields and exit code.
void dos_free_process(qvVmState *L, qvProcess *process) {
  processes.erase(std::remove(processes.begin(), processes.end(), process), processes.end());
  os_stop_program_thread(&process->os);
  release_ref(L, &process->userdata_ref);
  delete process;
}

// Takes the front record each time instead of iterating, because dos_free_process erases from the
// same list.
void dos_free_all_processes(qvVmState *L) {
  while (!processes.empty()) dos_free_process(L, processes.front());
}

size_t dos_process_count(void) { return processes.size(); }

qvRunEventHooks dos_run_event_hooks(void) { return {hold, release, accepts_finished, set_fields}; }
