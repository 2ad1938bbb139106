// The port record, opening and closing, the line settings and the modem
// lines of the serial port driver.
#include "net/serial/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <new>

namespace {

// Index to speed; 9 and 10, the slow speeds, came to the table last.
constexpr speed_t kBaudRates[] = {B300, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B460800, B600, B1200};
constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};
constexpr int kParityCount = 3;
constexpr int kStopBitsCount = 2;
constexpr int kFlowCount = 3;

constexpr int kTableSizes[] = {
    static_cast<int>(std::size(kBaudRates)),
    static_cast<int>(std::size(kDataBits)),
    kParityCount,
    kStopBitsCount,
    kFlowCount,
};

int *recorded(qvSerialPort *port, qvSerialSetting setting) {
  switch (setting) {
    case SERIAL_BAUD:
      return &port->baud;
    case SERIAL_DATA_BITS:
      return &port->data_bits;
    case SERIAL_PARITY:
      return &port->parity;
    case SERIAL_STOP_BITS:
      return &port->stop_bits;
    case SERIAL_FLOW_CONTROL:
      return &port->flow_control;
  }
  return nullptr;
}

// The byte and the control characters of raw mode; VTIME and VMIN keep the
// device's values, so reads wait as the device was set up to wait.
void make_raw(termios *t) {
  t->c_iflag = IGNPAR;
  t->c_oflag = 0;
  t->c_lflag = 0;
  t->c_cflag |= CLOCAL | CREAD;
  for (int c : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSTART, VSTOP, VSUSP, VEOL}) t->c_cc[c] = 0;
}

// Opens the descriptor and puts the device into raw mode; the caller
// closes the descriptor when this fails.
int open_raw(qvSerialPort *port) {
  int flags = fcntl(port->fd, F_GETFL);
  if (flags < 0 || fcntl(port->fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return SERIAL_OPEN_FAILED;
  termios working;
  if (tcflush(port->fd, TCIOFLUSH) != 0 || tcgetattr(port->fd, &working) != 0 || tcgetattr(port->fd, &port->saved) != 0)
    return SERIAL_SETTINGS_FAILED;
  make_raw(&working);
  if (tcsetattr(port->fd, TCSANOW, &working) != 0) return SERIAL_SETTINGS_FAILED;
  return SERIAL_OK;
}

int set_modem_line(qvSerialPort *port, int line, int value, int *record) {
  if (!port->open) return SERIAL_NOT_OPEN;
  int lines = 0;
  if (ioctl(port->fd, TIOCMGET, &lines) != 0) return SERIAL_IOCTL_FAILED;
  if (value != 0 && value != 1) return SERIAL_INVALID;
  lines = value != 0 ? (lines | line) : (lines & ~line);
  if (ioctl(port->fd, TIOCMSET, &lines) != 0) return SERIAL_IOCTL_FAILED;
  *record = value;
  return SERIAL_OK;
}

}  // namespace

qvSerialPort *serial_port_new(void) {
  auto *port = new (std::nothrow) qvSerialPort{};
  if (port == nullptr) return nullptr;
  std::strcpy(port->device, "/dev/ttyS0");
  port->fd = -1;
  port->baud = 3;
  port->data_bits = 3;
  return port;
}

int serial_set_device(qvSerialPort *port, const char *name) {
  size_t length = std::strlen(name);
  if (length >= SERIAL_DEVICE_SIZE) return SERIAL_INVALID;
  std::memcpy(port->device, name, length + 1);
  return SERIAL_OK;
}

int serial_port_open(qvSerialPort *port) {
  // Close-on-exec: a program the script starts must not hold the port.
  port->fd = open(port->device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port->fd < 0) return SERIAL_OPEN_FAILED;
  if (int status = open_raw(port)) {
    close(port->fd);
    port->fd = -1;
    return status;
  }
  port->open = true;
  // The settings the library recorded; one the device refuses leaves the
  // device's own value in force.
  for (qvSerialSetting s : {SERIAL_BAUD, SERIAL_DATA_BITS, SERIAL_PARITY, SERIAL_STOP_BITS, SERIAL_FLOW_CONTROL})
    serial_set_line(port, s, *recorded(port, s));
  return SERIAL_OK;
}

int serial_port_close(qvSerialPort *port) {
  if (!port->open) return SERIAL_NOT_OPEN;
  int result = close(port->fd);
  port->fd = -1;
  port->open = false;
  return result != 0 ? SERIAL_CLOSE_FAILED : SERIAL_OK;
}

void serial_port_free(qvSerialPort *port) {
  if (port == nullptr) return;
  if (port->open) {
    tcflush(port->fd, TCIOFLUSH);
    tcsetattr(port->fd, TCSANOW, &port->saved);
    serial_port_close(port);
  }
  delete port;
}

int serial_apply_setting(termios *t, qvSerialSetting setting, int index) {
  if (setting < SERIAL_BAUD || setting > SERIAL_FLOW_CONTROL) return SERIAL_INVALID;
  if (index < 0 || index >= kTableSizes[setting]) return SERIAL_INVALID;
  switch (setting) {
    case SERIAL_BAUD:
      cfsetispeed(t, kBaudRates[index]);
      cfsetospeed(t, kBaudRates[index]);
      break;
    case SERIAL_DATA_BITS:
      t->c_cflag = (t->c_cflag & ~CSIZE) | kDataBits[index];
      break;
    case SERIAL_PARITY:
      t->c_cflag &= ~(PARENB | PARODD);
      if (index == 1) t->c_cflag |= PARENB | PARODD;
      if (index == 2) t->c_cflag |= PARENB;
      break;
    case SERIAL_STOP_BITS:
      t->c_cflag = index == 1 ? (t->c_cflag | CSTOPB) : (t->c_cflag & ~CSTOPB);
      break;
    case SERIAL_FLOW_CONTROL:
      t->c_cflag &= ~CRTSCTS;
      t->c_iflag &= ~(IXON | IXOFF | IXANY);
      if (index == 1) t->c_cflag |= CRTSCTS;
      if (index == 2) t->c_iflag |= IXON | IXOFF | IXANY;
      break;
  }
  return SERIAL_OK;
}

int serial_set_line(qvSerialPort *port, qvSerialSetting setting, int index) {
  if (!port->open) return SERIAL_NOT_OPEN;
  termios t;
  if (tcgetattr(port->fd, &t) != 0) return SERIAL_SETTINGS_FAILED;
  if (int status = serial_apply_setting(&t, setting, index)) return status;
  if (tcsetattr(port->fd, TCSANOW, &t) != 0) return SERIAL_SETTINGS_FAILED;
  *recorded(port, setting) = index;
  return SERIAL_OK;
}

int serial_set_dtr(qvSerialPort *port, int value) { return set_modem_line(port, TIOCM_DTR, value, &port->dtr); }

int serial_set_rts(qvSerialPort *port, int value) { return set_modem_line(port, TIOCM_RTS, value, &port->rts); }
