// The program's own registration, walked in-process: once the applet is
// loaded, the globals and the constants hold every library's commands and
// constants under the names a lowering at run time gives, with the values
// of the library registered last, and nothing else among the constants.
// The libraries take their names' keys from tables made when the program
// was built; this compares them with the public, run-time lookups.
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "libs/anim/lib_anim.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/dos/lib_dos.h"
#include "libs/draw/lib_draw.h"
#include "libs/event/lib_event.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/icon/lib_icon.h"
#include "libs/math/lib_math.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/moveobject/lib_moveobject.h"
#include "libs/network/lib_network.h"
#include "libs/palette/lib_palette.h"
#include "libs/serial/lib_serial.h"
#include "libs/sound/lib_sound.h"
#include "libs/system/lib_system.h"
#include "libs/text/lib_text.h"
#include "libs/transitionfx/lib_transitionfx.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"
#include "vm/vm_name_keys.h"

namespace {

// Keyed by the names in rt_library_order. A library without an entry here adds nothing to the
// expected constants, so if it does register some, the final count in the test no longer matches.
const std::map<std::string, const qvConstantEntry*> constants_of = {
    {"math", lib_math_constants},
    {"graphics", lib_graphics_constants},
    {"draw", lib_draw_constants},
    {"dos", lib_dos_constants},
    {"event", lib_event_constants},
    {"system", lib_system_constants()},
    {"text", lib_text_constants},
    {"display", lib_display_constants},
    {"sound", lib_sound_constants},
    {"brush", lib_brush_constants},
    {"memblock", lib_memblock_constants},
    {"vectorgraphics", lib_vectorgraphics_constants},
    {"icon", lib_icon_constants},
    {"palette", lib_palette_constants},
    {"serial", lib_serial_constants},
    {"network", lib_network_constants},
    {"transitionfx", lib_transitionfx_constants},
    {"anim", lib_anim_constants},
    {"moveobject", lib_moveobject_constants},
};

// Builds the expected keys with a plain run-time lowering, independent of the key tables made at
// build time. The cast to unsigned char is needed because tolower is undefined for negative char
// values.
std::string lowered(const char* name) {
  std::string text(name);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct qvConstantValue {
  std::string str;
  double num = 0;
  bool is_string = false;
  // NaN never equals itself, so two NaN constants are matched explicitly; otherwise a correctly
  // registered NaN would count as a difference.
  bool operator==(const qvConstantValue& o) const {
    return str == o.str && is_string == o.is_string && (num == o.num || (std::isnan(num) && std::isnan(o.num)));
  }
};

// Carries results out of read_registration, which runs as a service callback and can hand nothing
// back to the test directly.
struct qvSeen {
  int commands_checked = 0;
  std::vector<std::string> wrong_commands;
  std::map<std::string, qvConstantValue> constants;  // read through vm_find_constant
  int constant_count = 0;                            // entries of the registry's table
};
qvSeen registration_seen;

// Walks the libraries in registration order and overwrites on a repeated name, so the last one
// wins: if two libraries both list Foo, "foo" maps to the later library's function. Libraries
// without a registration function or a command table are skipped, as are entries without a
// function.
std::map<std::string, qvVmCFunction> expected_commands() {
  std::map<std::string, qvVmCFunction> expected;
  for (const char* name : rt_library_order) {
    const qvLibraryEntry* library = rt_find_library(name);
    if (library == nullptr || library->reg == nullptr || library->commands == nullptr) continue;
    for (const qvCommandEntry* e = library->commands; e->name != nullptr; e++)
      if (e->func != nullptr) expected[lowered(e->name)] = e->func;
  }
  return expected;
}

// Same last-one-wins walk for constants. An entry with a string keeps num at 0, and a numeric one
// keeps an empty string, the same shape read_registration stores, so the two sides compare field
// by field.
std::map<std::string, qvConstantValue> expected_constants() {
  std::map<std::string, qvConstantValue> expected;
  for (const char* name : rt_library_order) {
    const qvLibraryEntry* library = rt_find_library(name);
    auto table = constants_of.find(name);
    if (library == nullptr || library->reg == nullptr || table == constants_of.end()) continue;
    for (const qvConstantEntry* e = table->second; e->name != nullptr; e++)
      expected[lowered(e->name)] = e->str != nullptr ? qvConstantValue{e->str, 0, true} : qvConstantValue{"", e->num};
  }
  return expected;
}

// Installed as the open_displays service, so it runs inside the started program with the live VM
// state.
int32_t read_registration(qvVmState* L) {
  for (const auto& [name, func] : expected_commands()) {
    vm_get_global(L, name.c_str());
    // A mismatch is collected rather than asserted, so one run lists all the wrong names.
    if (!vm_is_c_function(L, -1) || vm_to_c_function(L, -1) != func) registration_seen.wrong_commands.push_back(name);
    // Keeps the VM stack level, as one global is pushed per name.
    vm_pop(L, 1);
    registration_seen.commands_checked++;
  }
  for (const auto& [name, value] : expected_constants()) {
    const char* str = nullptr;
    double num = 0;
    // Asked in upper case: the lookup lowers at run time.
    std::string asked = name;
    for (char& c : asked) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A failed lookup leaves the name out of the map, which the test then reports as missing.
    if (vm_find_constant(L, asked.c_str(), &str, &num) == 0) continue;
    registration_seen.constants[name] = str != nullptr ? qvConstantValue{str, 0, true} : qvConstantValue{"", num};
  }
  // The callback captures nothing, so it can be passed as a plain function pointer; that is why it
  // counts into the global.
  vm_for_each_constant(
      L, [](void*, const char*, const char*, double) { registration_seen.constant_count++; }, nullptr);
  return 0;
}

}  // namespace

TEST_F(qvE2ETest, RegistrationEntersEveryNameAsTheRunTimeLoweringFindsIt) {
  std::vector<std::string> args{"quorvanta", assemble("app", e2e_applet(""))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  registration_seen = {};
  {
    // Starts from a copy of the current services, so only open_displays differs from a normal run.
    qvRuntimeServices services = *rt_services();
    services.open_displays = read_registration;
    rt_install_services(&services);
  }
  EXPECT_EQ(e2e_run_in_process(args), 0);
  // Removes the hook again so that later tests in this process do not run it.
  rt_services_reset();

  // The lower bounds keep the test from passing on empty tables, where no name could be wrong.
  EXPECT_GT(registration_seen.commands_checked, 800);
  EXPECT_EQ(registration_seen.wrong_commands, std::vector<std::string>{});
  const std::map<std::string, qvConstantValue> expected = expected_constants();
  EXPECT_GT(expected.size(), 1700u);
  for (const auto& [name, value] : expected) {
    auto found = registration_seen.constants.find(name);
    // Has to be fatal, because the next check dereferences found.
    ASSERT_TRUE(found != registration_seen.constants.end()) << name << " is missing";
    EXPECT_TRUE(found->second == value) << name << ": " << found->second.str << " " << found->second.num << " against "
                                        << value.str << " " << value.num;
  }
  // Every expected name was found above, so equal counts rule out extras: with 1701 expected
  // names, a count of 1702 means one entry no table accounts for.
  EXPECT_EQ(registration_seen.constant_count, static_cast<int>(expected.size())) << "nothing else among the constants";
}
