#include "program/program_libraries.h"

#include <cstring>
#include <iterator>

#include "audio/lib_sound.h"
#include "audio/sound_channel.h"
#include "display/event.h"
#include "display/lib_bgpic.h"
#include "display/lib_display.h"
#include "display/lib_event.h"
#include "display/lib_layers.h"
#include "libs/arexx/lib_arexx.h"
#include "libs/brush/lib_brush.h"
#include "libs/dos/lib_dos.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/math/lib_math.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/string/lib_string.h"
#include "libs/system/lib_system.h"
#include "net/network/lib_network.h"
#include "net/serial/lib_serial.h"
#include "objects/draw/lib_draw.h"
#include "objects/icon/lib_icon.h"
#include "objects/palette/lib_palette.h"
#include "objects/vectorgraphics/lib_vectorgraphics.h"
#include "text/lib_text.h"

namespace {

// The sound library's modal waits poll through the platform's event slot,
// which the event library fills, and obey the plugins that forbid waits.
int32_t sound_register_with_events(qvVmState *L) {
  const int32_t rc = snd_register(L);
  snd_state().modal_forbidden = evt_waits_forbidden;
  return rc;
}

}  // namespace

const qvLibraryEntry qv_program_libraries[] = {
    {"string", string_register, lib_string_commands, string_free_all},
    {"math", math_register, lib_math_commands, math_free_all},
    {"graphics", graphics_register, lib_graphics_commands, graphics_free_all},
    {"draw", draw_register, lib_draw_commands, draw_library_cleanup},
    {"dos", dos_register, lib_dos_commands, dos_free_all},
    {"system", sys_register, lib_system_commands, sys_free_all},
    {"memblock", memblock_register, lib_memblock_commands, memblock_free_all},
    {"serial", serial_register_library, lib_serial_commands, serial_free_all},
    {"network", net_register_library, lib_network_commands, net_free_all},
    {"arexx", arexx_register, lib_arexx_commands, nullptr},
    {"display", disp_lib_init, lib_display_commands, disp_lib_cleanup},
    {"bgpic", bgpic_lib_init, lib_bgpic_commands, bgpic_lib_cleanup},
    {"event", evt_lib_init, lib_event_commands, evt_lib_cleanup},
    {"layers", layer_lib_init, lib_layers_commands, layer_lib_cleanup},
    {"brush", brush_register, lib_brush_commands, brush_lib_free_all},
    {"palette", pal_register_library, lib_palette_commands, pal_free_all},
    {"sound", sound_register_with_events, lib_sound_commands, snd_free_all},
    {"vectorgraphics", vec_lib_init, lib_vectorgraphics_commands, vec_lib_cleanup},
    {"text", text_register_library, lib_text_commands, text_cleanup},
    {"icon", icon_lib_init, lib_icon_commands, icon_lib_cleanup},
};

const int qv_program_library_count = static_cast<int>(std::size(qv_program_libraries));

const qvLibraryEntry *qv_program_library(const char *name) {
  for (const qvLibraryEntry &entry : qv_program_libraries)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}
