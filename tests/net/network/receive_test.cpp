// The receive engine: ReceiveData's modes, its callback and argument
// errors, and the engine's sinks at the C++ level.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "fakenet_fixture.h"
#include "net/network/net_io.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "stream_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "vm/vm.h"

namespace {

using ReceiveTest = StreamTest;

// One write by the peer. The delay runs from the previous piece, so {0, "ab"}, {50, "c\n"} ends
// the line about 50 ms after its start.
struct Piece {
  int delay_ms;
  std::string bytes;
};

struct ModeCase {
  const char *name;
  std::vector<Piece> pieces;
  bool close;
  std::vector<qvCallValue> args;  // after the connection
  std::string data;
  // Compared with the second and third results. The count is of bytes kept, not of bytes sent:
  // "a\rb\n" is four bytes on the wire and counts 2. Done tells an empty line (count 0, done 1)
  // from a close without data (count 0, done 0).
  double count, done;
};

void sleep_for_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(ReceiveTest, ModesCutTheStreamAsTheyShould) {
  const std::vector<ModeCase> cases = {
      {"line with CR LF", {{0, "abc\r\n"}}, false, {2}, "abc", 3, 1},
      {"line in two pieces", {{0, "ab"}, {50, "c\n"}}, false, {2}, "abc", 3, 1},
      {"empty line", {{0, "\n"}}, false, {2}, "", 0, 1},
      {"CR inside a line", {{0, "a\rb\n"}}, false, {2}, "ab", 2, 1},
      {"all: data then close", {{0, "hello"}}, true, {0}, "hello", 5, 1},
      {"all: close without data", {}, true, {0}, "", 0, 0},
      {"bytes across pieces", {{0, "0123"}, {30, "456789xyz"}}, false, {1, 10}, "0123456789", 10, 1},
  };
  for (const ModeCase &c : cases) {
    SCOPED_TRACE(c.name);
    connect();
    std::thread writer([&] {
      for (const Piece &p : c.pieces) {
        sleep_for_ms(p.delay_ms);
        peer_send(p.bytes);
      }
      if (c.close) peer.close();
    });
    std::vector<qvCallValue> args = {1};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const qvCallResult r = cc.call_values("ReceiveData", args);
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    writer.join();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.str(0), c.data);
    EXPECT_EQ(r.num(1), c.count);
    EXPECT_EQ(r.num(2), c.done);
    ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  }
}

TEST_F(ReceiveTest, ALineLeavesNothingOfItselfInTheReader) {
  connect();
  peer_send("abc\r\nnext");
  sleep_for_ms(20);
  const qvCallResult r = cc.call("ReceiveData", 1, 2);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "abc");
  // The unread bytes lie between position and fill. Only "next" may be left there; a leftover CR
  // or LF would turn up at the start of the following read.
  const qvNetReader &reader = net_connection_socket(net_test_connection(1))->reader;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader.buffer + reader.position), reader.fill - reader.position),
            "next");
}

TEST_F(ReceiveTest, BytesLeavesTheRestInTheReaderForTheNextCall) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  fake.incoming = "0123456789abcdefghijklmno";
  qvCallResult r = cc.call("ReceiveData", 1, 1, 10);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "0123456789");
  EXPECT_EQ(r.num(2), 1);
  r = cc.call("ReceiveData", 1, 1, 15);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "abcdefghijklmno");
  // The first call takes 10 of the 25 bytes and the second the other 15. One receive for both
  // shows that the second call was served from the reader without asking the adapter again.
  EXPECT_EQ(fake.receive_calls, 1);
}

using ReceiveTestTimed = ReceiveTest;

TEST_F(ReceiveTestTimed, WithoutWaitNothingReturnsAtOnceAndWithWaitAfterTheTimeOut) {
  connect();
  double start = os_get_seconds(0);
  qvCallResult r = cc.call("ReceiveData", 1, 0, false);
  EXPECT_LT(net_test_ms_since(start), 50);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 0, 0}));
  ASSERT_EQ(cc.call("SetNetworkTimeout", 300).code, 0);
  start = os_get_seconds(0);
  r = cc.call("ReceiveData", 1, 0, true);
  const double ms = net_test_ms_since(start);
  EXPECT_GE(ms, 300);
  EXPECT_LE(ms, 600);
  ASSERT_EQ(r.code, 0);
  // Running out of time is not an error: the code is 0, and empty data with done 0 looks the same
  // as in the call that did not wait.
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 0, 0}));
}

TEST_F(ReceiveTest, AMebibyteArrivesWhole) {
  connect();
  std::string bytes(1 << 20, '\0');
  // The fixed seed repeats the same bytes in each run. They include zeros, CRs and LFs, so
  // handling the data as a C string or as lines would show.
  std::mt19937 random(72);
  for (char &b : bytes) b = static_cast<char>(random());
  // A mebibyte may be more than the socket buffers hold; sent from the test's own thread, it could
  // block before ReceiveData began to read.
  std::thread writer([&] {
    peer_send(bytes);
    peer.close();
  });
  const qvCallResult r = cc.call("ReceiveData", 1, 0);
  writer.join();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(1), bytes.size());
  EXPECT_TRUE(r.str(0) == bytes);
  EXPECT_EQ(r.num(2), 1);
}

// ---------------------------------------------------------------- callbacks

std::vector<qvCallTable> calls;
qvCallValue answer = 0;
qvCommandCall *receive_call = nullptr;

// A plain function pointer can capture nothing, so the callback reaches the test's call object and
// answer through globals. It saves its table argument and returns 1, the number of values it
// pushed.
int32_t record_callback(qvVmState *L) {
  calls.push_back(receive_call->to_value(1).tab());
  receive_call->push(answer);
  (void)L;
  return 1;
}

class ReceiveCallbackTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    calls.clear();
    answer = 0;
    receive_call = &cc;
  }
};

TEST_F(ReceiveCallbackTest, ChunksAndLineBytesReachTheCallback) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  fake.incoming = std::string(10000, 'x');
  fake.peer_closed = true;
  qvCallResult r = cc.call("ReceiveData", 1, 0, true, record_callback, "u");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 10000, 1}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["action"], 0);
  EXPECT_EQ(calls[0]["size"], 8192);
  EXPECT_EQ(calls[0]["total"], 8192);
  EXPECT_EQ(calls[0]["data"].str(), std::string(8192, 'x'));
  EXPECT_EQ(calls[0]["userdata"], "u");
  // The 10,000 bytes come as 8,192 and then 1,808; size is the chunk's own length, total the
  // running sum.
  EXPECT_EQ(calls[1]["size"], 1808);
  EXPECT_EQ(calls[1]["total"], 10000);

  calls.clear();
  fake.peer_closed = false;
  // In line mode the callback runs once for each byte kept. CR and LF cause no call, so "a\rbc\n"
  // makes three calls with totals 1, 2 and 3.
  fake.incoming = "a\rbc\nrest";
  r = cc.call("ReceiveData", 1, 2, record_callback);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 3, 1}));
  ASSERT_EQ(calls.size(), 3u);
  const char *expected[] = {"a", "b", "c"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i]["size"], 1);
    EXPECT_EQ(calls[i]["total"], static_cast<double>(i + 1));
    EXPECT_EQ(calls[i]["data"], expected[i]);
    EXPECT_EQ(calls[i].find(qvCallValue("userdata")), nullptr);
  }
}

TEST_F(ReceiveCallbackTest, AnswersAndArgumentsThatEndTheCommand) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  fake.incoming = "data";
  answer = 1;
  EXPECT_EQ(cc.call("ReceiveData", 1, 0, true, record_callback).code, ERR_USERABORT);
  fake.incoming = "data";
  answer = "x";
  EXPECT_EQ(cc.call("ReceiveData", 1, 0, true, record_callback).code, ERR_NUMCALLBACK);
  // From here on the arguments are at fault: a number in place of the callback, a mode past 2, a
  // count of 0 in bytes mode, and a connection number that was not opened.
  EXPECT_EQ(cc.call("ReceiveData", 1, 0, true, 5).code, ERR_FUNCEXPECTED);
  EXPECT_EQ(cc.call("ReceiveData", 1, 3).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ReceiveData", 1, 1, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ReceiveData", 2, 0).code, ERR_FINDCLIENT);
}

// ---------------------------------------------------------------- sinks

class ReceiveSinkTest : public StreamTest {
 protected:
  // Calls the engine without the command around it, with waiting on. Without a step the call runs
  // until the mode is satisfied or fails; with one it returns after a chunk and keeps its progress
  // in the step. The tests give the sink one target at a time: a file, a fixed buffer with its
  // size, or a growable buffer.
  int32_t receive(int32_t mode, const qvNetSink &sink, qvNetStep *step = nullptr, int64_t count = 0) {
    return net_receive(cc.state(), net_test_connection(1), step, mode, count, true, sink, &received);
  }
  int64_t received = 0;
};

TEST_F(ReceiveSinkTest, TheFileSinkWritesExactlyTheBytesSent) {
  connect();
  qvTempDir dir;
  std::string bytes(100000, '\0');
  // The pattern repeats after 251 bytes, which does not divide 8,192, so a chunk that is lost,
  // doubled or out of place breaks the pattern and cmp sees it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string expected = dir.write("expected", bytes);
  qvVfsFile *file = vfs_open(dir.file("got").c_str(), VFS_OPEN_WRITE, "inbuilt");
  ASSERT_NE(file, nullptr);
  std::thread writer([&] {
    peer_send(bytes);
    peer.close();
  });
  EXPECT_EQ(receive(NET_RECEIVE_ALL, qvNetSink{file, nullptr, nullptr, 0, nullptr}), 0);
  writer.join();
  vfs_close(file);
  EXPECT_EQ(received, 100000);
  EXPECT_EQ(qv_run_process({"cmp", expected, dir.file("got")}).status, 0);
}

TEST_F(ReceiveSinkTest, AFullFileGivesAWriteError) {
  connect();
  // On Linux /dev/full opens normally and refuses writes for lack of space, so the error has to
  // come from writing, not from opening.
  qvVfsFile *file = vfs_open("/dev/full", VFS_OPEN_WRITE, "inbuilt");
  ASSERT_NE(file, nullptr);
  std::thread writer([&] {
    peer_send(std::string(65536, 'f'));
    peer.close();
  });
  EXPECT_EQ(receive(NET_RECEIVE_ALL, qvNetSink{file, nullptr, nullptr, 0, nullptr}), ERR_WRITE);
  writer.join();
  vfs_close(file);
}

TEST_F(ReceiveSinkTest, AFixedBufferRefusesWhatDoesNotFit) {
  connect();
  uint8_t buffer[10];
  peer_send("0123456789a");
  sleep_for_ms(20);
  EXPECT_EQ(receive(NET_RECEIVE_ALL, qvNetSink{nullptr, buffer, nullptr, sizeof buffer, nullptr}), ERR_MEM);
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  connect();
  // Ten bytes of line and the terminator do not fit in ten.
  peer_send("0123456789\n");
  sleep_for_ms(20);
  EXPECT_EQ(receive(NET_RECEIVE_LINE, qvNetSink{nullptr, buffer, nullptr, sizeof buffer, nullptr}), ERR_MEM);
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  connect();
  // Nine bytes and the terminator fill the ten exactly: the longest line that fits.
  peer_send("012345678\n");
  EXPECT_EQ(receive(NET_RECEIVE_LINE, qvNetSink{nullptr, buffer, nullptr, sizeof buffer, nullptr}), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(buffer), "012345678");
}

TEST_F(ReceiveSinkTest, TheGrowableBufferGrowsInSteps) {
  connect();
  std::string bytes(100000, 'g');
  std::thread writer([&] {
    peer_send(bytes);
    peer.close();
  });
  qvVmStringBuffer buffer{};
  EXPECT_EQ(receive(NET_RECEIVE_ALL, qvNetSink{nullptr, nullptr, &buffer, 0, nullptr}), 0);
  writer.join();
  EXPECT_EQ(received, 100000);
  EXPECT_EQ(std::string(buffer.bytes, 100000), bytes);
  vm_string_buffer_free(&buffer);
  // With a step record its size follows the steps of 16,384 bytes.
  ASSERT_EQ(cc.call("CloseConnection", 1).code, 0);
  connect();
  peer_send("xyz");
  peer.close();
  qvNetStep step{};
  int32_t rc = 0;
  // The data and the close may need separate calls, so the step is repeated until it is done. The
  // bound makes a step that does not finish fail the test instead of hanging it.
  for (int i = 0; i < 200 && step.done == 0 && rc == 0; ++i)
    rc = receive(NET_RECEIVE_ALL, qvNetSink{nullptr, nullptr, &step.buffer, 0, nullptr}, &step);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(step.done, 1);
  EXPECT_EQ(step.buffer.capacity, 16384u);
  EXPECT_EQ(step.received, 3);
  vm_string_buffer_free(&step.buffer);
}

using ReceiveSinkTestTimed = ReceiveSinkTest;

TEST_F(ReceiveSinkTestTimed, AStepReturnsAfterEachChunk) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  fake.incoming = std::string(20000, 's');
  qvVmStringBuffer buffer{};
  qvNetStep step{};
  std::vector<int64_t> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(receive(NET_RECEIVE_ALL, qvNetSink{nullptr, nullptr, &buffer, 0, nullptr}, &step), 0);
    seen.push_back(step.received);
  }
  // The step adds up over the calls: 8,192, then 16,384, then the last 3,616 to make 20,000.
  EXPECT_EQ(seen, (std::vector<int64_t>{8192, 16384, 20000}));
  // Nothing more yet: the step comes back without waiting.
  const double start = os_get_seconds(0);
  // receive() asks for waiting, yet a call with a step returns at once when nothing is there. Done
  // stays 0 because the peer has not closed.
  EXPECT_EQ(receive(NET_RECEIVE_ALL, qvNetSink{nullptr, nullptr, &buffer, 0, nullptr}, &step), 0);
  EXPECT_LT(net_test_ms_since(start), 50);
  EXPECT_EQ(step.done, 0);
  EXPECT_EQ(std::string(buffer.bytes, 20000), std::string(20000, 's'));
  vm_string_buffer_free(&buffer);
}

TEST(NetBufferReserve, GrowsByWhatIsMissingAndAtLeast8192) {
  qvNetStep step{};
  ASSERT_EQ(net_buffer_reserve(&step, 100), 0);
  EXPECT_EQ(step.buffer.capacity, 8192u);
  // With 8,000 bytes in use, 192 more make exactly 8,192, so the buffer must not grow.
  step.buffer_fill = 8000;
  ASSERT_EQ(net_buffer_reserve(&step, 192), 0);
  EXPECT_EQ(step.buffer.capacity, 8192u);
  std::memset(step.buffer.bytes, 'k', 8000);
  ASSERT_EQ(net_buffer_reserve(&step, 20000), 0);
  // The growth is the amount asked for, not the gap: 8,192 + 20,000 = 28,192, although 28,000
  // would hold the bytes.
  EXPECT_EQ(step.buffer.capacity, 28192u);
  EXPECT_EQ(std::string(step.buffer.bytes, 8000), std::string(8000, 'k'));
  // A size no string can have is refused, the buffer kept.
  EXPECT_EQ(net_buffer_reserve(&step, static_cast<int64_t>(VM_MAX_BYTES)), ERR_MEM);
  EXPECT_EQ(step.buffer.capacity, 28192u);
  vm_string_buffer_free(&step.buffer);
}

TEST_F(ReceiveSinkTest, AnAdapterCountingPastTheBufferFails) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 80).code, 0);
  // The data fills a whole chunk of 8,192 bytes, so a single byte counted on top already lies past
  // the buffer's end.
  fake.incoming = std::string(8192, 'o');
  fake.over_report = 1;
  const qvCallResult r = cc.call("ReceiveData", 1, 0);
  EXPECT_EQ(r.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "the network adapter reported more bytes than it was given");
}

}  // namespace
