// Opening a connection: the walk over the network adapters of the
// preference list with the tag list they are offered, and the inbuilt
// socket when no adapter takes the connection.
#include "net/network/net_objects.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/os/os_system.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/backend_list.h"
#include "vm/vm.h"

namespace {

// Opens and closes connections. net_connection_open walks the adapters of the preference list and
// offers each one the host, port and a tag list; the first to return a handle owns the connection.
// If none does, a plain TCP socket is connected, provided the list allows it and no SSL was asked
// for. Whether connection->adapter is set decides what the handle is, and net_connection_free
// relies on that to close it the right way.
constexpr const char *DEFAULT_ADAPTERS = "plugin|inbuilt|native";

uintptr_t word(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Offers the connection to one adapter: its handle, or NULL.
void *offer(qvPluginBase *record, const char *host, int32_t port, const qvTagItem *tags) {
  void *entry = reinterpret_cast<void *>(record->w[QVPW_OpenConnection]);
  if (entry == nullptr) return nullptr;
  if (plugin_is_foreign(record))
    return reinterpret_cast<void *>(
        os_call_foreign_plugin_fn(entry, 3, word(host), static_cast<intptr_t>(port), word(tags)));
  return reinterpret_cast<qvNetOpenConnectionFn>(entry)(host, port, tags);
}

// The return value is 0 in all cases; the caller learns of success from connection->adapter.
// Entries of the walk that are not plugins are passed over.
int32_t open_adapter(const char *host, int32_t port, const char *adapters, const qvAdapterOptions *options,
                     uint32_t flags, qvConnection *connection) {
  qvBackendWalk walk;
  plugin_iter_init(&walk, adapters, PLUGINCAPS_NETWORKADAPTER, 1);
  for (int kind; (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    if (kind != PLUGIN_WALK_PLUGIN) continue;
    qvTagItem tags[NET_MAX_ADAPTER_TAGS];
    qvFormItem *form = nullptr;
    // The tags are built anew for each adapter, with a form copy of its own. When they cannot be
    // built, for an upload with neither form nor size, the walk ends without an adapter.
    if (!net_adapter_tags(connection, net_settings().timeout, options, flags, tags, NET_MAX_ADAPTER_TAGS, &form))
      return 0;
    qvPluginBase *record = walk.current->record;
    void *handle = offer(record, host, port, tags);
    // The copy lives only for the duration of the open call, whether or not the adapter accepted.
    net_free_form_copy(form);
    if (handle != nullptr) {
      connection->adapter = record;
      connection->handle = handle;
      return 0;
    }
  }
  return 0;
}

// The copy of the form list that an adapter gets: the nodes are new, their
// texts and data stay the script's.
qvFormItem *copy_form(const qvFormItem *first) {
  qvFormItem *head = nullptr;
  qvFormItem **tail = &head;
  for (const qvFormItem *item = first; item != nullptr; item = item->next) {
    auto *copy = new (std::nothrow) qvFormItem(*item);
    if (copy == nullptr) {
      net_free_form_copy(head);
      return nullptr;
    }
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

}  // namespace

void net_free_form_copy(qvFormItem *copy) {
  while (copy != nullptr) {
    // Read before the node is deleted. The strings and data that the nodes point to are left
    // alone, as the copies share them with the original list.
    qvFormItem *next = copy->next;
    delete copy;
    copy = next;
  }
}

// Several tags carry addresses, such as those of protocol_by_adapter, upload_size and post_size,
// so connection and options must stay in place while the adapter uses the list. The result is
// false only for an upload that has neither form items nor a size.
bool net_adapter_tags(const qvConnection *connection, int32_t timeout, const qvAdapterOptions *options, uint32_t flags,
                      qvTagItem *tags, size_t count, qvFormItem **form_copy) {
  size_t n = 0;
  auto add = [&](uint32_t tag, uintptr_t value) {
    // Keeps the last slot free for the closing {0, 0}; tags that no longer fit are dropped. A
    // count of 4 leaves room for three tags, and count must be at least 1.
    if (n + 1 < count) tags[n++] = qvTagItem{tag, value};
  };
  *form_copy = nullptr;
  add(QV_NET_TAG_SSL, flags & NET_OPEN_SSL);
  add(QV_NET_TAG_TIMEOUT, static_cast<uintptr_t>(timeout));
  add(QV_NET_TAG_PROTOCOL_WORD, word(&connection->protocol_by_adapter));
  add(QV_NET_TAG_VERBOSE, (flags & NET_OPEN_VERBOSE) != 0 ? 1 : 0);
  if (options != nullptr) {
    const bool upload = (flags & NET_OPEN_UPLOAD) != 0;
    if (upload && options->form_items == nullptr && options->upload_size < 0) return false;
    add(QV_NET_TAG_URL, word(options->url));
    add(QV_NET_TAG_UPLOAD, upload ? 1 : 0);
    add(QV_NET_TAG_FOLLOW_REDIRECTS, (flags & NET_OPEN_FOLLOW) != 0 ? 1 : 0);
    add(QV_NET_TAG_ASCII, (flags & NET_OPEN_ASCII) != 0 ? 1 : 0);
    add(QV_NET_TAG_FAIL_ON_404, (flags & NET_OPEN_FAIL_404) != 0 ? 1 : 0);
    add(QV_NET_TAG_URL_ENCODED, (flags & NET_OPEN_ENCODED) != 0 ? 1 : 0);
    // The body has one source: form items come before a plain upload size, and post data is
    // considered only when nothing is uploaded.
    if (upload && options->form_items != nullptr) {
      *form_copy = copy_form(options->form_items);
      add(QV_NET_TAG_FORM_ITEMS, word(*form_copy));
    } else if (upload) {
      add(QV_NET_TAG_UPLOAD_SIZE, word(&options->upload_size));
    } else if (options->post_data != nullptr) {
      add(QV_NET_TAG_POST_DATA, word(options->post_data));
      add(QV_NET_TAG_POST_SIZE, word(&options->post_size));
      add(QV_NET_TAG_POST_TYPE, word(options->post_type));
    }
    if (options->user != nullptr) add(QV_NET_TAG_USER, word(options->user));
    if (options->password != nullptr) add(QV_NET_TAG_PASSWORD, word(options->password));
    if (options->proxy != nullptr) add(QV_NET_TAG_PROXY, word(options->proxy));
    if (options->user_agent != nullptr) add(QV_NET_TAG_USER_AGENT, word(options->user_agent));
    if (options->custom_headers != nullptr) add(QV_NET_TAG_HEADERS, word(options->custom_headers));
  }
  tags[n] = qvTagItem{0, 0};
  return true;
}

// On success *out receives a connection to be released with net_connection_free; on failure it
// stays NULL and everything made here has been freed. The references start at -1, which stands for
// none.
int32_t net_connection_open(qvVmState *L, const char *host, int32_t port, int32_t protocol, const char *adapters,
                            const qvAdapterOptions *options, uint32_t flags, qvConnection **out) {
  *out = nullptr;
  auto *connection = new (std::nothrow) qvConnection{};
  if (connection == nullptr) return ERR_MEM;
  connection->progress_ref = -1;
  connection->userdata_ref = -1;
  const char *list =
      adapters == nullptr || adapters[0] == '\0' || rt_stricmp(adapters, "default") == 0 ? DEFAULT_ADAPTERS : adapters;
  open_adapter(host, port, list, options, flags, connection);
  if (connection->adapter != nullptr) {
    connection->adapter_reader = new (std::nothrow) qvNetReader{};
    if (connection->adapter_reader == nullptr) {
      // The adapter has already opened its handle, so a plain delete would leave it open;
      // net_connection_free closes it as well.
      net_connection_free(connection);
      return ERR_MEM;
    }
    *out = connection;
    return 0;
  }
  // A plain delete is enough here, because neither an adapter nor a socket is attached yet.
  auto refuse = [&](const char *text) {
    delete connection;
    rt_set_error_name(text);
    return ERR_SOCKET;
  };
  if (!rt_backend_list_allows(list, "inbuilt", true)) return refuse("connection refused");
  // The inbuilt socket speaks plain TCP only: it must not stand in for TLS.
  if ((flags & NET_OPEN_SSL) != 0) return refuse("ssl requires a network adapter");
  net_need_sockets();
  qvSocket *socket = nullptr;
  if (int32_t error = net_socket_new(&socket, net_protocol_family(protocol))) {
    delete connection;
    return error;
  }
  socket->wait.wait = 0.0;
  socket->wait.limit = 0.0;
  if (int32_t error = net_connect_host(L, &socket->fd, &socket->family, host, port, SOCK_STREAM)) {
    // The socket is not yet stored in the connection, so the two are released separately.
    net_socket_free(socket);
    delete connection;
    return error;
  }
  connection->handle = socket;
  *out = connection;
  return 0;
}

// Reads *family as the family to resolve for and passes the pointer on along with fd. An abort
// request wins over other failures and gives ERR_USERABORT; next comes the poll's own code, then
// ERR_SOCKET.
int32_t net_connect_host(qvVmState *L, int *fd, int *family, const char *host, int32_t port, int type) {
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  addrinfo hints{};
  hints.ai_family = *family;
  hints.ai_socktype = type;
  int resolver_failed = 0;
  int32_t poll_code = 0;
  const int result =
      net_connect_any(L, fd, family, host, port_text, net_settings().timeout, &hints, &resolver_failed, &poll_code);
  if (result == 0) return 0;
  // A stop request of the event poll brings its own code and message.
  if (poll_code == 0)
    rt_set_error_name(resolver_failed ? net_sock_gai_error_text(result) : net_sock_error_text(result));
  if (vm_words.abort.load() != 0) return ERR_USERABORT;
  return poll_code != 0 ? poll_code : ERR_SOCKET;
}

// Accepts NULL. The reader exists only for adapter connections, and deleting a NULL one does
// nothing. The connection goes last, since its adapter and handle are needed to close it.
void net_connection_free(qvConnection *connection) {
  if (connection == nullptr) return;
  delete connection->adapter_reader;
  if (connection->adapter != nullptr) {
    void *entry = reinterpret_cast<void *>(connection->adapter->w[QVPW_CloseConnection]);
    if (entry != nullptr) {
      if (plugin_is_foreign(connection->adapter))
        os_call_foreign_plugin_fn(entry, 1, word(connection->handle));
      else
        reinterpret_cast<qvNetCloseConnectionFn>(entry)(connection->handle);
    }
  } else {
    net_socket_free(static_cast<qvSocket *>(connection->handle));
  }
  delete connection;
}
