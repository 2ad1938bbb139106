// What the copy, move and delete operations share: host examination that
// can follow links or not, the stack of directories being walked, asking
// the script's callback, and deleting one object.
//
// Main thread only.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/dos/files/dos_file_ops.h"
#include "transfer/async_operation.h"

struct qvOsLock;

// stat (following links) or lstat of a script path; false when it fails.
bool dos_host_stat(const std::string &path, struct stat *st, bool follow);
// A trailing "/" or "\" cut off; true when there was one.
bool dos_cut_trailing_separator(std::string &path);

// One directory on the walk: the source, where its copy goes, its lock
// and scan, and its identity, so that a walk never enters a directory
// already on its path.
struct qvWalkNode {
  std::string source;
  std::string destination;
  qvOsLock *lock = nullptr;
  bool started = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool is_link = false;   // the entry that led here is a link
  bool via_link = false;  // it or a directory above it on the walk is
  // A deleting walk's entries, read at the first visit: every name, also
  // of links that lead nowhere (which a listing of the file layer leaves
  // out), in the script's text mode.
  std::vector<std::string> entries;
  size_t next_entry = 0;
};
// Reads the names of a directory's entries (not "." and ".."): false when
// it cannot be opened.
bool dos_read_entry_names(const std::string &path, std::vector<std::string> *out);
struct qvWalkStack {
  std::vector<qvWalkNode> nodes;
  ~qvWalkStack() { clear(); }
  bool contains(dev_t device, ino_t inode) const;
  void pop();
  void clear();
};

// One field of a callback's table: a text, or a number when `text` is NULL.
struct qvCallbackField {
  const char *key;
  const char *text;
  double number;
};
// Asks the callback: 0 with the answer, or an error (1003 for the abort
// flag, an error raised inside the callback). An answer that is not a
// number is ERR_NUMCALLBACK in the copy stage and 0 elsewhere.
int32_t dos_ask_callback(qvVmState *L, const qvFileOpCommon &common, int32_t action,
                         std::initializer_list<qvCallbackField> fields, bool copy_stage, int32_t *answer);

// The actions a deleting side reports with.
struct qvDeleteActions {
  int32_t unprotect;
  int32_t status;
  int32_t failed;
};
// Deletes one file, link or empty directory, never what a link points to:
// 0 (also when skipped), ERR_DELETEFILE, 1003 for a stop answer, or a
// callback's error.
int32_t dos_delete_one(qvVmState *L, const qvFileOpCommon &common, const qvDeleteActions &actions,
                       const std::string &path);
