// libFuzzer target for the transfer URLs: the escaper in both modes, the
// splitter with its authority rules, and the resolution of a location.
//
// Input: the text up to the first NUL is the URL, the rest the location.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/network/net_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t cut = input.find('\0');
  const std::string url = input.substr(0, cut);
  const std::string location = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  for (const bool encoded : {false, true}) {
    std::string escaped;
    if (net_url_escape(url, encoded, &escaped) != 0) continue;
    // Escaped text holds no byte that needs an escape, only "%" of escapes
    // (an encoded URL keeps its other bytes as written).
    if (!encoded)
      for (const char c : escaped)
        if (c != '%' && net_url_needs_escape(static_cast<uint8_t>(c))) std::abort();
    qvUrlParts parts;
    if (net_url_split(escaped, &parts) != 0) continue;
    if (parts.user.size() > 255 || parts.password.size() > 255 || parts.path.empty() || parts.path[0] != '/')
      std::abort();
    (void)net_url_host_field(parts);
    const std::string next = net_url_resolve(escaped, location);
    if (!encoded)
      for (const char c : next)
        if (static_cast<uint8_t>(c) < 33 || static_cast<uint8_t>(c) > 126) std::abort();
    qvUrlParts again;
    (void)net_url_split(next, &again);
  }
  return 0;
}
