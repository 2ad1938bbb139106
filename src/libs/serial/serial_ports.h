// The serial library's port objects (type SERIAL 60): the list, lookups and
// the opening and closing of ports for the commands.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "net/serial/serial_port.h"
#include "runtime/commands.h"

constexpr int32_t SERIAL_OBJECT_TYPE = 60;

struct qvSerialPortNode {
  qvObjectHeader header;
  qvSerialPort *port;
};

// The settings OpenSerialPort's options table gives; recorded unchecked.
struct qvSerialOptions {
  int32_t baud = 3;
  int32_t data_bits = 3;
  int32_t parity = 0;
  int32_t stop_bits = 0;
  int32_t flow_control = 0;
  int32_t dtr = 0;
  int32_t rts = 0;
};

// 0 and the node; ERR_FINDARRAY for a handle that matches nothing, else
// ERR_FINDSERIAL with the id recorded.
int32_t serial_find_port(qvObjectRef ref, qvSerialPortNode **out);
// Opens `device` as a new port (a port of the same numeric id is closed
// first) and appends it: 0 and the node, ERR_INITSERIAL, ERR_OPENSERIAL with
// the device recorded as the error name, or ERR_MEM.
int32_t serial_open_port(qvVmState *L, int32_t id, bool automatic, const char *device, const qvSerialOptions &options,
                         qvSerialPortNode **out);
// Unlinks the port and frees it (the device gets its settings back). Lookup
// errors as serial_find_port.
int32_t serial_close_port(qvVmState *L, qvObjectRef ref);
// Frees every port (shutdown).
void serial_free_ports(qvVmState *L);
qvSerialPortNode **serial_port_list(void);
