// The command functions of the serial library; the registration table in
// lib_serial.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;

// serial_commands.cpp: opening and closing, data, the input queue, the line
// settings and the modem lines.
int32_t serial_cmd_open_serial_port(qvVmState *L);
int32_t serial_cmd_close_serial_port(qvVmState *L);
int32_t serial_cmd_read_serial_data(qvVmState *L);
int32_t serial_cmd_write_serial_data(qvVmState *L);
int32_t serial_cmd_flush_serial_port(qvVmState *L);
int32_t serial_cmd_set_baud_rate(qvVmState *L);
int32_t serial_cmd_set_stop_bits(qvVmState *L);
int32_t serial_cmd_set_data_bits(qvVmState *L);
int32_t serial_cmd_set_parity(qvVmState *L);
int32_t serial_cmd_set_flow_control(qvVmState *L);
int32_t serial_cmd_set_dtr(qvVmState *L);
int32_t serial_cmd_set_rts(qvVmState *L);
int32_t serial_cmd_get_baud_rate(qvVmState *L);
int32_t serial_cmd_get_stop_bits(qvVmState *L);
int32_t serial_cmd_get_data_bits(qvVmState *L);
int32_t serial_cmd_get_parity(qvVmState *L);
int32_t serial_cmd_get_flow_control(qvVmState *L);
int32_t serial_cmd_get_dtr(qvVmState *L);
int32_t serial_cmd_get_rts(qvVmState *L);
int32_t serial_cmd_poll_serial_queue(qvVmState *L);
int32_t serial_cmd_clear_serial_queue(qvVmState *L);
