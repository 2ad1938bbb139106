// The door of the system library, what other command libraries may use of it:
// error control and the requesters. Another library includes this header, never
// the files behind it.
#pragma once

#include "libs/system/system_errorctl.h"
#include "libs/system/system_requesters.h"
