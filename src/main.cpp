// The program: the command libraries in their registration order and the
// plugin manager, then the runtime's entry. A library that is not part of
// the program yet has an empty entry and registers nothing.
#include "libs/dos/lib_dos.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/math/lib_math.h"
#include "libs/string/lib_string.h"
#include "libs/system/lib_system.h"
#include "plugins/plugins.h"
#include "runtime/startup.h"

namespace {

const qvLibraryEntry libraries[RT_LIBRARY_COUNT] = {
    {"string", string_register, lib_string_commands, string_free_all},
    {"math", math_register, lib_math_commands, math_free_all},
    {"graphics", nullptr, nullptr, nullptr},
    {"draw", nullptr, nullptr, nullptr},
    {"moveobject", nullptr, nullptr, nullptr},
    {"dos", dos_register, lib_dos_commands, dos_free_all},
    {"event", nullptr, nullptr, nullptr},
    {"system", system_register, lib_system_commands, system_free_all},
    {"layers", nullptr, nullptr, nullptr},
    {"text", nullptr, nullptr, nullptr},
    {"anim", nullptr, nullptr, nullptr},
    {"display", nullptr, nullptr, nullptr},
    {"sound", nullptr, nullptr, nullptr},
    {"brush", nullptr, nullptr, nullptr},
    {"bgpic", nullptr, nullptr, nullptr},
    {"transitionfx", nullptr, nullptr, nullptr},
    {"sprite", nullptr, nullptr, nullptr},
    {"memblock", memblock_register, lib_memblock_commands, memblock_free_all},
    {"vectorgraphics", nullptr, nullptr, nullptr},
    {"icon", nullptr, nullptr, nullptr},
    {"palette", nullptr, nullptr, nullptr},
    {"serial", nullptr, nullptr, nullptr},
    {"network", nullptr, nullptr, nullptr},
    {"video", nullptr, nullptr, nullptr},
    {"arexx", nullptr, nullptr, nullptr},
};

const qvPluginManagerOps plugin_manager = {
    plugin_scan_all, plugin_activate_all, plugin_require, plugin_free_libraries, plugin_unload_all,
};

} // namespace

int main(int argc, char** argv)
{
    rt_set_libraries(libraries);
    rt_set_plugin_manager(&plugin_manager);
    return rt_main(argc, argv);
}
