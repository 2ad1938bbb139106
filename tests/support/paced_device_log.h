// The log of the paced test device (support/alsa_test_config.h): one line
// per open of the device, written when the PCM closes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qv_paced {

// One line of the paced device's log: an open of the device.
struct DeviceOpen {
  std::string format;
  int rate = 0;
  int channels = 0;
  double opened = 0;
  double first_write = -1;
  int gaps = 0;
  int injected = 0;        // failures delivered
  double longest_gap = 0;  // seconds the device stayed dry at most
};

inline std::vector<DeviceOpen> parse_device_log(const std::string &text) {
  std::vector<DeviceOpen> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    char format[64] = "";
    DeviceOpen o;
    int number = 0;
    if (std::sscanf(text.substr(start, end - start).c_str(),
                    "open=%d format=%63s rate=%d channels=%d opened=%lf first=%lf gaps=%d injected=%d longest=%lf",
                    &number, format, &o.rate, &o.channels, &o.opened, &o.first_write, &o.gaps, &o.injected,
                    &o.longest_gap) == 9) {
      o.format = format;
      out.push_back(o);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace qv_paced
