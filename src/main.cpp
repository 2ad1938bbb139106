// The program: the command libraries in their registration order and the
// plugin manager, then the runtime's entry. A library that is not part of
// the program yet has an empty entry and registers nothing.
#include "libs/dos/lib_dos.h"
#include "libs/memblock/memblock.h"
#include "libs/math/lib_math.h"
#include "libs/string/string_lib.h"
#include "libs/system/lib_system.h"
#include "plugins/plugins.h"
#include "runtime/startup.h"

namespace {

void dos_free(qvVmState* L)
{
    dos_free_all(L);
}

const qvLibraryEntry libraries[RT_LIBRARY_COUNT] = {
    {"string", strlib_register, lib_string_commands, nullptr},
    {"math", math_register, lib_math_commands, nullptr},
    {"graphics", nullptr, nullptr, nullptr},
    {"draw", nullptr, nullptr, nullptr},
    {"moveobject", nullptr, nullptr, nullptr},
    {"dos", dos_lib_init, lib_dos_commands, dos_free},
    {"event", nullptr, nullptr, nullptr},
    {"system", sys_register, lib_system_commands, lib_system_free_all},
    {"layers", nullptr, nullptr, nullptr},
    {"text", nullptr, nullptr, nullptr},
    {"anim", nullptr, nullptr, nullptr},
    {"display", nullptr, nullptr, nullptr},
    {"sound", nullptr, nullptr, nullptr},
    {"brush", nullptr, nullptr, nullptr},
    {"bgpic", nullptr, nullptr, nullptr},
    {"transitionfx", nullptr, nullptr, nullptr},
    {"sprite", nullptr, nullptr, nullptr},
    {"memblock", memblk_register, lib_memblock_commands, memblk_free_all},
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
