// The option tables of the applet's anim and sprite declarations, which
// the preload hands to LoadAnim and LoadSprite.
#include "libs/anim/anim_api.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

void anim_push_decl_options(qvVmState *L, const qvResourceDecl *d) {
  vm_new_table(L);
  rt_set_decl_load_keys(L, d);
  const auto *o = static_cast<const qvLoadOptionsDecl *>(d->payload);
  if (o == nullptr) return;
  rt_set_field_int(L, "width", o->width);
  rt_set_field_int(L, "height", o->height);
  rt_set_field_int(L, "x", o->x);
  rt_set_field_int(L, "y", o->y);
  rt_set_field_int(L, "frames", o->frames);
  rt_set_field_int(L, "fpr", o->frames_per_row);
  if (d->kind == RT_DECL_ANIM) {
    rt_set_field_int(L, "fromdisk", o->from_disk);
    rt_set_field_int(L, "skiploopframes", o->skip_loop_frames);
    rt_set_field_int(L, "deinterlace", o->deinterlace);
  }
  rt_set_decl_cache_keys(L, d);
}
