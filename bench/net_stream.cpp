// The send loop and the receive engine beside plain socket code on
// loopback, each pair in one process: ReceiveData(c, RECEIVEALL) of 256 MiB
// that a thread sends and closes next to a loop of 8192-byte recv calls
// appending to a std::string; SendData of 64 MiB to a thread that discards
// next to a loop of 8192-byte sends; and one pass of the pump's network
// step with 100 idle connections and the receive and disconnect events
// wanted next to one poll over the same 100 descriptors.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "libs/network/lib_network.h"
#include "libs/network/network_commands.h"
#include "net/network/net_events.h"
#include "net/network/net_objects.h"
#include "net_loopback.h"
#include "vm/vm.h"

namespace {

constexpr size_t RECEIVE_BYTES = size_t{256} << 20;
constexpr size_t SEND_BYTES = size_t{64} << 20;
// Size of one recv or send in the plain socket loops, so 64 MiB goes out in at least 8192 calls
// and 256 MiB comes in through at least 32768.
constexpr size_t SLICE = 8192;

// A listener on an ephemeral loopback port.
int listener(int *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any = loopback(0);
  bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any);
  // From here on the kernel completes handshakes by itself and queues them, so a caller can
  // connect and then accept on the same thread without blocking itself.
  listen(fd, 128);
  *port = local_port(fd);
  return fd;
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback(port);
  connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  return fd;
}

void send_all(int fd, const char *data, size_t size) {
  for (size_t done = 0; done < size;) {
    // Offers at most 1 MiB at a time and advances by what the kernel really took, since a send may
    // be partial. MSG_NOSIGNAL turns a peer that has gone into an error return instead of a
    // SIGPIPE that would end the process.
    const ssize_t n = send(fd, data + done, std::min(size - done, size_t{1} << 20), MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void discard(int fd) {
  static char sink[1 << 16];
  // Runs until recv returns 0 or fails, so a thread in here can be joined only after the other end
  // has closed its connection.
  while (recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

// Connection 1 of the library to a peer the thread serves; the pair's
// listener is closed once the peer is accepted.
template <class Serve>
std::thread open_connection(qvVmState *L, Serve serve) {
  int port = 0;
  const int fd = listener(&port);
  // The descriptor and serve are captured by value because this function returns while the thread
  // may still be running. Whatever serve itself refers to must live until the caller joins the
  // thread.
  std::thread peer([fd, serve] {
    const int client = accept(fd, nullptr, nullptr);
    close(fd);
    serve(client);
    // Closing after serve gives the other side its end of stream, which is what completes a
    // receive of everything.
    close(client);
  });
  vm_push_c_function(L, network_cmd_open_connection);
  vm_push_number(L, 1);
  vm_push_string(L, "127.0.0.1");
  vm_push_number(L, port);
  vm_call(L, 3, 0);
  return peer;
}

void BM_receive_all_command(benchmark::State &state) {
  const std::string data(RECEIVE_BYTES, 'r');
  for (auto _ : state) {
    // The VM and the connection are made anew for each pass and outside the timing. The peer
    // starts sending as soon as it has accepted, so some data may already wait in the socket
    // buffers when the clock resumes.
    state.PauseTiming();
    qvVmState *L = vm_open();
    std::thread peer = open_connection(L, [&](int client) { send_all(client, data.data(), data.size()); });
    vm_push_c_function(L, network_cmd_receive_data);
    vm_push_number(L, 1);
    // The 0 is the RECEIVEALL count: the call takes data until the peer closes.
    vm_push_number(L, 0);
    state.ResumeTiming();
    // Of the three results the middle one, at -2, is compared with the byte count; 268435456 is
    // exact in a double, so a plain comparison works.
    if (vm_call(L, 2, 3) != 0 || vm_to_number(L, -2) != static_cast<double>(RECEIVE_BYTES))
      state.SkipWithError("ReceiveData failed");
    state.PauseTiming();
    peer.join();
    network_free_all(L);
    vm_close(L);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RECEIVE_BYTES));
}
BENCHMARK(BM_receive_all_command)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_receive_all_sockets(benchmark::State &state) {
  const std::string data(RECEIVE_BYTES, 'r');
  for (auto _ : state) {
    int port = 0;
    const int fd = listener(&port);
    // Capturing by reference is fine here, as the thread is joined before fd and port go out of
    // scope at the end of the pass.
    std::thread peer([&] {
      const int client = accept(fd, nullptr, nullptr);
      send_all(client, data.data(), data.size());
      close(client);
    });
    const int c = connect_to(port);
    std::string got;
    char buffer[SLICE];
    // Ends when recv returns 0 after the peer's close, or on an error; the size check below tells
    // a full transfer from a cut one.
    for (ssize_t n; (n = recv(c, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<size_t>(n));
    if (got.size() != RECEIVE_BYTES) state.SkipWithError("short");
    peer.join();
    close(c);
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RECEIVE_BYTES));
}
BENCHMARK(BM_receive_all_sockets)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_send_command(benchmark::State &state) {
  const std::string data(SEND_BYTES, 's');
  for (auto _ : state) {
    state.PauseTiming();
    qvVmState *L = vm_open();
    std::thread peer = open_connection(L, [](int client) { discard(client); });
    vm_push_c_function(L, network_cmd_send_data);
    vm_push_number(L, 1);
    vm_push_bytes(L, data.data(), data.size());
    // The 64 MiB string is pushed before the clock resumes, so handing it to the VM is not counted
    // as sending.
    state.ResumeTiming();
    if (vm_call(L, 2, 1) != 0 || vm_to_number(L, -1) != static_cast<double>(SEND_BYTES))
      state.SkipWithError("SendData failed");
    // Must come before the join: the peer's discard loop ends only when this connection closes.
    // Both steps are timed, so the measurement runs until the peer has drained what was still in
    // the socket buffers.
    network_free_all(L);
    peer.join();
    state.PauseTiming();
    vm_close(L);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SEND_BYTES));
}
BENCHMARK(BM_send_command)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_send_sockets(benchmark::State &state) {
  const std::string data(SEND_BYTES, 's');
  for (auto _ : state) {
    int port = 0;
    const int fd = listener(&port);
    std::thread peer([&] {
      const int client = accept(fd, nullptr, nullptr);
      discard(client);
      close(client);
    });
    const int c = connect_to(port);
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = send(c, data.data() + done, std::min(SLICE, data.size() - done), MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // As in the command's benchmark, the close lets the peer's loop end, and the timed join waits
    // until all the data is read.
    close(c);
    peer.join();
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SEND_BYTES));
}
BENCHMARK(BM_send_sockets)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int IDLE_CONNECTIONS = 100;

// Event callback for the pump pass that ignores its arguments and returns 0.
int32_t no_event(int32_t, void *, void *) { return 0; }

void BM_pump_pass_idle_connections(benchmark::State &state) {
  qvVmState *L = vm_open();
  // Starts from a copy of the current services and replaces just the polls entry, so the others
  // stay as they were.
  qvNetServices services = *net_services();
  services.polls = net_socket_polls;
  net_install_services(&services);
  int port = 0;
  const int fd = listener(&port);
  std::vector<int> peers;
  for (int i = 1; i <= IDLE_CONNECTIONS; ++i) {
    vm_push_c_function(L, network_cmd_open_connection);
    vm_push_number(L, i);
    vm_push_string(L, "127.0.0.1");
    vm_push_number(L, port);
    vm_call(L, 3, 0);
    // Accepted ends are kept open and never written to. Were they closed, the connections would
    // become readable and the pass would no longer measure idle ones.
    peers.push_back(accept(fd, nullptr, nullptr));
  }
  // One bit per event number, so both kinds of event are asked for in a single pass.
  const uint32_t wanted = (1u << NET_EVENT_RECEIVE_DATA) | (1u << NET_EVENT_DISCONNECT);
  for (auto _ : state) benchmark::DoNotOptimize(net_poll_network(wanted, no_event));
  network_free_all(L);
  for (int p : peers) close(p);
  close(fd);
  vm_close(L);
}
BENCHMARK(BM_pump_pass_idle_connections)->Unit(benchmark::kMicrosecond);

void BM_poll_idle_descriptors(benchmark::State &state) {
  int port = 0;
  const int fd = listener(&port);
  std::vector<int> clients, peers;
  for (int i = 0; i < IDLE_CONNECTIONS; ++i) {
    clients.push_back(connect_to(port));
    peers.push_back(accept(fd, nullptr, nullptr));
  }
  std::vector<pollfd> set;
  for (int c : clients) set.push_back(pollfd{c, POLLIN, 0});
  // A timeout of 0 makes poll return at once, with 0 as no descriptor is ready. It writes only
  // revents, so the same set serves every pass without being rebuilt.
  for (auto _ : state) benchmark::DoNotOptimize(poll(set.data(), set.size(), 0));
  for (int c : clients) close(c);
  for (int p : peers) close(p);
  close(fd);
}
BENCHMARK(BM_poll_idle_descriptors)->Unit(benchmark::kMicrosecond);

}  // namespace
