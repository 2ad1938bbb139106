// Looking up the option table.
#include "runtime/options/options_table.h"

#include "runtime/text/charset.h"

const qvOptionDef *rt_find_option(const char *name) {
  // The first matching row wins; the result points into the table itself.
  for (const qvOptionDef &def : rt_option_table)
    if (rt_stricmp(def.name, name) == 0) return &def;
  return nullptr;
}
