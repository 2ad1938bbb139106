// The sprite library: its command table, registration at start-up and
// clean-up at shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands,
// the sprite list, the sprites' image slot and their GetAttribute row. 0 or ERR_MEM.
int32_t sprite_register(qvVmState *L);
// Shutdown: every sprite; the GetAttribute row taken back.
void sprite_free_all(qvVmState *L);

extern const qvCommandEntry lib_sprite_commands[];
// Pushes the table T of a sprite declaration, which the preload hands to
// LoadSprite.
struct qvResourceDecl;
void sprite_push_decl_options(qvVmState *L, const qvResourceDecl *decl);
// Answers GetAttribute for sprites (sprite_attributes.cpp).
void sprite_install_attributes(void);
