// A connection for the network fuzz targets: carried by a fake adapter
// whose ReceiveData serves the input, never polled, with a one-second
// time-out.
#pragma once

#include "net/network/net_io.h"
#include "net/network/net_objects.h"

struct qvFuzzConnection {
  qvPluginBase adapter{};
  qvNetReader reader{};
  qvConnection connection{};

  explicit qvFuzzConnection(qvNetReceiveDataFn receive) {
    adapter.w[QVPW_ReceiveData] = reinterpret_cast<uintptr_t>(receive);
    connection.adapter = &adapter;
    connection.progress_ref = -1;
    connection.userdata_ref = -1;
    connection.no_poll = 1;
    connection.adapter_reader = &reader;
    net_settings().timeout = 1;
  }
  qvFuzzConnection(const qvFuzzConnection &) = delete;
  qvFuzzConnection &operator=(const qvFuzzConnection &) = delete;
};
