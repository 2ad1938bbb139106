// Message catalogs: files of translated texts numbered from 0, searched in
// the user's language (LANG), in one of two formats: IFF "CTLG" files with
// "FVER" and "STRS" chunks (ISO-8859-1 strings), or UTF-8 text files with
// one string per line. The runtime keeps its own catalog
// "Quorvanta.catalog"; scripts and plugins open others through the
// platform's catalog service, whose hooks forward here.
//
// How the runtime catalog reaches the messages: when it is opened, every
// message id the catalog holds is offered to the message table as a
// replacement text (rt_set_message_override), which takes it only when its
// conversion specifiers match the built-in text's. The message lookup
// itself never reads the catalog, so a catalog text is never used as a
// format that the built-in text would not have been. The replacements are
// in the text mode of the moment: after the runtime switches text modes it
// calls rt_refresh_runtime_catalog.
//
// Main thread only. Texts handed out stay valid until the catalog closes.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;
struct qvDirEntry;
struct qvCatalog;

constexpr char RT_RUNTIME_CATALOG_NAME[] = "Quorvanta.catalog";

// Opens the catalog `name` for the user's language: none (NULL) for English,
// for an unset LANG or a language without a name, when no file is found,
// or when the file is unreadable, a malformed IFF file or a text file
// without strings. Never records or raises an error.
//
// With a linked directory tree (a catalog linked into the applet) only the
// tree is searched: "<english name>/<name>", then "<native name>/<name>".
// Otherwise, relative to the current directory and then to the program's
// directory: "Catalogs/<english>/", "Catalogs/<native>/", "catalogs/
// <english>/", "catalogs/<native>/" (the English name again where the
// language has no native one); file adapters are asked too.
qvCatalog *rt_catalog_open(qvVmState *state, const char *name, const qvDirEntry *tree);
// The catalog's text for the id in the current text mode, or `fallback`
// for no catalog, a negative or unknown id, or an empty text-catalog line.
// Never fails.
const char *rt_catalog_get(qvCatalog *catalog, int id, const char *fallback);
// Frees everything of the catalog (NULL does nothing).
void rt_catalog_close(qvCatalog *catalog);

// Decodes catalog file bytes as rt_catalog_open does after reading the file
// (the bytes are copied). NULL when they are refused or memory runs out.
qvCatalog *rt_catalog_from_memory(const uint8_t *data, size_t length);

// How a linked directory tree yields a file: finds the entry at the relative
// path (without regard to case) and writes its virtual file name; 0, or an
// error code when there is none. The dos library's, in the
// catalog_tree_lookup slot of the runtime's services table; without it no
// tree holds anything.
using qvCatalogTreeLookup = int (*)(qvVmState *state, const qvDirEntry *tree, const char *path, char *buffer,
                                    size_t size);

// ---------------------------------------------------------------- the runtime catalog

// Opens "Quorvanta.catalog" (closing a previous runtime catalog) and installs
// its texts as message replacements. 1 when a catalog was found, else 0
// (the built-in texts stay).
int rt_open_runtime_catalog(qvVmState *state);
// The runtime catalog, or NULL. The host table's catalog-string slot uses it
// when a plugin passes no catalog.
qvCatalog *rt_runtime_catalog(void);
// Offers every message id the catalog holds to the message table and returns
// how many replacements were taken.
int rt_apply_catalog_messages(qvCatalog *catalog);
// Drops the replacements and installs them again in the current text mode.
void rt_refresh_runtime_catalog(void);
// Drops the replacements and closes the runtime catalog (shutdown).
void rt_close_runtime_catalog(void);

// This reader in the platform's catalog slots (open, string, close), which
// the program's wiring fills with them.
void *rt_platform_catalog_open(qvVmState *state, const char *name, void *tree);
const char *rt_platform_catalog_string(void *catalog, int id, const char *fallback);
void rt_platform_catalog_close(void *catalog);

// Back to the start of a run: runtime catalog closed, replacements
// dropped.
void rt_reset_catalog_state(void);
