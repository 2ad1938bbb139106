// Opening plugin files: the loader's results for every failure row, which
// entry points ran, and what a loaded record holds.
#include <cstring>
#include <fstream>

#include "plugin_test_fixture.h"
#include "plugins/plugin_entry_points.h"
#include "plugins/plugin_services.h"
#include "quorvanta/error_codes.h"

namespace plugin_test {
namespace {

using PluginLoad = PluginTest;

TEST_F(PluginLoad, ResultsMatchTheTable) {
  std::ofstream(plugins_ / "junk.qvp") << "not an ELF file";
  struct Row {
    const char *file;
    int32_t code;
    const char *name;  // the error name, "" not checked
    int closed;        // ClosePlugin calls seen
  } rows[] = {
      {"initfails", ERR_LOADPLUGIN, "initfails.qvp", 0},
      {"badname", ERR_LOADPLUGIN, "badname.qvp", 1},
      {"native", ERR_LOADPLUGIN, "native.qvp", 1},
      {"newhost", ERR_NEWQVPLUGIN, "9.2", 1},
      {"unknowncaps", ERR_PLUGINTYPE, "800000", 1},
      {"nosymbol", ERR_PLUGINSYMBOL, "GetConstants", 1},
      {"extonly", 0, "", 0},
      {"oldhost", 0, "", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file);
    std::string path = install(row.file);
    uint32_t caps = 0;
    qvPlugin *plugin = nullptr;
    rt_set_error_name(nullptr);
    EXPECT_EQ(plugin_open(path.c_str(), &caps, &plugin), row.code);
    EXPECT_EQ(marks(row.file, "init"), 1);
    EXPECT_EQ(marks(row.file, "closed"), row.closed);
    if (row.name[0] != '\0') {
      EXPECT_EQ(error_name(), row.name);
    }
    if (row.code != 0) {
      EXPECT_EQ(plugin, nullptr);
      continue;
    }
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(caps, PLUGINCAPS_EXTENSION);
    plugin_close(plugin);
    EXPECT_EQ(marks(row.file, "closed"), 1);
  }
  uint32_t caps = 0;
  qvPlugin *plugin = nullptr;
  EXPECT_EQ(plugin_open((plugins_ / "junk.qvp").c_str(), &caps, &plugin), ERR_DLOPEN);
  EXPECT_NE(error_name(), "");
}

// The host's tables of libraries bound on first use are filled before each
// plugin starts; when they cannot be, the plugin never starts and nothing
// of it stays open.
TEST_F(PluginLoad, HostTablesAreBoundBeforeEachStart) {
  static int32_t answer;
  static int calls;
  static int inits_seen;
  static std::string markers;
  markers = markers_.string();
  struct Bind {
    static int32_t tables(void) {
      calls++;
      inits_seen = std::ifstream(markers + "/extonly.init") ? 1 : 0;
      return answer;
    }
  };
  qvPluginServices services = *plugin_default_services();
  services.bind_host_tables = Bind::tables;
  plugin_install_services(&services);
  const std::string path = install("extonly");
  uint32_t caps = 0;
  qvPlugin *plugin = nullptr;
  answer = ERR_OPENLIB;
  calls = 0;
  EXPECT_EQ(plugin_open(path.c_str(), &caps, &plugin), ERR_OPENLIB);
  EXPECT_EQ(plugin, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(marks("extonly", "init"), 0);
  EXPECT_EQ(marks("extonly", "closed"), 0);
  answer = 0;
  ASSERT_EQ(plugin_open(path.c_str(), &caps, &plugin), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(inits_seen, 0);  // bound before InitPlugin ran
  EXPECT_EQ(marks("extonly", "init"), 1);
  plugin_close(plugin);
  // Without a host the manager has nothing to bind and loads as before.
  plugin_services_reset();
  ASSERT_EQ(plugin_open(path.c_str(), &caps, &plugin), 0);
  EXPECT_EQ(calls, 2);
  plugin_close(plugin);
}

TEST_F(PluginLoad, MessagesNameWhatFailed) {
  uint32_t caps;
  qvPlugin *plugin = nullptr;
  ASSERT_EQ(plugin_open(install("newhost").c_str(), &caps, &plugin), ERR_NEWQVPLUGIN);
  EXPECT_EQ(message(ERR_NEWQVPLUGIN), "This plugin requires at least Quorvanta 9.2!");
  ASSERT_EQ(plugin_open(install("unknowncaps").c_str(), &caps, &plugin), ERR_PLUGINTYPE);
  EXPECT_EQ(message(ERR_PLUGINTYPE), "Plugin type not recognized! (800000)");
  ASSERT_EQ(plugin_open(install("nosymbol").c_str(), &caps, &plugin), ERR_PLUGINSYMBOL);
  EXPECT_EQ(message(ERR_PLUGINSYMBOL), "Error loading plugin symbol: GetConstants");
}

TEST_F(PluginLoad, UnderscoreFileNameMatchesTheModule) {
  uint32_t caps = 0;
  qvPlugin *plugin = nullptr;
  ASSERT_EQ(plugin_open(install("_lazy").c_str(), &caps, &plugin), 0);
  qvPluginBase *r = plugin_get_info(plugin);
  EXPECT_STREQ(reinterpret_cast<const char *>(r->w[QVPW_MODULENAME]), "lazy");
  EXPECT_EQ(r->w[QVPW_VERSION], 1u);
  EXPECT_EQ(r->w[QVPW_REVISION], 9u);
  // Extension words came before the library's entry points were resolved.
  EXPECT_EQ(QV_PLUGIN_EXTENSION(r, PLUGINCAPS_LIBRARY), PLUGINEXT_LIBRARY_DEFERRED);
  EXPECT_NE(r->w[QVPW_GetCommands], 0u);
  EXPECT_NE(r->w[QVPW_RequirePlugin], 0u);
  EXPECT_EQ(r->w[QVPW_PushUpvalues], 0u);  // its extension bit is not set
  plugin_close(plugin);
  // The same plugin under its module name without the underscore loads too;
  // under another name it does not.
  ASSERT_EQ(plugin_open(install("_lazy", "lazy.qvp").c_str(), &caps, &plugin), 0);
  plugin_close(plugin);
  EXPECT_EQ(plugin_open(install("_lazy", "_lazier.qvp").c_str(), &caps, &plugin), ERR_LOADPLUGIN);
}

TEST_F(PluginLoad, EntryPointTableOrder) {
  // The display adapter resolves its groups out of word order.
  auto display = plugin_entry_points(PLUGINCAPS_DISPLAYADAPTER);
  ASSERT_EQ(display.size(), 49u);
  EXPECT_STREQ(display[0].name, "HandleEvents");
  EXPECT_STREQ(display[3].name, "DetermineBorderSizes");
  EXPECT_STREQ(display[23].name, "VWait");
  EXPECT_STREQ(display[42].name, "Sleep");
  EXPECT_STREQ(display[44].name, "SetPalette");
  EXPECT_EQ(display[44].extension, 0x2u);
  EXPECT_EQ(plugin_capability_order().front(), PLUGINCAPS_EXTENSION);
  EXPECT_EQ(plugin_capability_order().size(), 23u);
  size_t total = 0;
  for (uint32_t cap : plugin_capability_order()) total += plugin_entry_points(cap).size();
  EXPECT_EQ(total, 155u);  // words 74-232 without the four saver lists
}

TEST_F(PluginLoad, HostRootHoldsTheVmTable) {
  const qvHostRoot *root = plugin_host_root();
  EXPECT_EQ(root->version, 9);
  EXPECT_EQ(root->revision, 1);
  auto vm = static_cast<const void *const *>(root->tables[QV_HOST_TABLE_VM]);
  ASSERT_NE(vm, nullptr);
  for (int i = 0; i < QV_VM_TABLE_SLOTS; i++) EXPECT_NE(vm[i], nullptr) << i;
  EXPECT_EQ(vm[QV_VM_GET_TOP], reinterpret_cast<const void *>(&vm_get_top));
  EXPECT_EQ(vm[QV_VM_CHECK_NUMBER], reinterpret_cast<const void *>(&vm_check_number));
  EXPECT_NE(root->tables[QV_HOST_TABLE_PLUGINS], nullptr);
}

// The tables above the manager come from its services table each time the
// root is handed out; the VM and plugin tables are the manager's own and no
// host can replace them.
TEST_F(PluginLoad, HostRootTakesTheOtherTablesFromTheServices) {
  for (int i = 0; i < QV_HOST_TABLES; i++) {
    if (i == QV_HOST_TABLE_VM || i == QV_HOST_TABLE_PLUGINS) continue;
    EXPECT_EQ(plugin_host_root()->tables[i], nullptr) << i;
  }
  static const void *const kStdlib[] = {nullptr};
  struct Host {
    static const void *table(int32_t index) {
      if (index == QV_HOST_TABLE_VM || index == QV_HOST_TABLE_PLUGINS) return kStdlib;
      return index == QV_HOST_TABLE_STDLIB ? kStdlib : nullptr;
    }
  };
  const void *vm = plugin_host_root()->tables[QV_HOST_TABLE_VM];
  const void *plugins = plugin_host_root()->tables[QV_HOST_TABLE_PLUGINS];
  qvPluginServices services = *plugin_default_services();
  services.host_table = Host::table;
  plugin_install_services(&services);
  const qvHostRoot *root = plugin_host_root();
  EXPECT_EQ(root->tables[QV_HOST_TABLE_STDLIB], kStdlib);
  EXPECT_EQ(root->tables[QV_HOST_TABLE_VM], vm);
  EXPECT_EQ(root->tables[QV_HOST_TABLE_PLUGINS], plugins);
  plugin_services_reset();
  EXPECT_EQ(plugin_host_root()->tables[QV_HOST_TABLE_STDLIB], nullptr);
}

TEST_F(PluginLoad, FileTypesKeepTheirTexts) {
  qvPluginBase record{};
  ASSERT_EQ(plugin_add_file_type(&record, 1, "Picture", "image/x-test", "tst", 7, 0), 1);
  ASSERT_EQ(plugin_add_file_type(&record, 2, "Other", nullptr, "oth", 9, 1), 1);
  auto *first = reinterpret_cast<qvPluginFileType *>(record.w[QVPW_FILE_TYPES]);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "Picture");
  EXPECT_STREQ(first->mimetype, "image/x-test");
  EXPECT_EQ(first->formatid, 0);  // stored only with flags bit 0x1
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->mimetype, nullptr);
  EXPECT_EQ(first->next->formatid, 9);
  EXPECT_STREQ(first->next->extensions, "oth");
  std::free(first->next);
  std::free(first);
}

}  // namespace
}  // namespace plugin_test
