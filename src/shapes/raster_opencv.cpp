// Opening the OpenCV drawing module on the first drawing that needs it.
#include "shapes/raster_opencv.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"

namespace {

struct qvDrawCvModule {
  std::mutex lock;
  std::atomic<const qvDrawCvTable *> table{nullptr};
  bool failed = false;  // set once the usual places failed; reported once
  std::string only;     // tests: the one file to open
};

qvDrawCvModule &module() {
  static qvDrawCvModule m;
  return m;
}

// The module's table from one file, or NULL with dlerror's text in *why.
const qvDrawCvTable *open_table(const std::string &path, std::string *why) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *text = dlerror();
    *why = text != nullptr ? text : path;
    return nullptr;
  }
  auto entry = reinterpret_cast<qvDrawCvEntry>(dlsym(handle, DRAW_CV_ENTRY));
  const qvDrawCvTable *table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->size < sizeof(qvDrawCvTable)) {
    *why = path + ": not a drawing module of this build";
    dlclose(handle);
    return nullptr;
  }
  return table;  // stays loaded for the rest of the run
}

// Beside the running executable, then where the build put it (the test
// programs run from folders of their own).
std::vector<std::string> places(const qvDrawCvModule &m) {
  if (!m.only.empty()) return {m.only};
  std::vector<std::string> list;
  const std::string program = os_program_host_path();
  const size_t slash = program.rfind('/');
  if (slash != std::string::npos) list.push_back(program.substr(0, slash + 1) + QV_DRAW_OPENCV_FILE);
  list.emplace_back(QV_DRAW_OPENCV_BUILD_PATH);
  return list;
}

}  // namespace

int32_t draw_opencv(const qvDrawCvTable **table) {
  qvDrawCvModule &m = module();
  *table = m.table.load(std::memory_order_acquire);
  if (*table != nullptr) return 0;
  std::lock_guard<std::mutex> hold(m.lock);
  *table = m.table.load(std::memory_order_relaxed);
  if (*table != nullptr) return 0;
  if (m.failed) return ERR_OPENLIB;
  std::string why;
  for (const std::string &path : places(m)) {
    std::string failure;
    if ((*table = open_table(path, &failure)) != nullptr) {
      m.table.store(*table, std::memory_order_release);
      return 0;
    }
    why += (why.empty() ? "" : "; ") + failure;
  }
  m.failed = true;
  std::fprintf(stderr, "Cannot open library " QV_DRAW_OPENCV_FILE ": %s\n", why.c_str());
  return ERR_OPENLIB;
}

void draw_opencv_use_module(const char *path) {
  qvDrawCvModule &m = module();
  std::lock_guard<std::mutex> hold(m.lock);
  m.only = path != nullptr ? path : "";
  m.failed = false;
  m.table.store(nullptr, std::memory_order_release);
}
