// The serial commands.
#include "libs/serial/serial_commands.h"

#include <cstdlib>
#include <memory>

#include "libs/serial/serial_ports.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Turns script calls into operations on open serial ports. Each command checks its argument count
// and reads its arguments from the VM stack, and those that work on an existing port resolve the
// object reference through the port list before they touch the device. Setters, getters and plain
// port operations each go through one shared helper and only name the function to apply. A command
// returns an error code or the number of results it pushed, so results are pushed after the error
// checks.
int32_t arg_port(qvVmState *L, int idx, qvSerialPort **out) {
  // Starting from null gives the caller a null port whenever the lookup leaves the node unset.
  // Callers test the returned error before they use the port.
  qvSerialPortNode *node = nullptr;
  int32_t error = serial_find_port(rt_arg_object_ref(L, idx), &node);
  *out = node != nullptr ? node->port : nullptr;
  return error;
}

// Statuses 0 and 9 carry a result; every other one is an I/O error.
int32_t transfer_error(int status) { return status == SERIAL_OK || status == SERIAL_TIMED_OUT ? 0 : ERR_SERIALIO; }

// A setter: an invalid value and a device failure are both usage errors.
int32_t set_value(qvVmState *L, int (*set)(qvSerialPort *, int)) {
  rt_check_args(L, 2, 2);
  qvSerialPort *port;
  if (int32_t error = arg_port(L, 1, &port)) return error;
  // The value reaches the setter unconverted, so the script passes the table index: BAUD_19200
  // arrives as 4, not as 19200.
  return set(port, rt_arg_int(L, 2)) != SERIAL_OK ? ERR_WRONGUSAGE : 0;
}

// The getters passed in below read fields of the port structure, so the answer is the recorded
// setting and no request goes to the device. It has the index form of the open options, such as 3
// for BAUD_9600.
int32_t get_value(qvVmState *L, int (*get)(const qvSerialPort *)) {
  rt_check_args(L, 1, 1);
  qvSerialPort *port;
  if (int32_t error = arg_port(L, 1, &port)) return error;
  vm_push_number(L, get(port));
  return 1;
}

// For operations without a result: `op` returns nothing, so a failed lookup is the one error code
// this helper hands back.
int32_t port_command(qvVmState *L, void (*op)(qvSerialPort *)) {
  rt_check_args(L, 1, 1);
  qvSerialPort *port;
  if (int32_t error = arg_port(L, 1, &port)) return error;
  op(port);
  return 0;
}

}  // namespace

// With a nil id the script has no number to name the port by, so the new handle is pushed as the
// single result. With a numeric id nothing is returned, and the script goes on using its number.
int32_t serial_cmd_open_serial_port(qvVmState *L) {
  rt_check_args(L, 2, 3, 8, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const char *device = rt_arg_text(L, 2, RT_MODE_BYTES).s;
  // Without a third argument the defaults of the struct stand: baud 3, data bits 3 and 0 for the
  // rest, which is BAUD_9600, DATA_8, PARITY_NONE, STOP_1 and flow control, DTR and RTS off.
  qvSerialOptions o;
  // The test is on the argument count, so an explicit nil in third place also reaches the table
  // check.
  if (vm_get_top(L) >= 3) {
    vm_check_table(L, 3);
    rt_get_option_int(L, 3, "baudrate", &o.baud);
    rt_get_option_int(L, 3, "databits", &o.data_bits);
    rt_get_option_int(L, 3, "parity", &o.parity);
    rt_get_option_int(L, 3, "stopbits", &o.stop_bits);
    rt_get_option_int(L, 3, "flowcontrol", &o.flow_control);
    rt_get_option_int(L, 3, "dtr", &o.dtr);
    rt_get_option_int(L, 3, "rts", &o.rts);
  }
  qvSerialPortNode *node;
  // A nil id is passed on as "automatic", which keeps serial_open_port from replacing a port that
  // has the same number.
  if (int32_t error = serial_open_port(L, id.id, id.nil != 0, device, o, &node)) return error;
  if (id.nil == 0) return 0;
  vm_push_pointer(L, node->header.handle);
  return 1;
}

int32_t serial_cmd_close_serial_port(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // The reference is passed on unresolved, because unlinking needs the list node, while arg_port
  // gives only the port inside it.
  return serial_close_port(L, rt_arg_object_ref(L, 1));
}

int32_t serial_cmd_read_serial_data(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvSerialPort *port;
  if (int32_t error = arg_port(L, 1, &port)) return error;
  const int64_t count = rt_arg_int64(L, 2);
  const int64_t timeout = rt_opt_int64(L, 3, 0);
  // Tested before the allocation: from here on the count is at least 1, so the cast to size_t
  // cannot turn a negative number into a huge size.
  if (count < 1) return ERR_WRONGUSAGE;
  std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char *>(std::malloc(static_cast<size_t>(count))),
                                                     &std::free);
  if (buffer == nullptr) return ERR_MEM;
  size_t got = 0;
  // A timeout of 0, the default, or less selects the untimed call.
  const int status = timeout > 0 ? serial_read_timed(port, buffer.get(), static_cast<size_t>(count), &got, timeout)
                                 : serial_read(port, buffer.get(), static_cast<size_t>(count), &got);
  if (int32_t error = transfer_error(status)) return error;
  // Only `got` bytes are pushed, because malloc leaves the rest of the buffer undefined. A read of
  // 10 bytes that times out after 4 returns the 4 bytes, then 4, then 1.
  vm_push_bytes(L, buffer.get(), got);
  vm_push_number(L, static_cast<double>(got));
  vm_push_number(L, status == SERIAL_TIMED_OUT ? 1 : 0);
  return 3;
}

int32_t serial_cmd_write_serial_data(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvSerialPort *port;
  if (int32_t error = arg_port(L, 1, &port)) return error;
  const qvTextArg data = rt_arg_text(L, 2, RT_MODE_BYTES);
  const int64_t timeout = rt_opt_int64(L, 3, 0);
  // Empty data is a usage error, so the write functions get at least one byte.
  if (data.bytes == 0) return ERR_WRONGUSAGE;
  size_t written = 0;
  const int status = timeout > 0 ? serial_write_timed(port, data.s, data.bytes, &written, timeout)
                                 : serial_write(port, data.s, data.bytes, &written);
  if (int32_t error = transfer_error(status)) return error;
  vm_push_number(L, static_cast<double>(written));
  // A timeout passes transfer_error as a success, and this flag tells the script to look at the
  // count: 60 of 100 bytes written in time gives 60 and 1.
  vm_push_number(L, status == SERIAL_TIMED_OUT ? 1 : 0);
  return 2;
}

int32_t serial_cmd_flush_serial_port(qvVmState *L) {
  // The lambda gives serial_flush the signature port_command expects; serial_discard_input fits it
  // directly.
  return port_command(L, [](qvSerialPort *port) { serial_flush(port); });
}

int32_t serial_cmd_poll_serial_queue(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvSerialPort *port;
  if (int32_t error = arg_port(L, 1, &port)) return error;
  size_t waiting = 0;
  // Unlike the transfers, the query accepts no status but SERIAL_OK, so a timeout would be an I/O
  // error here as well.
  if (serial_bytes_waiting(port, &waiting) != SERIAL_OK) return ERR_SERIALIO;
  vm_push_number(L, static_cast<double>(waiting));
  return 1;
}

int32_t serial_cmd_clear_serial_queue(qvVmState *L) { return port_command(L, serial_discard_input); }

int32_t serial_cmd_set_baud_rate(qvVmState *L) { return set_value(L, serial_set_baud); }
int32_t serial_cmd_set_stop_bits(qvVmState *L) { return set_value(L, serial_set_stop_bits); }
int32_t serial_cmd_set_data_bits(qvVmState *L) { return set_value(L, serial_set_data_bits); }
int32_t serial_cmd_set_parity(qvVmState *L) { return set_value(L, serial_set_parity); }
int32_t serial_cmd_set_flow_control(qvVmState *L) { return set_value(L, serial_set_flow_control); }
int32_t serial_cmd_set_dtr(qvVmState *L) { return set_value(L, serial_set_dtr); }
int32_t serial_cmd_set_rts(qvVmState *L) { return set_value(L, serial_set_rts); }

int32_t serial_cmd_get_baud_rate(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->baud; });
}
int32_t serial_cmd_get_stop_bits(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->stop_bits; });
}
int32_t serial_cmd_get_data_bits(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->data_bits; });
}
int32_t serial_cmd_get_parity(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->parity; });
}
int32_t serial_cmd_get_flow_control(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->flow_control; });
}
int32_t serial_cmd_get_dtr(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->dtr; });
}
int32_t serial_cmd_get_rts(qvVmState *L) {
  return get_value(L, [](const qvSerialPort *p) { return p->rts; });
}
