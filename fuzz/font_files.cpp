// libFuzzer target for the font file registry: the input becomes one font
// file (its kind from the first byte: TrueType, collection, resource-fork
// font or Amiga contents file) in a directory of its own, which is scanned
// with and without the listing flag; its names are read at offset 0, and
// every face found is looked up and, for collection members, extracted
// (the extracted file is removed again).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "platform/platform_services.h"
#include "runtime/vfs/vfs_file.h"
#include "text/fonts/font_files.h"

namespace {

const std::string &work_dir() {
  static const std::string dir = fuzz_make_dir("qv-fuzz-font-files", {"fonts", "temp"});
  return dir;
}

const char *temp_dir() {
  static std::string temp = work_dir() + "/temp";
  return temp.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static bool installed = [] {
    qvPlatformServices services = *os_services();
    services.temp_dir = temp_dir;
    os_install_services(&services);
    return true;
  }();
  (void)installed;
  static const char *const kinds[] = {"face.ttf", "face.ttc", "face.dfont", "face.font"};
  const std::string dir = work_dir() + "/fonts";
  const std::string path = dir + "/" + kinds[data[0] % 4];
  fuzz_write_file(path, data + 1, size - 1);

  qvVfsFile *file = vfs_open(path.c_str(), VFS_OPEN_READ, nullptr);
  if (file != nullptr) {
    char family[512], style[512];
    font_tt_read_names(file, family, sizeof family, style, sizeof style, 0);
    vfs_close(file);
  }
  for (int32_t listing : {1, 0}) {
    font_tt_free_registry();
    font_tt_scan_dir(dir.c_str(), listing);
  }
  std::vector<std::string> names;
  for (const qvFontFileEntry *e = font_tt_registry(); e != nullptr; e = e->next) names.emplace_back(e->fullname);
  for (const std::string &name : names) {
    intptr_t offset, length, temporary;
    const char *found = font_find_file(name.c_str(), -1, -1, 0, &offset, &length, &temporary);
    if (found != nullptr && temporary != 0) unlink(found);
  }
  font_tt_free_registry();
  unlink(path.c_str());
  return 0;
}
