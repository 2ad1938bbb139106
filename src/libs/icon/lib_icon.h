// The icon library's tables, registration and shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

extern const qvCommandEntry lib_icon_commands[];
extern const qvConstantEntry lib_icon_constants[];

int32_t icon_register(qvVmState *L);
void icon_free_all(qvVmState *L);
// Answers GetAttribute for icons.
void icon_install_attributes(void);
// The registry's image slot of icons: the image of one entry (frame: its
// position, ICON_FRAME_SELECTED for its selected image) made for the call
// (*made): palette images keep their pens and transparent pen, ARGB images
// become RGB with an alpha channel unless opaque, vector images are rendered
// at the entry's size. 0, ERR_ICONENTRY (no such entry), ERR_WRONGUSAGE
// (no selected image), ERR_MEM, ERR_ALLOCCHUNKY, ERR_LOCKBMAP or the
// bitmap's errors.
// No lookup flag means anything to an icon.
int32_t icon_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
