// Catalog declarations as the preload calls them: OpenCatalog with the file
// and the linked tree, no id; an unnamed catalog takes its tree's first
// catalog file, and without one nothing is called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/options/config.h"
#include "runtime/runtime_services.h"
#include "support/command_call.h"

namespace {

struct Seen {
  int calls = 0;
  std::vector<int> types;
  std::string file;
  const void *tree = nullptr;
};
Seen seen;

int32_t fake_open_catalog(qvVmState *L) {
  seen.calls++;
  seen.types.clear();
  for (int i = 1; i <= vm_get_top(L); i++) seen.types.push_back(vm_type_of(L, i));
  seen.file = vm_to_string(L, 1) != nullptr ? vm_to_string(L, 1) : "";
  if (vm_type_of(L, 2) == VM_TTABLE) {
    vm_push_string(L, "__direntries");
    vm_raw_get(L, 2);
    seen.tree = vm_to_userdata(L, -1);
  }
  return 0;
}

// A finder that takes the first entry's name, so that the test sees that
// the installed one is asked.
const char *first_name(const qvDirEntry *first) { return first != nullptr ? first->name : nullptr; }

class PreloadCatalog : public ::testing::Test {
 protected:
  qvCommandCall cc;
  qvConfig config{};
  qvResourceDecl decl{};
  qvDirEntry file_entry{nullptr, nullptr, const_cast<char *>("app.catalog"), 0, 0, 10};

  void SetUp() override {
    seen = Seen{};
    cc.add("OpenCatalog", fake_open_catalog);
    decl.kind = RT_DECL_CATALOG;
    decl.id = 7;
  }
  void TearDown() override { rt_services_reset(); }

  static void install_finder(qvCatalogNameFinder finder) {
    qvRuntimeServices services = *rt_services();
    services.catalog_name_finder = finder;
    rt_install_services(&services);
  }
};

TEST_F(PreloadCatalog, NamedCatalogGetsItsFileAndNoId) {
  decl.file_name = const_cast<char *>("game.catalog");
  ASSERT_EQ(rt_call_decl_command(cc.state(), &config, &decl), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.types, std::vector<int>{VM_TSTRING});
  EXPECT_EQ(seen.file, "game.catalog");
}

TEST_F(PreloadCatalog, LinkedCatalogHandsOverItsTree) {
  decl.linked = 1;
  decl.payload = &file_entry;
  install_finder(first_name);
  ASSERT_EQ(rt_call_decl_command(cc.state(), &config, &decl), 0);
  EXPECT_EQ(seen.types, (std::vector<int>{VM_TSTRING, VM_TTABLE}));
  EXPECT_EQ(seen.file, "app.catalog");
  EXPECT_EQ(seen.tree, &file_entry);
  decl.payload = nullptr;
}

TEST_F(PreloadCatalog, UnnamedCatalogWithoutACatalogFileIsSkipped) {
  decl.linked = 1;
  decl.payload = &file_entry;
  // The default finder (no dos library) finds nothing.
  EXPECT_EQ(rt_call_decl_command(cc.state(), &config, &decl), 0);
  install_finder([](const qvDirEntry *) -> const char * { return nullptr; });
  EXPECT_EQ(rt_call_decl_command(cc.state(), &config, &decl), 0);
  EXPECT_EQ(seen.calls, 0);
  decl.payload = nullptr;
}

}  // namespace
