// Path conversion between the script's text mode and the host, realpath and
// absolute paths, and the program's own path and directory.
#include "platform/os/os_file.h"
#include "platform/os/os_path_internal.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Carries paths between the script's text mode and the host's UTF-8, and builds absolute and
// program paths on top of that. Text passes through os_host_text on the way out and os_script_text
// on the way back; both just copy when the host form is asked for or ISO-8859-1 mode is off. The
// work is done in std::string, and os_copy_fit or a deliberate cut moves the result into the
// caller's fixed buffer. Converted blocks are held by a smart pointer that returns them through
// os_free.
struct OsFree {
  void operator()(char *p) const { os_free(p); }
};
using OsText = std::unique_ptr<char, OsFree>;

bool is_chunk_name(const char *name) { return std::strncmp(name, ":::chunk", 8) == 0; }

std::string g_program_path;  // set once at start-up, before worker threads

const std::string &running_executable() {
  // The link is read on the first call and kept, so the pointer from c_str() stays valid. If it
  // cannot be read, the path is empty.
  static const std::string path = [] {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminator, so the length it returns bounds the string.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

}  // namespace

bool os_host_text(const char *text, bool host, std::string *out) {
  if (host || !os_latin1_mode()) {
    out->assign(text);
    return true;
  }
  // A NULL here means the conversion failed; `out` is then left as it was.
  OsText converted(os_services()->latin1_to_utf8(text, 0));
  if (!converted) return false;
  out->assign(converted.get());
  return true;
}

bool os_script_text(const char *host_text, bool host, std::string *out) {
  if (host || !os_latin1_mode()) {
    out->assign(host_text);
    return true;
  }
  OsText converted(os_services()->utf8_to_latin1(host_text, 0));
  if (!converted) return false;
  out->assign(converted.get());
  return true;
}

bool os_host_path(const char *name, bool convert, std::string *out) {
  if (is_chunk_name(name)) {
    out->assign(name);
    return true;
  }
  if (!os_host_text(name, !convert, out)) return false;
  // Safe after the conversion, because in UTF-8 a "\" byte is never part of a longer character.
  for (char &c : *out)
    if (c == '\\') c = '/';
  return true;
}

bool os_copy_fit(char *buffer, size_t size, const std::string &text) {
  if (size == 0) return false;
  // The terminator needs a byte too: a text of 4096 bytes does not fit a buffer of 4096. A misfit
  // leaves an empty text, not a cut path that could name another file.
  if (text.size() >= size) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can always be examined
// as a directory name.
std::string os_dir_part(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Adds a slash only where neither side has one: "/a" and "b" give "/a/b". An empty `dir` leaves
// the name alone, so it does not turn into a path from the root.
std::string os_join_path(const std::string &dir, const char *name) {
  if (dir.empty() || *name == '\0') return dir + name;
  if (dir.back() == '/' || *name == '/') return dir + name;
  return dir + "/" + name;
}

int os_to_host_path(const char *name, char *buffer, size_t size, int convert) {
  std::string host;
  if (!os_host_path(name, convert != 0, &host)) {
    if (size) buffer[0] = '\0';
    return 0;
  }
  return os_copy_fit(buffer, size, host);
}

char *os_to_host_charset(const char *text, int host) {
  if (host || !os_latin1_mode()) return nullptr;
  return os_services()->latin1_to_utf8(text, 0);
}

FILE *os_fopen(const char *name, const char *mode, int host) {
  std::string path;
  if (!os_host_text(name, host != 0, &path)) {
    // fopen was never reached, so errno is set here for callers that report it.
    errno = ENOMEM;
    return nullptr;
  }
  return std::fopen(path.c_str(), mode);
}

char *os_real_path(const char *name, char *buffer, int host) {
  std::string path;
  if (!os_host_text(name, host != 0, &path)) return nullptr;
  char resolved[PATH_MAX];
  // realpath needs an existing path, so a missing file gives NULL; os_full_path covers that case.
  if (realpath(path.c_str(), resolved) == nullptr) return nullptr;
  std::string back;
  if (!os_script_text(resolved, host != 0, &back)) return nullptr;
  return os_copy_fit(buffer, OS_PATH_SIZE, back) ? buffer : nullptr;
}

int os_full_path(const char *name, char *buffer, size_t size) {
  char resolved[OS_PATH_SIZE];
  std::string full;
  if (os_real_path(name, resolved, 0) != nullptr) {
    full = resolved;
  } else if (name[0] == '/') {
    full = name;
  } else {
    char cwd[PATH_MAX];
    std::string dir;
    // Joined as text only, so ".." stays: "../x" in "/a" gives "/a/../x".
    if (getcwd(cwd, sizeof cwd) != nullptr && os_script_text(cwd, false, &dir))
      full = os_join_path(dir, name);
    else
      full = name;
  }
  // The caller's buffer bounds the answer; a path that does not fit is cut.
  if (size > 0) {
    size_t n = full.size() < size ? full.size() : size - 1;
    std::memcpy(buffer, full.data(), n);
    buffer[n] = '\0';
  }
  return 1;
}

// NULL or an empty text brings back the running executable's path. Setting a new path can
// invalidate a pointer handed out by os_program_host_path.
void os_set_program_path(const char *host_path) { g_program_path = host_path ? host_path : ""; }

const char *os_program_host_path(void) {
  return g_program_path.empty() ? running_executable().c_str() : g_program_path.c_str();
}

int os_get_program_dir(char *buffer, size_t size, int host) {
  // The directory is cut off in the host encoding and only then converted: "/opt/app/tool" gives
  // "/opt/app".
  std::string dir = os_dir_part(os_program_host_path());
  std::string out;
  if (!os_script_text(dir.c_str(), host != 0, &out)) {
    if (size) buffer[0] = '\0';
    return 0;
  }
  return os_copy_fit(buffer, size, out);
}

bool os_is_match_all_pattern(const char *pattern) {
  return pattern == nullptr || pattern[0] == '\0' || std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "#?") == 0;
}
