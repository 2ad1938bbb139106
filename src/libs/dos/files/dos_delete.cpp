// The delete operation: a file in one step, a directory tree one entry per
// step, deepest directory first. Entries are examined without following
// links: a link goes as itself, never what it points to.
#include <sys/stat.h>

#include <new>
#include <string>

#include "libs/dos/files/dos_file_walk.h"
#include "libs/dos/files/dos_paths.h"
#include "libs/dos/files/dos_pattern.h"
#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Deletes a file or a directory tree as an operation that runs in steps. dos_delete_file checks
// the request, moves it into a qvDeleteOp and starts the operation with delete_step, free_delete
// and destroy_delete as its hooks. For a directory the stack carries the state between steps: its
// last node is the directory being worked on, its first the top one. A step reads one list of
// entries, handles one entry, or leaves one directory and tries to remove it.
constexpr qvDeleteActions kDeleteActions = {DOS_DELETEFILE_UNPROTECT, DOS_DELETEFILE_STATUS, DOS_DELETEFILE_FAILED};

struct qvDeleteOp : qvAsyncOperation {
  qvDeleteRequest request;
  bool is_dir = false;
  bool keep_top = false;
  qvWalkStack stack;
};

qvDeleteOp *as_delete(qvAsyncOperation *op) { return static_cast<qvDeleteOp *>(op); }

bool matches(const qvDeleteOp *op, const std::string &name) {
  return !op->request.has_pattern || dos_match_pattern(op->request.pattern, name);
}

// Returning 0 with *finished untouched asks for another step. With d listing file a and directory
// sub, and sub listing b, the steps are: read d, delete a, push sub, read sub, delete b, pop and
// delete sub, pop and delete d, then find the stack empty and finish.
int32_t delete_step(qvVmState *L, qvAsyncOperation *base, int *finished) {
  qvDeleteOp *op = as_delete(base);
  const qvFileOpCommon &common = op->request.common;
  if (!op->is_dir) {
    *finished = 1;
    if (!matches(op, std::string(dos_file_part(op->request.path)))) return 0;
    return dos_delete_one(L, common, kDeleteActions, op->request.path);
  }
  if (op->stack.nodes.empty()) {
    *finished = 1;
    return 0;
  }
  qvWalkNode &node = op->stack.nodes.back();
  if (!node.started) {
    if (!dos_read_entry_names(node.source, &node.entries)) {
      rt_set_error_name(node.source.c_str());
      return ERR_LOCK2;
    }
    node.started = true;
    return 0;
  }
  if (node.next_entry < node.entries.size()) {
    const std::string name = node.entries[node.next_entry++];
    std::string child = node.source;
    if (!dos_join_path(child, name, DOS_PATH_MAX)) return ERR_MEM;
    struct stat st;
    if (!dos_host_stat(child, &st, false)) return 0;
    if (!S_ISDIR(st.st_mode)) return matches(op, name) ? dos_delete_one(L, common, kDeleteActions, child) : 0;
    // In a recursive delete without match_dirs a directory is entered whatever its name, so a
    // pattern that fits only a.txt still reaches sub/a.txt. With match_dirs a directory that
    // misses the pattern is skipped with all it holds.
    if (op->request.recursive && (!op->request.has_pattern || !op->request.match_dirs || matches(op, name))) {
      qvWalkNode next;
      next.source = child;
      next.device = st.st_dev;
      next.inode = st.st_ino;
      op->stack.nodes.push_back(std::move(next));
    }
    return 0;
  }
  // Copied because the pop destroys the node that the reference points into.
  const std::string source = node.source;
  const bool bottom = op->stack.nodes.size() == 1;
  op->stack.pop();
  if (!(bottom && op->keep_top) && matches(op, std::string(dos_file_part(source)))) {
    // A directory that still holds what the pattern spared stays quietly.
    qvFileOpCommon quiet = common;
    quiet.fail_on_error = false;
    quiet.callback_ref = -1;
    const int32_t rc = dos_delete_one(L, quiet, kDeleteActions, source);
    if (rc != 0 && rc != ERR_DELETEFILE) return rc;
  }
  return 0;
}

void free_delete(qvVmState *L, qvAsyncOperation *base) {
  qvDeleteOp *op = as_delete(base);
  op->stack.clear();
  dos_release_file_op(L, op->request.common);
}

void destroy_delete(qvAsyncOperation *op) { delete as_delete(op); }

}  // namespace

int32_t dos_delete_file(qvVmState *L, qvDeleteRequest &request) {
  auto *op = new (std::nothrow) qvDeleteOp{};
  if (op == nullptr) {
    dos_release_file_op(L, request.common);
    return ERR_MEM;
  }
  // The operation takes over the references here. Setting the caller's to -1 leaves one owner, so
  // free_delete releases them once.
  op->request = request;
  request.common.callback_ref = request.common.userdata_ref = -1;
  op->step = delete_step;
  op->free = free_delete;
  op->destroy = destroy_delete;
  // free_delete must come first, since it still reads the operation that destroy_delete deletes.
  const auto fail = [&](int32_t code) {
    free_delete(L, op);
    destroy_delete(op);
    return code;
  };
  std::string &path = op->request.path;
  if (path.empty() || vfs_is_chunk_name(path.c_str())) return fail(ERR_WRONGUSAGE);
  // Without the cut a trailing separator would lock the empty name, which
  // is the current directory.
  op->keep_top = dos_cut_trailing_separator(path) || op->request.has_pattern;
  if (path.empty()) return fail(ERR_WRONGUSAGE);
  struct stat st;
  if (!dos_host_stat(path, &st, false)) {
    // A missing path is a success unless must_exist is set; no operation is started.
    if (!op->request.must_exist) return fail(0);
    rt_set_error_name(path.c_str());
    return fail(ERR_LOCK2);
  }
  op->is_dir = S_ISDIR(st.st_mode);
  if (!op->is_dir && op->request.has_pattern) return fail(ERR_NODIRPATTERN);
  if (op->is_dir) {
    qvWalkNode bottom;
    bottom.source = path;
    bottom.device = st.st_dev;
    bottom.inode = st.st_ino;
    op->stack.nodes.push_back(std::move(bottom));
  }
  return xfer_start_async_operation(L, op, op->request.common.async);
}
