// The error codes that the platform layer returns. Internal to the platform's
// own sources: the runtime's error table carries the same numbers and names.
#pragma once

constexpr int ERR_MEM = 1000;         // "Out of memory!"
constexpr int ERR_USERABORT = 1003;   // "User abort!"
constexpr int ERR_WRONGUSAGE = 1055;  // "Wrong usage/parameters for this command!..."
constexpr int ERR_CREATEDIR = 1084;   // cannot create directory (names it)
constexpr int ERR_NOTADIR = 1250;     // "%s is not a directory!"
constexpr int ERR_THREAD = 1287;      // "Error setting up thread!"
constexpr int ERR_TIMER = 1297;       // "Error setting up timer function!"
constexpr int ERR_SEMAPHORE = 1298;   // "Error allocating semaphore object!"
constexpr int ERR_SIGNAL = 1359;      // "Error allocating signal!"
constexpr int ERR_PIPE = 1433;        // "Error creating pipe!"
constexpr int ERR_SETENV = 1440;      // "Error setting environment variable!"
constexpr int ERR_UNSETENV = 1441;    // "Error removing environment variable!"
constexpr int ERR_EXECUTE = 1579;     // "Failed to execute program!"
constexpr int ERR_MOVEFILE = 1600;    // "Error moving file!"
constexpr int ERR_CHANGEDIR = 1630;   // "Error changing directory to %s!"
