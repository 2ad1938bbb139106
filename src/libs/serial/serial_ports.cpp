// The list of open serial ports.
#include "libs/serial/serial_ports.h"

#include <new>

#include "quorvanta/error_codes.h"

namespace {

// Owns the list of open serial ports. Opening creates a port, records the options, opens the
// device and only then wraps the port in a node and appends it, so a failed open leaves no entry
// behind. Closing looks the node up and has the list free it through free_node. The static list is
// the state shared by these functions, and its head is handed out for registration.
int32_t free_node(qvVmState *, qvSerialPortNode *node) {
  // The node owns its port, so the port is freed while the node still holds the pointer.
  serial_port_free(node->port);
  delete node;
  return 0;
}

qvObjectListOf<qvSerialPortNode, free_node> g_ports;

int32_t open_failed(qvSerialPort *port, const char *device) {
  serial_port_free(port);
  rt_set_error_name(device);
  return ERR_OPENSERIAL;
}

}  // namespace

qvSerialPortNode **serial_port_list(void) { return g_ports.head(); }

int32_t serial_find_port(qvObjectRef ref, qvSerialPortNode **out) { return g_ports.get(ref, ERR_FINDSERIAL, out); }

int32_t serial_open_port(qvVmState *L, int32_t id, bool automatic, const char *device, const qvSerialOptions &options,
                         qvSerialPortNode **out) {
  *out = nullptr;
  // The old port of this id goes before the new one is tried, so a failed open leaves the id
  // without a port.
  if (!automatic) g_ports.replace_id(L, id);
  qvSerialPort *port = serial_port_new();
  if (port == nullptr) return ERR_INITSERIAL;
  port->baud = options.baud;
  port->data_bits = options.data_bits;
  port->parity = options.parity;
  port->stop_bits = options.stop_bits;
  port->flow_control = options.flow_control;
  port->dtr = options.dtr;
  port->rts = options.rts;
  // The options are recorded before this point, so they are in place when the device is opened.
  // The open is tried only if setting the device name succeeded.
  if (serial_set_device(port, device) != SERIAL_OK || serial_port_open(port) != SERIAL_OK)
    return open_failed(port, device);
  auto *node = new (std::nothrow) qvSerialPortNode{};
  if (node == nullptr) {
    // No node owns the port yet, so it has to be freed here.
    serial_port_free(port);
    return ERR_MEM;
  }
  // The header carries the id and type, so it is filled in before the node joins the list.
  rt_list_init(&node->header, SERIAL_OBJECT_TYPE, id, automatic);
  node->port = port;
  g_ports.append(node);
  *out = node;
  return 0;
}

int32_t serial_close_port(qvVmState *L, qvObjectRef ref) {
  qvSerialPortNode *node;
  if (int32_t error = serial_find_port(ref, &node)) return error;
  return g_ports.free(L, node);
}

void serial_free_ports(qvVmState *L) { g_ports.free_all(L); }
