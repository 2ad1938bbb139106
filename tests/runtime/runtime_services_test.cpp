// The runtime's services table: what its defaults answer while no library
// above is there, and how a changed copy is installed.
#include "runtime/runtime_services.h"

#include <gtest/gtest.h>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"

namespace {

class RuntimeServices : public ::testing::Test {
 protected:
  void TearDown() override {
    rt_services_reset();
    rt_reset_error_state();
  }
};

int32_t layer_two(qvVmState *, const char *) { return 2; }
qvVirtualStringFile *no_file(int32_t) { return nullptr; }
int32_t failing_opener(qvVmState *) { return ERR_MEM; }
int32_t get_last_error(qvVmState *) { return 0; }

const qvDisplayScaleFlags kScaled{};
const qvDisplayScaleFlags *scaled(const qvDisplay *) { return &kScaled; }
int payloads_freed = 0;
void count_payload(qvVmState *, int, void *) { payloads_freed++; }

TEST_F(RuntimeServices, TheDefaultsAnswerAsWithoutTheLibrariesAbove) {
  rt_services_reset();
  // No plugin manager: nothing counted, a required plugin is not found and
  // named in the message.
  qvConfig config{};
  EXPECT_EQ(rt_count_plugins(&config), 0);
  int32_t flags = -1;
  EXPECT_EQ(rt_require_plugin(nullptr, "jpeg", 1, 0, nullptr, &flags), ERR_FINDPLUGIN);
  EXPECT_STREQ(rt_error_args().name, "jpeg");
  EXPECT_EQ(flags, -1);

  const qvRuntimeServices *s = rt_services();
  EXPECT_EQ(s->open_displays(nullptr), 0);
  EXPECT_EQ(s->start_font_engine(), 0);
  EXPECT_EQ(s->find_layer(nullptr, "sky"), 0);
  EXPECT_EQ(s->string_file(7), nullptr);
  EXPECT_EQ(rt_display_scale_flags(nullptr), nullptr);
  EXPECT_FALSE(rt_run_handler_installed(RT_RUN_FINISHED));
  EXPECT_TRUE(s->run_events.accepts_finished(nullptr));
  // No display: a run without an applet ends as if the requester had been
  // cancelled. No dos library: no linked catalog is found. No event
  // library: a payload is plain memory (ASan reports it otherwise).
  char path[16] = "unchanged";
  EXPECT_EQ(s->applet_requester(path, sizeof path), ERR_USERABORT);
  EXPECT_STREQ(path, "unchanged");
  qvDirEntry tree{};
  EXPECT_EQ(s->catalog_name_finder(&tree), nullptr);
  char name[16] = "";
  EXPECT_EQ(s->catalog_tree_lookup(nullptr, &tree, "app.catalog", name, sizeof name), ERR_READFILE);
  rt_free_event_payload(nullptr, 1, os_alloc(8, 0));
  s->shutdown_audio.stop_all_playback(nullptr);
  s->shutdown_audio.free_driver();

  // Without the system library every command clears the last error.
  rt_set_last_error(ERR_MEM);
  rt_command_starting(nullptr, get_last_error);
  EXPECT_EQ(rt_last_error(), 0);
}

TEST_F(RuntimeServices, AChangedCopyKeepsTheOtherSlotsAndNullTakesTheDefault) {
  qvRuntimeServices services = *rt_services();
  services.find_layer = layer_two;
  rt_install_services(&services);
  services = *rt_services();
  services.open_displays = failing_opener;
  services.scale_flags = scaled;
  rt_install_services(&services);
  EXPECT_EQ(rt_services()->find_layer(nullptr, "sky"), 2);
  EXPECT_EQ(rt_services()->open_displays(nullptr), ERR_MEM);
  // The readers of the threads that post events follow the table.
  EXPECT_EQ(rt_display_scale_flags(nullptr), &kScaled);
  services = *rt_services();
  services.event_payload_free = count_payload;
  rt_install_services(&services);
  int payload = 0;
  rt_free_event_payload(nullptr, 3, &payload);
  EXPECT_EQ(payloads_freed, 1);

  // An empty record installs every default; nothing is left NULL.
  qvRuntimeServices empty{};
  empty.string_file = no_file;
  rt_install_services(&empty);
  const qvRuntimeServices *now = rt_services();
  const qvRuntimeServices *defaults = rt_default_services();
  EXPECT_EQ(now->string_file, no_file);
  EXPECT_EQ(now->find_layer, defaults->find_layer);
  EXPECT_EQ(now->open_displays, defaults->open_displays);
  EXPECT_EQ(now->plugins.require, defaults->plugins.require);
  EXPECT_EQ(now->applet.switch_to_latin1, defaults->applet.switch_to_latin1);
  EXPECT_EQ(now->run_events.set_fields, defaults->run_events.set_fields);
  EXPECT_EQ(rt_display_scale_flags(nullptr), nullptr);
  EXPECT_EQ(now->event_payload_free, defaults->event_payload_free);
  EXPECT_EQ(now->shutdown_audio.free_driver, defaults->shutdown_audio.free_driver);

  rt_services_reset();
  EXPECT_EQ(rt_services()->string_file, defaults->string_file);
}

}  // namespace
