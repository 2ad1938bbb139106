// Loader plugins of the kind "plotveil" 1.0 and 1.1 read linked pictures by
// a chunk name of their own making (":::chunk<offset>:<size>*<file>/<container>")
// and open it through the host's files table. They are handed that form, and
// while their LoadImage runs the host opens and locks the real name instead.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "plugins/plugins.h"
#include "runtime/text/text_util.h"

namespace {

// The real chunk name while an old loader's LoadImage runs, else empty.
std::string real_name;

bool needs_old_chunk_name(const qvPluginBase *record) {
  const auto *module = reinterpret_cast<const char *>(record->w[QVPW_MODULENAME]);
  return module != nullptr && std::strcmp(module, "plotveil") == 0 && record->w[QVPW_VERSION] == 1 &&
         record->w[QVPW_REVISION] <= 1;
}

// The old form of a linked file's chunk name; false for other names.
bool old_chunk_name(const char *file, std::string *out) {
  qvOsChunkName chunk;
  if (!os_split_chunk_name(file, &chunk) || chunk.string_form) return false;
  const std::string own(chunk.name, chunk.name_length);
  char head[64];
  std::snprintf(head, sizeof head, ":::chunk%" PRIu64 ":%" PRIu64 "*", chunk.offset, chunk.size);
  *out = std::string(head) + rt_file_part(own.c_str()) + "/" + chunk.container;
  return true;
}

}  // namespace

void *plugin_call_load_image(qvPluginBase *record, const char *file, qvImageLoadInfo *info) {
  auto load = reinterpret_cast<qvLoadImageFn>(record->w[QVPW_LoadImage]);
  std::string rebuilt;
  if (!needs_old_chunk_name(record) || !old_chunk_name(file, &rebuilt)) return load(file, info);
  // Cleared however the call ends (a raise from a host slot unwinds
  // through it).
  struct Scope {
    explicit Scope(const char *name) { real_name = name; }
    ~Scope() { real_name.clear(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
  } scope(file);
  return load(rebuilt.c_str(), info);
}

const char *plugin_loader_real_name(void) { return real_name.empty() ? nullptr : real_name.c_str(); }
