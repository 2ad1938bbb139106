// The driver without a device: the setting function on termios records, and
// the statuses of a port that is not open.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <string>

#include "net/serial/serial_port.h"

namespace {

// After the call the bits in a set mask must be 1 and those in a clear mask 0, whatever they were
// before. Bits in neither mask must keep their value.
struct qvSettingCase {
  qvSerialSetting setting;
  int index;
  tcflag_t cflag_set, cflag_clear;  // bits the index sets and clears
  tcflag_t iflag_set, iflag_clear;
};

// The three flags move together: flow control 0 and 1 clear them all and 2 sets them all.
constexpr tcflag_t kSoftFlow = IXON | IXOFF | IXANY;

// The character size is a field and not a group of flags. With the usual Linux values CSIZE is
// 0x30 and CS7 is 0x20, so index 2 must also clear 0x30 & ~0x20 = 0x10. CS5 is 0 and only clears;
// CS8 fills the field and has nothing to clear.
const qvSettingCase kCases[] = {
    {SERIAL_DATA_BITS, 0, CS5, CSIZE & ~CS5, 0, 0},
    {SERIAL_DATA_BITS, 1, CS6, CSIZE & ~CS6, 0, 0},
    {SERIAL_DATA_BITS, 2, CS7, CSIZE & ~CS7, 0, 0},
    {SERIAL_DATA_BITS, 3, CS8, 0, 0, 0},
    {SERIAL_PARITY, 0, 0, PARENB | PARODD, 0, 0},
    {SERIAL_PARITY, 1, PARENB | PARODD, 0, 0, 0},
    {SERIAL_PARITY, 2, PARENB, PARODD, 0, 0},
    {SERIAL_STOP_BITS, 0, 0, CSTOPB, 0, 0},
    {SERIAL_STOP_BITS, 1, CSTOPB, 0, 0, 0},
    {SERIAL_FLOW_CONTROL, 0, 0, CRTSCTS, 0, kSoftFlow},
    {SERIAL_FLOW_CONTROL, 1, CRTSCTS, 0, 0, kSoftFlow},
    {SERIAL_FLOW_CONTROL, 2, 0, CRTSCTS, kSoftFlow, 0},
};

// A record with every flag bit set, and one with none; a setting must set
// and clear its bits from either.
termios filled(bool ones) {
  termios t;
  std::memset(&t, ones ? 0xFF : 0, sizeof t);
  // All ones is no valid speed, so a real one is put back. This has to follow the memset, which
  // would overwrite it.
  if (ones) cfsetspeed(&t, B4800);
  return t;
}

TEST(SerialSetting, EachIndexSetsAndClearsItsBitsOnly) {
  for (const qvSettingCase& c : kCases) {
    // One starting record alone would hide a setting that does nothing: stop bits index 0 passes
    // on the zeroed record without any work, and only the full one shows that CSTOPB gets cleared.
    for (bool ones : {false, true}) {
      SCOPED_TRACE("setting " + std::to_string(c.setting) + " index " + std::to_string(c.index) +
                   (ones ? " on a full record" : " on a zeroed record"));
      termios before = filled(ones), t = before;
      ASSERT_EQ(serial_apply_setting(&t, c.setting, c.index), SERIAL_OK);
      EXPECT_EQ(t.c_cflag & c.cflag_set, c.cflag_set);
      EXPECT_EQ(t.c_cflag & c.cflag_clear, 0u);
      EXPECT_EQ(t.c_iflag & c.iflag_set, c.iflag_set);
      EXPECT_EQ(t.c_iflag & c.iflag_clear, 0u);
      // Everything else is as it was.
      const tcflag_t touched_c = c.cflag_set | c.cflag_clear | (c.setting == SERIAL_DATA_BITS ? CSIZE : 0);
      const tcflag_t touched_i = c.iflag_set | c.iflag_clear;
      // The mask leaves the bits the row says nothing about. For stop bits that is all of c_cflag
      // except CSTOPB, including parity and character size.
      EXPECT_EQ(t.c_cflag & ~touched_c, before.c_cflag & ~touched_c);
      EXPECT_EQ(t.c_iflag & ~touched_i, before.c_iflag & ~touched_i);
      EXPECT_EQ(t.c_oflag, before.c_oflag);
      EXPECT_EQ(t.c_lflag, before.c_lflag);
    }
  }
}

TEST(SerialSetting, BaudTableHasTheSlowSpeedsLast) {
  // Scripts pass these indexes, so the order is fixed: 8 is 460800 and 9 drops back to 600.
  // Sorting by speed would put 600 at index 1, where 2400 belongs, and shift the other entries
  // after it.
  const speed_t speeds[] = {B300, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B460800, B600, B1200};
  for (int i = 0; i < 11; i++) {
    termios t = filled(false);
    ASSERT_EQ(serial_apply_setting(&t, SERIAL_BAUD, i), SERIAL_OK);
    EXPECT_EQ(cfgetispeed(&t), speeds[i]) << i;
    EXPECT_EQ(cfgetospeed(&t), speeds[i]) << i;
  }
}

TEST(SerialSetting, IndexOutsideItsTableChangesNothing) {
  const struct {
    qvSerialSetting setting;
    int index;
  } bad[] = {{SERIAL_DATA_BITS, 4},    {SERIAL_PARITY, 3},     {SERIAL_STOP_BITS, 2},
             {SERIAL_FLOW_CONTROL, 3}, {SERIAL_BAUD, 11},      {SERIAL_BAUD, -1},
             {SERIAL_PARITY, -1},      {SERIAL_DATA_BITS, 99}, {qvSerialSetting(5), 0}};
  // The rows take the first index past each table, such as 4 for data bits 0 to 3, and some
  // further out. The last row has an unknown setting with index 0, which every real setting
  // accepts, so the setting itself must cause the refusal.
  for (auto c : bad) {
    for (bool ones : {false, true}) {
      termios before = filled(ones), t = before;
      EXPECT_EQ(serial_apply_setting(&t, c.setting, c.index), SERIAL_INVALID) << c.setting << " " << c.index;
      // Comparing the whole record also covers the speeds and control characters.
      EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << c.setting << " " << c.index;
    }
  }
}

TEST(SerialPort, NewPortHasTheDefaults) {
  qvSerialPort* port = serial_port_new();
  ASSERT_NE(port, nullptr);
  EXPECT_STREQ(port->device, "/dev/ttyS0");
  EXPECT_EQ(port->fd, -1);
  EXPECT_FALSE(port->open);
  // Index 3 means 9600 baud here and CS8 for the data bits below.
  EXPECT_EQ(port->baud, 3);
  EXPECT_EQ(port->data_bits, 3);
  EXPECT_EQ(port->parity + port->stop_bits + port->flow_control + port->dtr + port->rts, 0);
  serial_port_free(port);
}

TEST(SerialPort, DeviceNamesAreKeptWholeOrRefused) {
  qvSerialPort* port = serial_port_new();
  ASSERT_NE(port, nullptr);
  // One byte of the array is kept for the terminating zero, so this is the longest name that fits,
  // and one more character must be refused.
  const std::string longest(SERIAL_DEVICE_SIZE - 1, 'x');
  EXPECT_EQ(serial_set_device(port, longest.c_str()), SERIAL_OK);
  EXPECT_EQ(port->device, longest);
  EXPECT_EQ(serial_set_device(port, (longest + "y").c_str()), SERIAL_INVALID);
  EXPECT_EQ(port->device, longest);
  serial_port_free(port);
}

TEST(SerialPort, EveryOperationOnAClosedPortIsNotOpen) {
  qvSerialPort* port = serial_port_new();
  ASSERT_NE(port, nullptr);
  // A descriptor that is open, so that a call that touched it would succeed.
  port->fd = 0;
  char buffer[4];
  // The 7 is a marker: a 0 afterwards shows that the call itself reset the count, even though it
  // failed.
  size_t count = 7;
  // The descriptor is usable and only the open flag is false, so each operation has to test the
  // flag and not the descriptor.
  EXPECT_EQ(serial_port_close(port), SERIAL_NOT_OPEN);
  for (qvSerialSetting s : {SERIAL_BAUD, SERIAL_DATA_BITS, SERIAL_PARITY, SERIAL_STOP_BITS, SERIAL_FLOW_CONTROL})
    EXPECT_EQ(serial_set_line(port, s, 0), SERIAL_NOT_OPEN);
  EXPECT_EQ(serial_set_dtr(port, 1), SERIAL_NOT_OPEN);
  EXPECT_EQ(serial_set_rts(port, 1), SERIAL_NOT_OPEN);
  EXPECT_EQ(serial_read(port, buffer, sizeof buffer, &count), SERIAL_NOT_OPEN);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(serial_read_timed(port, buffer, sizeof buffer, &count, 10), SERIAL_NOT_OPEN);
  EXPECT_EQ(serial_write(port, "x", 1, &count), SERIAL_NOT_OPEN);
  EXPECT_EQ(serial_write_timed(port, "x", 1, &count, 10), SERIAL_NOT_OPEN);
  count = 7;
  EXPECT_EQ(serial_bytes_waiting(port, &count), SERIAL_NOT_OPEN);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(serial_flush(port), SERIAL_NOT_OPEN);
  // This call gives no status to check, so the test asks only that it returns and leaves the
  // record alone.
  serial_discard_input(port);
  EXPECT_EQ(port->baud, 3);
  // The borrowed descriptor is taken out again, so freeing the port cannot close the process's
  // standard input.
  port->fd = -1;
  serial_port_free(port);
}

}  // namespace
