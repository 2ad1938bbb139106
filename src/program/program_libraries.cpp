/*
 * Ties each command library's script name to the functions that register and free it and to its
 * command list, and finds a row by name. The table is constant, so the lookup and the count work
 * from the same fixed data and keep no state. The sound row goes through a local wrapper, because
 * its registration also needs a hook from the event library, which sound does not link itself.
 */
#include "program/program_libraries.h"

#include <cstring>
#include <iterator>

#include "audio/channels/sound_channel.h"
#include "display/events/event.h"
#include "libs/anim/lib_anim.h"
#include "libs/arexx/lib_arexx.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/dos/lib_dos.h"
#include "libs/draw/lib_draw.h"
#include "libs/event/lib_event.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/icon/lib_icon.h"
#include "libs/layers/lib_layers.h"
#include "libs/math/lib_math.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/moveobject/lib_moveobject.h"
#include "libs/network/lib_network.h"
#include "libs/palette/lib_palette.h"
#include "libs/serial/lib_serial.h"
#include "libs/sound/lib_sound.h"
#include "libs/sprite/lib_sprite.h"
#include "libs/string/lib_string.h"
#include "libs/system/lib_system.h"
#include "libs/text/lib_text.h"
#include "libs/transitionfx/lib_transitionfx.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "libs/video/lib_video.h"

namespace {

// The sound library's modal waits poll through the platform's event slot,
// which the event library fills, and obey the plugins that forbid waits.
int32_t sound_register_with_events(qvVmState *L) {
  const int32_t rc = sound_register(L);
  // Set whatever rc holds, so a failed registration leaves the hook in place too; the caller still
  // gets sound_register's own result.
  snd_state().modal_forbidden = evt_waits_forbidden;
  return rc;
}

}  // namespace

// A const array at namespace scope would be private to this unit; the extern declaration in the
// included header gives it external linkage. Names must stay unique, since the lookup stops at the
// first match.
const qvLibraryEntry qv_program_libraries[] = {
    {"string", string_register, lib_string_commands, string_free_all},
    {"math", math_register, lib_math_commands, math_free_all},
    {"graphics", graphics_register, lib_graphics_commands, graphics_free_all},
    {"draw", draw_register, lib_draw_commands, draw_free_all},
    {"dos", dos_register, lib_dos_commands, dos_free_all},
    {"system", system_register, lib_system_commands, system_free_all},
    {"memblock", memblock_register, lib_memblock_commands, memblock_free_all},
    {"serial", serial_register, lib_serial_commands, serial_free_all},
    {"network", network_register, lib_network_commands, network_free_all},
    {"arexx", arexx_register, lib_arexx_commands, arexx_free_all},
    {"display", display_register, lib_display_commands, display_free_all},
    {"bgpic", bgpic_register, lib_bgpic_commands, bgpic_free_all},
    {"event", event_register, lib_event_commands, event_free_all},
    {"layers", layers_register, lib_layers_commands, layers_free_all},
    {"brush", brush_register, lib_brush_commands, brush_free_all},
    {"palette", palette_register, lib_palette_commands, palette_free_all},
    {"sound", sound_register_with_events, lib_sound_commands, sound_free_all},
    {"vectorgraphics", vectorgraphics_register, lib_vectorgraphics_commands, vectorgraphics_free_all},
    {"text", text_register, lib_text_commands, text_free_all},
    {"transitionfx", transitionfx_register, lib_transitionfx_commands, transitionfx_free_all},
    {"sprite", sprite_register, lib_sprite_commands, sprite_free_all},
    {"icon", icon_register, lib_icon_commands, icon_free_all},
    {"anim", anim_register, lib_anim_commands, anim_free_all},
    {"moveobject", moveobject_register, lib_moveobject_commands, moveobject_free_all},
    {"video", video_register, lib_video_commands, video_free_all},
};

// The header declares the array without a bound, so other units cannot take its size and need this
// count. It follows the rows by itself: 25 now, 26 after one more.
const int qv_program_library_count = static_cast<int>(std::size(qv_program_libraries));

// Compares row by row with case mattering: "dos" matches at the fifth row, "Dos" runs through the
// table and gives NULL. The name itself must not be NULL, as strcmp reads it. The result points
// into the static table, so it stays valid for the whole run and is not the caller's to free.
const qvLibraryEntry *qv_program_library(const char *name) {
  for (const qvLibraryEntry &entry : qv_program_libraries)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}
