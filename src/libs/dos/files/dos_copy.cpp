// Copy and move operations: a step machine that walks the source tree one
// directory entry per step and copies files one buffer per step; a move
// tries the same-volume rename first and becomes a copy that deletes its
// sources across devices.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libs/dos/files/dos_file_walk.h"
#include "libs/dos/files/dos_paths.h"
#include "libs/dos/files/dos_pattern.h"
#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Given to dos_delete_one so that the callback sees a move's own actions when a copied source is
// deleted.
constexpr qvDeleteActions kMoveDeleteActions = {DOS_MOVEFILE_UNPROTECT, DOS_MOVEFILE_DELETE, DOS_MOVEFILE_DELETEFAILED};

// The file being copied.
struct qvCopyFile {
  bool active = false;  // streams open, bytes flowing
  std::string source;
  std::string destination;
  std::string directory;  // where it goes, and under which name
  std::string name;
  // Reached through a symbolic link; a move must not delete such a source, since it belongs to the
  // link's target.
  bool via_link = false;
  qvVfsFile *in = nullptr;
  qvVfsFile *out = nullptr;
  int64_t copied = 0;
  // Negative when the size is unknown; the end is then recognised by a short read at end of file.
  int64_t size = -1;
  qvFileInfo info{};
  // False when the source could not be examined; the copy then keeps its own date and protection.
  bool info_valid = false;
};

// State kept between calls of copy_step. The stack supplies the names of a tree, `file` holds the
// one file in flight, and the buffer is reused for all files.
struct qvCopyOp : qvAsyncOperation {
  qvCopyRequest request;
  bool moving = false;
  bool rename_tried = false;
  // Empty for a plain copy, which is how copy_step knows there is no rename to try.
  std::string move_target;  // a move's full destination path
  bool source_is_dir = false;
  // Set once a source that is not a directory has been copied or skipped; the next step then
  // reports the end.
  bool single_done = false;
  qvVfsFile *virtual_source = nullptr;  // a source that only opens as a file
  qvWalkStack stack;
  // The destination directory: a link that leads back to it would copy
  // the copy for ever.
  dev_t destination_device = 0;
  ino_t destination_inode = 0;
  qvCopyFile file;
  std::vector<uint8_t> buffer;
};

qvCopyOp *as_copy(qvAsyncOperation *op) { return static_cast<qvCopyOp *>(op); }

int32_t ask(qvVmState *L, qvCopyOp *op, int32_t action, std::initializer_list<qvCallbackField> fields,
            int32_t *answer) {
  return dos_ask_callback(L, op->request.common, action, fields, true, answer);
}

// -1 is the value for no callback, also after the reference has been released.
bool has_callback(const qvCopyOp *op) { return op->request.common.callback_ref != -1; }

// Ends the file in flight: closes both streams and, when the destination
// was not finished, deletes what was written of it.
void drop_file(qvCopyOp *op, bool delete_partial) {
  qvCopyFile &f = op->file;
  // The virtual source stays open because a retry reads it again; free_copy closes it.
  if (f.in != nullptr && f.in != op->virtual_source) vfs_close(f.in);
  // Cleared pointers turn a second call into a no-op, as happens when file_done follows
  // fail_file's own drop_file.
  f.in = nullptr;
  if (f.out != nullptr) {
    vfs_close(f.out);
    if (delete_partial) os_delete_file(f.destination.c_str());
  }
  f.out = nullptr;
  f.active = false;
}

void free_copy(qvVmState *L, qvAsyncOperation *base) {
  qvCopyOp *op = as_copy(base);
  // A file cut off in the middle never stays looking complete.
  drop_file(op, true);
  if (op->virtual_source != nullptr) vfs_close(op->virtual_source);
  op->virtual_source = nullptr;
  op->stack.clear();
  dos_release_file_op(L, op->request.common);
}

void destroy_copy(qvAsyncOperation *op) { delete as_copy(op); }

// In a tree the walk simply goes on with the next entry; a single file is marked so that the next
// step finishes.
void file_done(qvCopyOp *op) {
  drop_file(op, false);
  if (!op->source_is_dir) op->single_done = true;
}

// Declared ahead because fail_file opens the file again on a retry.
int32_t open_file(qvCopyOp *op);

// A failure of the file in flight: the partial destination goes; with
// fail-on-error the operation ends, otherwise the callback decides.
int32_t fail_file(qvVmState *L, qvCopyOp *op, int32_t code) {
  drop_file(op, true);
  if (code == ERR_USERABORT || op->request.common.fail_on_error) return code;
  // Without a callback the failed file is skipped and the operation goes on as if it had
  // succeeded.
  if (!has_callback(op)) {
    file_done(op);
    return 0;
  }
  int32_t answer = 0;
  const int32_t action = op->moving ? DOS_MOVEFILE_COPYFAILED : DOS_COPYFILE_FAILED;
  if (int32_t rc =
          ask(L, op, action, {{"source", op->file.source.c_str(), 0}, {"destination", op->file.destination.c_str(), 0}},
              &answer)) {
    return rc;
  }
  // 1 aborts, -1 tries again and anything else skips the file. These meanings differ from the
  // overwrite question in begin_file, where -1 aborts.
  if (answer == 1) return ERR_USERABORT;
  if (answer == -1) {
    // A retry starts again from the first byte. An ordinary source is opened afresh, but the
    // virtual one is the same stream and must be rewound.
    if (op->virtual_source != nullptr) vfs_seek(op->virtual_source, 0, VFS_SEEK_BEGIN);
    // A file that still does not open asks the callback again, one call deeper for each retry.
    if (int32_t rc = open_file(op)) return fail_file(L, op, rc);
    return 0;
  }
  file_done(op);
  return 0;
}

int32_t open_file(qvCopyOp *op) {
  qvCopyFile &f = op->file;
  if (op->virtual_source != nullptr) {
    f.in = op->virtual_source;
    f.info_valid = false;
  } else {
    f.in = vfs_open(f.source.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
    if (f.in == nullptr) {
      rt_set_error_name(f.source.c_str());
      return ERR_READFILE;
    }
    f.info_valid = vfs_examine(f.in, &f.info) == 1;
  }
  // The destination is opened after the source, so a source that cannot be read does not create or
  // truncate anything. If this open fails, f.in stays open for fail_file to close.
  f.out = vfs_open(f.destination.c_str(), VFS_OPEN_WRITE, nullptr);
  if (f.out == nullptr) {
    rt_set_error_name(f.destination.c_str());
    return ERR_WRITEFILE;
  }
  f.size = vfs_size(f.in);
  f.copied = 0;
  f.active = true;
  return 0;
}

// Starts copying a file into `directory`: asks about an existing
// destination, then opens both streams.
int32_t begin_file(qvVmState *L, qvCopyOp *op, const std::string &source, const std::string &directory,
                   const std::string &name, bool via_link) {
  qvCopyFile &f = op->file;
  // Forgets the previous file without closing anything, so its streams must already have been
  // closed by drop_file or copy_buffer.
  f = qvCopyFile{};
  f.source = source;
  f.directory = directory;
  f.name = name;
  f.via_link = via_link;
  f.destination = directory;
  if (!dos_join_path(f.destination, op->request.has_new_name ? op->request.new_name : name, DOS_PATH_MAX)) {
    return ERR_MEM;
  }
  struct stat dst;
  if (dos_host_stat(f.destination, &dst, true)) {
    // Device and inode are compared instead of paths, which also catches a hard or symbolic link
    // to the same file.
    struct stat src;
    // Writing a file onto itself would truncate it before reading.
    if (op->virtual_source == nullptr && dos_host_stat(source, &src, true) && src.st_dev == dst.st_dev &&
        src.st_ino == dst.st_ino) {
      rt_set_error_name(f.destination.c_str());
      return ERR_WRONGUSAGE;
    }
    const char *dest = f.destination.c_str();
    // Without a callback an existing destination is overwritten.
    int32_t answer = 1;
    if (has_callback(op)) {
      if (int32_t rc =
              ask(L, op, DOS_COPYFILE_OVERWRITE, {{"source", source.c_str(), 0}, {"destination", dest, 0}}, &answer)) {
        return rc;
      }
      // 0 skips the file, -1 aborts and any other answer overwrites.
      if (answer == 0) {
        file_done(op);
        return 0;
      }
      if (answer == -1) return ERR_USERABORT;
    }
    if ((os_mode_to_protection(dst.st_mode) & OS_PROT_OWNER_WRITE) == 0) {
      // With force the protection is lifted without asking. With neither force nor a callback it
      // is left alone, and the open below decides.
      if (op->request.common.force) {
        os_set_protection(dest, OS_PROT_DEFAULT);
      } else if (has_callback(op)) {
        if (int32_t rc = ask(L, op, DOS_COPYFILE_UNPROTECT, {{"destination", dest, 0}}, &answer)) return rc;
        if (answer == 0) {
          file_done(op);
          return 0;
        }
        if (answer == -1) return ERR_USERABORT;
        // Any other answer leaves the protection in place and still goes on to the open.
        if (answer == 1) os_set_protection(dest, OS_PROT_DEFAULT);
      }
    }
  }
  if (int32_t rc = open_file(op)) return fail_file(L, op, rc);
  return 0;
}

// One buffer of the file in flight; at its end the destination is closed,
// dated and, for a move, the source deleted.
int32_t copy_buffer(qvVmState *L, qvCopyOp *op) {
  qvCopyFile &f = op->file;
  const size_t want = op->buffer.size();
  const size_t n = vfs_read_bytes(f.in, op->buffer.data(), want);
  if (n > 0 && vfs_write_bytes(f.out, op->buffer.data(), n) != n) return fail_file(L, op, ERR_WRITE);
  f.copied += static_cast<int64_t>(n);
  if (n > 0 && has_callback(op)) {
    int32_t answer = 0;
    const int32_t action = op->moving ? DOS_MOVEFILE_COPY : DOS_COPYFILE_STATUS;
    if (int32_t rc = ask(L, op, action,
                         {{"source", f.source.c_str(), 0},
                          {"destination", f.destination.c_str(), 0},
                          {"copied", nullptr, static_cast<double>(f.copied)},
                          {"filesize", nullptr, static_cast<double>(f.size)}},
                         &answer)) {
      // ERR_NUMCALLBACK counts as a failure of this file, so it can be skipped or tried again;
      // other errors end the operation.
      return rc == ERR_NUMCALLBACK ? fail_file(L, op, rc) : rc;
    }
    if (answer == 1) return ERR_USERABORT;
  }
  // The streams are left open here. free_copy closes them and deletes the partial destination.
  if (op->cancelled != 0) return ERR_USERABORT;
  // With a buffer of 64 and a size of 128, the second full read reaches the size and ends the file
  // without an extra empty read. With an unknown size only a short read ends it.
  const bool at_end = n < want || (f.size >= 0 && f.copied >= f.size);
  if (!at_end) return 0;
  // A source that changed its length meanwhile is an error: with a size of 100 and a buffer of 64,
  // reads of 64 and 20 give 84, and a source grown to 128 gives 128. With an unknown size, a short
  // read must coincide with end of file.
  if ((f.size >= 0 && f.size != f.copied) || (f.size < 0 && vfs_eof(f.in) == 0)) return fail_file(L, op, ERR_READ);
  // A failed close counts as a write error. f.out is already null by then, so drop_file would not
  // delete the file, and it is deleted here.
  const int closed = vfs_close(f.out);
  f.out = nullptr;
  if (closed == 0) {
    os_delete_file(f.destination.c_str());
    return fail_file(L, op, ERR_WRITE);
  }
  // Set only after the close, since writing would change the modification date again. Protection
  // comes last because it may forbid writing.
  if (f.info_valid) {
    const int64_t dates[2] = {f.info.dates[0], f.info.dates[1]};
    os_set_file_date(f.destination.c_str(), dates);
    os_set_protection(f.destination.c_str(), f.info.protection);
  }
  if (f.in != op->virtual_source) vfs_close(f.in);
  f.in = nullptr;
  f.active = false;
  // A virtual source has no file to delete. f.out is already null at this point, so a failed
  // deletion cannot make free_copy remove the finished copy.
  if (op->moving && op->virtual_source == nullptr && !f.via_link) {
    if (int32_t rc = dos_delete_one(L, op->request.common, kMoveDeleteActions, f.source)) return rc;
  }
  file_done(op);
  return 0;
}

// The walk: one directory entry per step.
int32_t walk_step(qvVmState *L, qvCopyOp *op, int *finished) {
  if (op->stack.nodes.empty()) {
    *finished = 1;
    return 0;
  }
  // A reference into the stack's vector: pushing or popping a node invalidates it, so it must not
  // be used after either.
  qvWalkNode &node = op->stack.nodes.back();
  // The first step on a directory only locks it, starts the scan and creates its destination;
  // entries are read from the next step on.
  if (!node.started) {
    node.lock = os_lock(node.source.c_str(), OS_LOCK_SHARED);
    if (node.lock == nullptr) {
      rt_set_error_name(node.source.c_str());
      return ERR_LOCK2;
    }
    if (int32_t rc = os_start_dir_scan(node.lock, nullptr)) return rc;
    if (int32_t rc = dos_make_directories(node.destination.c_str())) return rc;
    // Only the bottom node is the root of the copy. Its identity can be taken only now that the
    // directory exists.
    if (op->stack.nodes.size() == 1) {
      struct stat st;
      if (dos_host_stat(node.destination, &st, true)) {
        op->destination_device = st.st_dev;
        op->destination_inode = st.st_ino;
      }
    }
    node.started = true;
    return 0;
  }
  const char *entry = nullptr;
  int is_dir = 0;
  if (os_next_dir_entry(node.lock, &entry, &is_dir, nullptr)) {
    const std::string name(entry);
    std::string child = node.source;
    if (!dos_join_path(child, name, DOS_PATH_MAX)) return ERR_MEM;
    // The pattern filters files in every directory, but directories themselves only when
    // match_dirs is set.
    const bool matches = !op->request.has_pattern || dos_match_pattern(op->request.pattern, name);
    if (!is_dir) {
      if (!matches) return 0;
      return begin_file(L, op, child, node.destination, name, node.via_link);
    }
    if (op->request.match_dirs && !matches) return 0;
    struct stat st;
    // Skips entries that cannot be examined, such as links to nothing, and directories already on
    // the stack, which a link back to a parent would enter again and again.
    if (!dos_host_stat(child, &st, true) || op->stack.contains(st.st_dev, st.st_ino)) return 0;
    if (st.st_dev == op->destination_device && st.st_ino == op->destination_inode) return 0;
    // The stat above followed links; this one looks at the entry itself to see whether it is a
    // link.
    struct stat own;
    const bool is_link = dos_host_stat(child, &own, false) && S_ISLNK(own.st_mode);
    qvWalkNode next;
    next.source = child;
    next.destination = node.destination;
    if (!dos_join_path(next.destination, name, DOS_PATH_MAX)) return ERR_MEM;
    next.device = st.st_dev;
    next.inode = st.st_ino;
    next.is_link = is_link;
    // Passed down, so everything below a linked directory is marked as well.
    next.via_link = node.via_link || is_link;
    op->stack.nodes.push_back(std::move(next));
    return 0;
  }
  // Exhausted: the copy takes the directory's date and protection, and a
  // move deletes the directory (a link only as the link itself).
  qvFileInfo info{};
  // Done after the contents, because creating entries changes a directory's date and a read-only
  // protection would block them. The node's lock is needed, so this comes before the pop.
  if (os_examine_lock(node.lock, &info)) {
    const int64_t dates[2] = {info.dates[0], info.dates[1]};
    os_set_file_date(node.destination.c_str(), dates);
    os_set_protection(node.destination.c_str(), info.protection);
  }
  // Copied because the pop destroys the node.
  const std::string source = node.source;
  const bool is_link = node.is_link;
  const bool via_link = node.via_link;
  op->stack.pop();
  // If "link" leads to a directory holding "sub", "sub" is only via_link and stays, while "link"
  // is also is_link and is deleted.
  if (op->moving && (is_link || !via_link)) {
    if (int32_t rc = dos_delete_one(L, op->request.common, kMoveDeleteActions, source)) return rc;
  }
  return 0;
}

// A move across devices becomes a copy into the new path's directory.
int32_t start_cross_device(qvCopyOp *op) {
  op->moving = true;
  // A single file needs no stack node; the next step starts it from the destination and new name
  // that dos_move_file stored.
  if (!op->source_is_dir) return 0;
  struct stat st;
  if (!dos_host_stat(op->request.source, &st, true)) {
    rt_set_error_name(op->request.source.c_str());
    return ERR_LOCK2;
  }
  qvWalkNode bottom;
  bottom.source = op->request.source;
  bottom.destination = op->move_target;
  bottom.device = st.st_dev;
  bottom.inode = st.st_ino;
  op->stack.nodes.push_back(std::move(bottom));
  return 0;
}

// The order of the tests matters: the rename comes first, and a file in flight is finished before
// the walk takes its next entry.
int32_t copy_step(qvVmState *L, qvAsyncOperation *base, int *finished) {
  qvCopyOp *op = as_copy(base);
  if (!op->move_target.empty() && !op->rename_tried) {
    op->rename_tried = true;
    const int32_t rc = os_move_file(op->request.source.c_str(), op->move_target.c_str());
    if (rc == 0) {
      *finished = 1;
      return 0;
    }
    // ERR_WRONGUSAGE is the one result that leads to copying; any other failure of the rename ends
    // the move.
    if (rc != ERR_WRONGUSAGE) return ERR_MOVEFILE;
    return start_cross_device(op);
  }
  if (op->file.active) return copy_buffer(L, op);
  if (op->source_is_dir) return walk_step(L, op, finished);
  if (op->single_done) {
    *finished = 1;
    return 0;
  }
  const std::string name(dos_file_part(op->request.source));
  return begin_file(L, op, op->request.source, op->request.destination, name, false);
}

// Returns null when the operation cannot be allocated. Until the operation is started, the caller
// must end it with free_copy and then destroy_copy.
qvCopyOp *new_copy(const qvCopyRequest &request) {
  auto *op = new (std::nothrow) qvCopyOp{};
  if (op == nullptr) return nullptr;
  op->request = request;
  op->step = copy_step;
  op->free = free_copy;
  op->destroy = destroy_copy;
  op->buffer.resize(static_cast<size_t>(request.buffer_size));
  return op;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool same_or_inside(const std::string &inner, const std::string &outer) {
  if (inner == outer) return true;
  // The general test below looks for "/" right after outer, which would fail for a path directly
  // under the root.
  if (outer == "/") return true;
  // "/a/b/c" lies inside "/a/b", but "/a/bc" does not, because the character after the common part
  // is not "/".
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// Checks and locks of CopyFile before anything is created.
int32_t prepare_copy(qvCopyOp *op) {
  qvCopyRequest &r = op->request;
  dos_cut_trailing_separator(r.source);
  if (r.source.empty()) return ERR_WRONGUSAGE;
  // A source that cannot be locked may still open as a file; it then becomes the virtual source
  // and is treated as a single file.
  qvFileLock *lock = vfs_lock(r.source.c_str(), VFS_LOCK_SHARED, nullptr);
  qvFileInfo info{};
  if (lock != nullptr) {
    const int rc = vfs_examine_lock(lock, &info);
    vfs_unlock(lock);
    if (rc != 0) return rc;
    op->source_is_dir = info.is_directory != 0;
  } else {
    op->virtual_source = vfs_open(r.source.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
    if (op->virtual_source == nullptr) {
      rt_set_error_name(r.source.c_str());
      return ERR_READFILE;
    }
  }
  // A new name fits one file only, and a pattern needs a directory to choose from.
  if (op->source_is_dir && r.has_new_name) return ERR_WRONGUSAGE;
  if (!op->source_is_dir && r.has_pattern) return ERR_NODIRPATTERN;
  if (op->source_is_dir && op->virtual_source == nullptr) {
    // A tree copied into itself would never end.
    std::string source, destination;
    if (dos_canonize_path(r.source.c_str(), &source) != 0 ||
        dos_canonize_path(r.destination.c_str(), &destination) != 0) {
      return ERR_MEM;
    }
    if (same_or_inside(destination, source)) return ERR_WRONGUSAGE;
  }
  return 0;
}

}  // namespace

void dos_release_file_op(qvVmState *L, qvFileOpCommon &common) {
  vm_unref_value(L, VM_REGISTRY_INDEX, common.callback_ref);
  vm_unref_value(L, VM_REGISTRY_INDEX, common.userdata_ref);
  // With -1 stored, a later call has no reference left to release twice.
  common.callback_ref = -1;
  common.userdata_ref = -1;
}

int32_t dos_copy_file(qvVmState *L, qvCopyRequest &request) {
  if (request.buffer_size < 1 || (request.source.empty() && request.destination.empty())) {
    dos_release_file_op(L, request.common);
    return ERR_WRONGUSAGE;
  }
  qvCopyOp *op = new_copy(request);
  if (op == nullptr) {
    dos_release_file_op(L, request.common);
    return ERR_MEM;
  }
  // The operation owns the references from here on.
  request.common.callback_ref = request.common.userdata_ref = -1;
  int32_t rc = prepare_copy(op);
  // Directories are created only after the source has passed its checks, so a refused copy leaves
  // none behind.
  if (rc == 0) rc = dos_make_directories(op->request.destination.c_str());
  if (rc == 0) {
    qvFileLock *lock = vfs_lock(op->request.destination.c_str(), VFS_LOCK_SHARED, nullptr);
    char full[VFS_LOCK_NAME_SIZE];
    if (lock == nullptr || !vfs_lock_name(lock, full, sizeof full)) {
      rt_set_error_name(op->request.destination.c_str());
      rc = ERR_LOCK2;
    } else {
      // From here on the full name reported by the lock replaces the name the caller gave.
      op->request.destination = full;
    }
    vfs_unlock(lock);
  }
  if (rc == 0 && op->source_is_dir) {
    struct stat st;
    if (!dos_host_stat(op->request.source, &st, true)) {
      rt_set_error_name(op->request.source.c_str());
      rc = ERR_LOCK2;
    } else {
      qvWalkNode bottom;
      bottom.source = op->request.source;
      bottom.destination = op->request.destination;
      // The root's identity goes on the stack so that a link back to the source itself is
      // recognised in walk_step.
      bottom.device = st.st_dev;
      bottom.inode = st.st_ino;
      op->stack.nodes.push_back(std::move(bottom));
    }
  }
  // The operation has not been started yet, so it is ended by hand; free_copy also releases the
  // references.
  if (rc != 0) {
    free_copy(L, op);
    destroy_copy(op);
    return rc;
  }
  return xfer_start_async_operation(L, op, op->request.common.async);
}

// Checks the names and builds the operation; the rename itself happens in the first copy_step.
int32_t dos_move_file(qvVmState *L, qvMoveRequest &request) {
  qvCopyRequest copy;
  copy.source = request.source;
  copy.buffer_size = request.buffer_size;
  copy.common = request.common;
  // The references now belong to copy.common, so the request must no longer release them.
  request.common.callback_ref = request.common.userdata_ref = -1;
  qvCopyOp *op = new_copy(copy);
  if (op == nullptr) {
    dos_release_file_op(L, copy.common);
    return ERR_MEM;
  }
  // The exit for every failure between creating the operation and starting it; it releases the
  // references and the memory.
  const auto fail = [&](int32_t code) {
    free_copy(L, op);
    destroy_copy(op);
    return code;
  };
  std::string source = request.source;
  std::string target = request.destination;
  dos_cut_trailing_separator(source);
  dos_cut_trailing_separator(target);
  if (request.buffer_size < 1 || source.empty() || target.empty()) return fail(ERR_WRONGUSAGE);
  struct stat st;
  // Links are not followed in either test: a target that is a link to nothing still counts as
  // existing, and a source link is moved as the link itself.
  if (dos_host_stat(target, &st, false)) return fail(ERR_WRONGUSAGE);
  if (!dos_host_stat(source, &st, false)) {
    rt_set_error_name(request.source.c_str());
    return fail(ERR_READFILE);
  }
  if (os_is_mount_point(source.c_str())) return fail(ERR_WRONGUSAGE);
  std::string directory(dos_path_part(target));
  // A target such as "new.txt" has no directory part and means the current directory.
  if (directory.empty()) directory = ".";
  qvFileLock *lock = vfs_lock(directory.c_str(), VFS_LOCK_SHARED, nullptr);
  char full[VFS_LOCK_NAME_SIZE];
  const bool found = lock != nullptr && vfs_lock_name(lock, full, sizeof full);
  vfs_unlock(lock);
  if (!found) {
    rt_set_error_name(request.destination.c_str());
    return fail(ERR_LOCK2);
  }
  op->request.source = source;
  op->request.destination = full;
  op->request.new_name = std::string(dos_file_part(target));
  op->request.has_new_name = true;
  op->source_is_dir = S_ISDIR(st.st_mode);
  // If "out" has the full name "/work/out", the target "out/new" gives "/work/out/new".
  op->move_target = full;
  if (!dos_join_path(op->move_target, op->request.new_name, DOS_PATH_MAX)) return fail(ERR_MEM);
  // A tree's new name is already part of move_target. Left set, begin_file would give that one
  // name to every file in the tree.
  if (op->source_is_dir) op->request.has_new_name = false;
  return xfer_start_async_operation(L, op, op->request.common.async);
}
