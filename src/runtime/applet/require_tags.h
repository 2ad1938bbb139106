// The REQUIRETAGS option: groups of KEY=value items per plugin name,
// "jpg[Quality=90, Name='My name'] png[Level=9]", turned into the tag list
// that the plugin's require function receives.
#pragma once

#include <cstdint>

struct qvRequireTag;

// The items of the first group whose name (compared without case) begins
// the plugin's name, as a new list in *out (NULL when no group matches;
// free it with rt_free_require_tags). 0, ERR_REQUIRETAGFMT for a syntax
// error in or before that group, or ERR_MEM.
int32_t rt_parse_require_tags(const char *text, const char *plugin_name, qvRequireTag **out);
