// The network library's command functions.
#pragma once

#include <cstdint>

struct qvVmState;

// network_commands.cpp: connections, servers, UDP objects, settings
int32_t network_cmd_open_connection(qvVmState *L);
int32_t network_cmd_close_connection(qvVmState *L);
int32_t network_cmd_create_server(qvVmState *L);
int32_t network_cmd_close_server(qvVmState *L);
int32_t network_cmd_create_udp_object(qvVmState *L);
int32_t network_cmd_close_udp_object(qvVmState *L);
int32_t network_cmd_send_udp_data(qvVmState *L);
int32_t network_cmd_receive_udp_data(qvVmState *L);
int32_t network_cmd_set_network_timeout(qvVmState *L);
int32_t network_cmd_set_network_protocol(qvVmState *L);

// network_address_commands.cpp: addresses, ports and protocols
int32_t network_cmd_get_local_ip(qvVmState *L);
int32_t network_cmd_get_local_port(qvVmState *L);
int32_t network_cmd_get_local_protocol(qvVmState *L);
int32_t network_cmd_get_connection_ip(qvVmState *L);
int32_t network_cmd_get_connection_port(qvVmState *L);
int32_t network_cmd_get_connection_protocol(qvVmState *L);

// network_data_commands.cpp: sending and receiving on a connection
int32_t network_cmd_send_data(qvVmState *L);
int32_t network_cmd_receive_data(qvVmState *L);

// network_host_commands.cpp: name resolution and host information
int32_t network_cmd_get_host_name(qvVmState *L);
int32_t network_cmd_to_ip(qvVmState *L);
int32_t network_cmd_to_host_name(qvVmState *L);
int32_t network_cmd_is_online(qvVmState *L);
int32_t network_cmd_get_mac_address(qvVmState *L);
int32_t network_cmd_resolve_host_name(qvVmState *L);
int32_t network_cmd_get_local_interfaces(qvVmState *L);

// network_transfer_commands.cpp: file transfers
int32_t network_cmd_download_file(qvVmState *L);
int32_t network_cmd_upload_file(qvVmState *L);
