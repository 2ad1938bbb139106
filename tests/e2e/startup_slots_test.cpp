// The program's own start-up, walked in-process: once the applet is loaded
// and the script is about to run, every service slot whose owner is part
// of the program holds that owner's function, and every other slot still
// holds its stand-in, as the slot list says. The same holds for the slot
// tables the command libraries fill in the subsystems below them, and for
// the adapter stores a plugin fills through the host tables at start-up.
#include "e2e_fixture.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_services.h"
#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"
#include "display/display_services.h"
#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "display/events/event_timers.h"
#include "display/layer_services.h"
#include "display/window/display_present.h"
#include "libs/system/library_services.h"
#include "net/network/net_objects.h"
#include "net/network/net_services.h"
#include "platform/platform_services.h"
#include "plugins/plugins.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/console.h"
#include "runtime/events/run_events.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "runtime/startup/startup_services.h"
#include "runtime/vfs/vfs_linked.h"
#include "shapes/shape_services.h"
#include "vm/vm.h"

// The program's entry (src/main.cpp, built into this test under this name).
int qv_program_main(int argc, char** argv);

namespace {

std::vector<qvServiceFunction> read_slots() {
  std::vector<qvServiceFunction> held;
  for (const qvServiceSlot& slot : rt_service_slots()) held.push_back(slot.current());
  return held;
}

// The slots of the tables a command library (or the program's wiring)
// fills in a subsystem below it, and the adapter stores that a plugin
// fills through the host tables while it is required at start-up.
struct qvLibrarySlot {
  const char* table;
  const char* slot;
  const char* owner;  // a library's name, or kProgram
  const void* (*current)(void);
};

constexpr const char* kProgram = RT_SLOT_OWNER_PROGRAM;

template <typename T>
const void* word(T value) {
  return reinterpret_cast<const void*>(value);
}

#define QV_LIB_SLOT(table, reader, field, owner)             \
  {                                                          \
#table, #field, owner, [] { return word(reader.field); } \
  }
#define QV_DESKTOP_SLOT(field, owner) QV_LIB_SLOT(qvSysDesktopCalls, lib_services()->desktop, field, owner)
#define QV_LIBRARY_SLOT(field, owner) QV_LIB_SLOT(qvLibraryServices, (*lib_services()), field, owner)
#define QV_SHAPE_SLOT(field, owner) QV_LIB_SLOT(qvShapeServices, (*shape_services()), field, owner)
#define QV_SOURCES_SLOT(field) QV_LIB_SLOT(qvEventSources, evt_sources(), field, kProgram)
#define QV_MUSIC_SLOT(field) QV_LIB_SLOT(qvMusicEventHooks, snd_music_event_hooks(), field, kProgram)
#define QV_VIDEO_SLOT(field) QV_LIB_SLOT(qvSoundVideoHooks, snd_video_hooks(), field, "video")
#define QV_MEDIA_SLOT(field, owner) QV_LIB_SLOT(qvDisplayMediaSeams, disp_services()->media, field, owner)
#define QV_BUTTON_SLOT(field) QV_LIB_SLOT(qvButtonLayerOps, evt_button_layer_ops(), field, "layers")
#define QV_LAYER_SLOT(field, owner) QV_LIB_SLOT(qvLayerServices, layer_services(), field, owner)

const qvLibrarySlot kLibrarySlots[] = {
    // The libraries' services table: the system library's picture
    // clipboard reaches brushes, the system library's waits the displays,
    // and the shape renderer the vector engine, through the program's
    // wiring.
    QV_DESKTOP_SLOT(brush_insert, "brush"),
    QV_DESKTOP_SLOT(brush_image, "brush"),
    QV_LIBRARY_SLOT(delay, "display"),
    QV_LIBRARY_SLOT(layer_data, "layers"),
    QV_LIBRARY_SLOT(collect_layer_sources, "layers"),
    QV_LIBRARY_SLOT(brush_palette_op, "palette"),
    QV_LIBRARY_SLOT(path_brush, "vectorgraphics"),
    QV_LIB_SLOT(qvBGPicBrushConverters, lib_services()->brush_pictures, brush_to_bgpic, "brush"),
    QV_LIB_SLOT(qvBGPicBrushConverters, lib_services()->brush_pictures, bgpic_to_brush, "brush"),
    QV_LIBRARY_SLOT(drawing_pens, "palette"),
    QV_SHAPE_SLOT(engine_shape, "vectorgraphics"),
    QV_SHAPE_SLOT(path_shape, "vectorgraphics"),
    QV_SHAPE_SLOT(line_based, "system"),
    QV_SOURCES_SLOT(find_starving_music),
    QV_SOURCES_SLOT(poll_network),
    QV_SOURCES_SLOT(set_music_end_pending),
    QV_SOURCES_SLOT(set_music_filling),
    QV_MUSIC_SLOT(has_fill_handler),
    QV_MUSIC_SLOT(fill_request),
    QV_MUSIC_SLOT(mark_music_end),
    QV_LIB_SLOT(qvNetServices, (*net_services()), purge_events, kProgram),
    QV_VIDEO_SLOT(stop_all),
    QV_VIDEO_SLOT(stop_by_ref),
    QV_VIDEO_SLOT(set_volume),
    QV_MEDIA_SLOT(overlay_mask, "video"),
    QV_MEDIA_SLOT(refresh_videos, "video"),
    QV_MEDIA_SLOT(transition_running, "transitionfx"),
    QV_MEDIA_SLOT(suspend_videos, "video"),
    QV_MEDIA_SLOT(resume_videos, "video"),
    QV_MEDIA_SLOT(stop_videos, "video"),
    QV_MEDIA_SLOT(videos_changed, "video"),
    QV_MEDIA_SLOT(videos_busy, "video"),
    QV_MEDIA_SLOT(video_covers, "video"),
    QV_LIB_SLOT(qvDisplayServices, (*disp_services()), materialize_anims, "anim"),
    QV_LIB_SLOT(qvDisplayServices, (*disp_services()), adapter_bitmap_flags, kProgram),
    QV_BUTTON_SLOT(layer_of_arg),
    QV_BUTTON_SLOT(layer_from_top),
    QV_BUTTON_SLOT(button_of),
    QV_BUTTON_SLOT(hidden),
    QV_BUTTON_SLOT(hit),
    QV_BUTTON_SLOT(index_of),
    QV_BUTTON_SLOT(name_of),
    QV_LAYER_SLOT(find_clip_region, kProgram),
    QV_LAYER_SLOT(free_detached_clip_regions, "graphics"),
    QV_LAYER_SLOT(prepare_filtered, "layers"),
    QV_LAYER_SLOT(make_shadow_mask, "layers"),
    QV_LAYER_SLOT(make_border, "layers"),
    QV_LAYER_SLOT(palette_op, "palette"),
    QV_LAYER_SLOT(image_outline, "draw"),
    QV_LAYER_SLOT(stop_video, "video"),
    QV_LAYER_SLOT(anim_frame_count, "anim"),
    QV_LAYER_SLOT(insert_video_frame, "video"),
    // Adapter stores: the run requires a plugin that registers as IPC and
    // timer adapter from its RequirePlugin.
    {"event", "port_adapter", "event", [] { return word(evt_globals().port_adapter); }},
    {"event", "timer_adapter", "event", [] { return word(evt_timer_adapter()); }},
};

#undef QV_LIB_SLOT
#undef QV_DESKTOP_SLOT
#undef QV_LIBRARY_SLOT
#undef QV_SHAPE_SLOT
#undef QV_SOURCES_SLOT
#undef QV_MUSIC_SLOT
#undef QV_VIDEO_SLOT
#undef QV_MEDIA_SLOT
#undef QV_BUTTON_SLOT
#undef QV_LAYER_SLOT

std::vector<const void*> read_library_slots() {
  std::vector<const void*> held;
  for (const qvLibrarySlot& slot : kLibrarySlots) held.push_back(slot.current());
  return held;
}

std::vector<qvServiceFunction> at_script_start;
std::vector<const void*> library_slots_at_script_start;

int32_t record_slots(qvVmState*) {
  at_script_start = read_slots();
  library_slots_at_script_start = read_library_slots();
  return 0;
}

bool owner_is_built(const char* owner) {
  if (std::string(owner) == RT_SLOT_OWNER_STARTUP || std::string(owner) == kProgram) return true;
  if (std::string(owner) == RT_SLOT_OWNER_HOST_TABLES) return true;  // the program hands the tables in
  const qvLibraryEntry* library = rt_find_library(owner);
  if (library != nullptr) return library->reg != nullptr;
  return false;  // the VM's own slot, or a part the program does not have yet
}

}  // namespace

TEST_F(qvE2ETest, StartupFillsEverySlotWhoseOwnerIsBuilt) {
  vm_services_reset();
  os_services_reset();
  rt_console_set_message_source(nullptr);
  vfs_set_linked_source(nullptr);
  rt_services_reset();
  const std::vector<qvServiceFunction> stand_ins = read_slots();
  lib_services_reset();
  shape_services_reset();
  snd_services_reset();
  net_services_reset();
  disp_services_reset();
  const std::vector<const void*> library_stand_ins = read_library_slots();

  // The adapter plugin is found where a linked program unpacks its own.
  const std::string plugins = make_dir("plugins");
  std::filesystem::copy_file(QV_HOSTPROBE_PLUGIN, plugins + "/hostprobe.qvp");
  plugin_set_pack_directory(plugins.c_str());
  std::string app = assemble("app", e2e_applet(""));
  std::vector<std::string> args{"quorvanta", app, "-REQUIREPLUGINS", "hostprobe", "-REQUIRETAGS", "hostprobe[Timer=1]"};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  {
    qvRuntimeServices services = *rt_services();
    services.open_displays = record_slots;
    rt_install_services(&services);
  }
  EXPECT_EQ(qv_program_main(static_cast<int>(args.size()), argv.data()), 0);
  rt_services_reset();
  plugin_set_pack_directory(nullptr);
  ASSERT_EQ(at_script_start.size(), stand_ins.size());

  std::map<std::string, int> seen;
  for (size_t i = 0; i < at_script_start.size(); i++) {
    const qvServiceSlot& slot = rt_service_slots()[i];
    SCOPED_TRACE(std::string(slot.table) + "." + slot.slot + " (" + slot.owner + ")");
    EXPECT_EQ(seen[std::string(slot.table) + "." + slot.slot]++, 0) << "listed twice";
    if (!owner_is_built(slot.owner)) {
      EXPECT_EQ(at_script_start[i], stand_ins[i]) << "filled although its owner is not in the program";
      continue;
    }
    EXPECT_NE(at_script_start[i], stand_ins[i]) << "still the stand-in";
    if (slot.installed != nullptr) {
      EXPECT_EQ(at_script_start[i], slot.installed);
    }
  }

  ASSERT_EQ(library_slots_at_script_start.size(), library_stand_ins.size());
  for (size_t i = 0; i < library_stand_ins.size(); i++) {
    const qvLibrarySlot& slot = kLibrarySlots[i];
    SCOPED_TRACE(std::string(slot.table) + "." + slot.slot + " (" + slot.owner + ")");
    EXPECT_EQ(seen[std::string(slot.table) + "." + slot.slot]++, 0) << "listed twice";
    if (!owner_is_built(slot.owner)) {
      EXPECT_EQ(library_slots_at_script_start[i], library_stand_ins[i])
          << "filled although its owner is not in the program";
      continue;
    }
    EXPECT_NE(library_slots_at_script_start[i], library_stand_ins[i]) << "still the stand-in";
  }
}
