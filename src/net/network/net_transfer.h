// File transfers: DownloadFile and UploadFile over the inbuilt HTTP client,
// run as asynchronous operations of the dos library (one record head, one
// list, one driver), one body piece per step.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/network/net_io.h"
#include "net/network/net_objects.h"
#include "net/network/net_url.h"
#include "transfer/async_operation.h"

struct qvVfsFile;

// One item of an upload's form; the strings are the transfer's copies.
struct qvTransferItem {
  std::string name, mime_type, file_alias, data;
  bool has_mime_type = false, has_alias = false;
  qvVfsFile *file = nullptr;
  int64_t size = 0;
};

enum class qvTransferPhase : int32_t {
  Start,         // the body's reading is not set up yet
  Body,          // a known or unknown length
  ChunkSize,     // the line with a chunk's size
  ChunkData,     // a chunk's bytes
  Piecewise,     // an FTP download, read until the server closes
  Adapter,       // a transfer the network adapter runs itself
  Sending,       // an upload's form items, or an FTP upload's source
  SendingClose,  // the closing boundary line
  Done,
};

struct qvTransfer : qvAsyncOperation {
  qvConnection *control = nullptr;  // the HTTP connection, or FTP's commands
  qvConnection *data = nullptr;     // FTP's data connection
  qvConnection *active = nullptr;   // the one whose data moves
  bool ftp = false;
  // The adapter runs the protocol; a form upload it took only reads the
  // response here (the upload flag cleared), and its progress shows the
  // upload first.
  bool adapter_run = false, adapter_form = false, adapter_started = false;
  // The upload's source ("data" or "file") is items[0], not a form item.
  bool has_source = false;
  int64_t scratch_fill = 0, scratch_pos = 0;  // file bytes an adapter has not taken yet
  int32_t ftp_mode = 'i';                     // FTPASCII 'a' or FTPBINARY 'i'
  std::vector<qvTransferItem> items;
  std::vector<qvFormItem> form;  // the adapters' view of `items`
  size_t current_item = 0;
  bool item_header_sent = false;
  int64_t item_sent = 0;
  uint8_t *scratch = nullptr;  // 8192 bytes for file parts
  qvNetStep body{};            // the receive engine's state; its buffer holds the document
  std::string boundary;        // "-----------Quorvanta..."
  std::string file;            // "file": the download's destination
  bool has_file = false;
  qvVfsFile *out = nullptr;  // the open destination
  std::string url;           // escaped, the current one after redirects
  qvUrlParts parts;
  std::string path;  // the URL's path as the 404 message names it; FTP's decoded
  bool upload = false;
  bool chunked = false;
  bool unknown_length = false;
  int64_t content_length = 0;
  int64_t chunk_end = 0;  // the received count at which the current chunk ends
  int64_t multipart_length = 0;
  int32_t status = 0;  // HTTP's status or FTP's last reply code
  int32_t callback_ref = -1, userdata_ref = -1;
  bool fail404 = false, redirect = true, silentfail = false;
  int32_t redirect_count = 0;
  std::string location;
  qvTransferPhase phase = qvTransferPhase::Start;
};

inline qvTransfer *net_as_transfer(qvAsyncOperation *op) { return static_cast<qvTransfer *>(op); }

// The multipart length announced for the items and the boundary text.
int64_t net_multipart_length(const std::vector<qvTransferItem> &items, const std::string &boundary);
// The part header of an item, before its bytes.
std::string net_multipart_part_header(const qvTransferItem &item, const std::string &boundary);

// The request head: method, target, host, user agent, credentials, body
// type and length, custom headers and the closing empty line.
struct qvHttpRequest {
  bool post = false;
  const qvUrlParts *parts = nullptr;
  bool proxy = false;
  std::string user_agent;
  std::string content_type;
  int64_t content_length = 0;
  const std::string *custom_headers = nullptr;
};
std::string net_http_request_head(const qvHttpRequest &request);

// The status line: 0 with the status, or ERR_HTTPERROR (1001 no "HTTP/",
// 1002 no version number, 1003 no space recorded), or a receive error.
int32_t net_http_parse_status(const char *line, int32_t *status);
int32_t net_http_read_status(qvVmState *L, qvConnection *connection, int32_t *status);
// Header fields up to the empty line: content length (-1 absent),
// chunked flag and location. 0, ERR_HTTPTE or a receive error.
int32_t net_http_read_headers(qvVmState *L, qvConnection *connection, int64_t *content_length, bool *chunked,
                              std::string *location);
// One header line into the three outputs: 0 or ERR_HTTPTE.
int32_t net_http_parse_header(const char *line, int64_t *content_length, bool *chunked, std::string *location);
// The status and headers after the request went out: 0 with *follow set
// for a redirect to take, or an error code.
int32_t net_http_handle_status(qvVmState *L, qvConnection *connection, qvTransfer *transfer, bool *follow);
// A chunk-size line: 0 with the size, or ERR_HTTPERROR with 3000 recorded.
int32_t net_http_parse_chunk_size(const char *line, int64_t *size);

// FTP. One reply line: its leading number, and 1 when a "-" in its fourth
// place announces more lines.
int32_t net_ftp_parse_reply_line(const char *line, int32_t *code);
// A whole reply (every line must carry the code, else ERR_FTPERROR with 1
// recorded): 0 with the code (-1 until one was read) and the last line's
// text, or a receive error.
int32_t net_ftp_read_reply(qvVmState *L, qvConnection *connection, int32_t *code, char *text, size_t size);
// The data port of a passive reply: 0, or ERR_FTPERROR with 2 recorded
// unless there are six numbers of 0..255.
int32_t net_ftp_parse_pasv(const char *text, int32_t *port);
// The size announced in a reply text: the last run of digits when " bytes"
// follows it (any case), else 0 (unknown).
int64_t net_ftp_size_from_text(const char *text);
// The path of an FTP URL: the ";type=" suffix sets the mode and goes, the
// escapes are decoded. 0 or ERR_BADURL (another letter, CR, LF or NUL).
int32_t net_ftp_split_path(const std::string &escaped, int32_t *mode, std::string *path);
// Whether the URL's user or password holds a CR, LF or NUL, which would
// end "user" or "pass" early and start another command.
bool net_ftp_credentials_inject(const qvUrlParts &parts);
// The opening dialogue on the transfer's control connection, up to the
// reply that starts the data: 0 or an error code.
int32_t net_ftp_open(qvVmState *L, qvTransfer *transfer, const struct qvTransferRequest &request);
// Frees the data connection, reads the final reply and says goodbye.
int32_t net_ftp_close(qvVmState *L, qvTransfer *transfer);

// What the commands read before the transfer starts.
struct qvTransferRequest {
  std::string url;  // as the script wrote it
  bool upload = false, encoded = false, ssl = false, async = false, verbose = false;
  int32_t protocol = 0;
  int32_t transfer_mode = 105;
  std::string adapter;
  bool has_proxy = false;
  std::string proxy;
  bool has_user_agent = false;
  std::string user_agent;
  bool has_headers = false;
  std::string custom_headers;
  bool has_post = false;
  std::string post;
  std::string post_type = "application/x-www-form-urlencoded";
  bool has_data = false;
  std::string data;
  bool has_source_file = false;  // an upload's "file"
  std::string source_file;
};

// An FTP transfer up to its data: the path and mode from the URL, the
// upload's source, the control connection and the opening dialogue, with
// the data connection made the active one (or the adapter running it all).
int32_t net_ftp_start(qvVmState *L, qvTransfer *transfer, const qvTransferRequest &request);

// Prepares the transfer (its form items already read into it), sends the
// request, follows redirects and hands the transfer to the driver: the
// command's result count or an error (the transfer is freed either way).
int32_t net_transfer_start(qvVmState *L, qvTransfer *transfer, const qvTransferRequest &request);
int32_t net_transfer_step(qvVmState *L, qvAsyncOperation *op, int *finished);
void net_transfer_free(qvVmState *L, qvAsyncOperation *op);
void net_transfer_destroy(qvAsyncOperation *op);
// Sends the next piece of the current form item: 0 (more to send, or
// *complete set), or an error code.
int32_t net_send_body_chunk(qvVmState *L, qvTransfer *transfer, bool *complete);
// "silentfail": the message and -1 pushed, 2 returned; otherwise the code.
int32_t net_transfer_fail(qvVmState *L, bool silentfail, int32_t code);
