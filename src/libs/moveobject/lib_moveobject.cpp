// Registration and clean-up of the moveobject library.
#include "libs/moveobject/lib_moveobject.h"

#include "anim/move.h"
#include "libs/moveobject/moveobject_commands.h"
#include "runtime/commands.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_moveobject_commands[] = {
    {"MoveBrush", moveobject_cmd_move_brush},
    {"MoveAnim", moveobject_cmd_move_anim},
    {"MoveTextObject", moveobject_cmd_move_text_object},
    {"MoveLayer", moveobject_cmd_move_layer},
    {"MoveSprite", moveobject_cmd_move_sprite},
    {nullptr, nullptr},
};

// These values travel as the effect argument or the fx option of a Move command into the job.
// MOVEFX_NONE has no name here; scripts get it by leaving the effect out. New rows go before the
// null row that ends the table.
constexpr qvConstantEntry lib_moveobject_constants[] = {
    {"BOUNCE", nullptr, MOVEFX_BOUNCE},         {"SMOOTHOUT", nullptr, MOVEFX_SMOOTHOUT},
    {"DAMPED", nullptr, MOVEFX_DAMPED},         {"SINE", nullptr, MOVEFX_SINE},
    {"BIGSINE", nullptr, MOVEFX_BIGSINE},       {"LOWERCURVE", nullptr, MOVEFX_LOWERCURVE},
    {"UPPERCURVE", nullptr, MOVEFX_UPPERCURVE}, {nullptr, nullptr, 0},
};

// Enters commands and constants only. There is no object list to register, so nothing here yields
// an error code.
int32_t moveobject_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_moveobject_commands, 0, VM_NAME_KEYS(lib_moveobject_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_moveobject_constants), VM_CONSTANT_VALUES(lib_moveobject_constants));
  return 0;
}

void moveobject_free_all(qvVmState *) {}
