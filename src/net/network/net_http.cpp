// The inbuilt HTTP/1.1 client: the request head, the multipart pieces of
// an upload, the status line, the header fields and the status handling.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "net/network/net_transfer.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "transfer/codec.h"

namespace {

constexpr size_t STATUS_LINE_SIZE = 1024;
constexpr size_t HEADER_LINE_SIZE = 32768;
constexpr int32_t MAX_REDIRECTS = 5;
constexpr int64_t INT63_MAX = INT64_MAX;
// Upper bound for one chunk, 2^62, which leaves headroom below the 63-bit limit when sizes are
// added up.
constexpr int64_t CHUNK_MAX = int64_t{1} << 62;

// A line of the response, carriage returns dropped.
int32_t read_line(qvVmState *L, qvConnection *connection, char *buffer, size_t size) {
  qvNetSink sink{};
  sink.buffer = reinterpret_cast<uint8_t *>(buffer);
  sink.size = static_cast<int64_t>(size);
  // Makes the buffer read as an empty string if the receive stores nothing.
  buffer[0] = 0;
  return net_receive(L, connection, nullptr, NET_RECEIVE_LINE, 0, true, sink, nullptr);
}

// A decimal number with an overflow check: false when none or too large.
bool read_decimal(const char *text, int64_t *out) {
  int64_t value = 0;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    const int digit = *text - '0';
    // Tested before multiplying, because signed overflow would be undefined: the next step value *
    // 10 + digit is taken just when it still fits.
    if (value > (INT63_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

const char *skip_spaces(const char *text) {
  while (*text == ' ') ++text;
  return text;
}

bool has_prefix(const char *line, const char *prefix) { return strncasecmp(line, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// Has to agree byte for byte with net_multipart_part_header, since any change to that text shifts
// the announced length. With a 10-byte boundary, one item named "f" of 5 bytes and no MIME type
// gives 10 + 47 + 1 + 5 = 63, plus 14 for the end: 77.
int64_t net_multipart_length(const std::vector<qvTransferItem> &items, const std::string &boundary) {
  const auto b = static_cast<int64_t>(boundary.size());
  int64_t length = 0;
  for (const qvTransferItem &item : items) {
    // The part header contributes 45 fixed bytes besides boundary and name; the other 2 are the
    // line break after the item's data.
    length += b + 47 + static_cast<int64_t>(item.name.size()) + item.size;
    if (item.has_mime_type)
      length += 29 + static_cast<int64_t>(item.file_alias.size()) + static_cast<int64_t>(item.mime_type.size());
  }
  // The closing boundary is followed by two dashes and a line break, hence 4.
  return length + b + 4;
}

// The boundary is written as it is, so it must already carry its leading dashes. The last line
// break added forms the blank line that separates the fields from the data.
std::string net_multipart_part_header(const qvTransferItem &item, const std::string &boundary) {
  std::string text = boundary + "\r\nContent-Disposition: form-data; name=\"" + item.name + "\"";
  if (item.has_mime_type)
    text += "; filename=\"" + item.file_alias + "\"\r\nContent-Type: " + item.mime_type + "\r\n";
  else
    text += "\r\n";
  return text + "\r\n";
}

std::string net_http_request_head(const qvHttpRequest &request) {
  const qvUrlParts &parts = *request.parts;
  // Through a proxy the target is the whole URL; its credentials travel
  // only in the Authorization field, never where proxies log them.
  const std::string target = request.proxy ? net_url_without_credentials(parts) : parts.path;
  std::string head = request.post ? "POST " : "GET ";
  // "close" tells the server to end the connection after the response, which is what lets a body
  // without a length end at the close. TE is named in Connection because it applies to this hop
  // alone.
  head += target + " HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + net_url_host_field(parts) +
          "\r\nUser-Agent: " + request.user_agent + "\r\n";
  if (parts.has_credentials) {
    const std::string pair = parts.user + ":" + parts.password;
    head += "Authorization: Basic ";
    xfer_base64_encode_string(head, pair.data(), pair.size());
    head += "\r\n";
  }
  if (request.post)
    head += "Content-Type: " + request.content_type + "\r\nContent-Length: " + std::to_string(request.content_length) +
            "\r\n";
  // Inserted verbatim ahead of the blank line that ends the head, so the text must end in its own
  // line break; otherwise that blank line would be lost.
  if (request.custom_headers != nullptr) head += *request.custom_headers;
  return head + "\r\n";
}

// For "HTTP/1.1 200 OK" the scan passes "1.1", finds the space and reads 200. The reasons tell
// apart a missing "HTTP/" (1001), a version that is absent or does not start with a digit (1002)
// and a version not followed by a space (1003); in those cases `status` keeps its old value.
int32_t net_http_parse_status(const char *line, int32_t *status) {
  int32_t reason = 0;
  if (std::strncmp(line, "HTTP/", 5) != 0) {
    reason = 1001;
  } else {
    const char *p = line + 5;
    const char *start = p;
    while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.') ++p;
    if (p == start || !std::isdigit(static_cast<unsigned char>(*start)))
      reason = 1002;
    else if (*p != ' ')
      reason = 1003;
    else
      *status = static_cast<int32_t>(std::strtol(p + 1, nullptr, 10));
  }
  if (reason == 0) return 0;
  rt_set_error_arg(reason);
  return ERR_HTTPERROR;
}

int32_t net_http_read_status(qvVmState *L, qvConnection *connection, int32_t *status) {
  char line[STATUS_LINE_SIZE];
  if (int32_t rc = read_line(L, connection, line, sizeof line)) return rc;
  return net_http_parse_status(line, status);
}

// Names match in any letter case, and the offsets 16, 19 and 10 are the prefix lengths including
// the space after the colon. Other fields are ignored, and a repeated field overwrites the earlier
// value.
int32_t net_http_parse_header(const char *line, int64_t *content_length, bool *chunked, std::string *location) {
  if (has_prefix(line, "content-length: ")) {
    // A length that does not fit counts as absent: the body ends at the close.
    int64_t value = -1;
    if (!read_decimal(skip_spaces(line + 16), &value)) value = -1;
    *content_length = value;
  } else if (has_prefix(line, "transfer-encoding: ")) {
    const char *coding = skip_spaces(line + 19);
    if (strcasecmp(coding, "chunked") == 0)
      *chunked = true;
    else if (strcasecmp(coding, "identity") != 0)
      return ERR_HTTPTE;
  } else if (has_prefix(line, "location: ")) {
    *location = skip_spaces(line + 10);
  }
  return 0;
}

// The outputs are reset first, so fields of an interim response do not leak into the final one
// when net_http_handle_status calls this again.
int32_t net_http_read_headers(qvVmState *L, qvConnection *connection, int64_t *content_length, bool *chunked,
                              std::string *location) {
  *content_length = -1;
  *chunked = false;
  location->clear();
  std::string line(HEADER_LINE_SIZE, '\0');
  for (;;) {
    if (int32_t rc = read_line(L, connection, line.data(), line.size())) return rc;
    // An empty line ends the head; the next bytes on the connection belong to the body or to the
    // next status line.
    if (line[0] == 0) return 0;
    if (int32_t rc = net_http_parse_header(line.c_str(), content_length, chunked, location)) return rc;
  }
}

int32_t net_http_handle_status(qvVmState *L, qvConnection *connection, qvTransfer *transfer, bool *follow) {
  *follow = false;
  int32_t status = 0;
  int64_t length = -1;
  bool chunked = false;
  if (int32_t rc = net_http_read_status(L, connection, &status)) return rc;
  // An interim 100 has a head of its own, which must be read off before the real status line can
  // be reached.
  while (status == 100) {
    if (int32_t rc = net_http_read_headers(L, connection, &length, &chunked, &transfer->location)) return rc;
    if (int32_t rc = net_http_read_status(L, connection, &status)) return rc;
  }
  transfer->status = status;
  // With credentials already sent, a 401 goes on like any other status and its body is received as
  // the document.
  if (status == 401 && !transfer->parts.has_credentials) return ERR_REQAUTH;
  if (status == 404 && transfer->fail404) {
    rt_set_error_name(transfer->path.c_str());
    return ERR_FILENOTFOUND;
  }
  if (int32_t rc = net_http_read_headers(L, connection, &length, &chunked, &transfer->location)) return rc;
  // Without a location, with redirects off or once the count has reached 5, the redirect response
  // falls through and is treated as the document itself. The count is not raised here.
  if ((status == 301 || status == 302) && !transfer->location.empty() && transfer->redirect &&
      transfer->redirect_count < MAX_REDIRECTS) {
    *follow = true;
    return 0;
  }
  // These statuses carry no body, so there is nothing to receive; the status becomes the error's
  // argument.
  if (status == 204 || status == 304 || (status >= 100 && status <= 199)) {
    rt_set_error_arg(status);
    return ERR_HTTPERROR;
  }
  transfer->chunked = chunked;
  // A length of 0 counts as unknown, just like an absent one (-1). So 500 stays 500, 0 or -1
  // becomes 16384 with unknown_length set, and a chunked body gets 0 whatever Content-Length said.
  transfer->unknown_length = !chunked && length <= 0;
  transfer->content_length = chunked ? 0 : transfer->unknown_length ? 16384 : length;
  return 0;
}

// Reads up to the first character that is not a hex digit, so "1a;x" gives 1 * 16 + 10 = 26 and a
// chunk extension is passed over. A line without a leading hex digit, or a size above CHUNK_MAX,
// is an error and leaves `size` unset.
int32_t net_http_parse_chunk_size(const char *line, int64_t *size) {
  int64_t value = 0;
  const char *p = line;
  bool too_large = false;
  for (; std::isxdigit(static_cast<unsigned char>(*p)) && !too_large; ++p) {
    const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
    too_large = value > (CHUNK_MAX - digit) / 16;
    if (!too_large) value = value * 16 + digit;
  }
  if (p == line || too_large) {
    rt_set_error_arg(3000);
    return ERR_HTTPERROR;
  }
  *size = value;
  return 0;
}
