// Path helpers shared by the platform's file, directory and process modules.
// Not for other subsystems.
#pragma once

#include <cstddef>
#include <string>

// The host form of a script path: ":::chunk" names as they are; else
// converted to UTF-8 when `convert` is set in ISO-8859-1 mode, every "\"
// turned into "/". False when memory for the conversion runs out.
bool os_host_path(const char *name, bool convert, std::string *out);
// A script text converted to UTF-8 in ISO-8859-1 mode (unless `host`), as it
// goes to the host. False when memory runs out.
bool os_host_text(const char *text, bool host, std::string *out);
// A host name converted back to ISO-8859-1 in that mode (unless `host`).
// False when memory runs out.
bool os_script_text(const char *host_text, bool host, std::string *out);
// Copies a text with its terminator; false (buffer emptied) when it does not
// fit.
bool os_copy_fit(char *buffer, size_t size, const std::string &text);
// The directory part of a path: up to the last "/" ("/" for a name directly
// under the root, "." for a name without any "/").
std::string os_dir_part(const std::string &path);
// `dir` and `name` joined by one "/" (none when either side has it).
std::string os_join_path(const std::string &dir, const char *name);
