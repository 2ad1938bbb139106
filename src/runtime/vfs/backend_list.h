// Preference lists of back ends, such as "plugin|inbuilt|native": the
// default list, taking the entries one by one, and the rule by which a list
// admits a back end. The plugin manager's walk and the file layer both read
// lists through these.
#pragma once

#include <cstdint>
#include <string>

constexpr char RT_DEFAULT_BACKEND_LIST[] = "plugin|inbuilt|native";

// NULL, "" and "default" (any case) stand for the default list.
bool rt_backend_list_is_default(const char *list);

// Takes the entry at `*list` (up to the next "|" or the end) into `entry`
// and moves `*list` past it; sets `*finished` when that was the last one.
void rt_backend_list_take(const char **list, int32_t *finished, std::string *entry);

// The entry, compared without case over its own length, equals the start
// of `word` (an empty entry begins every word).
bool rt_backend_entry_begins(const std::string &entry, const char *word);

// "inbuilt", "native" or "plugin" (any case).
bool rt_backend_is_word(const char *name);

// True when the list admits the back end `name` (NULL counts as "").
// For "inbuilt", "native" and "plugin": a default list admits it, otherwise
// the first occurrence of the name in the list (any case) must be a whole
// entry. For a plugin's module name: some entry equals the start of the
// name or, with `plugin_word`, the start of "plugin".
bool rt_backend_list_allows(const char *list, const char *name, bool plugin_word);
