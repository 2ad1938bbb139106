// The two recursive payloads of declarations, menu trees and linked
// directory trees, and freeing of every payload.
//
// Both trees nest at most RT_DECL_MAX_DEPTH levels: the readers, the preload
// and the freeing functions walk them recursively, so damaged data must not
// be able to exhaust the stack.
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/applet/decl_records.h"

namespace {

// Reads menu and directory trees from the applet and frees the payloads of all declaration kinds.
// Each reader handles one level per call: it links siblings in a loop and calls itself for
// children, with the depth checked on entry. Nodes are linked before their fields are read, so
// after an error the partial tree hangs on *out and the caller must free it. rt_free_decl picks
// the matching free function by kind, then releases the file name and the record.
constexpr int32_t kLinkChildren = 2;
constexpr int32_t kLinkEnd = 0;
constexpr int32_t kDirEntryFile = 1;

int32_t read_menu_level(qvAppletReader *r, qvMenuItem **out, int depth) {
  // The top level has depth 0, so levels 0 to 63 are read and a 65th nested level would be no
  // different from the 64th's children: both are refused.
  if (depth >= RT_DECL_MAX_DEPTH) return rt_reader_fail(r, ERR_MENUCOMPLEXITY);
  qvMenuItem **tail = out;
  for (;;) {
    auto *item = static_cast<qvMenuItem *>(os_alloc(sizeof(qvMenuItem), 1));
    if (item == nullptr) return rt_reader_fail(r, ERR_MEM);
    *tail = item;
    tail = &item->next;
    int32_t name_length = rt_read_be16(r);
    // The 16-bit length can come out negative; it is refused before it serves as a size.
    if (name_length < 0) return rt_reader_fail(r, ERR_READ);
    if (name_length > 0) item->name = rt_read_text_alloc(r, name_length);
    rt_read_pstring_alloc(r, &item->id);
    rt_read_pstring_alloc(r, &item->hotkey);
    item->flags = rt_read_be32(r);
    int32_t link = rt_read_byte(r);
    if (r->error != 0) return r->error;
    // Link 2 puts a whole child level here, followed by a second link byte for this item. With 2,
    // one child ending in 0, then 0, both levels end; a nonzero second byte means another sibling
    // follows.
    if (link == kLinkChildren) {
      if (read_menu_level(r, &item->children, depth + 1) != 0) return r->error;
      link = rt_read_byte(r);
      if (r->error != 0) return r->error;
    }
    if (link == kLinkEnd) return 0;
  }
}

int32_t read_dir_level(qvAppletReader *r, qvDirEntry **out, int depth) {
  if (depth >= RT_DECL_MAX_DEPTH) return rt_reader_fail(r, ERR_READ);
  qvDirEntry **tail = out;
  for (;;) {
    // Unlike a menu level, a directory level may be empty: the end mark 0 comes before an entry,
    // not after it.
    int32_t kind = rt_read_byte(r);
    if (r->error != 0 || kind == 0) return r->error;
    auto *entry = static_cast<qvDirEntry *>(os_alloc(sizeof(qvDirEntry), 1));
    if (entry == nullptr) return rt_reader_fail(r, ERR_MEM);
    *tail = entry;
    tail = &entry->next;
    int32_t name_length = rt_read_be16(r);
    if (name_length < 0) return rt_reader_fail(r, ERR_READ);
    entry->name = rt_read_text_alloc(r, name_length);
    if (r->error != 0) return r->error;
    // Kind 1 is a file; every other nonzero kind is taken as a directory with its own level.
    if (kind == kDirEntryFile) {
      entry->offset = rt_read_length(r);
      entry->size = rt_read_length(r);
    } else {
      entry->is_directory = 1;
      if (read_dir_level(r, &entry->children, depth + 1) != 0) return r->error;
    }
  }
}

void free_image_ref(qvImageRef *image) {
  os_free(image->name);
  image->name = nullptr;
}

}  // namespace

int32_t rt_read_menu_tree(qvAppletReader *reader, qvMenuItem **out) {
  *out = nullptr;
  return read_menu_level(reader, out, 0);
}

int32_t rt_read_linked_dir_tree(qvAppletReader *reader, qvDirEntry **out) {
  *out = nullptr;
  return read_dir_level(reader, out, 0);
}

void rt_free_menu_tree(qvMenuItem *first) {
  while (first != nullptr) {
    // Fetched first, since the node is gone after os_free. Only children recurse, so the stack use
    // depends on the nesting and not on the number of siblings.
    qvMenuItem *next = first->next;
    rt_free_menu_tree(first->children);
    os_free(first->name);
    os_free(first->id);
    os_free(first->hotkey);
    os_free(first);
    first = next;
  }
}

void rt_free_tree(qvDirEntry *first) {
  while (first != nullptr) {
    qvDirEntry *next = first->next;
    rt_free_tree(first->children);
    os_free(first->name);
    os_free(first);
    first = next;
  }
}

void rt_free_require_tags(qvRequireTag *first) {
  while (first != nullptr) {
    qvRequireTag *next = first->next;
    os_free(first->key);
    os_free(first->string);
    os_free(first);
    first = next;
  }
}

void rt_free_decl_list(qvIconDeclEntry *first) {
  while (first != nullptr) {
    qvIconDeclEntry *next = first->next;
    free_image_ref(&first->image);
    free_image_ref(&first->selected);
    os_free(first);
    first = next;
  }
}

void rt_free_list(void *first) {
  // Overlays just the link, so it fits records that start with their next pointer; whatever else a
  // node points to is not freed.
  struct Node {
    Node *next;
  };
  auto *node = static_cast<Node *>(first);
  while (node != nullptr) {
    Node *next = node->next;
    os_free(node);
    node = next;
  }
}

void rt_free_decl(qvResourceDecl *decl) {
  if (decl == nullptr) return;
  // The kind must still be the one the payload was read for, as it alone tells the payload's type.
  switch (decl->kind) {
    case RT_DECL_PLUGIN:
      rt_free_require_tags(static_cast<qvRequireTag *>(decl->payload));
      break;
    case RT_DECL_MENU:
      rt_free_menu_tree(static_cast<qvMenuItem *>(decl->payload));
      break;
    case RT_DECL_ICON:
      rt_free_decl_list(static_cast<qvIconDeclEntry *>(decl->payload));
      break;
    case RT_DECL_DIRECTORY:
    case RT_DECL_CATALOG:
      rt_free_tree(static_cast<qvDirEntry *>(decl->payload));
      break;
    default:
      // The remaining kinds have a single block or none.
      os_free(decl->payload);
      break;
  }
  os_free(decl->file_name);
  os_free(decl);
}
