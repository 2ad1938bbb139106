// The plugin manager's run-wide state, shared by its modules.
#pragma once

#include <string>

#include "plugins/plugins.h"

struct qvPluginManagerState {
  qvPluginNode *first;
  qvPluginNode *last;
  qvCandidateNode *candidates[8];  // in the order of the record's walk flag words
  qvPluginBase *display_adapter;
  std::string pack_directory;
  bool lazy_load_printed;  // the newline before the first lazy load of the run
};

qvPluginManagerState &plugin_state(void);
// The first loaded, enabled plugin whose module name is `name` (any case)
// and that has the capability.
qvPluginBase *plugin_find_loaded(const char *name, uint32_t capability);
void plugin_free_candidate_lists(void);
