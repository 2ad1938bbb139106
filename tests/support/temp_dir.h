// Temporary files and directories for tests: made with mkstemp/mkdtemp
// under /tmp, removed with everything in them when the object goes.
#pragma once

#include <string>

// A fresh directory for one test. `path` is absolute with every link
// resolved (empty when the directory could not be made, which the fixture
// asserts on).
struct qvTempDir {
  std::string path;

  qvTempDir();
  ~qvTempDir();
  qvTempDir(const qvTempDir&) = delete;
  qvTempDir& operator=(const qvTempDir&) = delete;

  // The path of `name` inside the directory.
  std::string file(const std::string& name) const;
  // Writes the bytes to `name` (missing folders on the way are made);
  // returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // The bytes of `name`; empty when it cannot be read.
  std::string read(const std::string& name) const;
  // Removes the directory and everything in it now.
  void remove();
};

// The bytes of any file; empty when it cannot be read.
std::string qv_read_file(const std::string& path);

// A temporary file holding the given text; removed with the object.
struct qvTempFile {
  std::string path;
  explicit qvTempFile(const std::string& text);
  ~qvTempFile();
  qvTempFile(const qvTempFile&) = delete;
  qvTempFile& operator=(const qvTempFile&) = delete;
};
