// The plugin pack in front of a linked applet: "QVP!", big-endian flags
// (bit 0: entries are compressed), then entries {name, NUL, BE32 size, data}
// up to an empty name. Each entry becomes "<name>.qvp" in a private
// temporary directory that shutdown removes.
//
// The directory comes from mkdtemp (mode 0700) and every file is opened
// relative to it with O_NOFOLLOW, so nobody else can plant or redirect a
// plugin between extraction and loading. Entry names that could leave the
// directory are refused.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "runtime/zlib_stream.h"

namespace {

constexpr size_t kCopyBlock = 16384;
constexpr size_t kNameMax = 255;
constexpr uint32_t kFlagCompressed = 0x1;
constexpr mode_t kPluginMode = 0755;

char plugin_dir[RT_PATH_FIELD];

// A file descriptor closed on every path.
struct qvFd {
  int fd = -1;
  ~qvFd() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// Reads exactly n bytes at the current position; false on a short read.
bool read_exact(int fd, void *buffer, size_t n) {
  uint8_t *p = static_cast<uint8_t *>(buffer);
  while (n > 0) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool write_exact(int fd, const void *buffer, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

uint32_t be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// An entry name may only name a file inside the directory.
bool safe_entry_name(const std::string &name) {
  if (name.empty() || name == ".") return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

// Reads a name up to its NUL (at most kNameMax bytes before it).
int32_t read_entry_name(int fd, std::string *name) {
  name->clear();
  for (;;) {
    char c;
    if (!read_exact(fd, &c, 1)) return ERR_READ;
    if (c == '\0') return 0;
    if (name->size() == kNameMax) {
      rt_set_error_name(name->c_str());
      return ERR_PAKFORMAT;
    }
    name->push_back(c);
  }
}

int32_t make_plugin_dir(void) {
  std::string pattern = rt_run_options()->temp_dir;
  if (pattern.empty()) pattern = "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "quorvanta-plugins.XXXXXX";
  if (pattern.size() >= sizeof plugin_dir) {
    rt_set_error_name(rt_run_options()->temp_dir);
    return ERR_WRITEFILE;
  }
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    rt_set_error_name(rt_run_options()->temp_dir);
    return ERR_WRITEFILE;
  }
  rt_copy_string(plugin_dir, sizeof plugin_dir, buffer.data());
  return 0;
}

// A compressed entry: {"PLPK", 4 bytes, zlib stream} within `size` bytes.
int32_t inflate_entry(int in, int out, uint32_t size, std::vector<uint8_t> &buffer) {
  uint8_t head[8];
  if (size < sizeof head) return ERR_PAKFORMAT;
  if (!read_exact(in, head, sizeof head)) return ERR_READ;
  if (std::memcmp(head, "PLPK", 4) != 0) return ERR_PAKFORMAT;
  uint64_t left = size - sizeof head;
  std::vector<uint8_t> output(kCopyBlock);
  qvInflater inflater;
  if (int32_t error = inflater.start()) return error;
  z_stream &z = inflater.z;
  int rc = Z_OK;
  for (;;) {
    if (z.avail_in == 0) {
      size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
      // The entry ends before the stream does.
      if (want == 0 || !read_exact(in, buffer.data(), want)) return ERR_ZLIBDATA;
      left -= want;
      z.next_in = buffer.data();
      z.avail_in = static_cast<uInt>(want);
    }
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    rc = dynlib_zlib.inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return rt_zlib_error(rc);
    size_t produced = output.size() - z.avail_out;
    if (produced > 0 && !write_exact(out, output.data(), produced)) return ERR_WRITE;
    if (rc == Z_STREAM_END) return 0;
    if (rc == Z_BUF_ERROR && z.avail_in != 0) return ERR_ZLIBDATA;
  }
}

int32_t copy_entry(int in, int out, uint32_t size, std::vector<uint8_t> &buffer) {
  uint64_t left = size;
  while (left > 0) {
    size_t n = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    if (!read_exact(in, buffer.data(), n)) return ERR_READ;
    if (!write_exact(out, buffer.data(), n)) return ERR_WRITE;
    left -= n;
  }
  return 0;
}

int32_t extract_entry(int in, int dir, const std::string &name, uint32_t size, bool compressed,
                      std::vector<uint8_t> &buffer) {
  const std::string file = name + ".qvp";
  const std::string target = std::string(plugin_dir) + "/" + file;
  off_t start = lseek(in, 0, SEEK_CUR);
  if (start < 0) return ERR_READ;
  // A plain entry keeps the first file of its name; a compressed one
  // overwrites what an earlier entry of that name left.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (compressed ? O_TRUNC : O_EXCL);
  qvFd out;
  out.fd = openat(dir, file.c_str(), flags, kPluginMode);
  if (out.fd < 0) {
    if (!compressed && errno == EEXIST) {
      if (lseek(in, start + off_t{size}, SEEK_SET) < 0) return ERR_READ;
      return 0;
    }
    rt_set_error_name(target.c_str());
    return ERR_WRITEFILE;
  }
  int32_t rc = compressed ? inflate_entry(in, out.fd, size, buffer) : copy_entry(in, out.fd, size, buffer);
  if (rc != 0) return rc;
  if (fchmod(out.fd, kPluginMode) != 0) {
    rt_set_error_name(target.c_str());
    return ERR_WRITEFILE;
  }
  out.reset();
  if (lseek(in, start + off_t{size}, SEEK_SET) < 0) return ERR_READ;
  return 0;
}

}  // namespace

int32_t rt_extract_plugin_pack(const char *program_path, int64_t offset) {
  qvFd in;
  in.fd = open(program_path, O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) {
    rt_set_error_name(program_path);
    return ERR_READFILE;
  }
  uint8_t head[4];
  if (lseek(in.fd, offset, SEEK_SET) < 0 || !read_exact(in.fd, head, sizeof head) || std::memcmp(head, "QVP!", 4) != 0)
    return 0;  // no pack: the applet starts at the offset
  uint8_t word[4];
  if (!read_exact(in.fd, word, sizeof word)) return ERR_READ;
  const bool compressed = (be32(word) & kFlagCompressed) != 0;
  std::vector<uint8_t> buffer(kCopyBlock);
  qvFd dir;
  std::string name;
  for (;;) {
    if (int32_t rc = read_entry_name(in.fd, &name)) return rc;
    if (name.empty()) break;
    if (!safe_entry_name(name)) {
      rt_set_error_name(name.c_str());
      return ERR_PAKFORMAT;
    }
    if (!read_exact(in.fd, word, sizeof word)) return ERR_READ;
    if (dir.fd < 0) {
      if (plugin_dir[0] == '\0')
        if (int32_t rc = make_plugin_dir()) return rc;
      dir.fd = open(plugin_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dir.fd < 0) {
        rt_set_error_name(plugin_dir);
        return ERR_WRITEFILE;
      }
    }
    if (int32_t rc = extract_entry(in.fd, dir.fd, name, be32(word), compressed, buffer)) return rc;
  }
  off_t end = lseek(in.fd, 0, SEEK_CUR);
  if (end < 0) return ERR_READ;
  qvRunOptions *options = rt_run_options();
  options->linked_offset = end;
  return 0;
}

const char *rt_plugin_temp_dir(void) { return plugin_dir; }

void rt_remove_plugin_temp_dir(void) {
  if (plugin_dir[0] == '\0') return;
  int dir = open(plugin_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    // Only what extraction made lives here: plain files.
    int copy = dup(dir);
    DIR *scan = copy >= 0 ? fdopendir(copy) : nullptr;
    if (scan == nullptr && copy >= 0) close(copy);
    if (scan != nullptr) {
      std::vector<std::string> names;
      while (struct dirent *entry = readdir(scan))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          names.emplace_back(entry->d_name);
      closedir(scan);
      for (const std::string &n : names) unlinkat(dir, n.c_str(), 0);
    }
    close(dir);
  }
  rmdir(plugin_dir);
  plugin_dir[0] = '\0';
}
