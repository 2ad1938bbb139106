// The file layer's back-end walk over preference lists, with and without
// an installed walk, and the list admission rule.
#include "vfs_test_fixture.h"

namespace vfs_test {
namespace {

using VfsBackend = VfsTest;

const qvVfsAdapter kZipA = make_file_adapter("zipfs");
const qvVfsAdapter kZipB = make_file_adapter("zipper");
const qvVfsAdapter kNet = make_file_adapter("netfs");
const qvVfsAdapter kDir = make_dir_adapter("dirfs", true, true);

// The walk as a text: "I" inbuilt, "N" native, module names of adapters.
std::string walk_text(const char *list, uint32_t capability = VFS_CAP_FILEADAPTER) {
  qvVfsBackendWalk walk;
  vfs_backend_init(&walk, list, capability);
  std::string out;
  for (int kind; (kind = vfs_backend_next(&walk)) != VFS_BACKEND_END;) {
    if (!out.empty()) out += ",";
    if (kind == VFS_BACKEND_INBUILT)
      out += "I";
    else if (kind == VFS_BACKEND_NATIVE)
      out += "N";
    else
      out += walk.current->module_name;
  }
  return out;
}

TEST_F(VfsBackend, WithoutAnInstalledWalkOnlyTheBuiltInBackEndsServe) {
  struct Row {
    const char *list;
    const char *walk;
  } rows[] = {
      {nullptr, "I,N"},          {"", "I,N"},          {"DEFAULT", "I,N"}, {"inbuilt", "I"},
      {"native|plugin", "N"},    {"zip|inbuilt", "I"}, {"in|nat", "I,N"},  // prefixes of the built-in words
      {"plugin||native", "I,N"},                                           // an empty entry is the built-in code
      {"NATIVE|Inbuilt", "N,I"}, {"plugin", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.list ? row.list : "(null)");
    EXPECT_EQ(walk_text(row.list), row.walk);
  }
  EXPECT_EQ(walk_text(nullptr, VFS_CAP_DIRADAPTER), "I,N");
}

// The layer asks the installed walk for every step, and forgets it again.
TEST_F(VfsBackend, AnInstalledWalkChoosesTheBackEnds) {
  ASSERT_EQ(add_backend(&kZipA, VFS_CAP_FILEADAPTER), 0);
  ASSERT_EQ(add_backend(&kZipB, VFS_CAP_FILEADAPTER), 0);
  ASSERT_EQ(add_backend(&kNet, VFS_CAP_FILEADAPTER), 0);
  ASSERT_EQ(add_backend(&kDir, VFS_CAP_DIRADAPTER), 0);
  EXPECT_EQ(walk_text(nullptr), "zipfs,zipper,netfs,I,N");
  EXPECT_EQ(walk_text("NETFS|zip|native"), "netfs,zipfs,N");
  EXPECT_EQ(walk_text("plugin", VFS_CAP_DIRADAPTER), "dirfs");
  install_file_backends(rt_default_services()->file_backends);
  EXPECT_EQ(walk_text(nullptr), "I,N");
}

TEST_F(VfsBackend, ListAdmission) {
  struct Row {
    const char *list;
    const char *name;
    bool allowed;
  } rows[] = {
      {nullptr, "inbuilt", true},
      {"", "inbuilt", true},
      {"default", "native", true},
      {"plugin|inbuilt|native", "inbuilt", true},
      {"plugin|INBUILT", "inbuilt", true},
      {"plugin", "inbuilt", false},
      {"inbuilt2|inbuilt", "inbuilt", false},  // the first occurrence decides
      {"xinbuilt", "inbuilt", false},
      {"native", "plugin", false},
      {"zip", "zipfs", true},
      {"zip", "netfs", false},
      {"inbuilt|plugin", "netfs", true},
      {"inbuilt|plu", "netfs", true},
      {"inbuilt||native", "netfs", true},  // an empty entry admits every name
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.list ? row.list : "(null)") + " / " + row.name);
    EXPECT_EQ(rt_backend_list_allows(row.list, row.name, true), row.allowed);
  }
}

}  // namespace
}  // namespace vfs_test
