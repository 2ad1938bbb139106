// Conversions of file text between the two encodings, embedded zero bytes
// kept.
#pragma once

#include <cstddef>
#include <string>

// Converts `length` bytes from encoding `from` to `to` (0 ISO-8859-1, 1
// UTF-8) into `out`. Equal encodings copy. False for any other pair.
bool dos_convert_text(const char *text, size_t length, int from, int to, std::string &out);
