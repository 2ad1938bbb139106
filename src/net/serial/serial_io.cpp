// Reads, writes, waits and the input queue of the serial port driver.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "net/serial/serial_port.h"

namespace {

constexpr size_t kScratchSize = 1024;

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to `ms` milliseconds for `events` on the descriptor: 0 with the
// events that came, 9, or 8. poll() has no limit on descriptor numbers, as
// select() has. A signal (the runtime's timer signal reaches this thread)
// does not end the wait: it goes on with the time that is left.
int wait_for(int fd, short events, int64_t ms, short *revents) {
  const int64_t deadline = now_ms() + ms;
  for (;;) {
    int64_t left = std::max<int64_t>(deadline - now_ms(), 0);
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (n > 0) {
      *revents = p.revents;
      return SERIAL_OK;
    }
    if (n < 0 && errno != EINTR) return SERIAL_WAIT_FAILED;
    if (n == 0 && left <= INT_MAX) return SERIAL_TIMED_OUT;
  }
}

// One read() or write() that blocks only as long as the device's settings
// say; interruptions by signals are retried.
template <class Transfer>
ssize_t transfer(Transfer op) {
  ssize_t n;
  do n = op();
  while (n < 0 && errno == EINTR);
  return n;
}

// The same with the descriptor non-blocking for this one call: after a
// timed wait, move what is ready now instead of waiting for the rest.
template <class Transfer>
ssize_t transfer_now(int fd, Transfer op) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  ssize_t n = transfer(op);
  int saved = errno;
  fcntl(fd, F_SETFL, flags);
  errno = saved;
  return n;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

int serial_read(qvSerialPort *port, void *buffer, size_t size, size_t *count) {
  *count = 0;
  if (!port->open) return SERIAL_NOT_OPEN;
  ssize_t n = transfer([&] { return read(port->fd, buffer, size); });
  if (n < 0) return SERIAL_READ_FAILED;
  *count = static_cast<size_t>(n);
  return SERIAL_OK;
}

int serial_read_timed(qvSerialPort *port, void *buffer, size_t size, size_t *count, int64_t ms) {
  *count = 0;
  if (!port->open) return SERIAL_NOT_OPEN;
  short revents = 0;
  if (int status = wait_for(port->fd, POLLIN, ms, &revents)) return status;
  ssize_t n = transfer_now(port->fd, [&] { return read(port->fd, buffer, size); });
  if (n < 0) return would_block() ? SERIAL_TIMED_OUT : SERIAL_READ_FAILED;
  // A device that hung up reads as end of file at once and for ever; that
  // is a failure, not an empty read.
  if (n == 0 && (revents & (POLLHUP | POLLERR)) != 0) return SERIAL_READ_FAILED;
  *count = static_cast<size_t>(n);
  return SERIAL_OK;
}

int serial_write(qvSerialPort *port, const void *data, size_t length, size_t *count) {
  *count = 0;
  if (!port->open) return SERIAL_NOT_OPEN;
  ssize_t n = transfer([&] { return write(port->fd, data, length); });
  if (n < 0) return SERIAL_WRITE_FAILED;
  *count = static_cast<size_t>(n);
  return SERIAL_OK;
}

int serial_write_timed(qvSerialPort *port, const void *data, size_t length, size_t *count, int64_t ms) {
  *count = 0;
  if (!port->open) return SERIAL_NOT_OPEN;
  short revents = 0;
  if (int status = wait_for(port->fd, POLLOUT, ms, &revents)) return status;
  ssize_t n = transfer_now(port->fd, [&] { return write(port->fd, data, length); });
  if (n < 0) return would_block() ? SERIAL_TIMED_OUT : SERIAL_WRITE_FAILED;
  *count = static_cast<size_t>(n);
  return SERIAL_OK;
}

int serial_bytes_waiting(qvSerialPort *port, size_t *count) {
  *count = 0;
  if (!port->open) return SERIAL_NOT_OPEN;
  int queued = 0;
  if (ioctl(port->fd, FIONREAD, &queued) != 0) return SERIAL_IOCTL_FAILED;
  *count = static_cast<size_t>(std::max(queued, 0));
  return SERIAL_OK;
}

void serial_discard_input(qvSerialPort *port) {
  size_t left = 0;
  if (serial_bytes_waiting(port, &left) != SERIAL_OK || left == 0) return;
  short revents = 0;
  if (wait_for(port->fd, POLLIN, 0, &revents) != SERIAL_OK || (revents & POLLIN) == 0) return;
  // In pieces of the scratch buffer, never asking for more than is queued:
  // a larger request waits on a device whose VMIN exceeds what is there.
  char scratch[kScratchSize];
  while (left > 0) {
    ssize_t n = transfer([&] { return read(port->fd, scratch, std::min(left, sizeof scratch)); });
    if (n <= 0) return;
    left -= std::min(left, static_cast<size_t>(n));
  }
}

int serial_flush(qvSerialPort *port) {
  if (!port->open) return SERIAL_NOT_OPEN;
  return tcflush(port->fd, TCIOFLUSH) != 0 ? SERIAL_FLUSH_FAILED : SERIAL_OK;
}
