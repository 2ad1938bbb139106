// Error codes that the virtual machine raises or returns: the system's one
// table of ERR_ constants, shared with the runtime, the platform and plugins.
#pragma once

#include "quorvanta/error_codes.h"
