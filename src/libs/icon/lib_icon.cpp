// The icon library's command and constant tables and its registration.
#include "libs/icon/lib_icon.h"

#include "icons/icon.h"
#include "icons/icon_app.h"
#include "libs/icon/icon_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm_name_keys.h"

// The extern declaration in lib_icon.h gives this table external linkage, which constexpr alone
// would not, so the header must stay included above. The pair of nullptrs ends the table and has
// to remain last; new commands go before it.
constexpr qvCommandEntry lib_icon_commands[] = {
    {"CreateIcon", icon_cmd_create_icon},
    {"FreeIcon", icon_cmd_free_icon},
    {"LoadIcon", icon_cmd_load_icon},
    {"SaveIcon", icon_cmd_save_icon},
    {"AddIconImage", icon_cmd_add_icon_image},
    {"RemoveIconImage", icon_cmd_remove_icon_image},
    {"SetStandardIconImage", icon_cmd_set_standard_icon_image},
    {"GetIconProperties", icon_cmd_get_icon_properties},
    {"SetIconProperties", icon_cmd_set_icon_properties},
    {"SetWBIcon", icon_cmd_set_wb_icon},
    {"ChangeApplicationIcon", icon_cmd_change_application_icon},
    {"SetTrayIcon", icon_cmd_set_tray_icon},
    {nullptr, nullptr},
};

// AMIGAICON_NONE comes twice, the number and then the string; the later
// one is what scripts see.
constexpr qvConstantEntry lib_icon_constants[] = {
    {"ICNFMT_QUORVANTA", nullptr, 0},     {"AMIGAICON_NONE", nullptr, 0},
    {"AMIGAICON_DISK", nullptr, 1},       {"AMIGAICON_DRAWER", nullptr, 2},
    {"AMIGAICON_TOOL", nullptr, 3},       {"AMIGAICON_PROJECT", nullptr, 4},
    {"AMIGAICON_GARBAGE", nullptr, 5},    {"AMIGAICON_DEVICE", nullptr, 6},
    {"AMIGAICON_KICKSTART", nullptr, 7},  {"AMIGAICON_NONE", "::none", 0},
    {"AMIGAICON_SHOW", "::show", 0},      {"AMIGAICON_HIDE", "::hide", 0},
    {"AMIGAICON_SETTITLE", "::title", 0}, {"AMIGAICON_SETPOSITION", "::setpos", 0},
    {"DEFAULTICON", nullptr, -2},         {"VIEWMODE_NONE", nullptr, 0},
    {"VIEWMODE_ICONS", nullptr, 1},       {"VIEWMODE_NAME", nullptr, 2},
    {"VIEWMODE_DATE", nullptr, 3},        {"VIEWMODE_SIZE", nullptr, 4},
    {"VIEWMODE_TYPE", nullptr, 5},        {nullptr, nullptr, 0},
};

// Registers names and constants first, then the attribute handler, the image slot for ICON_TYPE
// and finally the list of icons. The last two can fail: an error from the image slot returns at
// once and leaves the list unregistered. ERR_FINDICON is handed over along with the image
// function.
int32_t icon_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_icon_commands, 0, VM_NAME_KEYS(lib_icon_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_icon_constants), VM_CONSTANT_VALUES(lib_icon_constants));
  icon_install_attributes();
  if (int32_t rc = rt_register_object_image(ICON_TYPE, icon_object_image, ERR_FINDICON)) return rc;
  return rt_register_object_list(icon_list());
}

// The shutdown counterpart of icon_register: the icons that scripts made are released first, then
// the application's own icon state. It reports no errors.
void icon_free_all(qvVmState *L) {
  icon_free_icons(L);
  icon_free_app_state();
}
