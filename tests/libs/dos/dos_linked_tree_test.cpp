// Lookups in linked-directory trees: the catalog search of the preload's
// catalog declarations and the path lookup of the linked directories, and
// how the dos library lends both to the catalog declarations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "dos_tree_fixture.h"
#include "libs/dos/files/dos_linked_tree.h"
#include "libs/dos/lib_dos.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/errors/catalog.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/temp_dir.h"
#include "vm/vm.h"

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

// A catalog declaration without a name, linked with a tree that holds a
// German catalog, preloaded into a VM with a stand-in OpenCatalog that
// opens the catalog as the system library does and keeps string 1. The
// catalog's bytes sit at offset 4 of the applet file.
class DosCatalogDeclTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *lang = std::getenv("LANG")) saved_lang_ = lang;
    setenv("LANG", "de_DE.UTF-8", 1);
    rt_reset_registries();
    rt_reset_catalog_state();
    rt_services_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
    ASSERT_FALSE(tmp_.path.empty());
    std::strcpy(config_.applet_path, tmp_.write("applet", "....Null\nEins\n").c_str());
    vm_registry_set_pointer(cc_.state(), "clargs", &config_);
    cc_.add("OpenCatalog", [this](qvVmState *L) {
      calls_++;
      vm_push_string(L, "__direntries");
      vm_raw_get(L, 2);
      qvCatalog *catalog = rt_catalog_open(L, vm_to_string(L, 1), static_cast<qvDirEntry *>(vm_to_userdata(L, -1)));
      string_ = rt_catalog_get(catalog, 1, "x");
      rt_catalog_close(catalog);
      return 0;
    });
    decl_.kind = RT_DECL_CATALOG;
    decl_.linked = 1;
    decl_.payload = build_tree({tree_file("readme.txt", 4, 4), tree_dir("german", {tree_file("app.catalog", 4, 10)})});
  }
  void TearDown() override {
    rt_free_tree(static_cast<qvDirEntry *>(decl_.payload));
    libs_.free_all();
    vm_registry_set_pointer(cc_.state(), "clargs", nullptr);
    rt_services_reset();
    rt_reset_catalog_state();
    rt_reset_registries();
    if (saved_lang_)
      setenv("LANG", saved_lang_->c_str(), 1);
    else
      unsetenv("LANG");
  }

  qvTempDir tmp_;
  qvConfig config_{};
  qvCommandCall cc_;
  qvLibraryStack libs_;
  qvResourceDecl decl_{};
  int calls_ = 0;
  std::string string_;
  std::optional<std::string> saved_lang_;
};

// Without the program's wiring the declaration finds no catalog file and
// the reader no tree entry; the wiring lends the dos library's finder and
// tree lookup to the runtime.
TEST_F(DosCatalogDeclTest, TheWiringLendsTheFinderAndTheTreeLookup) {
  ASSERT_EQ(rt_call_decl_command(cc_.state(), &config_, &decl_), 0);
  EXPECT_EQ(calls_, 0);
  // Named by hand, the catalog is still not found in the tree.
  decl_.file_name = const_cast<char *>("app.catalog");
  ASSERT_EQ(rt_call_decl_command(cc_.state(), &config_, &decl_), 0);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(string_, "x");
  decl_.file_name = nullptr;

  ASSERT_EQ(libs_.add(cc_, {"dos"}), 0);
  ASSERT_EQ(rt_call_decl_command(cc_.state(), &config_, &decl_), 0);
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(string_, "Eins");
}

}  // namespace
