// A script connection (id 1) to a peer socket the test holds, and the
// connection records behind script ids.
#pragma once

#include <string>

#include "network_fixture.h"

class StreamTest : public NetworkTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens connection `id` to a fresh listener and accepts its peer.
  void connect(int id = 1);
  // Writes all of the bytes to the peer.
  void peer_send(const std::string &bytes);
  // Everything the peer reads within `ms` (until EOF or silence).
  std::string peer_read(size_t want, int ms = 2000);

  qvTestSocket listener, peer;
};

// The record behind a script id, or NULL (a test failure).
qvConnection *net_test_connection(int id);
