// Character classes the readers of outside text share (URLs, dropped file
// lists, JSON escapes, number literals), independent of the C locale.
#pragma once

// The value of a hexadecimal digit in either case, or -1 for anything else
// (a byte of a signed char above 127 included).
constexpr int os_hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
