// Registration and shutdown of the network library: its command table, its
// constants and the server, connection and UDP object lists.
#include "libs/network/lib_network.h"

#include "libs/network/network_commands.h"
#include "net/network/net_objects.h"
#include "vm/vm.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_network_commands[] = {
    {"OpenConnection", network_cmd_open_connection},
    {"CloseConnection", network_cmd_close_connection},
    {"CreateServer", network_cmd_create_server},
    {"CloseServer", network_cmd_close_server},
    {"SendData", network_cmd_send_data},
    {"ReceiveData", network_cmd_receive_data},
    {"GetConnectionIP", network_cmd_get_connection_ip},
    {"GetConnectionPort", network_cmd_get_connection_port},
    {"GetHostName", network_cmd_get_host_name},
    {"ToIP", network_cmd_to_ip},
    {"ToHostName", network_cmd_to_host_name},
    {"DownloadFile", network_cmd_download_file},
    {"UploadFile", network_cmd_upload_file},
    {"SetNetworkTimeout", network_cmd_set_network_timeout},
    {"GetLocalIP", network_cmd_get_local_ip},
    {"GetLocalPort", network_cmd_get_local_port},
    {"CreateUDPObject", network_cmd_create_udp_object},
    {"CloseUDPObject", network_cmd_close_udp_object},
    {"SendUDPData", network_cmd_send_udp_data},
    {"ReceiveUDPData", network_cmd_receive_udp_data},
    {"IsOnline", network_cmd_is_online},
    {"GetMACAddress", network_cmd_get_mac_address},
    {"GetConnectionProtocol", network_cmd_get_connection_protocol},
    {"GetLocalProtocol", network_cmd_get_local_protocol},
    {"SetNetworkProtocol", network_cmd_set_network_protocol},
    {"ResolveHostName", network_cmd_resolve_host_name},
    {"GetLocalInterfaces", network_cmd_get_local_interfaces},
    {nullptr, nullptr},
};

// In the library's fixed order.
constexpr qvConstantEntry lib_network_constants[] = {
    {"RECEIVEALL", nullptr, 0},
    {"RECEIVEBYTES", nullptr, 1},
    {"RECEIVELINE", nullptr, 2},
    {"FTPASCII", nullptr, 97},
    {"FTPBINARY", nullptr, 105},
    {"DOWNLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_RESPONSE", nullptr, 1},
    {"NETWORKCONNECTION", nullptr, NET_KIND_CONNECTION},
    {"NETWORKSERVER", nullptr, NET_KIND_SERVER},
    {"NETWORKUDP", nullptr, NET_KIND_UDP},
    {"RECEIVEDATA_PACKET", nullptr, 0},
    {"IPAUTO", nullptr, NET_IPAUTO},
    {"IPV4", nullptr, NET_IPV4},
    {"IPV6", nullptr, NET_IPV6},
    {"IPUNKNOWN", nullptr, NET_IPUNKNOWN},
    {"UDPSERVER", nullptr, NET_UDPSERVER},
    {"UDPCLIENT", nullptr, NET_UDPCLIENT},
    {"UDPNONE", nullptr, NET_UDPNONE},
    {nullptr, nullptr, 0},
};

// Makes the library usable: names first, then the attribute handlers, then the three object lists.
// The caller must check the result, because only the list registrations can fail and the steps
// before them have already taken effect by then.
int32_t network_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_network_commands, 0, VM_NAME_KEYS(lib_network_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_network_constants), VM_CONSTANT_VALUES(lib_network_constants));
  net_install_attributes(true);
  // Servers, connections and UDP objects each live in a list of their own, matching the three
  // NETWORK constants. The first failure ends the sequence, so a later list is not registered when
  // an earlier one is refused.
  if (int32_t error = rt_register_object_list(net_server_list())) return error;
  if (int32_t error = rt_register_object_list(net_connection_list())) return error;
  // The last registration's result is passed straight on as the result of the whole start-up step.
  return rt_register_object_list(net_udp_list());
}

// Counterpart of network_register for shutdown. It needs the VM state because net_free_lists takes
// it to free the objects.
void network_free_all(qvVmState *L) {
  // The same function that installed the handlers with true is called with false, and this comes
  // before the lists are freed, so attribute handling is switched off while the objects still
  // exist. Keep this order.
  net_install_attributes(false);
  net_free_lists(L);
}
