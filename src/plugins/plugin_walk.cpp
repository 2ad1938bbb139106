// Choosing a back end: the eight capability candidate lists and the walk
// over a preference list such as "plugin|inbuilt|native" that yields, entry
// by entry, the plugins admitted for a capability, the built-in code or the
// native service. Also the file layer's view of this walk.
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/plugin_manager_internal.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/backend_list.h"
#include "runtime/vfs/vfs_adapter.h"
#include "runtime/vfs/vfs_backend.h"

namespace {

// The capabilities with a candidate list, in the order of the record's walk
// flag words.
constexpr uint32_t kListed[8] = {PLUGINCAPS_FILEADAPTER,    PLUGINCAPS_DIRADAPTER, PLUGINCAPS_IMAGE,
                                 PLUGINCAPS_ANIM,           PLUGINCAPS_SOUND,      PLUGINCAPS_VIDEO,
                                 PLUGINCAPS_NETWORKADAPTER, PLUGINCAPS_ICON};

// The index serves both the candidates array and the walk flag words of a record. The match is
// exact, so a mask of two capabilities gives -1, as does one without a list.
int listed_index(uint32_t capability) {
  for (int i = 0; i < 8; i++) {
    if (kListed[i] == capability) return i;
  }
  return -1;
}

const char *module_name(const qvPluginBase *record) {
  const char *name = reinterpret_cast<const char *>(record->w[QVPW_MODULENAME]);
  return name != nullptr ? name : "";
}

// A view of the file- and directory-adapter words for the file layer.
qvVfsAdapter *make_view(qvPluginBase *record) {
  // The view copies the words as they are now, so the entry points must be resolved before the
  // record joins a list. Its module name is borrowed from the record, so the view must not outlive
  // the plugin.
  auto *view = static_cast<qvVfsAdapter *>(std::calloc(1, sizeof(qvVfsAdapter)));
  if (view == nullptr) return nullptr;
  view->module_name = module_name(record);
  view->abi_kind = static_cast<int32_t>(record->w[QVPW_ABI]);
  if (QV_PLUGIN_EXTENSION(record, PLUGINCAPS_FILEADAPTER) & PLUGINEXT_FILE_VIRTUAL) {
    view->file_flags = VFS_ADAPTER_ACCEPTS_VIRTUAL;
  }
  view->file_open = plugin_entry<decltype(view->file_open)>(record, QVPW_FOpen);
  view->file_close = plugin_entry<decltype(view->file_close)>(record, QVPW_FClose);
  view->file_read = plugin_entry<decltype(view->file_read)>(record, QVPW_FRead);
  view->file_getc = plugin_entry<decltype(view->file_getc)>(record, QVPW_FGetC);
  view->file_write = plugin_entry<decltype(view->file_write)>(record, QVPW_FWrite);
  view->file_putc = plugin_entry<decltype(view->file_putc)>(record, QVPW_FPutC);
  view->file_seek = plugin_entry<decltype(view->file_seek)>(record, QVPW_FSeek);
  view->file_flush = plugin_entry<decltype(view->file_flush)>(record, QVPW_FFlush);
  view->file_eof = plugin_entry<decltype(view->file_eof)>(record, QVPW_FEof);
  view->file_stat = plugin_entry<decltype(view->file_stat)>(record, QVPW_FStat);
  view->stat = plugin_entry<decltype(view->stat)>(record, QVPW_Stat);
  view->open_dir = plugin_entry<decltype(view->open_dir)>(record, QVPW_OpenDir);
  view->close_dir = plugin_entry<decltype(view->close_dir)>(record, QVPW_CloseDir);
  view->next_dir_entry = plugin_entry<decltype(view->next_dir_entry)>(record, QVPW_NextDirEntry);
  view->rewind_dir = plugin_entry<decltype(view->rewind_dir)>(record, QVPW_RewindDir);
  view->stat_dir = plugin_entry<decltype(view->stat_dir)>(record, QVPW_StatDir);
  return view;
}

bool in_list(qvCandidateNode *node, const qvPluginBase *record) {
  for (; node != nullptr; node = node->next) {
    if (node->record == record) return true;
  }
  return false;
}

// ---------------------------------------------------------------- file layer

qvBackendWalk *inner_walk(qvVfsBackendWalk *walk) { return reinterpret_cast<qvBackendWalk *>(walk->backend_state); }
// The inner walk lives inside the file layer's own walk struct; these checks keep it from
// overrunning or misaligning that storage.
static_assert(sizeof(qvBackendWalk) <= sizeof(qvVfsBackendWalk::backend_state));
static_assert(alignof(qvBackendWalk) <= alignof(intptr_t));

void vfs_walk_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability) {
  std::memset(walk, 0, sizeof *walk);
  walk->capability = capability;
  // The last argument is matched against the record's walk flags for this capability: a flag of 2
  // keeps a file adapter out, a flag of 1 a directory adapter.
  plugin_iter_init(inner_walk(walk), list, capability, capability == PLUGINCAPS_FILEADAPTER ? 2u : 1u);
}

int vfs_walk_next(qvVfsBackendWalk *walk) {
  qvBackendWalk *inner = inner_walk(walk);
  for (;;) {
    int kind = plugin_iter_next(inner);
    if (kind != PLUGIN_WALK_PLUGIN) {
      walk->current = nullptr;
      return kind;  // the same numbers as VFS_BACKEND_*
    }
    // A candidate without a view is no use to the file layer, so the walk moves on.
    if (inner->current->view != nullptr) {
      walk->current = inner->current->view;
      return VFS_BACKEND_ADAPTER;
    }
  }
}

const qvVfsBackendOps kVfsOps = {vfs_walk_init, vfs_walk_next};

}  // namespace

// vfs_walk_next passes the plugin walk's codes on unchanged, which works only while these values
// agree.
static_assert(int{PLUGIN_WALK_INBUILT} == int{VFS_BACKEND_INBUILT} &&
              int{PLUGIN_WALK_NATIVE} == int{VFS_BACKEND_NATIVE} &&
              int{PLUGIN_WALK_PLUGIN} == int{VFS_BACKEND_ADAPTER} && int{PLUGIN_WALK_END} == int{VFS_BACKEND_END});

qvVfsBackendOps plugin_file_backends(void) { return kVfsOps; }

bool plugin_is_builtin_name(const char *name) {
  return name == nullptr || name[0] == '\0' || rt_stricmp(name, "default") == 0 || rt_stricmp(name, "inbuilt") == 0 ||
         rt_stricmp(name, "native") == 0;
}

const char *plugin_loader_name(uintptr_t record) {
  // The values 0 and 1 are codes, not addresses; anything else must be a valid record.
  if (record == 0) return "inbuilt";
  if (record == 1) return "native";
  return module_name(reinterpret_cast<const qvPluginBase *>(record));
}

qvCandidateNode **plugin_candidate_list(uint32_t capability) {
  int i = listed_index(capability);
  // Gives the address of the head slot, so that callers can put a node into an empty list.
  return i < 0 ? nullptr : &plugin_state().candidates[i];
}

int32_t plugin_list_append(qvCandidateNode **list, qvPluginBase *record) {
  auto *node = static_cast<qvCandidateNode *>(std::calloc(1, sizeof(qvCandidateNode)));
  if (node == nullptr) return ERR_MEM;
  node->record = record;
  // The two adapter lists are known by their address. Their nodes carry a view for vfs_walk_next,
  // and without one the append fails. Duplicates are not checked for here.
  if (list == plugin_candidate_list(PLUGINCAPS_FILEADAPTER) || list == plugin_candidate_list(PLUGINCAPS_DIRADAPTER)) {
    node->view = make_view(record);
    if (node->view == nullptr) {
      std::free(node);
      return ERR_MEM;
    }
  }
  while (*list != nullptr) list = &(*list)->next;
  *list = node;
  return 0;
}

int32_t plugin_candidate_add(qvPluginBase *record, uint32_t capability) {
  qvCandidateNode **list = plugin_candidate_list(capability);
  if (list == nullptr) return ERR_WRONGUSAGE;
  return plugin_list_append(list, record);
}

int32_t plugin_candidate_remove(qvPluginBase *record, uint32_t capability) {
  qvCandidateNode **link = plugin_candidate_list(capability);
  if (link == nullptr) return ERR_WRONGUSAGE;
  // After a removal link stays where it is, since it already leads to the next node, so several
  // nodes for one record all go. Walks keep pointers to nodes and must not go on from a removed
  // one.
  while (*link != nullptr) {
    qvCandidateNode *node = *link;
    if (node->record == record) {
      *link = node->next;
      std::free(node->view);
      std::free(node);
    } else {
      link = &node->next;
    }
  }
  return 0;
}

int32_t plugin_set_walk_flags(qvPluginBase *record, uint32_t capability, uint32_t flags) {
  int i = listed_index(capability);
  if (record == nullptr || i < 0) return ERR_WRONGUSAGE;
  record->w[QVPW_WALK_FLAGS + i] = flags;
  return 0;
}

void plugin_free_candidate_lists(void) {
  // A reference to the head, so each slot ends up null and the list can be filled again.
  for (qvCandidateNode *&head : plugin_state().candidates) {
    while (head != nullptr) {
      qvCandidateNode *next = head->next;
      std::free(head->view);
      std::free(head);
      head = next;
    }
  }
}

void plugin_iter_init(qvBackendWalk *walk, const char *list, uint32_t capability, uint32_t sub_flags) {
  std::memset(walk, 0, sizeof *walk);
  walk->capability = capability;
  walk->sub_flags = sub_flags;
  rt_copy_string(walk->default_list, sizeof walk->default_list, RT_DEFAULT_BACKEND_LIST);
  // The default list is copied into the walk, so walk->list may point into the walk itself: do not
  // copy or move the struct. A list from the caller is not copied and has to outlive the walk.
  walk->list = rt_backend_list_is_default(list) ? walk->default_list : list;
}

int plugin_iter_find(qvBackendWalk *walk, qvCandidateNode *first, const char *entry) {
  int walk_word = listed_index(walk->capability);
  // Only the generic word "plugin" leaves a place to go on from, so it can yield several
  // candidates in turn; an entry that names a plugin ends with its first match.
  bool generic = rt_stricmp(entry, "plugin") == 0;
  for (qvCandidateNode *node = first; node != nullptr; node = node->next) {
    const qvPluginBase *r = node->record;
    if (r->w[QVPW_DISABLED] != 0) continue;
    // A sub_flags of 2 passes over a record whose walk word holds 2 or 3, but not 1. A required
    // plugin is admitted all the same.
    if (walk_word >= 0 && (r->w[QVPW_WALK_FLAGS + walk_word] & walk->sub_flags) != 0 && r->w[QVPW_REQUIRED] == 0) {
      continue;
    }
    const char *name = module_name(r);
    if (!rt_backend_list_allows(entry, name, true)) continue;
    // Unless the walk accepts named-only records, such a record does not answer an empty entry or
    // "default", and has to pass the test again with the last argument false.
    if (!walk->accept_named_only && r->w[QVPW_NAMED_ONLY] != 0) {
      if (entry[0] == '\0' || rt_stricmp(entry, "default") == 0 || !rt_backend_list_allows(entry, name, false))
        continue;
    }
    walk->current = node;
    walk->resume = generic ? node->next : nullptr;
    return PLUGIN_WALK_PLUGIN;
  }
  walk->resume = nullptr;
  return PLUGIN_WALK_END;
}

// Gives one answer per call. For "plugin|native" with admitted candidates A and B the calls give
// A, then B from the resume point, then native, then PLUGIN_WALK_END.
int plugin_iter_next(qvBackendWalk *walk) {
  if (walk->resume != nullptr) {
    if (plugin_iter_find(walk, walk->resume, "plugin") == PLUGIN_WALK_PLUGIN) return PLUGIN_WALK_PLUGIN;
  }
  qvCandidateNode **list = plugin_candidate_list(walk->capability);
  std::string entry;
  while (!walk->finished) {
    rt_backend_list_take(&walk->list, &walk->finished, &entry);
    if (rt_backend_entry_begins(entry, "inbuilt")) return PLUGIN_WALK_INBUILT;
    if (rt_backend_entry_begins(entry, "native")) return PLUGIN_WALK_NATIVE;
    if (list == nullptr) continue;
    if (rt_stricmp(entry.c_str(), "default") != 0 && !rt_backend_is_word(entry.c_str())) {
      // A plugin named by the list joins the candidates even when it did
      // not announce itself for the generic walk.
      qvPluginBase *named = plugin_find_loaded(entry.c_str(), walk->capability);
      // The list test stops a second walk from adding the plugin twice. The mark set after a
      // successful append is what plugin_iter_find checks to keep it out of generic entries; if
      // the append fails, the entry just finds nothing new.
      if (named != nullptr && !in_list(*list, named)) {
        if (plugin_list_append(list, named) == 0) named->w[QVPW_NAMED_ONLY] = 1;
      }
    }
    // The head is read after the append above, so a plugin just added is found at once.
    if (plugin_iter_find(walk, *list, entry.c_str()) == PLUGIN_WALK_PLUGIN) return PLUGIN_WALK_PLUGIN;
  }
  return PLUGIN_WALK_END;
}
