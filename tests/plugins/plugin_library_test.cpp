// Plugin command libraries in a VM: base tables, globals and method tables
// with their shared upvalue, constants, errors raised through the host
// table, lazy requirement with versions, and FreeLibrary at shutdown.
#include "plugin_test_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/json/json.h"
#include "support/asm/qvasm.h"
#include "support/command_call.h"

namespace plugin_test {
namespace {

// Tests that drive installed plugins through a VM. A test installs a plugin, then brings it in
// either directly with load() or through plugin_scan_all and plugin_require, and calls its
// commands through cc_. Commands that sit in a table are first copied to a global by alias(),
// because cc_.call takes a plain name. What the plugin itself was asked to do is read back as
// counts from marks(), so a test can tell "never called" from "called once". The VM state in cc_
// is shared by the helpers and the test body, and the code that pushes values by hand clears the
// stack afterwards.
class PluginLibrary : public PluginTest {
 protected:
  // Loads and activates one installed plugin file.
  qvPluginNode *load(const std::string &path) {
    qvPluginNode *node = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. On failure the caller may get null, so tests that use the node check it first.
    EXPECT_EQ(plugin_load(path.c_str(), 0, &node), 0);
    if (node != nullptr) {
      EXPECT_EQ(plugin_activate(cc_.state(), node), 0);
    }
    return node;
  }
  // Makes the field of a global table (or of a named metatable when
  // `metatable` is set) callable as the global `alias`.
  void alias(const char *table, const char *field, const char *alias, bool metatable = false) {
    qvVmState *L = cc_.state();
    if (metatable) {
      vm_get_named_metatable(L, table);
    } else {
      vm_push_string(L, table);
      vm_get_table(L, VM_GLOBALS_INDEX);
    }
    // A fatal assertion here leaves only alias(), not the calling test, which then goes on without
    // the new global.
    ASSERT_EQ(vm_type_of(L, -1), VM_TTABLE) << table;
    vm_push_string(L, field);
    vm_get_table(L, -2);
    ASSERT_EQ(vm_type_of(L, -1), VM_TFUNCTION) << field;
    vm_push_string(L, alias);
    // Moves the name below the function, giving table, name, function: the key and value order
    // that vm_set_table takes.
    vm_insert(L, -2);
    vm_set_table(L, VM_GLOBALS_INDEX);
    vm_set_top(L, 0);
  }
  double constant(const char *name) {
    // -1 also stands for "not found", so this helper cannot check a constant whose value is -1.
    const char *text = nullptr;
    double number = -1;
    return vm_find_constant(cc_.state(), name, &text, &number) ? number : -1;
  }

  qvCommandCall cc_;
};

TEST_F(PluginLibrary, BaseTableCommandsRunThroughTheVm) {
  qvPluginNode *node = load(install("tlib"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(marks("tlib", "library"), 1);
  EXPECT_EQ(node->plugin->info->w[QVPW_LIBRARY_REGISTERED], 1u);
  alias("tlib", "add", "tlibadd");
  alias("tlib", "echo", "tlibecho");
  alias("tlib", "fail", "tlibfail");
  alias("tlib", "upvalue", "tlibupvalue");
  EXPECT_EQ(cc_.call("tlibadd", 2, 3).num(0), 5);
  EXPECT_EQ(cc_.call("tlibecho", "hi").str(0), "hi");
  EXPECT_EQ(cc_.call("tlibupvalue").num(0), 100);
  EXPECT_EQ(cc_.call("tlibfail").code, ERR_WRONGUSAGE);
  // The string is in a numeric position, so the command has to report the type error instead of
  // adding.
  EXPECT_EQ(cc_.call("tlibadd", "x", 1).code, ERR_NUMEXPECTED);
  EXPECT_EQ(constant("tlib_answer"), 42);
}

TEST_F(PluginLibrary, ScriptCallsTlibAdd) {
  load(install("tlib"));
  // result = tlib.Add(2, 3), as a compiled applet would do it.
  std::vector<uint8_t> chunk;
  std::string error;
  // r1 receives the function and r2 and r3 the arguments 2 and 3. In the CALL, 3 counts the
  // function plus two arguments, and 2 means one result, which replaces r1 and is then stored as
  // the global.
  ASSERT_EQ(qvasm_assemble("GETGLOBAL r0 k\"tlib\"\n"
                           "GETTABLE r1 r0 k\"add\"\n"
                           "LOADK r2 k2\n"
                           "LOADK r3 k3\n"
                           "CALL r1 3 2\n"
                           "SETGLOBAL r1 k\"result\"\n"
                           "RETURN r0 1\n",
                           chunk, &error),
            0)
      << error;
  qvVmState *L = cc_.state();
  ASSERT_EQ(rt_json_load_function(L, chunk.data(), chunk.size(), "=script"), 0);
  // No results are requested; the sum is read from the global instead.
  ASSERT_EQ(vm_protected_call(L, 0, 0, 0), 0);
  EXPECT_EQ(cc_.global("result").num(), 5);
}

TEST_F(PluginLibrary, GlobalsAndMethodTables) {
  load(install("tglob"));
  // No alias is needed here: these commands are globals themselves, not fields of a table.
  EXPECT_EQ(cc_.call("Add", 20, 22).num(0), 42);
  EXPECT_EQ(cc_.call("UPVALUE").num(0), 100);
  load(install("tobj"));
  alias("tobj.qvp.tobj", "add", "methodadd", true);
  EXPECT_EQ(cc_.call("methodadd", 1, 2).num(0), 3);
  // The method table is its own __index.
  qvVmState *L = cc_.state();
  vm_get_named_metatable(L, "tobj.qvp.tobj");
  vm_push_string(L, "__index");
  vm_get_table(L, -2);
  // Compares the fetched field at -1 with the metatable at -2 by identity, without metamethods.
  EXPECT_EQ(vm_raw_equal(L, -1, -2), 1);
  vm_set_top(L, 0);
  vm_push_string(L, "tobj");
  vm_get_table(L, VM_GLOBALS_INDEX);
  EXPECT_EQ(vm_type_of(L, -1), VM_TNIL);  // no global table for a method base
  vm_set_top(L, 0);
}

TEST_F(PluginLibrary, FreeLibraryRunsBeforeTheVmCloses) {
  load(install("tlib"));
  load(install("tglob"));
  plugin_free_libraries(cc_.state());
  EXPECT_EQ(marks("tlib", "freed"), 1);
  EXPECT_EQ(marks("tglob", "freed"), 1);
  // Freeing the library is separate from closing the plugin, which happens only in
  // plugin_unload_all below.
  EXPECT_EQ(marks("tlib", "closed"), 0);
  plugin_free_libraries(cc_.state());
  EXPECT_EQ(marks("tlib", "freed"), 1);  // once
  plugin_unload_all();
  EXPECT_EQ(marks("tlib", "closed"), 1);
}

TEST_F(PluginLibrary, RequiringTheLazyPlugin) {
  install("_lazy");
  ASSERT_EQ(plugin_scan_all(program_path().c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(marks("_lazy", "init"), 0);  // known, not loaded
  qvVmState *L = cc_.state();
  // The rows pin the version to 1.9: a demand for 1.9 passes, while 1.10 and 2.0 fail. Revisions
  // therefore compare as whole numbers, 10 being above 9, not as decimals. The names also show
  // that case and the .qvp ending do not matter, and 0, 0 asks for no particular version.
  struct Row {
    const char *name;
    int32_t version, revision;
    int32_t code;
    const char *message;
  } rows[] = {
      {"lazy", 2, 0, ERR_REQUIREPLUGIN, "This program requires lazy.qvp 2.0!"},       {"LAZY.QVP", 1, 9, 0, ""},
      {"lazy", 1, 10, ERR_REQUIREPLUGIN, "This program requires lazy.qvp 1.10!"},     {"Lazy", 0, 0, 0, ""},
      {"missing.qvp", 0, 0, ERR_REQUIREPLUGIN, "This program requires missing.qvp!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    int32_t result = -1;
    EXPECT_EQ(plugin_require(L, row.name, row.version, row.revision, 0, 0, 0, 0, &result), row.code);
    // The message is compared for failing rows only; the empty strings in the others are
    // placeholders.
    if (row.code != 0) {
      EXPECT_EQ(message(row.code), row.message);
    }
  }
  // Two rows succeed, yet the plugin is initialised a single time.
  EXPECT_EQ(marks("_lazy", "init"), 1);
  EXPECT_EQ(marks("_lazy", "required"), 1);  // RequirePlugin runs once
  // The deferred library was registered by the requirement.
  alias("lazy", "add", "lazyadd");
  EXPECT_EQ(cc_.call("lazyadd", 1, 1).num(0), 2);
}

TEST_F(PluginLibrary, RequirePluginsListAndResultTag) {
  install("_lazy");
  ASSERT_EQ(plugin_scan_all(program_path().c_str(), nullptr, nullptr), 0);
  int32_t result = 0;
  // Constants only: no commands yet and no RequirePlugin call.
  ASSERT_EQ(plugin_require(cc_.state(), "lazy", 0, 0, 1, 0, 0, 0, &result), 0);
  EXPECT_EQ(marks("_lazy", "required"), 0);
  EXPECT_EQ(constant("tlib_answer"), 42);
  // A full requirement after the constants-only one still has to run RequirePlugin, so the earlier
  // call must not mark the plugin as done.
  ASSERT_EQ(plugin_require(cc_.state(), "lazy", 1, 0, 0, 0, 0, 5, &result), 0);
  // 7 is neither the initial 0 nor the 5 passed in, so it shows that the call wrote the result.
  EXPECT_EQ(result, 7);
  EXPECT_EQ(marks("_lazy", "required"), 1);
  // Names end in a NUL and an extra NUL ends the list. The characters are appended one by one
  // because building the string from a single literal would stop at the first NUL.
  std::string list = std::string("lazy") + '\0' + "nothere" + '\0' + '\0';
  // The first entry is already satisfied, so the error has to come from the second, reported with
  // .qvp added.
  EXPECT_EQ(plugin_require_list(cc_.state(), list.c_str()), ERR_REQUIREPLUGIN);
  EXPECT_EQ(error_name(), "nothere.qvp");
}

TEST_F(PluginLibrary, ForeignPluginsAreNeverCalledAfterInit) {
  qvPluginNode *node = load(install("foreign"));
  ASSERT_NE(node, nullptr);
  qvPluginBase *r = node->plugin->info;
  // GetExtensions went through the platform's stub, which answers 0.
  EXPECT_EQ(QV_PLUGIN_EXTENSION(r, PLUGINCAPS_LIBRARY), 0u);
  EXPECT_EQ(r->w[QVPW_PushUpvalues], 0u);
  EXPECT_EQ(marks("foreign", "library"), 0);
  qvVmState *L = cc_.state();
  vm_push_string(L, "foreign");
  vm_get_table(L, VM_GLOBALS_INDEX);
  EXPECT_EQ(vm_type_of(L, -1), VM_TNIL);
  vm_set_top(L, 0);
  plugin_free_libraries(L);
  plugin_unload_all();
  // Still 1 after both shutdown steps: initialisation stays the only recorded call.
  EXPECT_EQ(marks("foreign", "init"), 1);
  EXPECT_EQ(marks("foreign", "freed"), 0);
  EXPECT_EQ(marks("foreign", "closed"), 0);
}

TEST_F(PluginLibrary, SkippedPluginCanBeRequiredLater) {
  install("tlib");
  // Same double-NUL list format as for plugin_require_list, here with one name.
  std::string skip = std::string("tlib") + '\0' + '\0';
  ASSERT_EQ(plugin_scan_all(program_path().c_str(), skip.c_str(), nullptr), 0);
  EXPECT_EQ(marks("tlib", "init"), 0);
  // Passes null for the result, which the caller may do when it does not need the value. The
  // requirement also registers the library, so the alias below works without load().
  ASSERT_EQ(plugin_require(cc_.state(), "tlib", 0, 0, 0, 0, 0, 0, nullptr), 0);
  alias("tlib", "add", "tlibadd");
  EXPECT_EQ(cc_.call("tlibadd", 4, 4).num(0), 8);
}

}  // namespace
}  // namespace plugin_test
