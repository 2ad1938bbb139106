// The platform's file handle: stdio streams with 64-bit size and position,
// windows onto byte ranges of a container file (":::chunk" names), the
// standard streams ("::stdin", "::stdout", "::stderr") and the "PROGDIR:"
// prefix.
#include "platform/os/os_file.h"
#include "platform/os/os_path_internal.h"
#include "platform/os/os_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kProgDir[] = "PROGDIR:";
constexpr char kChunk[] = ":::chunk";

const char *stdio_mode(int flags) {
  if (flags & OS_OPEN_WRITE) return "wb";
  if (flags & OS_OPEN_UPDATE) return "r+b";
  return "rb";
}

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// An unsigned decimal number that must start at `*pos` and fit an int64,
// so that positions computed from it stay representable; moves `*pos` past
// it.
bool read_decimal(const char **pos, uint64_t *out) {
  const char *p = *pos;
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
    p++;
  }
  *out = value;
  *pos = p;
  return true;
}

// An optional "-" and a decimal number within int32.
bool read_reference(const char **pos, int32_t *out) {
  const char *p = *pos;
  bool negative = *p == '-';
  if (negative) p++;
  uint64_t value = 0;
  if (!read_decimal(&p, &value) || value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
  *pos = p;
  return true;
}

qvOsFile *new_handle(int flags) {
  auto *file = static_cast<qvOsFile *>(os_alloc(sizeof(qvOsFile), 1));
  if (file != nullptr) file->flags = flags;
  return file;
}

char *copy_text(const std::string &text) {
  auto *copy = static_cast<char *>(os_alloc(text.size() + 1, 0));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Ends a replacing write: the temporary file becomes the destination when
// `commit` is set and every write, the close and the rename succeeded;
// otherwise it goes. True when it became the destination.
bool finish_replace(qvOsFile *file, bool commit) {
  bool ok = commit && std::ferror(file->stream) == 0;
  if (std::fclose(file->stream) != 0) ok = false;
  file->stream = nullptr;
  if (ok && std::rename(file->temp_path, file->replace_path) != 0) ok = false;
  if (!ok) unlink(file->temp_path);
  os_free(file->temp_path);
  os_free(file->replace_path);
  file->temp_path = file->replace_path = nullptr;
  return ok;
}

qvOsFile *fail(qvOsFile *file) {
  if (file->temp_path != nullptr) {
    finish_replace(file, false);
  } else if (file->stream != nullptr && !file->standard_stream) {
    std::fclose(file->stream);
  }
  os_free(file);
  return nullptr;
}

qvOsFile *open_standard_stream(qvOsFile *file, const char *name) {
  int access = file->flags & (OS_OPEN_READ | OS_OPEN_WRITE | OS_OPEN_UPDATE);
  if (std::strcmp(name, "::stdin") == 0 && access == OS_OPEN_READ)
    file->stream = stdin;
  else if (std::strcmp(name, "::stdout") == 0 && access == OS_OPEN_WRITE)
    file->stream = stdout;
  else if (std::strcmp(name, "::stderr") == 0 && access == OS_OPEN_WRITE)
    file->stream = stderr;
  else
    return fail(file);
  file->standard_stream = 1;
  std::strcpy(file->name, name);
  return file;
}

qvOsFile *open_window(qvOsFile *file, const char *name) {
  // A window lies inside the program or applet file: writing would change
  // (and "wb" would truncate) the container, so windows are read-only.
  if (file->flags & (OS_OPEN_WRITE | OS_OPEN_UPDATE)) return fail(file);
  qvOsChunkName parts;
  if (!os_split_chunk_name(name, &parts) || parts.string_form) return fail(file);
  if (std::strlen(parts.container) >= OS_PATH_SIZE) return fail(file);
  if (!os_copy_fit(file->name, sizeof file->name, name)) return fail(file);
  file->window = 1;
  file->window_offset = static_cast<int64_t>(parts.offset);
  file->size = static_cast<int64_t>(parts.size);
  if (parts.container[0] == '\0') return file;  // no stream: reads give nothing
  file->stream = os_fopen(parts.container, "rb", file->flags & OS_OPEN_HOST_NAME);
  if (file->stream == nullptr) return fail(file);
  if (fseeko(file->stream, static_cast<off_t>(parts.offset), SEEK_SET) != 0) return fail(file);
  return file;
}

void store_resolved_name(qvOsFile *file, const char *path) {
  if (os_real_path(path, file->name, file->flags & OS_OPEN_HOST_NAME) == nullptr) file->name[0] = '\0';
}

// The process's file mode mask, read without changing it (umask() can only
// be read by setting it, which races with other threads creating files).
bool current_umask(mode_t *out) {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) != 0) continue;
    char *end = nullptr;
    const unsigned long mask = std::strtoul(line + 6, &end, 8);
    found = end != line + 6 && mask <= 0777;
    if (found) *out = static_cast<mode_t>(mask);
  }
  std::fclose(status);
  return found;
}

// The temporary file of a replacing write, beside `target`, with the mode
// (and group) the file a plain write leaves would have: the old file's, or
// 0666 less the umask for a new one. The descriptor, or -1 when the file
// cannot be made so (the directory takes no new file, a name too long).
int make_replacement(const std::string &target, const struct stat *old, std::string *temp) {
  mode_t mode = 0;
  if (old != nullptr) {
    mode = old->st_mode & 07777;
  } else {
    mode_t mask = 0;
    if (!current_umask(&mask)) return -1;
    mode = 0666 & ~mask;
  }
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // A short stem of the destination's name keeps the temporary name within
  // the file system's limit.
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 64);
  std::string pattern = dir + "." + base + ".XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) return -1;
  struct stat made;
  bool ok = fstat(fd, &made) == 0;
  // The group goes before the mode: changing the group may clear set-id bits.
  if (ok && old != nullptr && made.st_gid != old->st_gid) ok = fchown(fd, static_cast<uid_t>(-1), old->st_gid) == 0;
  if (ok) ok = fchmod(fd, mode) == 0;
  if (!ok) {
    close(fd);
    unlink(pattern.c_str());
    return -1;
  }
  *temp = pattern;
  return fd;
}

// Opens a replacing write of `path` (script text): true with the stream on
// a temporary file; false when the file is to be written in place.
bool open_replacing(qvOsFile *file, const std::string &path) {
  std::string host;
  if (!os_host_text(path.c_str(), file->flags & OS_OPEN_HOST_NAME, &host) || host.empty()) return false;
  std::string target = host;
  struct stat st;
  const bool exists = stat(host.c_str(), &st) == 0;
  if (exists) {
    // Only a regular file of our own that nothing else links to can be
    // swapped for a new one without anyone noticing the difference.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) return false;
    char resolved[PATH_MAX];
    if (realpath(host.c_str(), resolved) == nullptr) return false;
    target = resolved;  // a link stays; the file it points to is replaced
    // A file a plain write could not open must not be replaced either.
    const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return false;
    close(probe);
  } else {
    struct stat link;
    // A dangling link: a plain write creates its target.
    if (errno != ENOENT || lstat(host.c_str(), &link) == 0) return false;
  }
  std::string temp;
  const int fd = make_replacement(target, exists ? &st : nullptr, &temp);
  if (fd < 0) return false;
  file->stream = fdopen(fd, "wb");
  file->temp_path = copy_text(temp);
  file->replace_path = copy_text(target);
  if (file->stream == nullptr || file->temp_path == nullptr || file->replace_path == nullptr) {
    if (file->stream == nullptr) close(fd);
    unlink(temp.c_str());
    if (file->stream != nullptr) std::fclose(file->stream);
    file->stream = nullptr;
    os_free(file->temp_path);
    os_free(file->replace_path);
    file->temp_path = file->replace_path = nullptr;
    return false;
  }
  // Unbuffered: a write that does not fit (a full disk, a size limit) fails
  // as that write, which the savers report as such, not at the close.
  std::setvbuf(file->stream, nullptr, _IONBF, 0);
  // The name the file will have.
  std::string named = target;
  if (!exists) {
    char dir[PATH_MAX];
    const size_t slash = target.find_last_of('/');
    const std::string dir_part = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (realpath(dir_part.c_str(), dir) != nullptr)
      named = os_join_path(dir, target.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  }
  std::string script;
  if (!os_script_text(named.c_str(), file->flags & OS_OPEN_HOST_NAME, &script) ||
      !os_copy_fit(file->name, sizeof file->name, script))
    file->name[0] = '\0';
  return true;
}

qvOsFile *open_host_file(qvOsFile *file, const char *name) {
  std::string path;
  if (!os_host_path(name, false, &path)) return fail(file);
  int host = file->flags & OS_OPEN_HOST_NAME;
  if ((file->flags & OS_OPEN_REPLACE) && (file->flags & OS_OPEN_WRITE) && open_replacing(file, path)) return file;
  const char *mode = stdio_mode(file->flags);
  file->stream = os_fopen(path.c_str(), mode, host);
  if (file->stream == nullptr) {
    if (!(file->flags & OS_OPEN_UPDATE)) return fail(file);
    FILE *created = os_fopen(path.c_str(), "wb", host);
    if (created == nullptr) return fail(file);
    std::fclose(created);
    file->stream = os_fopen(path.c_str(), mode, host);
    if (file->stream == nullptr) return fail(file);
  }
  // stdio opens a directory for reading, and every read then fails: refuse
  // it here, so that each opener reports its own open error at once.
  struct stat st;
  if (fstat(fileno(file->stream), &st) != 0) return fail(file);
  if (S_ISDIR(st.st_mode)) {
    fail(file);
    errno = EISDIR;
    return nullptr;
  }
  // Resolved once the file exists, so that a file created here has its
  // absolute name too.
  store_resolved_name(file, path.c_str());
  // Only a regular file has a size that buffers may be sized from; the end
  // offset of anything else (a device, a pipe) is no length of its data.
  file->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  // A pipe or a terminal cannot be positioned, and a stream just opened is
  // at its start anyway: only a file with a size is set there.
  if (S_ISREG(st.st_mode) && fseeko(file->stream, 0, SEEK_SET) != 0) return fail(file);
  return file;
}

// stdio wants a positioning call between a write and a following read (and
// the other way round).
void switch_direction(qvOsFile *file, bool writing) {
  if ((file->last_was_write != 0) != writing) {
    if (!file->standard_stream) fseeko(file->stream, 0, SEEK_CUR);
    file->last_was_write = writing ? 1 : 0;
  }
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

bool os_split_chunk_name(const char *name, qvOsChunkName *out) {
  if (name == nullptr || !starts_with(name, kChunk)) return false;
  const char *p = name + sizeof kChunk - 1;
  qvOsChunkName parts{};
  parts.string_form = *p == 'S';
  if (parts.string_form) {
    p++;
    if (!read_reference(&p, &parts.reference)) return false;
  } else if (!read_decimal(&p, &parts.offset)) {
    return false;
  }
  if (*p++ != ':' || !read_decimal(&p, &parts.size) || *p++ != '*') return false;
  if (parts.size > static_cast<uint64_t>(INT64_MAX) - parts.offset) return false;
  const char *question = std::strchr(p, '?');
  if (question == nullptr) return false;
  parts.name = p;
  parts.name_length = static_cast<size_t>(question - p);
  parts.container = parts.string_form ? "" : question + 1;
  *out = parts;
  return true;
}

qvOsFile *os_open_file(const char *name, int flags) {
  qvOsFile *file = new_handle(flags);
  if (file == nullptr) return nullptr;

  std::string joined;
  if (starts_with(name, kProgDir)) {
    char dir[OS_PATH_SIZE];
    if (!os_get_program_dir(dir, sizeof dir, flags & OS_OPEN_HOST_NAME)) return fail(file);
    joined = os_join_path(dir, name + sizeof kProgDir - 1);
    name = joined.c_str();
  }
  if (starts_with(name, "::std")) return open_standard_stream(file, name);
  if (starts_with(name, kChunk)) return open_window(file, name);
  return open_host_file(file, name);
}

int os_close_file(qvOsFile *file) {
  int ok = 1;
  if (file->temp_path != nullptr) {
    ok = finish_replace(file, true) ? 1 : 0;
  } else if (file->stream != nullptr && !file->standard_stream) {
    ok = std::fclose(file->stream) == 0;
  }
  os_free(file);
  return ok;
}

void os_discard_file(qvOsFile *file) {
  if (file->temp_path != nullptr) {
    finish_replace(file, false);
    os_free(file);
    return;
  }
  os_close_file(file);
}

size_t os_read(qvOsFile *file, void *buffer, size_t count) {
  if (file->stream == nullptr) return 0;
  switch_direction(file, false);
  if (file->window) {
    int64_t left = file->size - file->position;
    if (left <= 0) return 0;
    if (static_cast<uint64_t>(left) < count) count = static_cast<size_t>(left);
  }
  size_t n = std::fread(buffer, 1, count, file->stream);
  file->position += static_cast<int64_t>(n);
  return n;
}

size_t os_read_bytes(qvOsFile *file, void *buffer, size_t count) { return os_read(file, buffer, count); }

size_t os_read_at(qvOsFile *file, int64_t offset, void *buffer, size_t count) {
  if (file->stream == nullptr || file->standard_stream || offset < 0) return 0;
  if (file->window) {
    if (offset >= file->size) return 0;
    if (static_cast<uint64_t>(file->size - offset) < count) count = static_cast<size_t>(file->size - offset);
  }
  // Bytes written through the stream reach the file first.
  if (file->last_was_write) std::fflush(file->stream);
  int fd = fileno(file->stream);
  auto *to = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, to + done, count - done, static_cast<off_t>(file->window_offset + offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t os_write(qvOsFile *file, const void *buffer, size_t count) {
  if (file->stream == nullptr) return 0;
  switch_direction(file, true);
  size_t n = std::fwrite(buffer, 1, count, file->stream);
  file->position += static_cast<int64_t>(n);
  if (file->position > file->size) file->size = file->position;
  return n;
}

size_t os_write_bytes(qvOsFile *file, const void *buffer, size_t count) { return os_write(file, buffer, count); }

int os_getc(qvOsFile *file) {
  if (file->stream == nullptr) return -1;
  switch_direction(file, false);
  if (file->window && file->position >= file->size) return -1;
  int c = std::fgetc(file->stream);
  if (c == EOF) return -1;
  file->position++;
  return c;
}

int os_putc(qvOsFile *file, int byte) {
  unsigned char c = static_cast<unsigned char>(byte);
  return os_write(file, &c, 1) == 1;
}

int64_t os_seek_file(qvOsFile *file, int64_t offset, int mode) {
  int64_t base;
  switch (mode) {
    case OS_SEEK_CURRENT:
      base = file->position;
      break;
    case OS_SEEK_BEGIN:
      base = 0;
      break;
    case OS_SEEK_END:
      base = file->size;
      break;
    default:
      return -1;
  }
  int64_t target = saturating_add(file->window_offset, saturating_add(base, offset));
  int64_t end = file->window_offset + file->size;
  if ((file->window || (file->flags & (OS_OPEN_WRITE | OS_OPEN_UPDATE))) && target > end) target = end;
  // Nothing lies before the start of a file or window.
  if (target < file->window_offset) target = file->window_offset;
  if (file->stream != nullptr && fseeko(file->stream, static_cast<off_t>(target), SEEK_SET) != 0) return -1;
  file->last_was_write = 0;
  int64_t previous = file->position;
  file->position = target - file->window_offset;
  return previous;
}

int os_flush(qvOsFile *file) {
  // A full disk or a broken device shows here, when stdio hands its buffer on.
  if (file->stream != nullptr && std::fflush(file->stream) != 0) return 0;
  return 1;
}

int64_t os_file_size(qvOsFile *file) { return file->size; }

int os_examine_file(qvOsFile *file, qvFileInfo *info) {
  std::memset(info, 0, sizeof *info);
  if (file->stream != nullptr) {
    if (file->last_was_write) std::fflush(file->stream);  // so that the size counts buffered bytes
    struct stat st;
    if (fstat(fileno(file->stream), &st) != 0) return 0;
    os_stat_to_info(&st, info);
  }
  if (file->window || file->stream == nullptr) {
    info->is_directory = 0;
    info->size = file->size;
  }
  info->name = file->name;
  return 1;
}
