// Registration and clean-up of the sprite library.
#include "libs/sprite/lib_sprite.h"

#include "anim/sprite.h"
#include "libs/anim/anim_api.h"
#include "libs/sprite/sprite_commands.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_sprite_commands[] = {
    {"CreateSprite", sprite_cmd_create_sprite},
    {"DisplaySprite", sprite_cmd_display_sprite},
    {"RemoveSprite", sprite_cmd_remove_sprite},
    {"FreeSprite", sprite_cmd_free_sprite},
    {"LoadSprite", sprite_cmd_load_sprite},
    {"ScaleSprite", sprite_cmd_scale_sprite},
    {"CopySprite", sprite_cmd_copy_sprite},
    {"FlipSprite", sprite_cmd_flip_sprite},
    {"RemoveSprites", sprite_cmd_remove_sprites},
    {"SetSpriteZPos", sprite_cmd_set_sprite_z_pos},
    {nullptr, nullptr},
};

// The commands and the attribute handler go in first, since neither call reports a result here.
// The object list and the image slot can fail, and the first non-zero code ends registration and
// goes to the caller.
int32_t sprite_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_sprite_commands, 0, VM_NAME_KEYS(lib_sprite_commands));
  sprite_install_attributes();
  if (int32_t rc = rt_register_object_list(sprite_list_head())) return rc;
  // The image slot gets the same list head as the object list, so both registrations refer to one
  // set of sprites.
  return rt_register_object_image(SPRITE_TYPE, sprite_object_image, ERR_FINDSPRITE, sprite_list_head());
}

void sprite_push_decl_options(qvVmState *L, const qvResourceDecl *decl) { anim_push_decl_options(L, decl); }

// Shuts the sprites down first, then clears the handler slot that sprite_install_attributes
// filled.
void sprite_free_all(qvVmState *L) {
  sprite_shutdown(L);
  rt_set_attribute_handler(SPRITE_TYPE, nullptr);
}
