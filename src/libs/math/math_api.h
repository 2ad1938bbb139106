// The door of the math library, what other command libraries may use of it: the
// expression evaluator, the format engine and the number conversions. Another
// library includes this header, never the files behind it.
#pragma once

#include "libs/math/eval.h"
#include "libs/math/format_str.h"
#include "libs/math/math_convert.h"
