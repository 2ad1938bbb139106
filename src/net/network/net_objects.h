// The network library's objects: client connections (type 54), servers
// (55) and UDP objects (56) in their three lists, the library settings, the
// opening of a connection through a network adapter or the inbuilt socket,
// lookups and closing, and the address queries of the attribute commands.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/network/net_socket.h"
#include "quorvanta/plugin.h"
#include "runtime/commands.h"

constexpr int32_t NET_CONNECTION_TYPE = 54;
constexpr int32_t NET_SERVER_TYPE = 55;
constexpr int32_t NET_UDP_TYPE = 56;

// Protocols, address kinds and UDP modes as the scripts name them.
enum : int32_t {
  NET_IPAUTO = 0,
  NET_IPV4 = 1,
  NET_IPV6 = 2,
  NET_IPUNKNOWN = 3,
  NET_KIND_CONNECTION = 99,
  NET_KIND_SERVER = 115,
  NET_KIND_UDP = 117,
  NET_UDPSERVER = 0,
  NET_UDPCLIENT = 1,
  NET_UDPNONE = 2,
};

// Flags of net_connection_open.
enum : uint32_t {
  NET_OPEN_SSL = 0x1,
  NET_OPEN_FOLLOW = 0x2,
  NET_OPEN_UPLOAD = 0x4,
  NET_OPEN_ASCII = 0x8,
  NET_OPEN_VERBOSE = 0x10,
  NET_OPEN_FAIL_404 = 0x20,
  NET_OPEN_ENCODED = 0x40,
};

struct qvNetSettings {
  int32_t protocol = NET_IPV4;
  int32_t timeout = 10000;  // milliseconds
  bool sigpipe_ignored = false;
};
qvNetSettings &net_settings(void);
// Ignores SIGPIPE once for the run.
void net_need_sockets(void);

// What a transfer hands to the adapters (plain connections have none).
struct qvAdapterOptions {
  const char *url;
  const char *user;
  const char *password;
  const char *proxy;
  const char *user_agent;
  const char *custom_headers;
  const void *post_data;
  const char *post_type;
  int64_t post_size;
  int64_t upload_size;  // -1: not known
  qvFormItem *form_items;
};

struct qvConnection {
  qvPluginBase *adapter;  // NULL: the inbuilt socket
  void *handle;           // the adapter's handle, or the qvSocket
  qvNetReader *adapter_reader;
  int32_t progress_ref;
  int64_t count;
  int64_t total;
  int32_t userdata_ref;
  int32_t action;
  int32_t no_poll;
  int32_t protocol_by_adapter;
  int32_t last_action;
  int64_t last_count;
  int64_t last_total;
  // A command running on the connection (SendData inside a ReceiveData's
  // callback makes two). Closing a busy connection only unlinks it and sets
  // `closed`; the outermost command frees it as it returns.
  int32_t busy;
  int32_t closed;
  int32_t receiving;  // a ReceiveData reads its reader
};

struct qvConnectionNode {
  qvObjectHeader header;
  qvConnection *connection;
  int32_t data_event;
  int32_t disconnect_reported;
  int32_t poll_ready;  // the pump's readiness of the socket in this pass
};

struct qvServer {
  qvObjectHeader header;
  qvSocket *socket;
};

struct qvUdpObject {
  qvObjectHeader header;
  qvUdpSocket *socket;
  int32_t data_event;
  int32_t mode;
};

// Protocol to address family and back.
int net_protocol_family(int32_t protocol);
int32_t net_family_protocol(int family);
// The inbuilt socket of a connection, or NULL for an adapter's.
qvSocket *net_connection_socket(const qvConnection *connection);

// ---------------------------------------------------------------- connections

// Opens a connection to host and port through the first network adapter of
// the preference list that takes it, else the inbuilt socket when the list
// admits it: 0, ERR_MEM, ERR_SOCKET (text recorded), ERR_USERABORT or the
// event poll's code.
int32_t net_connection_open(qvVmState *L, const char *host, int32_t port, int32_t protocol, const char *adapters,
                            const qvAdapterOptions *options, uint32_t flags, qvConnection **out);
// Connects the socket in *fd (made anew for each address's family) to host
// and port within the network time-out: 0, ERR_SOCKET with the resolver's
// or the socket's text, ERR_USERABORT, or the event poll's code.
int32_t net_connect_host(qvVmState *L, int *fd, int *family, const char *host, int32_t port, int type);
// Frees the adapter reader, closes the adapter's connection or the socket.
void net_connection_free(qvConnection *connection);
// The tag list offered to an adapter; false when the connection is offered
// to no adapter (an upload with neither form items nor a known size). The
// form copy in *form_copy is freed with net_free_form_copy after the call.
bool net_adapter_tags(const qvConnection *connection, int32_t timeout, const qvAdapterOptions *options, uint32_t flags,
                      qvTagItem *tags, size_t count, qvFormItem **form_copy);
void net_free_form_copy(qvFormItem *copy);
constexpr size_t NET_MAX_ADAPTER_TAGS = 24;

// ---------------------------------------------------------------- lists

int32_t net_find_connection(qvObjectRef ref, qvConnectionNode **out);
int32_t net_find_server(qvObjectRef ref, qvServer **out);
int32_t net_find_udp_object(qvObjectRef ref, qvUdpObject **out);
// Appends a connection under the reference's id (an id of 0 with a handle
// asked for gets an automatic one): 0 or ERR_MEM (the connection then stays
// with the caller).
int32_t net_add_connection_node(qvObjectRef ref, bool automatic, qvConnection *connection, qvConnectionNode **out);
int32_t net_add_server(int32_t id, bool automatic, qvSocket *socket, qvServer **out);
int32_t net_add_udp_object(int32_t id, bool automatic, qvUdpSocket *socket, int32_t mode, qvUdpObject **out);
// Closes an object of a numeric id when there is one.
void net_replace_connection(qvVmState *L, int32_t id);
void net_replace_server(qvVmState *L, int32_t id);
void net_replace_udp_object(qvVmState *L, int32_t id);
int32_t net_close_connection(qvVmState *L, qvObjectRef ref);
// Marks a command running on the connection, and its end: the end of the
// last command frees a connection that was closed meanwhile.
void net_enter_connection(qvConnectionNode *node);
void net_leave_connection(qvConnectionNode *node);
int32_t net_close_server(qvVmState *L, qvObjectRef ref);
int32_t net_close_udp_object(qvVmState *L, qvObjectRef ref);
void net_free_lists(qvVmState *L);
qvConnectionNode **net_connection_list(void);
qvServer **net_server_list(void);
qvUdpObject **net_udp_list(void);
// "inbuilt" or the adapter plugin's name: 0 or the lookup's error.
int32_t net_connection_adapter_name(qvObjectRef ref, char *text, size_t size);

// ---------------------------------------------------------------- servers and UDP

int32_t net_create_server(qvVmState *L, int32_t id, bool automatic, int32_t port, const char *interface,
                          int32_t backlog, int32_t protocol, qvServer **out);
int32_t net_create_udp_object(qvVmState *L, int32_t id, bool automatic, int32_t port, const char *host, int32_t mode,
                              int32_t protocol, qvUdpObject **out);
// One datagram: the bytes sent.
int32_t net_udp_send(qvUdpObject *udp, const void *data, size_t length, const char *host, int32_t port, size_t *sent);
// One datagram of at most `maximum` bytes into the object's buffer; a
// count of -1 when none was waiting. The sender's address and port text.
struct qvUdpReceived {
  int64_t count;
  char host[46];
  int32_t port;
};
int32_t net_udp_receive(qvUdpObject *udp, size_t maximum, qvUdpReceived *out);

// ---------------------------------------------------------------- addresses

// What an address query reads.
enum : int {
  NET_WANT_TEXT = 0,
  NET_WANT_PORT = 1,
  NET_WANT_PROTOCOL = 2,
};
// An object's own (local) or its peer's address: the text, the port or the
// protocol, by kind (NET_KIND_*). 0, ERR_WRONGUSAGE, a lookup error,
// ERR_SOCKET (text recorded) or an adapter's code.
struct qvNetAddress {
  char text[QV_NET_ADDRESS_SIZE];
  int32_t port;
  int32_t protocol;
};
int32_t net_address_info(qvObjectRef ref, int32_t kind, bool peer, int want, qvNetAddress *out);
