// Preferences: one table of settings per applet identifier in the user's
// preferences directory, in the "PRFS" form (the magic, then the built-in
// binary table) or in a serializer's form (JSON by default). The commands
// SavePrefs, LoadPrefs and DeletePrefs, and the two file routines that the
// display library's placement memory and the preload also use.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;

// The four bytes in front of the built-in form.
inline constexpr char SYS_PREFS_MAGIC[] = "PRFS";

// The file of an applet identifier: ERR_WRONGUSAGE for an empty identifier
// and for one that would name anything but a file in the preferences
// directory ("/", "\", "." or ".."); ERR_WRITEFILE when the path does not
// fit. The directory is created when missing.
int32_t sys_prefs_path(const char *identifier, char *buffer, size_t size);

// Writes the table at stack index `idx` to the applet's preferences file
// through the serializer `name` ("inbuilt": the "PRFS" form; NULL or empty:
// "default"). The old file is replaced only by a completely written one.
// 0, ERR_WRONGUSAGE, ERR_WRITEFILE (path recorded), ERR_FINDPLUGIN,
// ERR_SERIALIZE or the table writer's codes.
int32_t sys_save_prefs_file(qvVmState *L, int idx, const char *name);
// Reads the applet's preferences file. With `into_target` the entries go
// into the table at stack index 1, only once the whole file was read;
// without it a new table is pushed. 0, ERR_WRONGUSAGE, ERR_READFILE (path
// recorded), ERR_FINDPLUGIN, ERR_DESERIALIZE or the table reader's codes;
// on failure the stack is as before the call.
int32_t sys_load_prefs_file(qvVmState *L, int into_target, const char *name);
// The reading path of a preferences file's bytes: the "PRFS" check, then
// the built-in table reader (which checks "QVT0") or the serializer. Pushes
// the new table; nothing on failure.
int32_t sys_read_prefs_bytes(qvVmState *L, const uint8_t *data, size_t length, const char *name);
// Removes the applet's preferences file; a missing file is no error.
int32_t sys_delete_prefs_file(qvVmState *L);
