// The serial port driver: a POSIX terminal device in raw mode, its five line
// settings and two modem lines, reads and writes with optional millisecond
// time-outs, the input queue, and the device's own settings given back when
// the port is freed. It knows no VM: every operation returns a status
// (SERIAL_*), which the serial library turns into script errors.
//
// Main thread only.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

// Statuses of every driver operation.
enum : int {
  SERIAL_OK = 0,
  SERIAL_INVALID = 1,          // a value outside its table
  SERIAL_OPEN_FAILED = 2,      // open() of the device
  SERIAL_CLOSE_FAILED = 3,     // close() of the descriptor
  SERIAL_FLUSH_FAILED = 4,     // tcflush()
  SERIAL_SETTINGS_FAILED = 5,  // reading or writing the terminal settings
  SERIAL_READ_FAILED = 6,
  SERIAL_WRITE_FAILED = 7,
  SERIAL_WAIT_FAILED = 8,
  SERIAL_TIMED_OUT = 9,
  SERIAL_IOCTL_FAILED = 10,  // modem lines or the input queue size
  SERIAL_NOT_OPEN = 11,
};

// The five line settings; their indices are the values of the serial
// library's constants.
enum qvSerialSetting : int {
  SERIAL_BAUD = 0,
  SERIAL_DATA_BITS = 1,
  SERIAL_PARITY = 2,
  SERIAL_STOP_BITS = 3,
  SERIAL_FLOW_CONTROL = 4,
};

// Device names are kept whole: a name that does not fit is refused, since a
// shortened one names another device or file.
constexpr size_t SERIAL_DEVICE_SIZE = 1024;

struct qvSerialPort {
  char device[SERIAL_DEVICE_SIZE];  // default "/dev/ttyS0"
  int fd;                           // -1 while nothing is open
  termios saved;                    // the device's settings before the open
  // Recorded settings (indices of the tables); they change only when a
  // setting was applied, or when the library records its open options.
  int baud;       // default 3 (9600)
  int data_bits;  // default 3 (CS8)
  int stop_bits;
  int flow_control;
  int parity;
  bool open;
  int dtr;
  int rts;
};

// A new closed port with the defaults, or NULL when memory runs out.
qvSerialPort *serial_port_new(void);
// SERIAL_INVALID (name unchanged) for a name of SERIAL_DEVICE_SIZE bytes or
// more; else 0.
int serial_set_device(qvSerialPort *port, const char *name);
// Opens the device in raw mode and applies the recorded settings: 0, 2, or
// 5 (the descriptor is then closed again).
int serial_port_open(qvSerialPort *port);
// 11, 3 or 0; the port is closed afterwards in every case but 11.
int serial_port_close(qvSerialPort *port);
// Gives an open device its saved settings back (a failure there does not
// stop the rest), closes it and frees the port. NULL is ignored.
void serial_port_free(qvSerialPort *port);

// Applies index `index` of a setting's table to a termios record: 0, or 1
// with the record unchanged for an index outside the table.
int serial_apply_setting(termios *t, qvSerialSetting setting, int index);
// The same on the open device (TCSANOW); the index is recorded on success.
int serial_set_line(qvSerialPort *port, qvSerialSetting setting, int index);
inline int serial_set_baud(qvSerialPort *port, int index) { return serial_set_line(port, SERIAL_BAUD, index); }
inline int serial_set_data_bits(qvSerialPort *port, int index) {
  return serial_set_line(port, SERIAL_DATA_BITS, index);
}
inline int serial_set_parity(qvSerialPort *port, int index) { return serial_set_line(port, SERIAL_PARITY, index); }
inline int serial_set_stop_bits(qvSerialPort *port, int index) {
  return serial_set_line(port, SERIAL_STOP_BITS, index);
}
inline int serial_set_flow_control(qvSerialPort *port, int index) {
  return serial_set_line(port, SERIAL_FLOW_CONTROL, index);
}

// Modem lines (0 or 1): 11, 10 for a failed TIOCMGET or TIOCMSET, 1 for
// another value; the value is recorded on success.
int serial_set_dtr(qvSerialPort *port, int value);
int serial_set_rts(qvSerialPort *port, int value);

// One read() of up to `size` bytes, as long as the device's VMIN and VTIME
// make it wait: 0 or 6 (*count 0).
int serial_read(qvSerialPort *port, void *buffer, size_t size, size_t *count);
// Waits up to `ms` milliseconds for input, then reads what is there without
// blocking: 0, 9 (*count 0) when nothing came, 8 when the wait failed, 6
// when the read failed or the device hung up.
int serial_read_timed(qvSerialPort *port, void *buffer, size_t size, size_t *count, int64_t ms);
// One write(): 0 or 7 (*count 0).
int serial_write(qvSerialPort *port, const void *data, size_t length, size_t *count);
// Waits up to `ms` milliseconds until the device takes data, then writes
// what fits without blocking: 0 (possibly fewer than `length` bytes), 9
// (*count 0) when nothing could be written, 8, or 7.
int serial_write_timed(qvSerialPort *port, const void *data, size_t length, size_t *count, int64_t ms);
// The number of bytes in the input queue: 0, 11 or 10 (*count 0).
int serial_bytes_waiting(qvSerialPort *port, size_t *count);
// Reads and drops what the input queue holds; failures are silent.
void serial_discard_input(qvSerialPort *port);
// Discards both queues: 0, 11 or 4.
int serial_flush(qvSerialPort *port);
