// The back-end walk over preference lists with in-process plugin records,
// the file layer seeing plugin file adapters through it, saver formats and
// the serializer lookup.
#include <cstring>
#include <deque>

#include "plugin_test_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/json/json.h"
#include "runtime/vfs/backend_list.h"
#include "runtime/vfs/vfs_adapter.h"
#include "runtime/vfs/vfs_file.h"
#include "support/command_call.h"

namespace plugin_test {
namespace {

// Puts made-up plugin records into the real manager, so a test picks capabilities and entry points
// without building a shared object. The fixture's TearDown unloads them all while records_ still
// exists, because gtest destroys members only after TearDown.
class PluginWalk : public PluginTest {
 protected:
  // A record made in-process and entered as a loaded plugin.
  qvPluginBase *fake(const char *module, uint32_t caps, uint32_t image_extension = 0) {
    qvPluginBase &r = records_.emplace_back();
    r.w[QVPW_CAPABILITIES] = caps;
    // The record holds only the pointer, so the module name must outlive it; the tests pass string
    // literals.
    r.w[QVPW_MODULENAME] = reinterpret_cast<uintptr_t>(module);
    QV_PLUGIN_EXTENSION(&r, PLUGINCAPS_IMAGE) = image_extension;
    EXPECT_EQ(plugin_add_in_process((std::string(module) + ".qvp").c_str(), &r, nullptr), 0);
    return &r;
  }
  // A deque because emplace_back leaves earlier elements in place: the manager and the tests hold
  // record addresses across later fake() calls, which a growing vector would invalidate.
  std::deque<qvPluginBase> records_;
};

// The walk as a text: "I" inbuilt, "N" native, module names of plugins.
std::string walk_text(const char *list, uint32_t capability = PLUGINCAPS_IMAGE, uint32_t sub_flags = 1) {
  qvBackendWalk walk;
  plugin_iter_init(&walk, list, capability, sub_flags);
  std::string out;
  // The walk hands out one back end per call. walk.current is read only for kinds other than
  // inbuilt and native, where it points at the plugin's node.
  for (int kind; (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    if (!out.empty()) out += ",";
    if (kind == PLUGIN_WALK_INBUILT)
      out += "I";
    else if (kind == PLUGIN_WALK_NATIVE)
      out += "N";
    else
      out += plugin_loader_name(reinterpret_cast<uintptr_t>(walk.current->record));
  }
  return out;
}

TEST_F(PluginWalk, PreferenceLists) {
  fake("zipa", PLUGINCAPS_IMAGE);
  fake("zipb", PLUGINCAPS_IMAGE | PLUGINCAPS_ANIM);
  // Loaded like the others, but its extension bit keeps it out of walks until a list names it in
  // full.
  qvPluginBase *hidden = fake("hidden", PLUGINCAPS_IMAGE, PLUGINEXT_NAMED_ONLY);
  struct Row {
    const char *list;
    const char *walk;
  } rows[] = {
      {nullptr, "zipa,zipb,I,N"},
      {"Default", "zipa,zipb,I,N"},
      {"inbuilt", "I"},
      {"plugin", "zipa,zipb"},
      {"native|plugin", "N,zipa,zipb"},  // native first, never the built-in code
      {"a||b", "I"},                     // an empty entry is the built-in code
      {"zip", "zipa"},                   // a prefix yields the first it admits
      {"zipb|INBUILT", "zipb,I"},
      {"in|nat", "I,N"},
      {"p", "zipa"},  // a prefix of "plugin" admits one plugin
      {"plugin|hidden", "zipa,zipb,hidden"},
      {"plugin", "zipa,zipb"},  // joined by name, still not generic
      {"hid", "hidden"},        // but now a prefix finds it
  };
  // The rows share one manager and their order matters: "plugin|hidden" makes the hidden plugin a
  // candidate, and the final "hid" row relies on that.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.list ? row.list : "(null)");
    EXPECT_EQ(walk_text(row.list), row.walk);
  }
  // Set by the walk that named it; it keeps the plugin out of the generic "plugin" entry even now
  // that it is a candidate.
  EXPECT_EQ(hidden->w[QVPW_NAMED_ONLY], 1u);
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_ANIM), "zipb");
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_VECTOR), "");  // no candidate list
}

TEST_F(PluginWalk, DisabledWalkFlagsAndRequired) {
  qvPluginBase *a = fake("alpha", PLUGINCAPS_IMAGE);
  fake("beta", PLUGINCAPS_IMAGE);
  plugin_set_disabled(a, 1);
  // Disabling outranks the list: alpha is passed over even where it is named in full.
  EXPECT_EQ(walk_text("plugin|alpha"), "beta");
  plugin_set_disabled(a, 0);
  // Walk flags of the image capability (third word) meet the sub-flags.
  a->w[QVPW_WALK_FLAGS + 2] = 1;
  // A plugin is passed over when its walk flags and the caller's sub-flags share a bit: 1 & 1
  // drops alpha here, while 1 & 2 is 0 below and lets it back in.
  EXPECT_EQ(walk_text("plugin"), "beta");
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_IMAGE, 2), "alpha,beta");
  // A required plugin ignores its walk flags: the flag is still 1 and the sub-flags are 1 again,
  // yet alpha returns.
  a->w[QVPW_REQUIRED] = 1;
  EXPECT_EQ(walk_text("plugin"), "alpha,beta");
}

TEST_F(PluginWalk, NetworkAdaptersJoinTheGenericWalk) {
  qvPluginBase *net = fake("netter", PLUGINCAPS_NETWORKADAPTER);
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_NETWORKADAPTER), "netter");
  // The system slots' candidate and walk-flag calls.
  EXPECT_EQ(plugin_set_walk_flags(net, PLUGINCAPS_NETWORKADAPTER, 1), 0);
  // Each walkable capability has its own flag word; the network adapter's is the seventh, as the
  // image one is the third.
  EXPECT_EQ(net->w[QVPW_WALK_FLAGS + 6], 1u);
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_NETWORKADAPTER), "");
  // Libraries are not chosen through a walk, so there is no flag word to set and the call is
  // refused.
  EXPECT_EQ(plugin_set_walk_flags(net, PLUGINCAPS_LIBRARY, 1), ERR_WRONGUSAGE);
  // Cleared first, so that the empty walk after the removal is due to the removal alone.
  EXPECT_EQ(plugin_set_walk_flags(net, PLUGINCAPS_NETWORKADAPTER, 0), 0);
  EXPECT_EQ(plugin_candidate_remove(net, PLUGINCAPS_NETWORKADAPTER), 0);
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_NETWORKADAPTER), "");
  EXPECT_EQ(plugin_candidate_add(net, PLUGINCAPS_NETWORKADAPTER), 0);
  EXPECT_EQ(walk_text("plugin", PLUGINCAPS_NETWORKADAPTER), "netter");
}

TEST_F(PluginWalk, ListAdmission) {
  struct Row {
    const char *list;
    const char *name;
    // Passed on as the third argument. It decides whether the generic word "plugin" admits a name:
    // "zipfs" passes with 1 and is refused with 0.
    int flag;
    bool allowed;
  } rows[] = {
      {nullptr, "inbuilt", 1, true},   {"", "native", 1, true},
      {"default", "plugin", 1, true},  {"plugin|INBUILT", "inbuilt", 1, true},
      {"plugin", "inbuilt", 1, false}, {"inbuiltx|inbuilt", "inbuilt", 1, false},  // first occurrence decides
      {"zip", "zipfs", 0, true},       {"zipfs", "zip", 0, false},
      {"plugin", "zipfs", 1, true},    {"plugin", "zipfs", 0, false},
      {"a||b", "anything", 0, true},   {"x|y", "zipfs", 0, false},
  };
  // Matching runs one way: the entry "zip" admits "zipfs", but "zipfs" does not admit "zip". In
  // "inbuiltx|inbuilt" the name is first found inside the longer word, which refuses it although
  // the second entry fits exactly.
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.list ? row.list : "(null)") + " " + row.name);
    EXPECT_EQ(rt_backend_list_allows(row.list, row.name, row.flag != 0), row.allowed);
  }
  EXPECT_TRUE(plugin_is_builtin_name(nullptr));
  EXPECT_TRUE(plugin_is_builtin_name("INBUILT"));
  EXPECT_FALSE(plugin_is_builtin_name("plugin"));
  // Loader words 0 and 1 are reserved for the built-in and native code; other values are record
  // addresses, as walk_text passes them.
  EXPECT_STREQ(plugin_loader_name(0), "inbuilt");
  EXPECT_STREQ(plugin_loader_name(1), "native");
  // This test enters no records, so null is passed; the capability alone is enough for the
  // refusal.
  EXPECT_EQ(plugin_candidate_add(records_.empty() ? nullptr : &records_[0], PLUGINCAPS_LIBRARY), ERR_WRONGUSAGE);
}

// A file adapter that serves every name with the text "adapter".
void *fake_open(const char *, int32_t, const qvTagItem *) {
  // Only a non-null address is needed; no state is kept per open file.
  static int handle;
  return &handle;
}
int fake_close(void *) { return 1; }
int64_t fake_read(void *, void *buffer, int64_t count) {
  static const char text[] = "adapter";
  // 7 is the text's length without its NUL. Every read starts at the beginning again, so this
  // adapter never reports an end of file.
  int64_t n = count < 7 ? count : 7;
  std::memcpy(buffer, text, static_cast<size_t>(n));
  return n;
}

TEST_F(PluginWalk, FileLayerUsesPluginFileAdapters) {
  qvPluginBase *r = fake("fakefs", PLUGINCAPS_FILEADAPTER);
  r->w[QVPW_FOpen] = reinterpret_cast<uintptr_t>(&fake_open);
  r->w[QVPW_FClose] = reinterpret_cast<uintptr_t>(&fake_close);
  r->w[QVPW_FRead] = reinterpret_cast<uintptr_t>(&fake_read);
  // File adapters join the walk when they register as such.
  ASSERT_EQ(plugin_candidate_add(r, PLUGINCAPS_FILEADAPTER), 0);
  qvVfsBackendWalk walk;
  vfs_backend_init(&walk, nullptr, VFS_CAP_FILEADAPTER);
  ASSERT_EQ(vfs_backend_next(&walk), VFS_BACKEND_ADAPTER);
  EXPECT_STREQ(walk.current->module_name, "fakefs");
  // With no list, the plugin adapters come first, then the built-in code, then native.
  EXPECT_EQ(vfs_backend_next(&walk), VFS_BACKEND_INBUILT);
  EXPECT_EQ(vfs_backend_next(&walk), VFS_BACKEND_NATIVE);
  EXPECT_EQ(vfs_backend_next(&walk), VFS_BACKEND_END);
  EXPECT_FALSE(rt_backend_list_allows("plugin", "inbuilt", true));

  // The path does not exist and the list leaves out the other back ends, so only the adapter can
  // make this open succeed.
  qvVfsFile *file = vfs_open("/no/such/file.txt", 8 | 1, "plugin");
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(vfs_adapter_name(file), "fakefs");
  // Zeroed because the adapter writes no terminator; the string comparison below needs one.
  char buffer[16] = {};
  EXPECT_EQ(vfs_read(file, buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "adapter");
  EXPECT_EQ(vfs_close(file), 1);
  // A disabled adapter is passed over.
  plugin_set_disabled(r, 1);
  EXPECT_EQ(vfs_open("/no/such/file.txt", 8 | 1, "plugin"), nullptr);
}

// Two image saver formats, the first with the more-bit.
int g_saver_calls = 0;
// Even calls give ALPHA with flag 8, which asks for another call, and odd calls give BETA with 0,
// which ends the pass. Two passes therefore make four calls.
int fake_saver(qvSaverFormat *format) {
  bool first = g_saver_calls++ % 2 == 0;
  format->flags = first ? 8 : 0;
  format->formatid = first ? 100 : 101;
  format->name = first ? "ALPHA" : "BETA";
  return 1;
}

TEST_F(PluginWalk, SaverFormatsBecomeConstants) {
  qvCommandCall cc;
  qvPluginBase *r = fake("saver", PLUGINCAPS_SAVEIMAGE);
  r->w[QVPW_RegisterImageSaver] = reinterpret_cast<uintptr_t>(&fake_saver);
  ASSERT_EQ(plugin_activate(cc.state(), plugin_first_node()), 0);
  EXPECT_EQ(g_saver_calls, 4);  // counted, then filled
  const char *text = nullptr;
  double number = 0;
  // The constant is found by its lower-case name although the saver reported "BETA".
  ASSERT_TRUE(vm_find_constant(cc.state(), "imgfmt_beta", &text, &number));
  EXPECT_EQ(number, 101);
  int32_t index = -1;
  EXPECT_EQ(plugin_find_saver(101, PLUGINCAPS_SAVEIMAGE, &index), r);
  // The position among the record's own formats: ALPHA is 0, BETA is 1.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(plugin_find_saver(102, PLUGINCAPS_SAVEIMAGE, &index), nullptr);
  // Format 100 exists, but only under the image capability, so the search must not cross over.
  EXPECT_EQ(plugin_find_saver(100, PLUGINCAPS_SAVEANIM, &index), nullptr);
}

TEST_F(PluginWalk, SerializerLookupAndLoadedList) {
  // "DEFAULT" answers with the built-in JSON serializer, so its record has to exist first; it is
  // freed at the end.
  ASSERT_EQ(rt_json_create_record(), 0);
  EXPECT_EQ(plugin_find_serializer("DEFAULT"), rt_json_get_serializer());
  qvPluginBase *own = fake("yaml", PLUGINCAPS_SERIALIZE);
  fake("other", PLUGINCAPS_IMAGE);
  EXPECT_EQ(plugin_find_serializer("Yaml"), own);
  // Loaded, but without the serializer capability, so the name alone is not enough.
  EXPECT_EQ(plugin_find_serializer("other"), nullptr);
  plugin_set_disabled(own, 1);
  EXPECT_EQ(plugin_find_serializer("yaml"), nullptr);
  qvLoadedPlugin *chain = plugin_list_loaded();
  ASSERT_NE(chain, nullptr);
  // The disabled plugin is still listed, and the entries follow the order of loading.
  EXPECT_EQ(chain->record, own);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->next, nullptr);
  // The caller frees the chain; the records it pointed to stay loaded and are used again below.
  plugin_free_loaded_list(chain);
  plugin_set_user_word(own, 77);
  EXPECT_EQ(plugin_get_user_word(own), 77);
  rt_json_free_record();
}

}  // namespace
}  // namespace plugin_test
