// One declared resource turned into the call of its script command (the
// preload's per-declaration step).
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvConfig;
struct qvResourceDecl;
struct qvDirEntry;
struct qvDisplayTableContext;

// The command a kind calls ("LoadBrush", ...), or NULL for kinds that are
// not preloaded by a command.
const char *rt_decl_command_name(int32_t kind);

// How a catalog declaration without a name finds its catalog in its
// linked tree: the first file whose name ends in ".catalog", or NULL. The
// dos library's finder, in the catalog_name_finder slot of the runtime's
// services table; without it such a declaration is skipped.
using qvCatalogNameFinder = const char *(*)(const qvDirEntry *first);

// Calls the declaration's command through the VM, no results. A catalog
// declaration without a name and without a catalog in its tree calls
// nothing. 0, the
// command's error code, ERR_MEM (a linked file's name does not fit), or
// ERR_UNSUPPORTEDFEAT when the program does not serve the command or the
// runtime cannot build the arguments of its kind. A linked directory's tree
// goes to the directory object on success (the payload is then cleared).
int32_t rt_call_decl_command(qvVmState *L, const qvConfig *config, qvResourceDecl *decl);

// Calls the global "createdisplay" with a display declaration's id and
// option table: 0 or the command's error code.
int32_t rt_call_create_display(qvVmState *L, const qvResourceDecl *decl, const qvDisplayTableContext &context);

// The option tables of background-picture and brush declarations (kinds 0
// and 1) and the end of the preload belong to the picture libraries: the
// picture_decls slots of the runtime's services table (while they hold
// their defaults such declarations stop the preload with
// ERR_UNSUPPORTEDFEAT).
struct qvPictureDeclHooks {
  // Pushes the table T of the declaration.
  void (*push_options)(qvVmState *L, const qvResourceDecl *decl);
  // The preload ended (the picture cache is emptied).
  void (*preload_done)(void);
};

// The option tables of anim and sprite declarations (kinds 2 and 7) belong
// to the anim and sprite libraries: the anim_decls slots of the runtime's
// services table (while a slot holds its default, such a declaration
// stops the preload with ERR_UNSUPPORTEDFEAT).
struct qvAnimDeclHooks {
  // Push the table T of an anim or a sprite declaration.
  void (*push_anim_options)(qvVmState *L, const qvResourceDecl *decl);
  void (*push_sprite_options)(qvVmState *L, const qvResourceDecl *decl);
};

// The keys every picture declaration's table T shares, set in the table on
// the top of the stack: "transparency", "loadalpha" or "loadtransparency",
// "loadpalette" and "transparentpen" from the declaration's flags, and
// "loader" and "adapter" when they are named.
void rt_set_decl_load_keys(qvVmState *L, const qvResourceDecl *decl);
// The picture cache keys of a brush, anim or sprite declaration (its
// payload a qvLoadOptionsDecl): "cache" with "cachealpha", and
// "cachedload", each naming the declared file, so that the declarations
// that share a picture find each other.
void rt_set_decl_cache_keys(qvVmState *L, const qvResourceDecl *decl);
