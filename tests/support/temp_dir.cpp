/*
 * Makes uniquely named directories and files under /tmp and deletes them when their objects go. An
 * empty `path` is the shared sign that there is nothing to delete, set when creation fails or
 * after remove(). Reading and writing by name both go through file(), and errors in them are not
 * reported.
 */
#include "temp_dir.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

qvTempDir::qvTempDir() {
  char pattern[] = "/tmp/qv-test.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  char resolved[PATH_MAX];
  path = realpath(pattern, resolved) != nullptr ? resolved : pattern;
}

qvTempDir::~qvTempDir() { remove(); }

std::string qvTempDir::file(const std::string& name) const { return path + "/" + name; }

std::string qvTempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path target = file(name);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(target, std::ios::binary) << bytes;
  return target.string();
}

std::string qvTempDir::read(const std::string& name) const { return qv_read_file(file(name)); }

void qvTempDir::remove() {
  // Covers the destructor running after an explicit remove().
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  path.clear();
}

std::string qv_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

qvTempFile::qvTempFile(const std::string& text) {
  char name[] = "/tmp/qv_test.XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return;
  path = name;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

qvTempFile::~qvTempFile() {
  if (!path.empty()) unlink(path.c_str());
}
