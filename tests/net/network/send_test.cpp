// The send loop through SendData and net_send_all, and commands on a
// connection that their own callbacks close or read again.
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fakenet_fixture.h"
#include "net/network/net_io.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "stream_fixture.h"
#include "vm/vm.h"

namespace {

using SendTest = StreamTest;

TEST_F(SendTest, DataGoesOutInSlicesOf8192Bytes) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  const std::string data(20000, 'd');
  qvCallResult r = cc.call("SendData", 1, data);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 20000);
  // The 20,000 bytes leave as two full slices and a rest of 3,616.
  EXPECT_EQ(fake.send_sizes, (std::vector<int32_t>{8192, 8192, 3616}));
  EXPECT_TRUE(fake.sent == data);
  // The connection was opened through the fake, so it is closed before the fake is removed;
  // connect() then sends the same data over real sockets.
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  qvFakeNet::remove();

  connect();
  r = cc.call("SendData", 1, data);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 20000);
  EXPECT_TRUE(peer_read(20000) == data);
}

using SendTestTimed = SendTest;

TEST_F(SendTestTimed, APeerThatNeverReadsTimesTheSendOut) {
  connect();
  ASSERT_EQ(cc.call("SetNetworkTimeout", 300).code, 0);
  // 8 MiB is meant to be more than the socket buffers take, so the loop stalls when the peer does
  // not read. Running out of time is not an error: the code is 0 and the short count shows it.
  const std::string data(8 << 20, 'n');
  const double start = os_get_seconds(0);
  const qvCallResult r = cc.call("SendData", 1, data);
  const double ms = net_test_ms_since(start);
  ASSERT_EQ(r.code, 0);
  EXPECT_LT(r.num(0), 8 << 20);
  EXPECT_GE(ms, 300);
  // The 8 MB argument is copied on the way in: under the sanitizers, with
  // tests side by side, the run went 640 ms past the timeout. A send that
  // missed its timeout would never end.
  EXPECT_LE(ms, 2000);
}

TEST_F(SendTest, SendingToAClosedPeerShowsInTheCount) {
  connect();
  peer.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string data(1000, 'c');
  ASSERT_EQ(cc.call("SendData", 1, data).code, 0);  // the kernel may still take it
  // Data for a closed socket is answered with a reset. The pause lets it arrive, so that the
  // second send meets a connection already known to be dead.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const qvCallResult r = cc.call("SendData", 1, data);
  ASSERT_EQ(r.code, 0);
  EXPECT_LT(r.num(0), 1000);
}

TEST_F(SendTestTimed, TheAbortFlagStopsASendThatNeverTimesOut) {
  connect();
  // A timeout of 0 means no limit, so the flag has to end this send.
  ASSERT_EQ(cc.call("SetNetworkTimeout", 0).code, 0);
  double set_at = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken before the flag is set, so the measured span holds the whole reaction. The test reads
    // set_at only after the join, which makes this write visible to it.
    set_at = os_get_seconds(0);
    vm_words.abort.store(1);
  });
  const qvCallResult r = cc.call("SendData", 1, std::string(8 << 20, 'a'));
  const double stopped_at = os_get_seconds(0);
  stopper.join();
  EXPECT_EQ(r.code, ERR_USERABORT);
  // The loop looks at the flag every millisecond; the bound leaves room for
  // a loaded machine under the sanitizers, and is still far below a send
  // that would never stop.
  EXPECT_LT((stopped_at - set_at) * 1000.0, 500);
}

TEST_F(SendTest, SendAllReportsWhatTheLoopSaw) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  qvConnection *c = net_test_connection(1);
  EXPECT_EQ(net_send_all(cc.state(), c, "hello", 5), 0);
  EXPECT_EQ(fake.sent, "hello");
  // An adapter that counts more than it was given has failed.
  fake.over_report = 1;
  EXPECT_EQ(net_send_all(cc.state(), c, "hello", 5), ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "the network adapter reported more bytes than it was given");
  // The miscount that net_send_all returns as an error code shows in SendData as a count of 0.
  EXPECT_EQ(cc.call("SendData", 1, "hello").num(0), 0);
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  qvFakeNet::remove();

  connect();
  peer.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Fetched again, because the old pointer belongs to the connection closed above.
  c = net_test_connection(1);
  int32_t rc = 0;
  // The kernel may still take the first bytes before the reset comes back, so up to five sends are
  // tried, stopping at the first error.
  for (int i = 0; i < 5 && rc == 0; ++i) rc = net_send_all(cc.state(), c, "x", 1);
  EXPECT_EQ(rc, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "closed");
}

// ---------------------------------------------------------------- send_progress callbacks

std::vector<qvCallTable> send_progress;
double progress_answer = 0;
qvCommandCall *progress_call = nullptr;

int32_t record_send_progress(qvVmState *) {
  send_progress.push_back(progress_call->to_value(1).tab());
  progress_call->push(progress_answer);
  return 1;
}

TEST_F(SendTest, BothLoopsReportProgressToATransfersCallback) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  qvConnection *c = net_test_connection(1);
  qvVmState *L = cc.state();
  send_progress.clear();
  progress_answer = 0;
  progress_call = &cc;
  vm_push_c_function(L, record_send_progress);
  // The function and the user data are held as registry references, so they stay reachable while
  // the connection names them. The test fills these fields by hand, in place of a transfer.
  c->progress_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  vm_push_string(L, "mine");
  c->userdata_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  c->action = 5;
  c->total = 30000;
  c->no_poll = 1;
  EXPECT_EQ(net_send_all(L, c, std::string(20000, 'p').data(), 20000), 0);
  fake.incoming = std::string(10000, 'q');
  fake.peer_closed = true;
  qvVmStringBuffer buffer{};
  EXPECT_EQ(net_receive(L, c, nullptr, 0, 0, true, qvNetSink{nullptr, nullptr, &buffer, 0, nullptr}, nullptr), 0);
  vm_string_buffer_free(&buffer);
  std::vector<double> counts;
  for (const qvCallTable &t : send_progress) {
    EXPECT_EQ(t["action"], 5);
    EXPECT_EQ(t["total"], 30000);
    EXPECT_EQ(t["userdata"], "mine");
    counts.push_back(t["count"].num());
  }
  // The count carries on from the send into the receive: 20,000 sent, then 20,000 + 8,192 =
  // 28,192, then 1,808 more. The total stays at the 30,000 set above.
  EXPECT_EQ(counts, (std::vector<double>{8192, 16384, 20000, 28192, 30000}));
  // An answer of 1 stops the loop with the user's abort.
  progress_answer = 1;
  EXPECT_EQ(net_send_all(L, c, "more", 4), ERR_USERABORT);
  vm_unref_value(L, VM_REGISTRY_INDEX, c->progress_ref);
  vm_unref_value(L, VM_REGISTRY_INDEX, c->userdata_ref);
  // Cleared after the release, so that the freed references are not used or released again through
  // the connection.
  c->progress_ref = c->userdata_ref = -1;
}

// ---------------------------------------------------------------- busy connections

qvCommandCall *send_call = nullptr;
// Results of the commands that callbacks run inside the outer command. The number of entries also
// tells how often the callback ran.
std::vector<int32_t> nested_codes;

// Closes the connection while the outer ReceiveData is still reading it, then answers 0, so that
// it is not the answer that ends the read.
int32_t close_own_connection(qvVmState *) {
  nested_codes.push_back(send_call->call("CloseConnection", 1).code);
  send_call->push(0);
  return 1;
}

int32_t echo_chunk(qvVmState *) {
  const qvCallValue message = send_call->to_value(1);
  nested_codes.push_back(send_call->call("SendData", 1, message.tab()["data"]).code);
  send_call->push(0);
  return 1;
}

// Asks without waiting, so a nested read that was let through would return instead of hanging the
// test.
int32_t read_again(qvVmState *) {
  nested_codes.push_back(send_call->call("ReceiveData", 1, 0, false).code);
  send_call->push(0);
  return 1;
}

class BusyConnectionTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    send_call = &cc;
    nested_codes.clear();
  }
};

TEST_F(BusyConnectionTest, ACallbackClosingItsOwnConnectionEndsTheRead) {
  connect();
  peer_send("abc\n");
  const int before = net_test_count_fds();
  const qvCallResult r = cc.call("ReceiveData", 1, 2, close_own_connection);
  ASSERT_EQ(r.code, 0);
  // The line has three bytes, but the callback closes the connection at the first one: count 1,
  // done 0, and still code 0.
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 1, 0}));
  EXPECT_EQ(nested_codes, (std::vector<int32_t>{0}));
  EXPECT_EQ(cc.call("CloseConnection", 1).code, ERR_FINDCLIENT);
  // One descriptor fewer, and the end of file at the peer, show that the socket itself is closed
  // once the read has returned, not just its number forgotten.
  EXPECT_EQ(net_test_count_fds(), before - 1);
  EXPECT_TRUE(net_test_reads_eof(peer.fd, 500));
}

TEST_F(BusyConnectionTest, ACallbackMayAnswerOnTheSameConnection) {
  connect();
  peer_send("ping");
  // The peer's write side closes; its read side stays for the echo.
  ::shutdown(peer.fd, SHUT_WR);
  const qvCallResult r = cc.call("ReceiveData", 1, 0, true, echo_chunk);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(1), 4);
  EXPECT_EQ(nested_codes, (std::vector<int32_t>{0}));
  EXPECT_EQ(peer_read(4), "ping");
}

TEST_F(BusyConnectionTest, ACallbackCannotReadTheConnectionItIsReading) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  fake.incoming = "one";
  fake.peer_closed = true;
  const qvCallResult r = cc.call("ReceiveData", 1, 0, true, read_again);
  ASSERT_EQ(r.code, 0);
  // The nested read is refused, while the outer one goes on to its end with code 0.
  EXPECT_EQ(nested_codes, (std::vector<int32_t>{ERR_WRONGUSAGE}));
}

}  // namespace
