// Registration and shutdown of the serial library: its command table, its
// line-setting constants and the port list.
#include "libs/serial/lib_serial.h"

#include "libs/serial/serial_commands.h"
#include "libs/serial/serial_ports.h"
#include "runtime/commands.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_serial_commands[] = {
    {"OpenSerialPort", serial_cmd_open_serial_port},
    {"CloseSerialPort", serial_cmd_close_serial_port},
    {"ReadSerialData", serial_cmd_read_serial_data},
    {"WriteSerialData", serial_cmd_write_serial_data},
    {"FlushSerialPort", serial_cmd_flush_serial_port},
    {"SetBaudRate", serial_cmd_set_baud_rate},
    {"SetStopBits", serial_cmd_set_stop_bits},
    {"SetDataBits", serial_cmd_set_data_bits},
    {"SetParity", serial_cmd_set_parity},
    {"SetFlowControl", serial_cmd_set_flow_control},
    {"SetDTR", serial_cmd_set_dtr},
    {"SetRTS", serial_cmd_set_rts},
    {"GetBaudRate", serial_cmd_get_baud_rate},
    {"GetStopBits", serial_cmd_get_stop_bits},
    {"GetDataBits", serial_cmd_get_data_bits},
    {"GetParity", serial_cmd_get_parity},
    {"GetFlowControl", serial_cmd_get_flow_control},
    {"GetDTR", serial_cmd_get_dtr},
    {"GetRTS", serial_cmd_get_rts},
    {"PollSerialQueue", serial_cmd_poll_serial_queue},
    {"ClearSerialQueue", serial_cmd_clear_serial_queue},
    {nullptr, nullptr},
};

// In the library's fixed order; the values are the driver's table indices.
constexpr qvConstantEntry lib_serial_constants[] = {
    {"BAUD_300", nullptr, 0},      {"BAUD_600", nullptr, 9},      {"BAUD_1200", nullptr, 10},
    {"BAUD_2400", nullptr, 1},     {"BAUD_4800", nullptr, 2},     {"BAUD_9600", nullptr, 3},
    {"BAUD_19200", nullptr, 4},    {"BAUD_38400", nullptr, 5},    {"BAUD_57600", nullptr, 6},
    {"BAUD_115200", nullptr, 7},   {"BAUD_460800", nullptr, 8},   {"DATA_5", nullptr, 0},
    {"DATA_6", nullptr, 1},        {"DATA_7", nullptr, 2},        {"DATA_8", nullptr, 3},
    {"PARITY_NONE", nullptr, 0},   {"PARITY_ODD", nullptr, 1},    {"PARITY_EVEN", nullptr, 2},
    {"STOP_1", nullptr, 0},        {"STOP_2", nullptr, 1},        {"FLOW_OFF", nullptr, 0},
    {"FLOW_HARDWARE", nullptr, 1}, {"FLOW_XON_XOFF", nullptr, 2}, {"DTR_OFF", nullptr, 0},
    {"DTR_ON", nullptr, 1},        {"RTS_OFF", nullptr, 0},       {"RTS_ON", nullptr, 1},
    {nullptr, nullptr, 0},
};

// The command and constant calls give no result here, so the returned code is that of the object
// list alone. Both tables close with a row of nulls, and new entries go before it.
int32_t serial_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_serial_commands, 0, VM_NAME_KEYS(lib_serial_commands));
  // Names and values are taken from the same table by two macros, so a name and its number belong
  // together by position. The numbers repeat between groups and mean something only to the
  // matching setter: BAUD_9600 and DATA_8 are both 3, and neither is the rate or the bit count
  // itself.
  vm_register_constants(L, VM_NAME_KEYS(lib_serial_constants), VM_CONSTANT_VALUES(lib_serial_constants));
  // What is handed over is the address of a node pointer, not a node, so the call needs no port to
  // exist yet.
  return rt_register_object_list(serial_port_list());
}

// Ports are the only state released here. The commands, the constants and the registered list stay
// as serial_register left them.
void serial_free_all(qvVmState *L) { serial_free_ports(L); }
