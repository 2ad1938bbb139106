// The door of the anim library, what other command libraries may use of
// it: the reading of the anim loaders' options, which the sprite loader
// shares, and the option tables of anim and sprite declarations.
#pragma once

#include "anim/anim_load.h"
#include "libs/anim/anim_options.h"

struct qvResourceDecl;

// Pushes the table T of an anim or sprite declaration (the keys a sprite
// takes are an anim's without "fromdisk", "skiploopframes" and
// "deinterlace").
void anim_push_decl_options(qvVmState *L, const qvResourceDecl *decl);
