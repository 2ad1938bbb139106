// GetAttribute of icons: the icon's own rows and, with an entry position
// (argument 4), the rows of one entry; argument 5 selects its second image.
#include "icons/icon.h"
#include "libs/graphics/graphics_api.h"
#include "libs/icon/lib_icon.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kAttrNumEntries = 98;
constexpr int32_t kAttrStandard = 99;
constexpr int kEntryArgument = 4;
constexpr int kSelectedArgument = 5;

int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

int32_t entry_attribute(qvVmState *L, const qvIcon *icon, int32_t attribute) {
  // The entry is looked up before the attribute is examined, so a bad position gives ERR_ICONENTRY
  // even for an attribute that is unknown.
  const qvIconEntry *e = icon_entry_at(icon->entries, rt_arg_int(L, kEntryArgument));
  if (e == nullptr) return ERR_ICONENTRY;
  const bool selected = rt_opt_flag(L, kSelectedArgument, false);
  // Asking for the second image of an entry that has none is an error for every attribute, also
  // for those that do not depend on the image.
  if (selected && e->selected.pixels == nullptr) return ERR_WRONGUSAGE;
  const qvIconEntryImage &image = selected ? e->selected : e->normal;
  switch (attribute) {
    case ATTR_WIDTH:
      // Width and height belong to the entry, so both images answer the same; depth, palette and
      // transparent pen follow the chosen image.
      return number(L, e->width);
    case ATTR_HEIGHT:
      return number(L, e->height);
    case ATTR_NUMFRAMES:
      return number(L, e->selected.pixels != nullptr ? 2 : 1);
    case ATTR_DEPTH:
      return number(L, image.depth);
    case ATTR_PALETTE:
      // Without a palette the depth is passed as 0, so the table is not built from a colour count
      // that has no colours behind it.
      return graphics_push_palette_table(L, image.palette, image.palette != nullptr ? image.depth : 0);
    case ATTR_TRANSPARENTPEN:
      return number(L, image.transparentpen);
    default:
      return ERR_UNKNOWNATTR;
  }
}

int32_t icon_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvIcon *icon = nullptr;
  if (int32_t rc = icon_get(rt_arg_object_ref(L, q.ref_index), &icon)) return rc;
  switch (q.attribute) {
    case ATTR_LOADER:
      vm_push_string(L, plugin_loader_name(reinterpret_cast<uintptr_t>(icon->loader)));
      return 1;
    case kAttrNumEntries:
      return number(L, icon_entry_count(icon->entries));
    case kAttrStandard: {
      // Positions count from 1 and the first marked entry wins: if the third is the first one
      // marked, the answer is 3. An empty list or one without a mark gives 0.
      int32_t position = 1;
      for (const qvIconEntry *e = icon->entries; e != nullptr; e = e->next, ++position)
        if (e->standard != 0) return number(L, position);
      return number(L, 0);
    }
    default:
      // Whatever is not a row of the whole icon is taken as a question about an entry, which makes
      // argument 4 necessary.
      return entry_attribute(L, icon, q.attribute);
  }
}

}  // namespace

void icon_install_attributes(void) { rt_set_attribute_handler(ICON_TYPE, icon_attribute); }
