// The catalog finder over linked-directory trees.
#include <gtest/gtest.h>

#include "libs/dos/dos_linked_tree.h"
#include "runtime/applet/decl_records.h"

namespace {

// Nodes link to others by address, so a test declares them from the last to the first. A node
// counts as a directory just when it is given children, so an empty directory needs its flag set
// by hand.
qvDirEntry entry(const char *name, qvDirEntry *next = nullptr, qvDirEntry *children = nullptr) {
  return qvDirEntry{next, children, const_cast<char *>(name), children != nullptr ? 1 : 0, 0, 0};
}

TEST(LinkedTree, CatalogNameIsTheFirstCatalogFileInTreeOrder) {
  // german/{readme.txt, App.CATALOG}, french.catalog: the sub-tree comes
  // before the next sibling.
  qvDirEntry french = entry("french.catalog");
  qvDirEntry app = entry("App.CATALOG");
  qvDirEntry readme = entry("readme.txt", &app);
  qvDirEntry german = entry("german", &french, &readme);
  // The search enters german's children before it goes on to french, and it ignores the case of
  // the suffix.
  EXPECT_STREQ(dos_find_catalog_name(&german), "App.CATALOG");
  EXPECT_STREQ(dos_find_catalog_name(&french), "french.catalog");
}

TEST(LinkedTree, NamesThatOnlyLookLikeCatalogsAreNot) {
  qvDirEntry dir = entry("x.catalog", nullptr, nullptr);
  dir.is_directory = 1;  // a directory of that name, empty
  qvDirEntry shortname = entry("catalog", &dir);
  qvDirEntry other = entry("a.catalogs", &shortname);
  // The three fail for different reasons: a.catalogs has a letter after the suffix, catalog lacks
  // the dot, and x.catalog is a directory.
  EXPECT_EQ(dos_find_catalog_name(&other), nullptr);
  EXPECT_EQ(dos_find_catalog_name(nullptr), nullptr);
  // The suffix alone is enough; nothing has to come before the dot.
  qvDirEntry exact = entry(".catalog");
  EXPECT_STREQ(dos_find_catalog_name(&exact), ".catalog");
}

}  // namespace
