// Starting, stepping and freeing a file transfer over the inbuilt HTTP
// client.
#include "net/network/net_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// A download kept in memory reserves at most this much at the start, whatever length the server
// announces.
constexpr int64_t MEMORY_START_MAX = int64_t{1} << 20;
constexpr int64_t UNKNOWN_START = 16384;
// Given as the sink's limit where the total is not known beforehand: a body read until the close,
// chunks and FTP pieces.
constexpr int64_t NO_LIMIT = INT64_MAX / 4;
constexpr size_t LINE_SIZE = 32768;
constexpr int64_t FTP_PIECE = 4096;
constexpr int32_t ADAPTER_PIECE = 262144;

// The names "default", "inbuilt" and "native" count as no adapter. The whole string is compared,
// letter case included, so a longer string that merely contains one of them counts as a named
// adapter.
bool adapter_named(const std::string &adapter) {
  return !adapter.empty() && adapter != "default" && adapter != "inbuilt" && adapter != "native";
}

// Moves the connection's progress reports to the transfer's callback, or
// (with `on` false) suspends them.
void attach_progress(qvTransfer *t, bool on, int32_t action, int64_t total) {
  // Reports belong to the active connection, so t->active must be set before this is called. A
  // transfer without a callback holds -1 in callback_ref, which makes `on` true and false come out
  // the same.
  qvConnection *c = t->active;
  c->progress_ref = on ? t->callback_ref : -1;
  c->userdata_ref = t->userdata_ref;
  c->action = action;
  c->total = total;
}

// Turns a send's outcome into an error code, with the user's abort ahead of the rest. A send that
// would block counts as done if everything went out: 8192 of 8192 gives 0, 5000 of 8192 gives
// ERR_SENDDATA.
int32_t send_map(int result, int32_t error_code, int64_t sent, int64_t length) {
  if (vm_words.abort.load() != 0) return ERR_USERABORT;
  if (error_code != 0) return error_code;
  if (result == 0) return 0;
  if (result == NET_WOULD_BLOCK) return sent == length ? 0 : ERR_SENDDATA;
  rt_set_error_name(net_sock_error_text(result));
  return ERR_SOCKET;
}

// Opens the connection for the current URL (HTTP's, or FTP's control
// connection).
int32_t open_control(qvVmState *L, qvTransfer *t, const qvTransferRequest &r) {
  const qvUrlParts &p = t->parts;
  std::string host = p.host;
  int32_t port = p.port;
  // With a proxy the socket goes to the proxy's host and port, while the request head is still
  // built from t->parts, the real target.
  if (r.has_proxy) {
    qvUrlParts proxy;
    if (net_url_split(r.proxy, &proxy) != 0) return ERR_WRONGUSAGE;
    host = proxy.host;
    port = proxy.port;
  } else if (p.secure) {
    host = p.scheme_text + p.host + "/";
  }
  // The options own nothing: their pointers lead into the request, t->parts and t->form, so none
  // of these may change while the connection is being opened.
  qvAdapterOptions options{};
  options.url = r.url.c_str();
  if (p.has_credentials) {
    options.user = p.user.c_str();
    options.password = p.password.c_str();
  }
  if (r.has_proxy) options.proxy = r.proxy.c_str();
  if (r.has_user_agent) options.user_agent = r.user_agent.c_str();
  if (r.has_headers) options.custom_headers = r.custom_headers.c_str();
  if (r.has_post) {
    options.post_data = r.post.data();
    options.post_size = static_cast<int64_t>(r.post.size());
    options.post_type = r.post_type.c_str();
  }
  // has_source guarantees that items[0] exists, because upload_source creates it. Form uploads
  // announce -1 here and pass their items through form_items instead.
  options.upload_size = t->has_source ? t->items[0].size : -1;
  if (!t->form.empty()) options.form_items = t->form.data();
  uint32_t flags = 0;
  if (r.ssl) flags |= NET_OPEN_SSL;
  if (t->redirect) flags |= NET_OPEN_FOLLOW;
  if (t->upload) flags |= NET_OPEN_UPLOAD;
  if (r.transfer_mode == 97) flags |= NET_OPEN_ASCII;
  if (r.verbose) flags |= NET_OPEN_VERBOSE;
  if (t->fail404) flags |= NET_OPEN_FAIL_404;
  if (r.encoded) flags |= NET_OPEN_ENCODED;
  const char *adapters = r.adapter.empty() ? nullptr : r.adapter.c_str();
  if (int32_t rc = net_connection_open(L, host.c_str(), port, r.protocol, adapters, &options, flags, &t->control))
    return rc;
  t->control->no_poll = 1;
  // No reports while the request head and the status are exchanged; attach_progress or
  // begin_adapter switches them on once body bytes are about to move.
  t->control->progress_ref = -1;
  t->active = t->control;
  // The adapter speaks the protocol itself. The callers test adapter_run and skip their own
  // request or dialogue, and the Adapter phase sends each later step to step_adapter.
  if (t->control->protocol_by_adapter != 0) {
    t->adapter_run = true;
    // The form items went to the adapter with the connection.
    if (t->upload && !t->has_source) t->upload = false, t->adapter_form = true;
    t->phase = qvTransferPhase::Adapter;
    return 0;
  }
  if (r.ssl && t->control->adapter == nullptr) {
    rt_set_error_name("ssl requires a network adapter");
    return ERR_SOCKET;
  }
  return 0;
}

// Opens the connection for the current URL and sends the request head
// (and a download's post body).
int32_t open_and_request(qvVmState *L, qvTransfer *t, const qvTransferRequest &r) {
  if (int32_t rc = open_control(L, t, r)) return rc;
  if (t->adapter_run) return 0;
  // Without form items only an adapter that runs HTTP itself can upload.
  if (t->has_source) return ERR_WRONGUSAGE;
  const qvUrlParts &p = t->parts;
  qvHttpRequest request;
  request.post = t->upload || r.has_post;
  request.parts = &p;
  request.proxy = r.has_proxy;
  request.user_agent = r.has_user_agent ? r.user_agent : std::string("Quorvanta 9.1");
  if (t->upload) {
    // The stored boundary begins with the two dashes that open a delimiter line in the body. The
    // Content-Type parameter must name it without them, hence the substr(2).
    request.content_type = "multipart/form-data; boundary=" + t->boundary.substr(2);
    request.content_length = t->multipart_length;
  } else {
    request.content_type = r.post_type;
    request.content_length = static_cast<int64_t>(r.post.size());
  }
  request.custom_headers = r.has_headers ? &r.custom_headers : nullptr;
  const std::string head = net_http_request_head(request);
  if (int32_t rc = net_send_all(L, t->control, head.data(), static_cast<int64_t>(head.size()))) return rc;
  if (!t->upload && r.has_post) {
    const std::string body = r.post + "\r\n";
    if (int32_t rc = net_send_all(L, t->control, body.data(), static_cast<int64_t>(body.size()))) return rc;
  }
  return 0;
}

// Sets the URL, its parts and the path the 404 message names.
int32_t take_url(qvTransfer *t, const std::string &url) {
  // Splits into a local first, so a URL that cannot be split leaves the transfer's url, parts and
  // path as they were.
  qvUrlParts parts;
  if (int32_t rc = net_url_split(url, &parts)) return rc;
  t->url = url;
  t->parts = parts;
  t->path = parts.path;
  return 0;
}

// The next URL of a redirect, with the credentials it may carry: those of
// the current URL only when the location keeps scheme, host and port.
int32_t follow_location(qvTransfer *t) {
  // A copy, since take_url overwrites t->parts and the old origin and credentials are still needed
  // for the comparison below.
  const qvUrlParts previous = t->parts;
  if (int32_t rc = take_url(t, net_url_resolve(t->url, t->location))) return rc;
  // Redirects stay on plain HTTP: a location with a secure or other scheme ends the transfer with
  // ERR_UNKPROTOCOL.
  if (t->parts.scheme != NET_SCHEME_HTTP || t->parts.secure) return ERR_UNKPROTOCOL;
  if (!t->parts.has_credentials && previous.has_credentials && net_url_same_origin(previous, t->parts)) {
    t->parts.has_credentials = true;
    t->parts.user = previous.user;
    t->parts.password = previous.password;
  }
  return 0;
}

// The "file" option's file: written beside the old one, which it replaces
// only when the whole document has arrived (the finish closes it); a
// transfer freed before that (a body cut short, a write that failed, a
// cancel) discards it and leaves the old file as it was.
int32_t open_destination(qvTransfer *t) {
  t->out = vfs_open(t->file.c_str(), VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (t->out != nullptr) return 0;
  rt_set_error_name(t->file.c_str());
  return ERR_WRITEFILE;
}

// The first step of a body: its destination and the progress reports.
int32_t begin_body(qvTransfer *t, int32_t action) {
  // Runs once the length, the chunked flag and the active connection are known. In memory, 500
  // announced bytes reserve 500, 5 MiB reserve 1 MiB, and an absent or zero length or a chunked
  // body reserves 16384. With a destination file no buffer is reserved.
  if (t->has_file) {
    if (int32_t rc = open_destination(t)) return rc;
  } else {
    // A size the server announced starts the buffer only up to a cap: the
    // buffer doubles as the data comes.
    const int64_t size = t->unknown_length || t->chunked || t->content_length <= 0
                             ? UNKNOWN_START
                             : std::min(t->content_length, MEMORY_START_MAX);
    if (vm_string_buffer_reserve(&t->body.buffer, static_cast<size_t>(size)) == nullptr) return ERR_MEM;
  }
  t->body.received = 0;
  t->body.done = 0;
  // A form upload has used this connection's count for the bytes it sent, so the response has to
  // start again from zero.
  t->active->count = 0;
  attach_progress(t, !t->chunked, action, t->content_length);
  // Chunked is tested first because such a body must begin with a size line. Progress stays off
  // for it, as there is no total to report against.
  t->phase = t->chunked ? qvTransferPhase::ChunkSize : t->ftp ? qvTransferPhase::Piecewise : qvTransferPhase::Body;
  return 0;
}

// The limit applies to the memory buffer alone; a file sink ignores the argument.
qvNetSink body_sink(qvTransfer *t, int64_t limit) {
  qvNetSink sink{};
  if (t->out != nullptr) {
    sink.file = t->out;
  } else {
    sink.growable = &t->body.buffer;
    sink.limit = limit;
  }
  return sink;
}

// Reads one line from the control connection without touching t->body. The string keeps its full
// 32768 bytes, zeros included, so callers must read it through c_str() and not by its size.
int32_t read_line(qvVmState *L, qvTransfer *t, std::string &line) {
  line.assign(LINE_SIZE, '\0');
  qvNetSink sink{};
  sink.buffer = reinterpret_cast<uint8_t *>(line.data());
  sink.size = static_cast<int64_t>(line.size());
  return net_receive(L, t->control, nullptr, NET_RECEIVE_LINE, 0, true, sink, nullptr);
}

// Pushes the document and its length: the step's two results.
int32_t finish(qvVmState *L, qvTransfer *t, int *finished) {
  // Has to come before net_ftp_close, which frees the data connection that t->active points to in
  // an FTP transfer.
  t->active->progress_ref = -1;
  t->phase = qvTransferPhase::Done;
  if (t->ftp && !t->adapter_run)
    if (int32_t rc = net_ftp_close(L, t)) return rc;
  // Uploads over FTP or through an adapter have no document to return and give zero results. A
  // form upload gives its response: adapter_form transfers had their upload flag cleared when the
  // connection was opened.
  if (t->upload && (t->ftp || t->adapter_run)) {
    *finished = 1;
    return 0;
  }
  if (t->out != nullptr) {
    // The close is what puts the new file in the old one's place, and 0 means it failed. t->out is
    // cleared whatever the outcome, or net_transfer_free would discard a handle that is already
    // closed.
    const int closed = vfs_close(t->out);
    t->out = nullptr;
    if (closed == 0) {
      rt_set_error_name(t->file.c_str());
      return ERR_WRITEFILE;
    }
    vm_push_string(L, "");
  } else {
    vm_push_string_buffer(L, &t->body.buffer, static_cast<size_t>(t->body.received));
  }
  vm_push_number(L, static_cast<double>(t->body.received));
  *finished = 1;
  return 2;
}

// One receive for a body that is not chunked. With a known length, body.done is set when the
// running total reaches content_length; otherwise the server's close ends the document. pause
// becomes 1 when the step brought no new bytes.
int32_t step_body(qvVmState *L, qvTransfer *t, int *finished) {
  const int64_t before = t->body.received;
  int32_t rc = 0;
  if (t->unknown_length) {
    rc = net_receive(L, t->control, &t->body, NET_RECEIVE_ALL, 0, true, body_sink(t, NO_LIMIT), nullptr);
    // An empty body ends with the close as well.
    if (rc == ERR_RECVCLOSED && t->body.received == 0) t->body.done = 1, rc = 0;
  } else {
    rc = net_receive(L, t->control, &t->body, NET_RECEIVE_BYTES, t->content_length, true,
                     body_sink(t, t->content_length), nullptr);
  }
  if (rc != 0) return rc;
  t->pause = t->body.received == before ? 1 : 0;
  return t->body.done != 0 ? finish(L, t, finished) : 0;
}

// Alternates between a size line and that chunk's bytes, with the phase kept between steps, so a
// chunk may take several steps to arrive. A chunk of size zero ends the document.
int32_t step_chunked(qvVmState *L, qvTransfer *t, int *finished) {
  if (t->phase == qvTransferPhase::ChunkSize) {
    std::string line;
    if (int32_t rc = read_line(L, t, line)) return rc;
    int64_t size = 0;
    if (int32_t rc = net_http_parse_chunk_size(line.c_str(), &size)) return rc;
    if (size == 0) return finish(L, t, finished);
    // The receive engine counts against the running total, not against the chunk. Chunks of 100
    // and 50 bytes therefore end at 100 and 150.
    t->chunk_end = t->body.received + size;
    t->body.done = 0;
    t->phase = qvTransferPhase::ChunkData;
    t->pause = 0;
    return 0;
  }
  const int64_t before = t->body.received;
  if (int32_t rc =
          net_receive(L, t->control, &t->body, NET_RECEIVE_BYTES, t->chunk_end, true, body_sink(t, NO_LIMIT), nullptr))
    return rc;
  t->pause = t->body.received == before ? 1 : 0;
  if (t->body.done == 0) return 0;
  // done marked the end of one chunk, not of the document, and must be cleared before the next
  // receive.
  t->body.done = 0;
  std::string line;
  // Consumes the line end that follows a chunk's bytes. Without this the next step would take an
  // empty line for the chunk size.
  if (int32_t rc = read_line(L, t, line)) return rc;
  t->phase = qvTransferPhase::ChunkSize;
  return 0;
}

// FTP downloads: 4096-byte pieces until the server closes the data
// connection.
int32_t step_piecewise(qvVmState *L, qvTransfer *t, int *finished) {
  // The target moves on when the current piece is full. From 0 it is 4096; after 1000 bytes it is
  // still 4096; at 4096 it becomes 8192.
  if (t->chunk_end <= t->body.received) t->chunk_end = t->body.received + FTP_PIECE;
  const int64_t before = t->body.received;
  const int32_t rc =
      net_receive(L, t->active, &t->body, NET_RECEIVE_BYTES, t->chunk_end, true, body_sink(t, NO_LIMIT), nullptr);
  // FTP marks the end of a file by closing the data connection, so this error is the normal end
  // here and the bytes received so far are the document.
  if (rc == ERR_RECVCLOSED) return finish(L, t, finished);
  if (rc != 0) return rc;
  t->body.done = 0;
  t->pause = t->body.received == before ? 1 : 0;
  return 0;
}

// FTP uploads: the source in pieces, then the closing dialogue.
int32_t step_ftp_upload(qvVmState *L, qvTransfer *t, int *finished) {
  const int64_t before = t->item_sent;
  bool complete = false;
  if (int32_t rc = net_send_body_chunk(L, t, &complete)) return rc;
  // A step that completes the source does not pause even if it sent nothing, as the closing
  // dialogue follows at once.
  t->pause = t->item_sent == before && !complete ? 1 : 0;
  return complete ? finish(L, t, finished) : 0;
}

// The first step of an adapter-run transfer: where its response goes and
// the progress reports, which this step makes itself.
int32_t begin_adapter(qvTransfer *t) {
  t->adapter_started = true;
  if (!t->upload) {
    // The buffer is reserved even when a destination file is open, because adapter_receive reads
    // each piece into memory before it writes it out.
    if (t->has_file)
      if (int32_t rc = open_destination(t)) return rc;
    if (vm_string_buffer_reserve(&t->body.buffer, NET_BUFFER_SIZE) == nullptr) return ERR_MEM;
  }
  qvConnection *c = t->active;
  c->progress_ref = t->callback_ref;
  c->userdata_ref = t->userdata_ref;
  // The action reported is 0 or 1, so -1 makes the first call of adapter_progress differ and
  // report.
  c->last_action = -1;
  c->last_count = c->last_total = -1;
  return 0;
}

// One read of the adapter's response: *done at its end.
int32_t adapter_receive(qvTransfer *t, bool *done) {
  qvNetStep &b = t->body;
  const auto capacity = static_cast<int64_t>(b.buffer.capacity);
  // The adapter may write a whole piece at buffer_fill, so that much room must exist before the
  // call. Growing can move the buffer, which is why the address is computed afterwards.
  if (b.buffer_fill + ADAPTER_PIECE > capacity)
    if (int32_t rc = net_buffer_reserve(&b, std::max<int64_t>(ADAPTER_PIECE, capacity))) return rc;
  int32_t n = 0;
  const int32_t rc = net_adapter_receive(t->active, b.buffer.bytes + b.buffer_fill, ADAPTER_PIECE, &n);
  // -1 is the adapter's end of response, not an error. A read of zero bytes is a different case:
  // the transfer goes on and pauses.
  if (rc == -1) {
    *done = true;
    return 0;
  }
  if (rc != 0) return rc;
  // A count past the request would move the buffer's fill past its end.
  if (n < 0 || n > ADAPTER_PIECE) return net_adapter_count_failure();
  if (t->out != nullptr) {
    if (vfs_write(t->out, b.buffer.bytes, static_cast<size_t>(n)) != static_cast<size_t>(n)) return ERR_WRITE;
  } else {
    // Grows in memory alone. With a destination file the fill stays 0 and each piece overwrites
    // the one before, already written.
    b.buffer_fill += n;
  }
  b.received += n;
  t->pause = n == 0 ? 1 : 0;
  return 0;
}

// Progress of an adapter-run transfer from the sizes the adapter reports,
// called only when something changed.
int32_t adapter_progress(qvVmState *L, qvTransfer *t) {
  qvConnection *c = t->active;
  if (c->progress_ref == -1) return 0;
  int64_t download = 0, upload = 0, sent = 0;
  const qvTagItem tags[] = {
      {QV_NET_INFO_DOWNLOAD_SIZE, reinterpret_cast<uintptr_t>(&download)},
      {QV_NET_INFO_UPLOAD_SIZE, reinterpret_cast<uintptr_t>(&upload)},
      {QV_NET_INFO_UPLOAD_SENT, reinterpret_cast<uintptr_t>(&sent)},
      {0, 0},
  };
  if (int32_t rc = net_adapter_info(c, tags)) return rc;
  c->action = 0;
  // Three cases. A source upload counts the bytes handed to the adapter. A form upload shows the
  // adapter's sent bytes under action 0 until the first response byte, then the response under
  // action 1. A plain download shows received bytes under action 0.
  if (t->upload) {
    c->count = t->item_sent;
    c->total = upload;
  } else if (t->adapter_form && t->body.received == 0) {
    c->count = sent;
    c->total = upload;
  } else {
    c->action = t->adapter_form ? 1 : 0;
    c->count = t->body.received;
    c->total = download;
  }
  if (c->action == c->last_action && c->count == c->last_count && c->total == c->last_total) return 0;
  c->last_action = c->action;
  c->last_count = c->count;
  c->last_total = c->total;
  return net_call_progress(L, c);
}

int32_t step_adapter(qvVmState *L, qvTransfer *t, int *finished) {
  if (!t->adapter_started)
    if (int32_t rc = begin_adapter(t)) return rc;
  bool done = false;
  if (t->upload) {
    const int64_t before = t->item_sent;
    if (int32_t rc = net_send_body_chunk(L, t, &done)) return rc;
    t->pause = t->item_sent == before && !done ? 1 : 0;
  } else if (int32_t rc = adapter_receive(t, &done)) {
    return rc;
  }
  // Must run before finish, which switches the reports off; otherwise the last figures would not
  // reach the callback.
  if (int32_t rc = adapter_progress(L, t)) return rc;
  return done ? finish(L, t, finished) : 0;
}

// Sends the form over several steps: for each item its header, its bytes piece by piece and a line
// end, then the closing boundary. When that is out it reads the status and turns the transfer into
// a download of the response.
int32_t step_upload(qvVmState *L, qvTransfer *t) {
  if (t->current_item < t->items.size()) {
    const qvTransferItem &item = t->items[t->current_item];
    // The flag lives in the transfer, so an item that needs several steps gets its header once.
    // item_sent restarts with each item.
    if (!t->item_header_sent) {
      const std::string header = net_multipart_part_header(item, t->boundary);
      if (int32_t rc = net_send_all(L, t->control, header.data(), static_cast<int64_t>(header.size()))) return rc;
      t->item_header_sent = true;
      t->item_sent = 0;
    }
    const int64_t before = t->item_sent;
    bool complete = false;
    if (int32_t rc = net_send_body_chunk(L, t, &complete)) return rc;
    t->pause = t->item_sent == before && !complete ? 1 : 0;
    if (!complete) return 0;
    if (int32_t rc = net_send_all(L, t->control, "\r\n", 2)) return rc;
    ++t->current_item;
    t->item_header_sent = false;
    return 0;
  }
  const std::string closing = t->boundary + "--\r\n";
  if (int32_t rc = net_send_all(L, t->control, closing.data(), static_cast<int64_t>(closing.size()))) return rc;
  // Reports are off while the status and headers are read; begin_body turns them on again with
  // action 1 for the response.
  attach_progress(t, false, 0, 0);
  bool follow = false;
  if (int32_t rc = net_http_handle_status(L, t->control, t, &follow)) return rc;
  // Locations are followed by the loop in net_transfer_start, which an upload leaves before its
  // status is read. A redirect at this point is therefore an error.
  if (follow) return ERR_INTERNAL;
  t->pause = 0;
  return begin_body(t, 1);
}

// One step by phase. A download goes from Start to Body, ChunkSize or Piecewise; a form upload
// goes from Sending to one of the first two for its response. Each handler does a bounded piece of
// work and returns a result count or an error code.
int32_t step_inner(qvVmState *L, qvTransfer *t, int *finished) {
  switch (t->phase) {
    case qvTransferPhase::Start:
      if (int32_t rc = begin_body(t, 0)) return rc;
      return 0;
    case qvTransferPhase::Body:
      return step_body(L, t, finished);
    case qvTransferPhase::ChunkSize:
    case qvTransferPhase::ChunkData:
      return step_chunked(L, t, finished);
    case qvTransferPhase::Piecewise:
      return step_piecewise(L, t, finished);
    case qvTransferPhase::Adapter:
      return step_adapter(L, t, finished);
    case qvTransferPhase::Sending:
      return t->ftp ? step_ftp_upload(L, t, finished) : step_upload(L, t);
    default:
      *finished = 1;
      return 0;
  }
}

// The source of an upload other than an HTTP form: "file" or "data" as
// the one item.
int32_t upload_source(qvTransfer *t, const qvTransferRequest &r) {
  t->has_source = true;
  // The items hold plain file pointers, so replacing the vector would leak whatever the form had
  // opened.
  for (qvTransferItem &item : t->items)
    if (item.file != nullptr) vfs_close(item.file);
  t->items.assign(1, qvTransferItem{});
  qvTransferItem &item = t->items[0];
  // A file wins when both sources are given. If its size cannot be told, the open file stays in
  // items[0] for net_transfer_free to close.
  if (r.has_source_file) {
    item.file = vfs_open(r.source_file.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
    if (item.file == nullptr) {
      rt_set_error_name(r.source_file.c_str());
      return ERR_READFILE;
    }
    item.size = vfs_size(item.file);
    return item.size < 0 ? ERR_FILESIZE : 0;
  }
  if (!r.has_data) return ERR_WRONGUSAGE;
  item.data = r.data;
  item.size = static_cast<int64_t>(item.data.size());
  return 0;
}

}  // namespace

int32_t net_ftp_start(qvVmState *L, qvTransfer *t, const qvTransferRequest &r) {
  t->ftp = true;
  t->ftp_mode = r.transfer_mode;
  // A ";type=" suffix in the URL overrides the requested mode set just above. t->path changes here
  // from the escaped path to the decoded one.
  if (int32_t rc = net_ftp_split_path(t->parts.path, &t->ftp_mode, &t->path)) return rc;
  // Checked before the connection is opened, because open_control already hands the user and
  // password on.
  if (net_ftp_credentials_inject(t->parts)) return ERR_BADURL;
  if (t->upload)
    if (int32_t rc = upload_source(t, r)) return rc;
  if (int32_t rc = open_control(L, t, r)) return rc;
  if (t->adapter_run) return 0;
  if (int32_t rc = net_ftp_open(L, t, r)) return rc;
  // From here the steps move data over the data connection, while the control connection waits for
  // the closing dialogue in net_ftp_close.
  t->active = t->data;
  if (!t->upload) {
    t->phase = qvTransferPhase::Start;
    return 0;
  }
  t->phase = qvTransferPhase::Sending;
  t->current_item = 0;
  t->item_sent = 0;
  attach_progress(t, true, 0, t->items[0].size);
  t->active->count = 0;
  return 0;
}

// One piece of at most 8192 bytes through the adapter's SendData; a file's
// bytes it did not take wait in the scratch buffer.
int32_t adapter_send_piece(qvTransfer *t, qvTransferItem &item, bool *complete) {
  const uint8_t *piece = nullptr;
  int64_t length = 0;
  if (item.file == nullptr) {
    piece = reinterpret_cast<const uint8_t *>(item.data.data()) + t->item_sent;
    length = std::min<int64_t>(NET_BUFFER_SIZE, item.size - t->item_sent);
  } else {
    if (t->scratch == nullptr) {
      t->scratch = static_cast<uint8_t *>(std::malloc(NET_BUFFER_SIZE));
      if (t->scratch == nullptr) return ERR_MEM;
    }
    // Reads on only when the adapter has taken the whole last piece. If it took 3000 of 8192
    // bytes, the next call offers the remaining 5192 from scratch_pos.
    if (t->scratch_pos >= t->scratch_fill) {
      t->scratch_fill = static_cast<int64_t>(vfs_read(item.file, t->scratch, NET_BUFFER_SIZE));
      t->scratch_pos = 0;
    }
    piece = t->scratch + t->scratch_pos;
    length = t->scratch_fill - t->scratch_pos;
  }
  // The end shows up on the call after the last byte was taken; an empty source completes on the
  // first call.
  if (length <= 0) {
    *complete = true;
    return 0;
  }
  int32_t sent = 0;
  const int32_t rc = net_adapter_send(t->active, piece, static_cast<int32_t>(length), &sent);
  // Not an error: no position moves, so the caller sees no progress, pauses, and the same bytes
  // are offered again.
  if (rc == QV_NET_SEND_TIMED_OUT) return 0;
  if (rc != 0) return rc;
  if (sent < 0 || sent > length) return net_adapter_count_failure();
  t->item_sent += sent;
  t->scratch_pos += item.file != nullptr ? sent : 0;
  return 0;
}

int32_t net_transfer_fail(qvVmState *L, bool silentfail, int32_t code) {
  // An abort by the user gets through even with "silentfail". For other codes the message and -1
  // take the places of the document and its length, so the script still receives two values.
  if (!silentfail || code == ERR_USERABORT) return code;
  char message[1024];
  rt_format_error(code, message, sizeof message);
  vm_push_string(L, message);
  vm_push_number(L, -1);
  return 2;
}

int32_t net_send_body_chunk(qvVmState *L, qvTransfer *t, bool *complete) {
  // current_item must be a valid index; step_upload checks this before calling, and source uploads
  // stay at item 0.
  qvTransferItem &item = t->items[t->current_item];
  *complete = false;
  if (t->adapter_run) return adapter_send_piece(t, item, complete);
  if (item.file == nullptr) {
    int64_t sent = 0;
    int32_t error_code = 0;
    const int64_t length = item.size - t->item_sent;
    const int result = net_send(L, t->active, &t->body, item.data.data() + t->item_sent, length, &sent, &error_code);
    // Counted before the result is examined, so item_sent matches what went out even when the send
    // reports a problem.
    t->item_sent += sent;
    if (result != 0 || error_code != 0) return send_map(result, error_code, sent, length);
    *complete = t->item_sent >= item.size;
    return 0;
  }
  if (t->scratch == nullptr) {
    t->scratch = static_cast<uint8_t *>(std::malloc(NET_BUFFER_SIZE));
    if (t->scratch == nullptr) return ERR_MEM;
  }
  const size_t n = vfs_read(item.file, t->scratch, NET_BUFFER_SIZE);
  if (n > 0) {
    if (int32_t rc = net_send_all(L, t->active, t->scratch, static_cast<int64_t>(n))) return rc;
    t->item_sent += static_cast<int64_t>(n);
  }
  // A short read marks the end of the file. 20000 bytes go out as 8192, 8192 and 3616, complete on
  // the third call; exactly 16384 bytes need a third read that returns nothing.
  if (n < NET_BUFFER_SIZE) {
    // The announced length counted the size the file had at the start.
    if (t->item_sent != item.size) return ERR_SENDDATA;
    *complete = true;
  }
  return 0;
}

int32_t net_transfer_step(qvVmState *L, qvAsyncOperation *op, int *finished) {
  qvTransfer *t = net_as_transfer(op);
  const int32_t rc = step_inner(L, t, finished);
  // Both kinds of result share one integer: below 1000 it is the number of values pushed, from
  // 1000 on an error code.
  if (rc < 1000) return rc;
  // A destination file is dropped by the free that follows: the file it
  // was to replace stays.
  if (rc == ERR_USERABORT || !t->silentfail) return rc;
  *finished = 1;
  return net_transfer_fail(L, true, rc);
}

void net_transfer_free(qvVmState *L, qvAsyncOperation *op) {
  qvTransfer *t = net_as_transfer(op);
  // Releases what the transfer holds but not the record itself, which net_transfer_destroy
  // deletes. Handles are cleared as they go, so nothing is left pointing at freed memory.
  for (qvTransferItem &item : t->items) {
    if (item.file != nullptr) vfs_close(item.file);
    item.file = nullptr;
  }
  std::free(t->scratch);
  t->scratch = nullptr;
  vm_string_buffer_free(&t->body.buffer);
  // Still open here only when the document did not arrive whole.
  if (t->out != nullptr) vfs_discard(t->out);
  t->out = nullptr;
  if (t->data != nullptr) net_connection_free(t->data);
  t->data = nullptr;
  if (t->control != nullptr) net_connection_free(t->control);
  // active is an alias of control or data and owns nothing, so it is cleared and not freed.
  t->control = t->active = nullptr;
  if (t->callback_ref != -1) vm_unref_value(L, VM_REGISTRY_INDEX, t->callback_ref);
  if (t->userdata_ref != -1) vm_unref_value(L, VM_REGISTRY_INDEX, t->userdata_ref);
  t->callback_ref = t->userdata_ref = -1;
}

void net_transfer_destroy(qvAsyncOperation *op) { delete net_as_transfer(op); }

int32_t net_transfer_start(qvVmState *L, qvTransfer *t, const qvTransferRequest &r) {
  // silentfail is copied before the record is deleted. t is gone after this call, so each use
  // returns at once.
  auto fail = [&](int32_t code) {
    net_transfer_free(L, t);
    const bool silent = t->silentfail;
    net_transfer_destroy(t);
    return net_transfer_fail(L, silent, code);
  };
  net_need_sockets();
  t->step = net_transfer_step;
  t->free = net_transfer_free;
  t->destroy = net_transfer_destroy;
  qvTimeVal now{};
  os_get_monotonic_time(&now);
  char boundary[64];
  // Seconds and microseconds become eight hex digits each: 100 s and 5 us give 0000006400000005.
  // The text must not change once multipart_length has been computed from it.
  std::snprintf(boundary, sizeof boundary, "-----------Quorvanta%.8x%.8x", static_cast<unsigned>(now.seconds),
                static_cast<unsigned>(now.microseconds));
  t->boundary = boundary;
  if (r.transfer_mode != 97 && r.transfer_mode != 105) return fail(ERR_WRONGUSAGE);
  std::string escaped;
  if (int32_t rc = net_url_escape(r.url, r.encoded, &escaped)) return fail(rc);
  if (int32_t rc = take_url(t, escaped)) return fail(rc);
  const bool named = adapter_named(r.adapter);
  // Schemes without a client here, and secure ones, need an adapter.
  if ((t->parts.scheme == NET_SCHEME_OTHER || t->parts.secure) && !named) return fail(ERR_UNKPROTOCOL);
  if (r.has_proxy && !named && (r.proxy.compare(0, 7, "http://") != 0 || t->parts.scheme != NET_SCHEME_HTTP))
    return fail(ERR_WRONGUSAGE);
  if (t->parts.scheme == NET_SCHEME_FTP) {
    if (int32_t rc = net_ftp_start(L, t, r)) return fail(rc);
    return xfer_start_async_operation(L, t, r.async);
  }
  if (t->parts.scheme == NET_SCHEME_OTHER) {
    if (t->upload)
      if (int32_t rc = upload_source(t, r)) return fail(rc);
    if (int32_t rc = open_control(L, t, r)) return fail(rc);
    // There is no client here for these schemes, so an adapter that opened the connection but does
    // not run the protocol is of no use.
    if (!t->adapter_run) return fail(ERR_UNKPROTOCOL);
    return xfer_start_async_operation(L, t, r.async);
  }
  if (t->upload && t->items.empty()) {
    if (!named) return fail(ERR_WRONGUSAGE);
    if (int32_t rc = upload_source(t, r)) return fail(rc);
  }
  if (t->upload && !t->has_source) {
    t->multipart_length = net_multipart_length(t->items, t->boundary);
    // The adapters' view borrows strings, data and files from t->items, so that vector must not
    // grow or be replaced while the view is in use.
    for (qvTransferItem &item : t->items) {
      qvFormItem form{};
      form.name = item.name.c_str();
      form.mime_type = item.has_mime_type ? item.mime_type.c_str() : nullptr;
      form.file_alias = item.has_alias ? item.file_alias.c_str() : nullptr;
      form.data = item.file == nullptr ? item.data.data() : nullptr;
      form.file = item.file;
      form.size = item.size;
      t->form.push_back(form);
    }
    // Linked after the vector is complete: push_back may move the elements, and pointers taken
    // earlier would dangle.
    for (size_t i = 0; i + 1 < t->form.size(); ++i) t->form[i].next = &t->form[i + 1];
  }
  // One round per URL. Downloads read their status here, before the driver takes over, and a
  // redirect repeats the request, post body included, at the new location. Uploads leave after the
  // head, adapter-run transfers after the open.
  for (;;) {
    if (int32_t rc = open_and_request(L, t, r)) return fail(rc);
    if (t->upload || t->adapter_run) break;
    bool follow = false;
    if (int32_t rc = net_http_handle_status(L, t->control, t, &follow)) return fail(rc);
    if (!follow) break;
    ++t->redirect_count;
    net_connection_free(t->control);
    // Cleared at once, because follow_location can fail and the cleanup would otherwise free the
    // same connection twice.
    t->control = nullptr;
    if (int32_t rc = follow_location(t)) return fail(rc);
  }
  if (t->adapter_run) return xfer_start_async_operation(L, t, r.async);
  t->phase = t->upload ? qvTransferPhase::Sending : qvTransferPhase::Start;
  if (t->upload) attach_progress(t, true, 0, t->multipart_length), t->control->count = 0;
  return xfer_start_async_operation(L, t, r.async);
}
