// The icon library's commands.
#include "libs/icon/icon_commands.h"

#include <cmath>
#include <cstring>
#include <string>

#include "gfx/kernels/blit.h"
#include "icons/icon.h"
#include "icons/icon_app.h"
#include "icons/icon_entry.h"
#include "icons/icon_file.h"
#include "libs/brush/brush_api.h"
#include "libs/icon/icon_tooltypes.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"

namespace {

// A scalable brush's picture source for a new icon entry (the brush's image
// comes from the object registry, which cannot carry the source).
qvImageSource *brush_vector_source(qvObjectRef ref) {
  // Returns nullptr for a missing brush as well as for one that is not of the vector type. The
  // pointer is still the brush's own: nothing is copied or handed over here.
  qvBrush *b = nullptr;
  if (brush_get(ref, 0, &b) != 0 || b->image_type != IMAGETYPE_VECTOR) return nullptr;
  return b->source;
}

constexpr int32_t kTypeBrush = 3;
constexpr int kLoadingIconMessage = 698;
constexpr size_t kTooltipLimit = 128;

// Frees the icon that already uses the id the script chose. With nil given the id is picked
// automatically, so there is nothing to replace.
void free_older(qvVmState *L, const qvNewObjectId &id) {
  if (id.nil == 0) icon_free_id(L, id.id);
}

// Gives the number of values a command returns: 0 when the script chose the id and knows it
// already, otherwise the pushed reference to the automatically made object.
int32_t push_created(qvVmState *L, const qvNewObjectId &id, qvObjectRef ref) {
  if (id.nil == 0) return 0;
  return rt_push_object_ref(L, ref);
}

// The icon argument; a file name (a string) is refused by the property
// commands.
int32_t icon_arg(qvVmState *L, int idx, qvIcon **out) {
  // The number test lets a string through when it reads as a number, so an id written as text
  // still reaches icon_get.
  if (vm_type_of(L, idx) == VM_TSTRING && !vm_is_number(L, idx)) return ERR_UNSUPPORTEDFEAT;
  return icon_get(rt_arg_object_ref(L, idx), out);
}

// Applies one optional integer field.
void int_field(qvVmState *L, int idx, const char *key, int32_t *to) { rt_get_option_int(L, idx, key, to); }

// The icon of argument 1 and the entry position of argument 2.
int32_t icon_and_position(qvVmState *L, qvIcon **icon, int32_t *position) {
  if (int32_t rc = icon_get(rt_arg_object_ref(L, 1), icon)) return rc;
  *position = rt_arg_int(L, 2);
  return 0;
}

// Leaves the field's value on the stack even when it is nil, so the caller has to pop one value on
// both outcomes. `idx` must be absolute, since the key is pushed before the table is read.
bool table_field(qvVmState *L, int idx, const char *key, int *type) {
  vm_push_string(L, key);
  vm_get_table(L, idx);
  *type = vm_type_of(L, -1);
  return *type != VM_TNIL;
}

}  // namespace

// Builds a list of entries from the table's elements, starting at index 0 and ending at the first
// nil, and makes one icon of it. An older icon of the same id is freed before the elements are
// read, so a bad element leaves no icon under that id.
int32_t icon_cmd_create_icon(qvVmState *L) {
  rt_check_args(L, 2, 2, 8, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  if (vm_type_of(L, 2) != VM_TTABLE) return ERR_TABLEORNIL;
  free_older(L, id);
  const bool raw = rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  qvIconEntry *entries = nullptr;
  for (int i = 0;; ++i) {
    vm_raw_get_index(L, 2, i);
    const int type = vm_type_of(L, -1);
    if (type == VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    // The element was just pushed, so the stack top is its absolute index. Entries gather in
    // `entries` across the rounds, which is why an error frees the whole list and not just the
    // failing element.
    int32_t rc = type == VM_TTABLE
                     ? icon_entry_from_table(L, vm_get_top(L), &entries, raw, brush_vector_source, nullptr)
                     : ERR_TABLEORNIL;
    vm_pop(L, 1);
    if (rc != 0) {
      icon_free_entries(entries);
      return rc;
    }
  }
  // A table without an element at index 0 ends the loop at once and is refused here, so an icon is
  // not created without entries.
  if (entries == nullptr) return ERR_WRONGUSAGE;
  qvObjectRef ref{id.id, nullptr};
  if (int32_t rc = icon_create(&ref, id.nil != 0, entries, nullptr)) return rc;
  return push_created(L, id, ref);
}

int32_t icon_cmd_free_icon(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return icon_free_ref(L, rt_arg_object_ref(L, 1));
}

// Reads the file into entries and properties, creates the icon from the entries and then moves the
// properties into it. The loader and adapter names are optional; an empty one is passed on as
// nullptr.
int32_t icon_cmd_load_icon(qvVmState *L) {
  rt_check_args(L, 2, 3, 8, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const std::string file = vm_check_string(L, 2, nullptr);
  char loader[ICON_NAME_MAX + 1] = "", adapter[ICON_NAME_MAX + 1] = "";
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) == VM_TTABLE) {
    rt_get_option_string(L, 3, "loader", loader, sizeof loader);
    rt_get_option_string(L, 3, "adapter", adapter, sizeof adapter);
  }
  // The old icon goes first, so a failed load leaves none of this id.
  free_older(L, id);
  rt_print_progress(rt_get_message(kLoadingIconMessage), file.c_str(), 1);
  qvIconEntry *entries = nullptr;
  qvPluginBase *plugin = nullptr;
  qvIconProps props{};
  const int32_t rc = icon_load_file(file.c_str(), loader[0] != '\0' ? loader : nullptr,
                                    adapter[0] != '\0' ? adapter : nullptr, &entries, &plugin, &props);
  if (rc != 0) {
    rt_print_failed();
    return rc;
  }
  rt_print_done();
  qvObjectRef ref{id.id, nullptr};
  qvIcon *icon = nullptr;
  // Until the icon exists the properties belong to this function, so they are freed when it cannot
  // be created. Afterwards the defaulttool and tooltypes pointers are handed to the icon without a
  // copy and must not be freed here.
  if (int32_t error = icon_create(&ref, id.nil != 0, entries, &icon)) {
    icon_free_props(&props);
    return error;
  }
  icon->loader = plugin;
  icon->type = static_cast<int32_t>(props.type);
  icon->viewmode = static_cast<int32_t>(props.viewmode);
  // Bit 0 of the flags is the view-all switch: flags of 3 give 1, flags of 2 give 0.
  icon->viewall = (props.flags & 1) != 0 ? 1 : 0;
  icon->iconx = static_cast<int32_t>(props.iconx);
  icon->icony = static_cast<int32_t>(props.icony);
  icon->drawerx = static_cast<int32_t>(props.drawerx);
  icon->drawery = static_cast<int32_t>(props.drawery);
  icon->drawerwidth = static_cast<int32_t>(props.drawerwidth);
  icon->drawerheight = static_cast<int32_t>(props.drawerheight);
  icon->stacksize = static_cast<int32_t>(props.stacksize);
  icon->defaulttool = props.defaulttool;
  icon->tooltypes = props.tooltypes;
  return push_created(L, id, ref);
}

int32_t icon_cmd_save_icon(qvVmState *L) {
  rt_check_args(L, 2, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const std::string file = vm_check_string(L, 2, nullptr);
  const int32_t format = rt_opt_int(L, 3, ICNFMT_QUORVANTA_ID);
  int32_t compression = 1;
  if (vm_get_top(L) >= 4) {
    if (vm_type_of(L, 4) != VM_TTABLE) return ERR_TABEXPECTED;
    rt_get_option_int(L, 4, "compression", &compression);
  }
  // Looked up after the arguments have been checked, so a wrong options argument is reported
  // before a missing icon.
  qvIcon *icon;
  if (int32_t rc = icon_get(ref, &icon)) return rc;
  return icon_save_file(icon, file.c_str(), format, compression);
}

int32_t icon_cmd_add_icon_image(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvIcon *icon;
  if (int32_t rc = icon_get(rt_arg_object_ref(L, 1), &icon)) return rc;
  if (vm_type_of(L, 2) != VM_TTABLE) return ERR_TABEXPECTED;
  int32_t position = 0;
  // Works on the icon's own list, so the new entry is part of the icon as soon as this succeeds.
  // The position it reports is what the script gets back.
  if (int32_t rc = icon_entry_from_table(L, 2, &icon->entries, false, brush_vector_source, &position)) return rc;
  vm_push_number(L, position);
  return 1;
}

int32_t icon_cmd_remove_icon_image(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvIcon *icon;
  int32_t position = 0;
  if (int32_t rc = icon_and_position(L, &icon, &position)) return rc;
  qvIconEntry *entry = icon_entry_at(icon->entries, position);
  if (entry == nullptr) return ERR_ICONENTRY;
  // The last remaining entry cannot be removed: an icon keeps at least one, as
  // icon_cmd_create_icon also demands.
  if (icon->entries->next == nullptr) return ERR_WRONGUSAGE;
  // Walks the links rather than the entries, so removing the first entry needs no special case:
  // `at` then still points at icon->entries. The walk ends because the entry was found in this
  // same list. It must be unlinked before it is freed.
  qvIconEntry **at = &icon->entries;
  while (*at != entry) at = &(*at)->next;
  *at = entry->next;
  icon_free_entry(entry);
  return 0;
}

int32_t icon_cmd_set_standard_icon_image(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvIcon *icon;
  int32_t position = 0;
  if (int32_t rc = icon_and_position(L, &icon, &position)) return rc;
  qvIconEntry *chosen = nullptr;
  // Position 0 leaves `chosen` at nullptr, which no entry equals, so the loop below clears the
  // mark everywhere. Any other position must exist, and that is checked before a mark is changed.
  if (position != 0) {
    chosen = icon_entry_at(icon->entries, position);
    if (chosen == nullptr) return ERR_ICONENTRY;
  }
  for (qvIconEntry *e = icon->entries; e != nullptr; e = e->next) e->standard = e == chosen ? 1 : 0;
  return 0;
}

int32_t icon_cmd_get_icon_properties(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvIcon *icon;
  if (int32_t rc = icon_arg(L, 1, &icon)) return rc;
  vm_new_table(L);
  rt_set_field_int(L, "type", icon->type);
  rt_set_field_int(L, "viewmode", icon->viewmode);
  rt_set_field_int(L, "viewall", icon->viewall);
  rt_set_field_int(L, "iconx", icon->iconx);
  rt_set_field_int(L, "icony", icon->icony);
  rt_set_field_int(L, "drawerx", icon->drawerx);
  rt_set_field_int(L, "drawery", icon->drawery);
  rt_set_field_int(L, "drawerwidth", icon->drawerwidth);
  rt_set_field_int(L, "drawerheight", icon->drawerheight);
  rt_set_field_int(L, "stacksize", icon->stacksize);
  // The default tool is reported for type 4 (AMIGAICON_PROJECT) alone; for other types the field
  // is an empty string even if the icon holds one.
  const bool tool = icon->type == 4 && icon->defaulttool != nullptr;
  rt_set_field_string(L, "defaulttool", tool ? icon->defaulttool : "");
  // For these nested values the key is pushed first and the value on top of it; vm_raw_set then
  // takes both, with the result table at -3.
  vm_push_string(L, "tooltypes");
  icon_push_tooltypes(L, icon->tooltypes);
  vm_raw_set(L, -3);
  vm_push_string(L, "rawtooltypes");
  icon_push_raw_tooltypes(L, icon->tooltypes);
  vm_raw_set(L, -3);
  vm_push_string(L, "images");
  vm_new_table(L);
  int n = 0;
  for (const qvIconEntry *e = icon->entries; e != nullptr; e = e->next) {
    vm_new_table(L);
    rt_set_field_int(L, "width", e->width);
    rt_set_field_int(L, "height", e->height);
    rt_set_field_int(L, "standard", e->standard);
    // An entry has two frames when it carries a selected image besides the normal one. The images
    // table counts from 0, in list order.
    rt_set_field_int(L, "frames", e->selected.pixels != nullptr ? 2 : 1);
    vm_raw_set_index(L, -2, n++);
  }
  vm_raw_set(L, -3);
  return 1;
}

// Works in two stages: everything that can be refused or run out of memory is read into locals
// first, and the icon is written afterwards. Fields the table does not name keep their values, so
// a new field that can fail belongs in the first stage.
int32_t icon_cmd_set_icon_properties(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvIcon *icon;
  if (int32_t rc = icon_arg(L, 1, &icon)) return rc;
  if (vm_type_of(L, 2) != VM_TTABLE) return ERR_TABEXPECTED;
  int32_t type = icon->type, viewmode = icon->viewmode;
  int given = 0;
  rt_get_option_int(L, 2, "type", &type, &given);
  // The range is checked only when the script names the field. An icon whose current type is 0 can
  // therefore have its other properties set, though 0 itself cannot be passed.
  if (given && (type < 1 || type > 7)) return ERR_WRONGUSAGE;
  given = 0;
  rt_get_option_int(L, 2, "viewmode", &viewmode, &given);
  if (given && (viewmode < 1 || viewmode > 5)) return ERR_WRONGUSAGE;
  // Both tool-type tables are read before anything changes.
  char **tooltypes = nullptr;
  bool replace_tooltypes = false;
  int kind = VM_TNIL;
  if (table_field(L, 2, "tooltypes", &kind)) {
    int32_t rc = ERR_TABEXPECTED2;
    // ERR_TABEXPECTED2 goes together with a name set through rt_set_error_name, so the field is
    // named just for a value that is not a table; other codes come from the conversion.
    if (kind == VM_TTABLE)
      rc = icon_tooltypes_from_table(L, -1, &tooltypes);
    else
      rt_set_error_name("tooltypes");
    vm_pop(L, 1);
    if (rc != 0) return rc;
    replace_tooltypes = true;
  } else {
    vm_pop(L, 1);
  }
  // With both tables given the raw one wins: the array built from "tooltypes" is freed and
  // replaced. When this table fails, that array is freed too, since the icon has not taken it over
  // yet.
  if (table_field(L, 2, "rawtooltypes", &kind)) {
    char **raw = nullptr;
    int32_t rc = ERR_TABEXPECTED2;
    if (kind == VM_TTABLE)
      rc = icon_tooltypes_from_raw_table(L, -1, &raw);
    else
      rt_set_error_name("rawtooltypes");
    vm_pop(L, 1);
    if (rc != 0) {
      icon_free_tooltypes(tooltypes);
      return rc;
    }
    icon_free_tooltypes(tooltypes);
    tooltypes = raw;
    // A separate flag is needed because an empty table is a valid request: it yields an array
    // holding just the terminator and so clears the tool types.
    replace_tooltypes = true;
  } else {
    vm_pop(L, 1);
  }
  char *tool = nullptr;
  size_t length = 0;
  int tool_given = 0;
  // The field is looked up first so that an absent one can be told from a failed copy; after this
  // test a result other than 1 means ERR_MEM.
  vm_push_string(L, "defaulttool");
  vm_get_table(L, 2);
  tool_given = vm_type_of(L, -1) != VM_TNIL;
  vm_pop(L, 1);
  if (tool_given) {
    if (int32_t rc = rt_get_option_strdup(L, 2, "defaulttool", 0, &tool, &length) == 1 ? 0 : ERR_MEM) {
      icon_free_tooltypes(tooltypes);
      return rc;
    }
  }
  icon->type = type;
  icon->viewmode = viewmode;
  int_field(L, 2, "viewall", &icon->viewall);
  int_field(L, 2, "iconx", &icon->iconx);
  int_field(L, 2, "icony", &icon->icony);
  int_field(L, 2, "drawerx", &icon->drawerx);
  int_field(L, 2, "drawery", &icon->drawery);
  int_field(L, 2, "drawerwidth", &icon->drawerwidth);
  int_field(L, 2, "drawerheight", &icon->drawerheight);
  int_field(L, 2, "stacksize", &icon->stacksize);
  // The old string is freed just when a new one takes its place; from here on the icon owns the
  // copy.
  if (tool_given) {
    os_free(icon->defaulttool);
    icon->defaulttool = tool;
  }
  if (replace_tooltypes) {
    icon_free_tooltypes(icon->tooltypes);
    icon->tooltypes = tooltypes;
  }
  return 0;
}

int32_t icon_cmd_set_wb_icon(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }

int32_t icon_cmd_change_application_icon(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }

// Finds the pixels for the tray in one of three sources: the application's images, an icon or a
// brush. The two special ids are tested before the type, so they work whatever type is passed. Id
// -1 supplies no pixels, and nullptr with size 0 goes to icon_set_tray.
int32_t icon_cmd_set_tray_icon(qvVmState *L) {
  rt_check_args(L, 1, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  std::string tooltip;
  const bool has_tooltip = vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL;
  if (has_tooltip) {
    size_t n = 0;
    const char *s = vm_check_string(L, 2, &n);
    tooltip.assign(s, n);
  }
  const int32_t type = rt_opt_int(L, 3, kTypeBrush);
  // Counts bytes, not characters, and leaves room for a terminator: 127 bytes pass, 128 are
  // refused.
  if (tooltip.size() >= kTooltipLimit) return ERR_WRONGUSAGE;
  const double scale = x11_get_system_scale();
  uint32_t *pixels = nullptr;
  qvIconImage *image = nullptr;
  int32_t width = 0, height = 0;
  if (ref.handle == nullptr && ref.id == DEFAULTICON_ID) {
    image = icon_copy_app_images();
    if (image == nullptr) return ERR_WRONGUSAGE;
    // Chooses the image whose width is nearest to 16 scaled pixels. At scale 1.5 the target is 24,
    // so widths 16 and 32 are equally far; the strict comparison keeps whichever comes first in
    // the list.
    const double want = 16 * scale;
    const qvIconImage *best = nullptr;
    for (const qvIconImage *i = image; i != nullptr; i = i->next)
      if (best == nullptr || std::fabs(i->width - want) < std::fabs(best->width - want)) best = i;
    pixels = best->pixels;
    width = best->width;
    height = best->height;
  } else if (ref.handle == nullptr && ref.id == -1) {
    if (!icon_tray_set()) return ERR_WRONGUSAGE;
  } else if (type == ICON_TYPE) {
    qvIcon *icon;
    // Checked on its own so that an unknown icon gets its proper error; a nullptr from the scaling
    // below then counts as ERR_MEM.
    if (int32_t rc = icon_get(ref, &icon)) return rc;
    image = icon_get_scaled_image(ref.id, ref.handle, &scale, 2, 0);
    if (image == nullptr) return ERR_MEM;
    pixels = image->pixels;
    width = image->width;
    height = image->height;
  } else if (type == kTypeBrush) {
    qvBrush *b;
    if (int32_t rc = brush_get(ref, 0, &b)) return rc;
    // The transparent pen is passed on for palette brushes that have one; -1 stands for none, as
    // BRUSH_NO_TRANSPARENT is not a pen number.
    pixels = bmp_to_argb_array(
        b->image.rgb, 0, 0, b->image.width, b->image.height, b->image.mask, b->image.alpha, b->image.pixels,
        b->image.palette,
        b->image.pixels != nullptr && b->transparent != BRUSH_NO_TRANSPARENT ? static_cast<int>(b->transparent) : -1,
        -1, 0);
    if (pixels == nullptr) return ERR_MEM;
    width = b->image.width;
    height = b->image.height;
  } else {
    return ERR_WRONGUSAGE;
  }
  const int32_t rc = icon_set_tray(pixels, width, height, has_tooltip ? tooltip.c_str() : nullptr);
  // Pixels from an image list belong to that list and go with it, while a brush's array is
  // separate and is freed directly. Freeing both would release the same pixels twice. Either way
  // they are gone after this, so icon_set_tray must not keep the pointer.
  if (image != nullptr)
    icon_free_images(image);
  else
    os_free(pixels);
  return rc;
}
