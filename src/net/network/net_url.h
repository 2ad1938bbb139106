// URLs of the file transfers: percent escaping, splitting into scheme,
// credentials, host, port and path, and the resolution of a redirect's
// location against the URL that answered with it.
#pragma once

#include <cstdint>
#include <string>

enum : int32_t {
  NET_SCHEME_HTTP = 1,
  NET_SCHEME_FTP = 2,
  NET_SCHEME_OTHER = 3,  // only an adapter runs it
};

// True for the bytes the escaper writes as "%xx": below 33, above 122 and
// the twelve characters " < > % \ ^ [ ] ` + $ ,.
bool net_url_needs_escape(uint8_t byte);
// Escapes the URL as the script wrote it. With `encoded` the text keeps its
// escapes, except those of characters that need none, which become the
// character; a "%" not followed by two hex digits gives ERR_WRONGUSAGE.
int32_t net_url_escape(const std::string &url, bool encoded, std::string *out);
// Turns "%xx" escapes back into their bytes (malformed ones stay).
std::string net_url_unescape(const std::string &text);

struct qvUrlParts {
  int32_t scheme = 0;  // NET_SCHEME_*
  bool secure = false;
  std::string scheme_text;  // as written, with "://"
  bool has_credentials = false;
  std::string user, password;  // unescaped, at most 255 bytes each
  std::string host;
  int32_t port = 0;
  bool default_port = true;  // no port, or the scheme's own
  std::string path;          // from the first "/" on, query included; "/" when missing
};
// Splits an escaped URL: 0, ERR_UNKPROTOCOL for a URL without "://", or
// ERR_BADURL for a bad authority. Schemes other than the four known ones
// come back as NET_SCHEME_OTHER (the caller decides).
int32_t net_url_split(const std::string &url, qvUrlParts *out);
// "host" or "host:port" when the port is not the scheme's default.
std::string net_url_host_field(const qvUrlParts &parts);
// The URL without its credentials: scheme, host field and path.
std::string net_url_without_credentials(const qvUrlParts &parts);
// Resolves a location against the escaped URL it came from: one with
// "://" stands alone, others are relative references joined as RFC 3986
// section 5.2 does. Bytes below 33 or above 126 are escaped first.
std::string net_url_resolve(const std::string &base, const std::string &location);
// Whether two split URLs name the same scheme, host and port.
bool net_url_same_origin(const qvUrlParts &a, const qvUrlParts &b);
