// The inbuilt FTP client: the reply reader, the opening dialogue up to the
// data transfer (login, passive mode, type, size, retrieve or store) and
// the closing dialogue after it, in passive mode only.
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>

#include "net/network/net_transfer.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"

namespace {

constexpr size_t REPLY_SIZE = 1024;
// Sent as the password of an anonymous login: by convention an e-mail
// address, which servers no longer check.
constexpr const char *ANONYMOUS_PASSWORD = "guest@quorvanta.invalid";
static_assert(std::char_traits<char>::length(ANONYMOUS_PASSWORD) == 23);

int32_t ftp_error(int32_t reason) {
  rt_set_error_arg(reason);
  return ERR_FTPERROR;
}

// A text that goes into a command line: a CR, LF or NUL would end the line
// early and start another command.
bool injects(const std::string &text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

int32_t send_command(qvVmState *L, qvTransfer *t, const std::string &verb, const std::string &argument) {
  std::string line = verb;
  if (!argument.empty() || verb == "user" || verb == "pass") line += " " + argument;
  line += "\r\n";
  return net_send_all(L, t->control, line.data(), static_cast<int64_t>(line.size()));
}

int32_t reply(qvVmState *L, qvTransfer *t, char *text = nullptr, size_t size = 0) {
  return net_ftp_read_reply(L, t->control, &t->status, text, size);
}

// The decimal number at the start of the text: 0 (unknown) when there is
// none or it does not fit 63 bits.
int64_t read_size(const char *p, const char *end) {
  int64_t value = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    const int digit = *p - '0';
    if (value > (INT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool in(int32_t code, int32_t low, int32_t high) { return code >= low && code <= high; }

// The host of the data connection: the control connection's peer, so that
// a passive reply cannot point the client at another host (and servers
// behind address translation, which advertise an address the client cannot
// reach, still work). A connection an adapter carries goes to the host it
// was opened to.
std::string data_host(const qvTransfer *t, int32_t *protocol) {
  const qvSocket *socket = net_connection_socket(t->control);
  if (socket == nullptr) return t->parts.host;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char host[NI_MAXHOST];
  if (getpeername(socket->fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr *>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return t->parts.host;
  *protocol = net_family_protocol(address.ss_family);
  return host;
}

int32_t login(qvVmState *L, qvTransfer *t) {
  const bool given = t->parts.has_credentials;
  const std::string user = given ? t->parts.user : "anonymous";
  const std::string password = given ? t->parts.password : ANONYMOUS_PASSWORD;
  if (int32_t rc = send_command(L, t, "user", user)) return rc;
  if (int32_t rc = reply(L, t)) return rc;
  if (t->status == 331) {
    if (int32_t rc = send_command(L, t, "pass", password)) return rc;
    if (int32_t rc = reply(L, t)) return rc;
  }
  if (t->status == 530) return ERR_FTPAUTH;
  return in(t->status, 200, 299) ? 0 : ftp_error(0);
}

int32_t open_data(qvVmState *L, qvTransfer *t, const qvTransferRequest &r) {
  char text[REPLY_SIZE];
  if (int32_t rc = send_command(L, t, "pasv", "")) return rc;
  if (int32_t rc = reply(L, t, text, sizeof text)) return rc;
  if (!in(t->status, 200, 299)) return ftp_error(0);
  int32_t port = 0;
  if (int32_t rc = net_ftp_parse_pasv(text, &port)) return rc;
  int32_t protocol = r.protocol;
  const std::string host = data_host(t, &protocol);
  const char *adapters = r.adapter.empty() ? nullptr : r.adapter.c_str();
  if (int32_t rc = net_connection_open(L, host.c_str(), port, protocol, adapters, nullptr, 0, &t->data)) return rc;
  t->data->no_poll = 1;
  t->data->progress_ref = -1;
  return 0;
}

}  // namespace

int32_t net_ftp_parse_reply_line(const char *line, int32_t *code) {
  int32_t value = 0;
  for (const char *p = line; std::isdigit(static_cast<unsigned char>(*p)) && value < 100000; ++p)
    value = value * 10 + (*p - '0');
  *code = value;
  return std::strlen(line) >= 4 && line[3] == '-' ? 1 : 0;
}

int32_t net_ftp_read_reply(qvVmState *L, qvConnection *connection, int32_t *code, char *text, size_t size) {
  *code = -1;
  char line[REPLY_SIZE];
  qvNetSink sink{};
  sink.buffer = reinterpret_cast<uint8_t *>(line);
  sink.size = sizeof line;
  line[0] = 0;
  if (int32_t rc = net_receive(L, connection, nullptr, NET_RECEIVE_LINE, 0, true, sink, nullptr)) return rc;
  int32_t first = 0;
  bool more = net_ftp_parse_reply_line(line, &first) != 0;
  while (more) {
    line[0] = 0;
    if (int32_t rc = net_receive(L, connection, nullptr, NET_RECEIVE_LINE, 0, true, sink, nullptr)) return rc;
    int32_t next = 0;
    more = net_ftp_parse_reply_line(line, &next) != 0;
    if (next != first) return ftp_error(1);
  }
  *code = first;
  if (text != nullptr && size > 0) {
    std::strncpy(text, line, size - 1);
    text[size - 1] = 0;
  }
  return 0;
}

int32_t net_ftp_parse_pasv(const char *text, int32_t *port) {
  int32_t numbers[6] = {};
  int count = 0;
  const char *p = std::strlen(text) >= 4 ? text + 4 : text + std::strlen(text);
  for (;;) {
    while (*p != 0 && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == 0) break;
    int32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && value <= 255; ++p) value = value * 10 + (*p - '0');
    // A byte above 255 would wrap the port to another service.
    if (value > 255 || count == 6) return ftp_error(2);
    numbers[count++] = value;
    while (*p != 0 && *p != ',') ++p;
  }
  if (count != 6) return ftp_error(2);
  *port = numbers[4] * 256 + numbers[5];
  return 0;
}

int64_t net_ftp_size_from_text(const char *text) {
  const char *end = text + std::strlen(text);
  const char *p = end;
  while (p > text && !std::isdigit(static_cast<unsigned char>(p[-1]))) --p;
  if (p == text) return 0;
  const char *digits_end = p;
  while (p > text && std::isdigit(static_cast<unsigned char>(p[-1]))) --p;
  if (strncasecmp(digits_end, " bytes", 6) != 0) return 0;
  return read_size(p, digits_end);
}

int32_t net_ftp_split_path(const std::string &escaped, int32_t *mode, std::string *path) {
  std::string raw = escaped;
  if (raw.size() >= 7 && strncasecmp(raw.c_str() + raw.size() - 7, ";type=", 6) == 0) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(raw.back())));
    if (letter != 'a' && letter != 'i') return ERR_BADURL;
    *mode = letter;
    raw.resize(raw.size() - 7);
  }
  // Servers take the path as bytes: the URL's escapes are decoded.
  *path = net_url_unescape(raw);
  return injects(*path) ? ERR_BADURL : 0;
}

bool net_ftp_credentials_inject(const qvUrlParts &parts) { return injects(parts.user) || injects(parts.password); }

int32_t net_ftp_open(qvVmState *L, qvTransfer *t, const qvTransferRequest &r) {
  t->status = -1;
  if (int32_t rc = reply(L, t)) return rc;
  if (in(t->status, 100, 199))
    if (int32_t rc = reply(L, t)) return rc;
  if (!in(t->status, 200, 299)) return ftp_error(0);
  if (int32_t rc = login(L, t)) return rc;
  if (int32_t rc = open_data(L, t, r)) return rc;
  const char mode[2] = {static_cast<char>(t->ftp_mode), 0};
  if (int32_t rc = send_command(L, t, "type", mode)) return rc;
  if (int32_t rc = reply(L, t)) return rc;
  if (t->status != 200) return ftp_error(0);
  t->content_length = 0;
  if (!t->upload) {
    char text[REPLY_SIZE];
    if (int32_t rc = send_command(L, t, "size", t->path)) return rc;
    if (int32_t rc = reply(L, t, text, sizeof text)) return rc;
    if (t->status == 213) t->content_length = read_size(text + 4, text + std::strlen(text));
  }
  char text[REPLY_SIZE];
  if (int32_t rc = send_command(L, t, t->upload ? "stor" : "retr", t->path)) return rc;
  if (int32_t rc = reply(L, t, text, sizeof text)) return rc;
  if (t->status == 550) {
    rt_set_error_name(t->path.c_str());
    return t->upload ? ERR_UPLOADFORBIDDEN : ERR_FILENOTFOUND;
  }
  if (!in(t->status, 100, 299)) return ftp_error(0);
  if (!t->upload && t->status == 150 && t->content_length == 0) t->content_length = net_ftp_size_from_text(text);
  return 0;
}

int32_t net_ftp_close(qvVmState *L, qvTransfer *t) {
  if (t->data != nullptr) net_connection_free(t->data);
  t->data = nullptr;
  t->active = t->control;
  if (in(t->status, 100, 199)) {
    if (int32_t rc = reply(L, t)) return rc;
    if (!in(t->status, 200, 299)) return ftp_error(0);
  }
  // The session ends either way; the server's answer changes nothing.
  send_command(L, t, "quit", "");
  return 0;
}
