// A UTF-8 literal (u8"...") as the std::string of its bytes, which is how
// the runtime's text functions take and give text.
#pragma once

#include <string>

inline std::string u8(const char8_t *s) { return reinterpret_cast<const char *>(s); }
