// The program: the command libraries in their registration order, then the
// runtime's entry. A library that is not part of the program yet has an
// empty entry and registers nothing.
#include "libs/system/lib_system.h"
#include "runtime/startup.h"

namespace {

const qvLibraryEntry libraries[RT_LIBRARY_COUNT] = {
    {"string", nullptr, nullptr, nullptr},
    {"math", nullptr, nullptr, nullptr},
    {"graphics", nullptr, nullptr, nullptr},
    {"draw", nullptr, nullptr, nullptr},
    {"moveobject", nullptr, nullptr, nullptr},
    {"dos", nullptr, nullptr, nullptr},
    {"event", nullptr, nullptr, nullptr},
    {"system", lib_system_register, lib_system_commands, lib_system_free_all},
    {"layers", nullptr, nullptr, nullptr},
    {"text", nullptr, nullptr, nullptr},
    {"anim", nullptr, nullptr, nullptr},
    {"display", nullptr, nullptr, nullptr},
    {"sound", nullptr, nullptr, nullptr},
    {"brush", nullptr, nullptr, nullptr},
    {"bgpic", nullptr, nullptr, nullptr},
    {"transitionfx", nullptr, nullptr, nullptr},
    {"sprite", nullptr, nullptr, nullptr},
    {"memblock", nullptr, nullptr, nullptr},
    {"vectorgraphics", nullptr, nullptr, nullptr},
    {"icon", nullptr, nullptr, nullptr},
    {"palette", nullptr, nullptr, nullptr},
    {"serial", nullptr, nullptr, nullptr},
    {"network", nullptr, nullptr, nullptr},
    {"video", nullptr, nullptr, nullptr},
    {"arexx", nullptr, nullptr, nullptr},
};

} // namespace

int main(int argc, char** argv)
{
    rt_set_libraries(libraries);
    return rt_main(argc, argv);
}
