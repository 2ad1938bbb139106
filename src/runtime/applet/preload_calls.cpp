// The calls of the preload: every declaration becomes the call of the very
// command that a script would make, by its global name.
//
// The kinds whose arguments are the id, the file and at most the loader
// and adapter names are built here, and catalogs and directories; the
// kinds with option tables of their own (pictures, anims, sprites, fonts,
// icons, palettes) come with their libraries: background pictures and
// brushes through the hooks the picture libraries install.
#include "runtime/applet/preload_calls.h"

#include <string>
#include <utility>

#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_display_table.h"
#include "runtime/applet/decl_records.h"
#include "runtime/file_modes.h"
#include "runtime/options/config.h"
#include "runtime/registry/readers.h"
#include "runtime/runtime_services.h"
#include "vm/vm.h"

namespace {

struct qvDeclCall {
  const qvConfig *config;
  const qvResourceDecl *decl;
  std::string file;
  int32_t result;
};

// By kind; NULL for the kinds that no command creates (12 plugin
// requirement, 14 warning, 17 stored only).
const char *const command_names[RT_DECL_KIND_COUNT] = {
    "LoadBGPic",     "LoadBrush",   "LoadAnim",    "OpenMusic",    "LoadSample",    "CreateButton",
    "CreateKeyDown", "LoadSprite",  "OpenFile",    "OpenFont",     "CreateDisplay", "OpenVideo",
    nullptr,         "CreateMenu",  nullptr,       "LoadIcon",     "CreateIcon",    nullptr,
    "OpenDirectory", "LoadPalette", "OpenCatalog", "CreatePalette"};

std::string lower(const char *name) {
  std::string s(name);
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Pushes {loader =, adapter =} with the names that are set; 1 when pushed.
int push_loader_table(qvVmState *L, const qvResourceDecl *d, bool with_loader) {
  const bool loader = with_loader && d->loader[0] != '\0';
  const bool adapter = d->adapter[0] != '\0';
  if (!loader && !adapter) return 0;
  vm_new_table(L);
  if (loader) {
    vm_push_string(L, "loader");
    vm_push_string(L, d->loader);
    vm_raw_set(L, -3);
  }
  if (adapter) {
    vm_push_string(L, "adapter");
    vm_push_string(L, d->adapter);
    vm_raw_set(L, -3);
  }
  return 1;
}

// OpenCatalog takes no id: the file, and the linked tree in
// "__direntries" (a light pointer; the command leaves it to the applet).
int push_catalog_arguments(qvVmState *L, const qvDeclCall &call) {
  vm_push_string(L, call.file.c_str());
  if (call.decl->payload == nullptr) return 1;
  vm_new_table(L);
  vm_push_string(L, "__direntries");
  vm_push_pointer(L, call.decl->payload);
  vm_raw_set(L, -3);
  return 2;
}

// The options of a directory declaration: "recursive", and for a linked
// directory its tree ("__direntries", handed over to the directory object)
// or "__emptydir" when the tree has no entries.
void push_directory_table(qvVmState *L, const qvResourceDecl *d) {
  vm_new_table(L);
  vm_push_string(L, "recursive");
  vm_push_number(L, d->value);
  vm_raw_set(L, -3);
  if (!d->linked) return;
  if (d->payload != nullptr) {
    vm_push_string(L, "__direntries");
    vm_push_pointer(L, d->payload);
  } else {
    vm_push_string(L, "__emptydir");
    vm_push_number(L, 1);
  }
  vm_raw_set(L, -3);
}

// CreatePalette's colours (a table from index 0, or the standard palette's
// number) and its options.
void push_palette_arguments(qvVmState *L, const qvPaletteDecl &p) {
  if (p.source == RT_PALETTE_SOURCE_COLORS) {
    vm_new_table(L);
    const int32_t count = p.color_count < 0 ? 0 : p.color_count > 256 ? 256 : p.color_count;
    for (int32_t i = 0; i < count; ++i) {
      vm_push_number(L, p.colors[i]);
      vm_raw_set_index(L, -2, i);
    }
  } else {
    vm_push_number(L, p.source);
  }
  vm_new_table(L);
  vm_push_string(L, "depth");
  vm_push_number(L, p.depth);
  vm_raw_set(L, -3);
  vm_push_string(L, "transparentpen");
  vm_push_number(L, static_cast<uint32_t>(p.transparent_pen));
  vm_raw_set(L, -3);
}

// The options of a font declaration, from its flags: the engine in the low
// 16 bits, bit 0x10000 no glyph cache, bit 0x20000 the size in points, the
// signed top byte the character map.
void push_font_table(qvVmState *L, const qvResourceDecl *d) {
  vm_new_table(L);
  const auto flags = static_cast<uint32_t>(d->flags);
  auto field = [L](const char *key, double value) {
    vm_push_string(L, key);
    vm_push_number(L, value);
    vm_raw_set(L, -3);
  };
  if ((flags & 0xFFFF) != 0) field("engine", flags & 0xFFFF);
  if (flags & 0x10000) field("cache", 0);
  if (flags & 0x20000) field("usepoints", 1);
  const auto charmap = static_cast<int8_t>(flags >> 24);
  if (charmap != 0) field("charmap", charmap);
}

// CreateIcon's table of entry tables from index 0: brushes by id, files by
// name (the ":::chunk" name of linked data) with their loader and adapter.
// -1 when a name does not fit.
int push_icon_entries(qvVmState *L, const qvDeclCall &call) {
  vm_new_table(L);
  int n = 0;
  auto field = [L](const char *key, double value) {
    vm_push_string(L, key);
    vm_push_number(L, value);
    vm_raw_set(L, -3);
  };
  for (const auto *e = static_cast<const qvIconDeclEntry *>(call.decl->payload); e != nullptr; e = e->next) {
    vm_new_table(L);
    field("type", e->type);
    if ((e->flags & 0x2) != 0) field("standard", 1);
    if (e->type == RT_ICON_ENTRY_FILE) {
      if (rt_linked_resource_name(L, "image", &e->image, call.config) != 0) return -1;
      if ((e->flags & 0x1) != 0 && rt_linked_resource_name(L, "selimage", &e->selected, call.config) != 0) return -1;
      if ((e->flags & 0x4) != 0) field("loadpalette", 1);
      for (const auto &[key, text] : {std::pair{"loader", e->image.loader}, std::pair{"adapter", e->image.adapter}}) {
        if (text[0] == '\0') continue;
        vm_push_string(L, key);
        vm_push_string(L, text);
        vm_raw_set(L, -3);
      }
    } else {
      field("image", e->image_brush);
      if ((e->flags & 0x1) != 0) field("selimage", e->selected_brush);
    }
    vm_raw_set_index(L, -2, n++);
  }
  return 0;
}

// The arguments after the function; -1 when this kind is not built here.
int push_arguments(qvVmState *L, const qvDeclCall &call) {
  const qvResourceDecl *d = call.decl;
  if (d->kind == RT_DECL_CATALOG) return push_catalog_arguments(L, call);
  vm_push_number(L, d->id);
  switch (d->kind) {
    case RT_DECL_MUSIC:
    case RT_DECL_SAMPLE:
    case RT_DECL_VIDEO:
    case RT_DECL_ICON_FILE:
    case RT_DECL_PALETTE_FILE:
      vm_push_string(L, call.file.c_str());
      return 2 + push_loader_table(L, d, true);
    case RT_DECL_FILE:
      vm_push_string(L, call.file.c_str());
      vm_push_number(L, RT_FILE_MODE_READ);
      return 3 + push_loader_table(L, d, false);
    case RT_DECL_BGPIC:
    case RT_DECL_BRUSH:
      if (rt_services()->picture_decls.push_options == rt_default_services()->picture_decls.push_options) return -1;
      vm_push_string(L, call.file.c_str());
      rt_services()->picture_decls.push_options(L, d);
      return 3;
    case RT_DECL_ANIM:
    case RT_DECL_SPRITE: {
      const qvAnimDeclHooks &hooks = rt_services()->anim_decls, &none = rt_default_services()->anim_decls;
      auto push = d->kind == RT_DECL_ANIM ? hooks.push_anim_options : hooks.push_sprite_options;
      if (push == (d->kind == RT_DECL_ANIM ? none.push_anim_options : none.push_sprite_options)) return -1;
      vm_push_string(L, call.file.c_str());
      push(L, d);
      return 3;
    }
    case RT_DECL_FONT:
      vm_push_string(L, call.file.c_str());
      vm_push_number(L, d->value);
      push_font_table(L, d);
      return 4;
    case RT_DECL_KEYDOWN:
      vm_push_string(L, d->file_name != nullptr ? d->file_name : "");
      return 2;
    case RT_DECL_BUTTON: {
      const qvButtonDecl *b = static_cast<const qvButtonDecl *>(d->payload);
      if (b == nullptr) return -1;
      for (int32_t v : {b->x, b->y, b->width, b->height}) vm_push_number(L, v);
      return 5;
    }
    case RT_DECL_MENU:
      rt_push_menu_tree(L, static_cast<const qvMenuItem *>(d->payload));
      return 2;
    case RT_DECL_DIRECTORY:
      vm_push_string(L, d->file_name != nullptr ? d->file_name : "");
      push_directory_table(L, d);
      return 3;
    case RT_DECL_ICON:
      return push_icon_entries(L, call) == 0 ? 2 : -1;
    case RT_DECL_PALETTE: {
      const auto *p = static_cast<const qvPaletteDecl *>(d->payload);
      if (p == nullptr) return -1;
      push_palette_arguments(L, *p);
      return 3;
    }
    default:
      return -1;
  }
}

void call_command(qvVmState *L, void *data) {
  qvDeclCall *call = static_cast<qvDeclCall *>(data);
  const int top = vm_get_top(L);
  vm_get_global(L, lower(rt_decl_command_name(call->decl->kind)).c_str());
  if (vm_type_of(L, -1) != VM_TFUNCTION) {
    vm_set_top(L, top);
    call->result = ERR_UNSUPPORTEDFEAT;
    return;
  }
  const int nargs = push_arguments(L, *call);
  if (nargs < 0) {
    vm_set_top(L, top);
    call->result = ERR_UNSUPPORTEDFEAT;
    return;
  }
  call->result = vm_call(L, nargs, 0);
  vm_set_top(L, top);
}

struct qvDisplayCall {
  const qvResourceDecl *decl;
  const qvDisplayTableContext *context;
  int32_t result;
};

void call_create_display(qvVmState *L, void *data) {
  qvDisplayCall *call = static_cast<qvDisplayCall *>(data);
  const int top = vm_get_top(L);
  vm_get_global(L, "createdisplay");
  vm_push_number(L, call->decl->id);
  rt_push_display_table(L, call->decl, *call->context);
  call->result = vm_call(L, 2, 0);
  vm_set_top(L, top);
}

}  // namespace

int32_t rt_call_create_display(qvVmState *L, const qvResourceDecl *decl, const qvDisplayTableContext &context) {
  if (decl->payload == nullptr) return ERR_UNSUPPORTEDFEAT;
  qvDisplayCall call{decl, &context, 0};
  int32_t rc = vm_run_protected(L, call_create_display, &call);
  return rc != 0 ? rc : call.result;
}

void rt_set_decl_load_keys(qvVmState *L, const qvResourceDecl *d) {
  const uint32_t flags = static_cast<uint32_t>(d->flags);
  if (d->value != -1) rt_set_field_uint(L, "transparency", static_cast<uint32_t>(d->value));
  if ((flags & RT_DECL_LOAD_ALPHA) != 0)
    rt_set_field_int(L, "loadalpha", 1);
  else if ((flags & RT_DECL_LOAD_TRANSPARENCY) != 0)
    rt_set_field_int(L, "loadtransparency", 1);
  if ((flags & RT_DECL_LOAD_PALETTE) != 0) rt_set_field_int(L, "loadpalette", 1);
  if ((flags & RT_DECL_TRANSPARENT_PEN) != 0) rt_set_field_int(L, "transparentpen", flags >> 24);
  if (d->loader[0] != '\0') rt_set_field_string(L, "loader", d->loader);
  if (d->adapter[0] != '\0') rt_set_field_string(L, "adapter", d->adapter);
}

void rt_set_decl_cache_keys(qvVmState *L, const qvResourceDecl *d) {
  const auto *o = static_cast<const qvLoadOptionsDecl *>(d->payload);
  if (o == nullptr) return;
  const char *name = d->file_name != nullptr ? d->file_name : "";
  if (o->cache != 0) {
    rt_set_field_string(L, "cache", name);
    rt_set_field_int(L, "cachealpha", o->cache_alpha);
  }
  if (o->cached_load != 0) rt_set_field_string(L, "cachedload", name);
}

const char *rt_decl_command_name(int32_t kind) {
  return kind >= 0 && kind < RT_DECL_KIND_COUNT ? command_names[kind] : nullptr;
}

int32_t rt_call_decl_command(qvVmState *L, const qvConfig *config, qvResourceDecl *decl) {
  if (rt_decl_command_name(decl->kind) == nullptr) return ERR_UNSUPPORTEDFEAT;
  qvDeclCall call{config, decl, {}, 0};
  if (decl->kind == RT_DECL_CATALOG) {
    // A linked catalog is found in its tree by the catalog reader; an
    // unnamed one takes the tree's first catalog file, and without one
    // there is nothing to open.
    if (decl->file_name != nullptr && decl->file_name[0] != '\0') {
      call.file = decl->file_name;
    } else {
      const char *found = decl->payload != nullptr
                              ? rt_services()->catalog_name_finder(static_cast<const qvDirEntry *>(decl->payload))
                              : nullptr;
      if (found == nullptr) return 0;
      call.file = found;
    }
  } else if (decl->kind == RT_DECL_DIRECTORY) {
    // A linked directory names no file: its tree is handed over instead.
    if (decl->file_name != nullptr) call.file = decl->file_name;
  } else if (decl->linked) {
    char name[RT_PATH_FIELD];
    if (!rt_linked_file_name(config, decl, name, sizeof name)) return ERR_MEM;
    call.file = name;
  } else if (decl->file_name != nullptr) {
    call.file = decl->file_name;
  }
  int32_t rc = vm_run_protected(L, call_command, &call);
  if (rc == 0) rc = call.result;
  // The directory object now owns the tree; on failure the declaration
  // still does and frees it with the others.
  if (rc == 0 && decl->kind == RT_DECL_DIRECTORY && decl->linked) decl->payload = nullptr;
  return rc;
}
