// Walks of linked-directory trees.
#include "libs/dos/dos_linked_tree.h"

#include <cstring>

#include "runtime/applet/decl_records.h"
#include "runtime/text/charset.h"

namespace {

constexpr char kCatalogEnding[] = ".catalog";
constexpr size_t kCatalogEndingLength = sizeof kCatalogEnding - 1;

}  // namespace

const char *dos_find_catalog_name(const qvDirEntry *first) {
  for (const qvDirEntry *e = first; e != nullptr; e = e->next) {
    if (e->is_directory) {
      // Children are searched before the next sibling. A directory's own name is not tested, even
      // if it ends in ".catalog".
      if (const char *found = dos_find_catalog_name(e->children)) return found;
      continue;
    }
    const size_t length = e->name != nullptr ? std::strlen(e->name) : 0;
    // The length test comes first because the subtraction would otherwise point before the name. A
    // name of just ".catalog" matches.
    if (length >= kCatalogEndingLength && rt_stricmp(e->name + length - kCatalogEndingLength, kCatalogEnding) == 0)
      return e->name;
  }
  return nullptr;
}
