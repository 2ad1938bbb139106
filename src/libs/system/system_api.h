// The door of the system library, what other command libraries may use of it:
// error control, the requesters, and the libraries' services table through
// which a library calls one it does not link. Another library includes
// this header, never the files behind it.
#pragma once

#include "libs/system/library_services.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_objdata.h"
#include "libs/system/system_requesters.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
