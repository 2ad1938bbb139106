// The program: the command libraries it has and the plugin manager, then the
// runtime's entry. Start-up registers the libraries in its own fixed order;
// a library that is not listed here registers nothing.
#include <iterator>

#include "audio/lib_sound.h"
#include "audio/sound_channel.h"
#include "display/event.h"
#include "display/lib_bgpic.h"
#include "display/lib_display.h"
#include "display/lib_event.h"
#include "libs/arexx/lib_arexx.h"
#include "libs/brush/lib_brush.h"
#include "libs/dos/lib_dos.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/math/lib_math.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/string/lib_string.h"
#include "libs/system/lib_system.h"
#include "net/serial/lib_serial.h"
#include "plugins/plugins.h"
#include "runtime/startup/startup.h"

namespace {

// The sound library's modal waits keep input flowing through the event
// library and obey the plugins that forbid waits.
int32_t sound_register_with_events(qvVmState* L) {
  const int32_t rc = snd_register(L);
  snd_state().poll_events = evt_poll_for_wait;
  snd_state().modal_forbidden = evt_waits_forbidden;
  return rc;
}

const qvLibraryEntry libraries[] = {
    {"string", string_register, lib_string_commands, string_free_all},
    {"math", math_register, lib_math_commands, math_free_all},
    {"graphics", graphics_register, lib_graphics_commands, graphics_free_all},
    {"dos", dos_register, lib_dos_commands, dos_free_all},
    {"system", sys_register, lib_system_commands, sys_free_all},
    {"memblock", memblock_register, lib_memblock_commands, memblock_free_all},
    {"serial", serial_register_library, lib_serial_commands, serial_free_all},
    {"arexx", arexx_register, lib_arexx_commands, nullptr},
    {"display", disp_lib_init, lib_display_commands, disp_lib_cleanup},
    {"bgpic", bgpic_lib_init, lib_bgpic_commands, bgpic_lib_cleanup},
    {"event", evt_lib_init, lib_event_commands, evt_lib_cleanup},
    {"brush", brush_register, lib_brush_commands, brush_lib_free_all},
    {"sound", sound_register_with_events, lib_sound_commands, snd_free_all},
};

const qvShutdownAudio shutdown_audio = {snd_stop_all_playback, snd_free_driver};

const qvPluginManagerOps plugin_manager = {
    plugin_scan_all, plugin_activate_all, plugin_require, plugin_free_libraries, plugin_unload_all,
};

}  // namespace

int main(int argc, char** argv) {
  rt_set_libraries(libraries, static_cast<int>(std::size(libraries)));
  rt_set_plugin_manager(&plugin_manager);
  rt_set_shutdown_audio(&shutdown_audio);
  return rt_main(argc, argv);
}
