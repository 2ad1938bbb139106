// Escaping, splitting and resolving the URLs of file transfers.
#include "net/network/net_url.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/os/os_chars.h"
#include "quorvanta/error_codes.h"

namespace {

// Applied to the user and the password separately, after unescaping, so an escape such as "%41"
// counts as one byte towards the limit.
constexpr size_t CREDENTIAL_MAX = 255;

// The buffer holds exactly "%", two lower-case hex digits and the terminator: byte 32 gives "%20",
// byte 233 gives "%e9".
void append_escape(std::string &out, uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%%%02x", byte);
  out += text;
}

struct SchemeEntry {
  const char *text;
  int32_t scheme;
  bool secure;
  int32_t port;
};
constexpr SchemeEntry SCHEMES[] = {
    {"http://", NET_SCHEME_HTTP, false, 80},
    {"https://", NET_SCHEME_HTTP, true, 443},
    {"ftp://", NET_SCHEME_FTP, false, 21},
    {"ftps://", NET_SCHEME_FTP, true, 21},
};

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string in) {
  // Finished segments collect in `out` while `in` shrinks from the front. For "/a/b/../c", `out`
  // reaches "/a/b", then "/../c" becomes "/c" and `out` is cut to "/a", giving "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      // Two of the three characters go; the slash that stays begins the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      // Drops the last finished segment together with its slash. When `out` is already empty
      // nothing is found and it stays empty, so surplus ".." segments cannot climb above the root.
      const size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts at 1 so that a leading slash stays with its own segment.
      const size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

}  // namespace

bool net_url_needs_escape(uint8_t byte) {
  // The range test must come first: strchr() also finds the terminator, so a zero byte would match
  // there. "z" is 122, so "{", "|", "}", "~" and all non-ASCII bytes are escaped. "%" is in the
  // list, which turns an unencoded "%20" into "%2520".
  return byte < 33 || byte > 122 || std::strchr("\"<>%\\^[]`+$,", byte) != nullptr;
}

// `out` is emptied before `url` is read, so the two must be different strings. After
// ERR_WRONGUSAGE it holds the text converted up to the bad escape.
int32_t net_url_escape(const std::string &url, bool encoded, std::string *out) {
  out->clear();
  for (size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<uint8_t>(url[i]);
    if (!encoded) {
      if (net_url_needs_escape(byte))
        append_escape(*out, byte);
      else
        *out += static_cast<char>(byte);
      continue;
    }
    if (byte != '%') {
      *out += static_cast<char>(byte);
      continue;
    }
    // A digit position past the end counts as -1, so a URL ending in "%4" fails like one with a
    // wrong digit.
    const int high = i + 1 < url.size() ? os_hex_digit(url[i + 1]) : -1;
    const int low = i + 2 < url.size() ? os_hex_digit(url[i + 2]) : -1;
    if (high < 0 || low < 0) return ERR_WRONGUSAGE;
    const auto value = static_cast<uint8_t>(high * 16 + low);
    // "%41" becomes "A", but "%25" stays as written: a bare "%" could join the characters after it
    // into a new escape.
    if (value >= 33 && value <= 122 && !net_url_needs_escape(value))
      *out += static_cast<char>(value);
    else
      out->append(url, i, 3);
    i += 2;
  }
  return 0;
}

std::string net_url_unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a complete escape is consumed. Otherwise the "%" alone is copied and the scan resumes
    // at the next character, so "%%41" gives "%A".
    const int high = text[i] == '%' && i + 1 < text.size() ? os_hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 && i + 2 < text.size() ? os_hex_digit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The record is filled as the parse goes on: after ERR_BADURL the scheme and path are set but the
// host is still empty, so callers must check the status first.
int32_t net_url_split(const std::string &url, qvUrlParts *out) {
  *out = qvUrlParts{};
  const size_t mark = url.find("://");
  if (mark == std::string::npos) return ERR_UNKPROTOCOL;
  out->scheme_text = url.substr(0, mark + 3);
  out->scheme = NET_SCHEME_OTHER;
  int32_t default_port = 0;
  for (const SchemeEntry &entry : SCHEMES) {
    if (strcasecmp(out->scheme_text.c_str(), entry.text) == 0) {
      out->scheme = entry.scheme;
      out->secure = entry.secure;
      default_port = entry.port;
    }
  }
  const size_t start = mark + 3;
  const size_t slash = url.find('/', start);
  std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  out->path = slash == std::string::npos ? std::string("/") : url.substr(slash);
  // The last "@" ends the credentials, so "u:p@x@host" gives the password "p@x". The path was cut
  // off before, so an "@" in it does not count.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userinfo = authority.substr(0, at);
    const size_t colon = userinfo.find(':');
    // A password is required: "user@" and "user:@" are refused, while an empty user name before
    // the colon passes.
    if (colon == std::string::npos || colon + 1 >= userinfo.size()) return ERR_BADURL;
    // The URL arrives escaped: the pair goes out as the script wrote it.
    out->user = net_url_unescape(userinfo.substr(0, colon)).substr(0, CREDENTIAL_MAX);
    out->password = net_url_unescape(userinfo.substr(colon + 1)).substr(0, CREDENTIAL_MAX);
    out->has_credentials = true;
    authority.erase(0, at + 1);
  }
  const size_t colon = authority.find(':');
  out->port = default_port;
  if (colon != std::string::npos) {
    if (colon + 1 >= authority.size() || authority[colon + 1] < '0' || authority[colon + 1] > '9') return ERR_BADURL;
    int64_t port = 0;
    // The bound stops the loop once the value has six digits, so it stays at or below 999999 and
    // the cast to int32_t cannot overflow.
    for (size_t i = colon + 1; i < authority.size() && authority[i] >= '0' && authority[i] <= '9' && port < 100000; ++i)
      port = port * 10 + (authority[i] - '0');
    out->port = static_cast<int32_t>(port);
    authority.erase(colon);
  }
  // A port written out but equal to the scheme's own counts as default too, so ":443" on https is
  // left out of the host field.
  out->default_port = out->port == default_port;
  out->host = authority;
  return 0;
}

std::string net_url_host_field(const qvUrlParts &parts) {
  return parts.default_port ? parts.host : parts.host + ":" + std::to_string(parts.port);
}

std::string net_url_without_credentials(const qvUrlParts &parts) {
  return parts.scheme_text + net_url_host_field(parts) + parts.path;
}

bool net_url_same_origin(const qvUrlParts &a, const qvUrlParts &b) {
  return strcasecmp(a.scheme_text.c_str(), b.scheme_text.c_str()) == 0 &&
         strcasecmp(a.host.c_str(), b.host.c_str()) == 0 && a.port == b.port;
}

std::string net_url_resolve(const std::string &base, const std::string &location) {
  std::string ref;
  for (const char c : location) {
    const auto byte = static_cast<uint8_t>(c);
    // "%" passes through, so escapes already in the location are not escaped twice.
    if (byte < 33 || byte > 126)
      append_escape(ref, byte);
    else
      ref += c;
  }
  if (ref.find("://") != std::string::npos) return ref;
  const size_t mark = base.find("://");
  if (mark == std::string::npos) return ref;
  const std::string scheme = base.substr(0, mark + 1);  // "http:"
  if (ref.rfind("//", 0) == 0) return scheme + ref;
  const size_t slash = base.find('/', mark + 3);
  const std::string origin = base.substr(0, slash);
  std::string base_path = slash == std::string::npos ? std::string("/") : base.substr(slash);
  // std::min turns "not found" into the length, since erase() throws for a position past the end.
  // The fragment goes before the query is sought, because a "?" after "#" belongs to the fragment.
  base_path.erase(std::min(base_path.find('#'), base_path.size()));
  const size_t query_at = base_path.find('?');
  const std::string base_query = query_at == std::string::npos ? std::string() : base_path.substr(query_at);
  base_path.erase(std::min(query_at, base_path.size()));
  const size_t fragment = ref.find('#');
  ref.erase(std::min(fragment, ref.size()));
  if (ref.empty()) return origin + base_path + base_query;
  if (ref[0] == '?') return origin + base_path + ref;
  const size_t ref_query_at = ref.find('?');
  // The query is set aside so that dots and slashes in it are not taken for path segments.
  const std::string ref_query = ref_query_at == std::string::npos ? std::string() : ref.substr(ref_query_at);
  std::string ref_path = ref.substr(0, ref_query_at);
  // The reference replaces everything after the base path's last slash: "/a/b" with "../c" gives
  // "/a/../c", which reduces to "/c".
  if (ref_path[0] != '/') ref_path = base_path.substr(0, base_path.rfind('/') + 1) + ref_path;
  return origin + remove_dot_segments(ref_path) + ref_query;
}
