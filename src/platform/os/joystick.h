// Joysticks through the kernel's joystick devices: scanned once per run,
// polled by the event pump every pass, read by JoyDir and JoyFire.
// Main thread only.
#pragma once

#include <cstdint>

enum {
  JOY_UP = 0,
  JOY_UP_RIGHT = 1,
  JOY_RIGHT = 2,
  JOY_DOWN_RIGHT = 3,
  JOY_DOWN = 4,
  JOY_DOWN_LEFT = 5,
  JOY_LEFT = 6,
  JOY_UP_LEFT = 7,
  JOY_NO_DIRECTION = 8,
};

// One joystick event record of the Linux joystick interface (8 bytes,
// native byte order).
struct qvJoystickEvent {
  uint32_t time;  // milliseconds
  int16_t value;
  uint8_t type;  // 0x01 button, 0x02 axis, 0x80 initial state
  uint8_t number;
};
static_assert(sizeof(qvJoystickEvent) == 8, "the kernel's record is 8 bytes");

// Scans the devices on first use ("/dev/input/js%d", else "/dev/js%d", for
// n = 0, 1, ... until both fail): 0 or 1000. The count (may be NULL) is the
// number of open joysticks.
int os_open_joysticks(int *out_count);
// Reads every pending event of every open joystick.
void os_poll_joysticks(void);
// The direction (JOY_*) and button bits of joystick `index` (from 0): 0, or
// 1405 when there is no such joystick. Either output may be NULL.
int os_get_joystick_state(int index, int *out_direction, uint32_t *out_buttons);
// Closes every device and forgets the scan.
void os_close_joysticks(void);

// The scan behind os_open_joysticks, with the two device-name patterns
// (each with one %d) as parameters: the program passes the kernel's paths,
// tests pass their own FIFOs.
int joystick_scan(const char *primary_pattern, const char *fallback_pattern, int *out_count);
// The direction of a pair of axis values.
int joystick_direction(int32_t x, int32_t y);
