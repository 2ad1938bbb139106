// Copying, moving and deleting files and directory trees as asynchronous
// operations: what the commands read from their arguments, and the set-up
// that checks it and starts the operation through the driver.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct qvVmState;

// Callback actions.
enum : int32_t {
  DOS_COPYFILE_STATUS = 0,
  DOS_COPYFILE_OVERWRITE = 1,
  DOS_COPYFILE_UNPROTECT = 2,
  DOS_COPYFILE_FAILED = 3,
  DOS_MOVEFILE_UNPROTECT = 0,
  DOS_MOVEFILE_COPY = 1,
  DOS_MOVEFILE_DELETE = 2,
  DOS_MOVEFILE_COPYFAILED = 3,
  DOS_MOVEFILE_DELETEFAILED = 4,
  DOS_DELETEFILE_STATUS = 0,
  DOS_DELETEFILE_UNPROTECT = 1,
  DOS_DELETEFILE_FAILED = 2,
};

// What every operation takes: the registry references belong to the
// operation once it is started (and are released by the set-up when it
// fails).
struct qvFileOpCommon {
  bool fail_on_error = true;
  bool async = false;
  bool force = false;
  int32_t callback_ref = -1;
  int32_t userdata_ref = -1;
};

struct qvCopyRequest {
  std::string source;
  std::string destination;  // the directory that receives the copy
  std::string new_name;     // empty: the source's own name
  std::string pattern;      // empty: none
  bool has_pattern = false;
  bool has_new_name = false;
  bool match_dirs = true;
  int64_t buffer_size = 16384;
  qvFileOpCommon common;
};

struct qvMoveRequest {
  std::string source;
  std::string destination;  // the new path
  int64_t buffer_size = 16384;
  qvFileOpCommon common;
};

struct qvDeleteRequest {
  std::string path;
  std::string pattern;
  bool has_pattern = false;
  bool match_dirs = true;
  bool recursive = true;
  bool must_exist = false;
  qvFileOpCommon common;
};

// Each checks the request, builds the operation and runs it through
// xfer_start_async_operation: its result (1 with the handle pushed for an
// asynchronous run), or the set-up's error, the references then released.
int32_t dos_copy_file(qvVmState *L, qvCopyRequest &request);
int32_t dos_move_file(qvVmState *L, qvMoveRequest &request);
int32_t dos_delete_file(qvVmState *L, qvDeleteRequest &request);

// Releases both references of a request that is not started.
void dos_release_file_op(qvVmState *L, qvFileOpCommon &common);
