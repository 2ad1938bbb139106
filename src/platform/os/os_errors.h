// The error codes that the platform layer returns: the system's one table of
// ERR_ constants.
#pragma once

#include "quorvanta/error_codes.h"
