// The door of the system library, what other command libraries may use of it:
// error control, the requesters, and the seams the libraries that own
// displays and layers fill (the delay of every wait, a layer's user data,
// collecting layer sources). Another library includes this header, never
// the files behind it.
#pragma once

#include "libs/system/system_errorctl.h"
#include "libs/system/system_objdata.h"
#include "libs/system/system_requesters.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
