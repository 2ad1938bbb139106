// The network library's registration and shutdown.
#pragma once

#include <cstdint>

#include "runtime/commands.h"

extern const qvCommandEntry lib_network_commands[];
extern const qvConstantEntry lib_network_constants[];

int32_t network_register(qvVmState *L);
void network_free_all(qvVmState *L);
// GetAttribute's handler of connections, installed by the registration.
void net_install_attributes(bool on);
