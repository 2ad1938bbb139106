// Wildcard patterns for file names: "?" any one byte, "#" one decimal digit,
// "*" any run of bytes, "[...]" one byte of a class ("[!...]" one byte not
// in it), anything else itself. Bytes are compared as unsigned values and
// with case. A "[" without a closing "]" is an ordinary character.
#pragma once

#include <string_view>

// True when the pattern matches the whole name.
bool dos_match_pattern(std::string_view pattern, std::string_view name);
// Tries the ";"-separated alternatives of the list in order; true at the
// first that matches. An empty alternative ends the list, so an empty list,
// one starting with ";" and whatever follows ";;" match nothing.
bool dos_match_pattern_list(std::string_view list, std::string_view name);
