// The text a printing command makes of its arguments: every argument
// through the script's global "tostring", joined with single blanks. The
// parts are converted first and joined into a growing string, so a
// "tostring" or "__tostring" that returns any length is taken whole.
#pragma once

#include <cstdint>
#include <string>

struct qvVmState;

// The text of argument `narg`, appended to `out`. Without a global
// "tostring" strings and numbers are taken as they are and anything else
// is refused as a non-string argument. 0 or an error code.
int32_t rt_argument_text(qvVmState *L, int narg, std::string *out);
// Arguments 1..top joined with blanks into `out`. 0 or an error code.
int32_t rt_join_arguments(qvVmState *L, std::string *out);
