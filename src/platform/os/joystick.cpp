// Joystick devices, their events and directions.
#include "platform/os/joystick.h"

#include "platform/os/os_thread.h"

#include "quorvanta/error_codes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// One open device with its last known state. Its place in the list is the index callers pass to
// os_get_joystick_state.
struct qvJoystick {
  qvJoystick *next;
  int fd;
  uint32_t buttons;  // bit n: button n down
  int32_t x;
  int32_t y;
};

struct qvJoysticks {
  qvJoystick *head;
  bool scanned;
};

// No lock guards this list, so scanning, polling, querying and closing must not overlap.
qvJoysticks g_joysticks{};

constexpr int32_t kThreshold = 16000;
constexpr int kEventsPerRead = 32;

int open_device(const char *pattern, int number) {
  char path[256];
  std::snprintf(path, sizeof path, pattern, number);
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int count_joysticks(void) {
  int count = 0;
  for (qvJoystick *joystick = g_joysticks.head; joystick != nullptr; joystick = joystick->next) ++count;
  return count;
}

void apply_event(qvJoystick *joystick, const qvJoystickEvent &event) {
  // The Linux driver marks the events that describe the initial state with an extra 0x80 bit.
  // Testing single bits applies those like real changes, so the first poll picks up what is
  // already held.
  if (event.type & 0x01) {
    // Button 3 sets bit value 8. Numbers from 32 on don't fit the mask, and shifting by them would
    // be undefined.
    if (event.number < 32) {
      uint32_t bit = uint32_t{1} << event.number;
      joystick->buttons = event.value ? (joystick->buttons | bit) : (joystick->buttons & ~bit);
    }
  } else if (event.type & 0x02) {
    // A device with several sticks reports its last moved further axis as y.
    if (event.number == 0) {
      joystick->x = event.value;
    } else {
      joystick->y = event.value;
    }
  }
}

}  // namespace

// Both patterns serve as printf formats for the device number, so each must hold exactly one %d.
int joystick_scan(const char *primary_pattern, const char *fallback_pattern, int *out_count) {
  if (!g_joysticks.scanned) {
    // Set before the search, so later calls just count the list until os_close_joysticks resets
    // it, even if this scan found nothing.
    g_joysticks.scanned = true;
    qvJoystick **tail = &g_joysticks.head;
    for (int number = 0;; ++number) {
      int fd = open_device(primary_pattern, number);
      if (fd < 0) fd = open_device(fallback_pattern, number);
      // The first number that opens under neither pattern ends the scan: with js0, js1 and js3
      // present, two devices are found.
      if (fd < 0) break;
      auto *joystick = static_cast<qvJoystick *>(os_alloc(sizeof(qvJoystick), 1));
      if (joystick == nullptr) {
        close(fd);
        if (out_count != nullptr) *out_count = count_joysticks();
        return ERR_MEM;
      }
      joystick->fd = fd;
      *tail = joystick;
      tail = &joystick->next;
    }
  }
  if (out_count != nullptr) *out_count = count_joysticks();
  return 0;
}

int os_open_joysticks(int *out_count) { return joystick_scan("/dev/input/js%d", "/dev/js%d", out_count); }

void os_poll_joysticks(void) {
  for (qvJoystick *joystick = g_joysticks.head; joystick != nullptr; joystick = joystick->next) {
    qvJoystickEvent events[kEventsPerRead];
    for (;;) {
      ssize_t got = read(joystick->fd, events, sizeof events);
      if (got < 0 && errno == EINTR) continue;
      // Ends on an empty queue, which a nonblocking read reports as an error, and on real failures
      // too; the device then keeps its last state.
      if (got <= 0) break;
      ssize_t whole = got / static_cast<ssize_t>(sizeof(qvJoystickEvent));
      for (ssize_t i = 0; i < whole; ++i) apply_event(joystick, events[i]);
    }
  }
}

// Both limits are exclusive, so 16000 still counts as centred. Positive y is down: x = 20000 with
// y = -20000 gives JOY_UP_RIGHT.
int joystick_direction(int32_t x, int32_t y) {
  bool right = x > kThreshold, left = x<-kThreshold, down = y> kThreshold, up = y < -kThreshold;
  if (right) return up ? JOY_UP_RIGHT : down ? JOY_DOWN_RIGHT : JOY_RIGHT;
  if (left) return up ? JOY_UP_LEFT : down ? JOY_DOWN_LEFT : JOY_LEFT;
  if (up) return JOY_UP;
  if (down) return JOY_DOWN;
  return JOY_NO_DIRECTION;
}

// Reports what the last os_poll_joysticks stored and reads no device itself. On error the outputs
// are left untouched.
int os_get_joystick_state(int index, int *out_direction, uint32_t *out_buttons) {
  if (!g_joysticks.scanned) os_open_joysticks(nullptr);
  qvJoystick *joystick = g_joysticks.head;
  for (int i = 0; joystick != nullptr && i < index; ++i) joystick = joystick->next;
  // A negative index skips the walk and leaves the head selected, so it needs its own test.
  if (index < 0 || joystick == nullptr) return ERR_NOJOYATPORT;
  if (out_direction != nullptr) *out_direction = joystick_direction(joystick->x, joystick->y);
  if (out_buttons != nullptr) *out_buttons = joystick->buttons;
  return 0;
}

void os_close_joysticks(void) {
  qvJoystick *joystick = g_joysticks.head;
  while (joystick != nullptr) {
    qvJoystick *next = joystick->next;
    close(joystick->fd);
    os_free(joystick);
    joystick = next;
  }
  // Clears the scanned flag along with the list, so the next open searches for devices again.
  g_joysticks = qvJoysticks{};
}
