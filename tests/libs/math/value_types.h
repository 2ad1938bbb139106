// The value types the math commands take for their width (#INTEGER,
// #STRING, #SHORT, #BYTE).
#pragma once

inline constexpr int k_integer = 1, k_string = 3, k_short = 6, k_byte = 7;
