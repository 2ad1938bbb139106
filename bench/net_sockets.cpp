// The network commands beside plain socket code on loopback: datagram round
// trips through SendUDPData/ReceiveUDPData next to a sendto/recvfrom loop,
// and OpenConnection/CloseConnection pairs next to a non-blocking connect,
// poll and close. Each pair runs in one process, one after the other.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "libs/network/lib_network.h"
#include "libs/network/network_commands.h"
#include "net/network/net_objects.h"
#include "net_loopback.h"
#include "vm/vm.h"

namespace {

// Calls a command with numbers and texts; false on an error.
template <class... A>
bool call(qvVmState *L, qvVmCFunction fn, int results, A... args) {
  vm_push_c_function(L, fn);
  (
      [&] {
        // The comma fold runs these lambdas left to right, so the arguments reach the stack in the
        // order written. Because args are taken by value, a string literal arrives as const char *
        // and takes the string branch; an id or a port goes as a double.
        if constexpr (std::is_convertible_v<A, const char *>)
          vm_push_string(L, args);
        else
          vm_push_number(L, static_cast<double>(args));
      }(),
      ...);
  return vm_call(L, static_cast<int>(sizeof...(A)), results) == 0;
}

// ReceiveUDPData until a datagram came.
void receive(qvVmState *L, int id) {
  // Spins without sleeping: a last result of 0 means no datagram came, so the command is called
  // again. The flag is read before the pop, and the three results are popped on every round so the
  // stack does not grow while waiting.
  for (;;) {
    call(L, network_cmd_receive_udp_data, 3, id);
    const bool got = vm_to_number(L, -1) != 0;
    vm_pop(L, 3);
    if (got) return;
  }
}

void BM_udp_round_trip_commands(benchmark::State &state) {
  qvVmState *L = vm_open();
  const std::string data(512, 'd');
  qvUdpObject *a = nullptr, *b = nullptr;
  net_create_udp_object(L, 1, false, 0, "127.0.0.1", NET_UDPSERVER, NET_IPV4, &a);
  net_create_udp_object(L, 2, false, 0, "127.0.0.1", NET_UDPSERVER, NET_IPV4, &b);
  // Each side must address the port the other socket is really bound to, so both ports are read
  // back from the descriptors.
  const int port_a = local_port(a->socket->fd), port_b = local_port(b->socket->fd);
  for (auto _ : state) {
    call(L, network_cmd_send_udp_data, 1, 1, data.c_str(), "127.0.0.1", port_b);
    vm_pop(L, 1);
    receive(L, 2);
    call(L, network_cmd_send_udp_data, 1, 2, data.c_str(), "127.0.0.1", port_a);
    vm_pop(L, 1);
    receive(L, 1);
  }
  network_free_all(L);
  vm_close(L);
}
BENCHMARK(BM_udp_round_trip_commands)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_udp_round_trip_sockets(benchmark::State &state) {
  const int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
  // Port 0 makes the kernel pick a free port, so one address serves both binds and the sockets
  // still get different ports. These are known only after the binds, which is why to_a and to_b
  // are built below them.
  sockaddr_in any = loopback(0);
  bind(a, reinterpret_cast<sockaddr *>(&any), sizeof any);
  bind(b, reinterpret_cast<sockaddr *>(&any), sizeof any);
  const sockaddr_in to_a = loopback(local_port(a)), to_b = loopback(local_port(b));
  char data[512] = {}, buffer[8192];
  for (auto _ : state) {
    sendto(a, data, sizeof data, 0, reinterpret_cast<const sockaddr *>(&to_b), sizeof to_b);
    benchmark::DoNotOptimize(recvfrom(b, buffer, sizeof buffer, 0, nullptr, nullptr));
    sendto(b, data, sizeof data, 0, reinterpret_cast<const sockaddr *>(&to_a), sizeof to_a);
    benchmark::DoNotOptimize(recvfrom(a, buffer, sizeof buffer, 0, nullptr, nullptr));
  }
  close(a);
  close(b);
}
BENCHMARK(BM_udp_round_trip_sockets)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// A loopback listener whose thread accepts and closes every client.
struct Acceptor {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  std::atomic<bool> done{false};
  std::thread thread;
  Acceptor() {
    sockaddr_in any = loopback(0);
    bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any);
    listen(fd, 128);
    // Started after listen, so the thread finds the descriptor listening and the flag already set
    // to false.
    thread = std::thread([this] {
      while (!done.load()) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms limit makes the thread look at done again even when no client comes; accept is
        // reached only once poll reports one waiting.
        if (poll(&p, 1, 50) == 1) close(accept(fd, nullptr, nullptr));
      }
    });
  }
  ~Acceptor() {
    // The thread must have ended before fd is closed, or it would go on polling a closed
    // descriptor or one reused for something else.
    done.store(true);
    thread.join();
    close(fd);
  }
  int port() const { return local_port(fd); }
};

void BM_connect_close_commands(benchmark::State &state) {
  Acceptor acceptor;
  qvVmState *L = vm_open();
  const int port = acceptor.port();
  for (auto _ : state) {
    if (!call(L, network_cmd_open_connection, 0, 1, "127.0.0.1", port)) state.SkipWithError("OpenConnection failed");
    call(L, network_cmd_close_connection, 0, 1);
  }
  network_free_all(L);
  vm_close(L);
}
BENCHMARK(BM_connect_close_commands)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_connect_close_sockets(benchmark::State &state) {
  Acceptor acceptor;
  const sockaddr_in to = loopback(acceptor.port());
  for (auto _ : state) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // The non-blocking connect may return before the handshake is over; the socket turns writable
    // when it ends, and poll waits at most a second for that.
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 1000);
    close(fd);
  }
}
BENCHMARK(BM_connect_close_sockets)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
