// Lookups in linked-directory trees: the catalog search of the preload's
// catalog declarations and the path lookup of the linked directories.
#include <gtest/gtest.h>

#include <string>

#include "dos_tree_fixture.h"
#include "libs/dos/dos_linked_tree.h"

namespace {

struct TreeHolder {
  explicit TreeHolder(qvDirEntry *t) : tree(t) {}
  ~TreeHolder() { rt_free_tree(tree); }
  qvDirEntry *tree;
};

TEST(DosLinkedTree, FindsTheFirstCatalogDepthFirst) {
  TreeHolder t(build_tree(
      {tree_file("a.cat"), tree_dir("sub", {tree_file("readme"), tree_file("x.CATALOG")}), tree_file("y.catalog")}));
  const char *found = dos_find_catalog_name(t.tree);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "x.CATALOG");
}

TEST(DosLinkedTree, CatalogSearchIgnoresShortAndOtherNames) {
  TreeHolder t(build_tree({tree_file("catalog"), tree_file(".catalo"), tree_dir("d.catalog", {})}));
  EXPECT_EQ(dos_find_catalog_name(t.tree), nullptr);
  EXPECT_EQ(dos_find_catalog_name(nullptr), nullptr);
  TreeHolder bare(build_tree({tree_file(".catalog")}));
  EXPECT_STREQ(dos_find_catalog_name(bare.tree), ".catalog");
}

TEST(DosLinkedTree, FindsNodesByPathWithoutCase) {
  TreeHolder t(build_tree({tree_dir("Sub", {tree_dir("deep", {tree_file("f.txt", 10, 3)})}), tree_file("top")}));
  const qvDirEntry *node = dos_find_tree_node(t.tree, "sub\\DEEP/F.TXT");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->offset, 10);
  EXPECT_EQ(dos_find_tree_node(t.tree, "sub/missing"), nullptr);
  EXPECT_EQ(dos_find_tree_node(t.tree, "top/below"), nullptr);
  EXPECT_EQ(dos_find_tree_node(t.tree, ""), nullptr);
}

TEST(DosLinkedTree, SharedTreeLivesUntilItsLastUser) {
  qvSharedDirTree *shared = dos_share_tree(build_tree({tree_dir("sub", {tree_file("f")})}));
  ASSERT_NE(shared, nullptr);
  shared->users++;
  dos_release_tree(shared);
  // The second user still reads the tree (ASan reports a use after free).
  EXPECT_STREQ(shared->root->children->name, "f");
  dos_release_tree(shared);
  dos_release_tree(nullptr);
}

}  // namespace
