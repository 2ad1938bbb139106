// DownloadFile and UploadFile over FTP against pyftpdlib (peers/
// ftp_server.py, Debian's /usr/bin/python3) and the scripted server
// (peers/ftp_fake.py) for the dialogues real servers will not hold.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "libs/dos/lib_dos.h"
#include "net/network/net_transfer.h"
#include "network_fixture.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Some texts hold details that the code alone does not carry, such as the path in "File
// /missing.txt not found", so call this right after the failing command, before another error can
// replace them.
std::string message(int32_t code) {
  char text[1024];
  rt_format_error(code, text, sizeof text);
  return text;
}

std::vector<qvCallTable> ftp_progress;
// The progress callback is handed only the VM state. It reads its argument and pushes its answer
// through this pointer, which SetUp aims at the current test's call object.
qvCommandCall *ftp_call = nullptr;

int32_t record_ftp_progress(qvVmState *) {
  // The table is kept by value, so a test can look at each step after the transfer has ended.
  ftp_progress.push_back(ftp_call->to_value(1).tab());
  ftp_call->push(0);
  return 1;
}

// The port a peer prints first, waiting at most three seconds.
int peer_port(qvPeerProcess &peer) {
  for (int i = 0; i < 300 && peer.output().find('\n') == std::string::npos; ++i) usleep(10000);
  // Without any output this gives 0, which the fixture's check for a port above 0 turns into a
  // clear failure.
  return std::atoi(peer.output().c_str());
}

// Each byte value occurs once, including NUL, CR and LF, so a transfer that stops at a NUL or
// converts line ends cannot pass unnoticed.
std::string all_byte_values() {
  std::string out;
  for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
  return out;
}

// One server process serves the whole suite, so its directory and its log carry over from test to
// test. Uploads need names that differ from the files the downloads read, and a search in the log
// may also find commands of earlier tests.
class FtpTest : public NetworkTest {
 protected:
  static void SetUpTestSuite() {
    root = new qvTempDir;
    root->write("rand.bin", random_bytes(1 << 20, 74));
    root->write("bytes.bin", all_byte_values());
    root->write("a b.txt", "abc");
    root->write("lines.txt", "one\ntwo\n");
    logs = new qvTempDir;
    // The files are in place before the server starts, and the port is known only once the server
    // has printed it.
    server = new qvPeerProcess({"/usr/bin/python3", "peers/ftp_server.py", root->path, logs->file("server.log")});
    port = peer_port(*server);
  }
  static void TearDownTestSuite() {
    // The server goes first, while the directories it serves from and logs to still exist.
    delete server;
    delete root;
    delete logs;
    server = nullptr;
    root = logs = nullptr;
  }
  void SetUp() override {
    NetworkTest::SetUp();
    // A failed assertion here keeps the test body from running, so no test tries port 0.
    ASSERT_GT(port, 0) << "the FTP server did not start";
    ASSERT_EQ(libs.add(cc, {"dos"}), 0);
    ftp_progress.clear();
    ftp_call = &cc;
  }
  static std::string url(const std::string &path, const std::string &login = "") {
    return "ftp://" + login + "127.0.0.1:" + std::to_string(port) + path;
  }
  static std::string server_log() { return qv_read_file(logs->file("server.log")); }

  static qvTempDir *root, *logs;
  static qvPeerProcess *server;
  static int port;
};
qvTempDir *FtpTest::root = nullptr;
qvTempDir *FtpTest::logs = nullptr;
qvPeerProcess *FtpTest::server = nullptr;
int FtpTest::port = 0;

// One session of the scripted server: its port, then its command log.
struct FakeFtp {
  // The order of these three members matters. They are initialised in this order, and the peer
  // needs the directory for its log path while the port is read from the running peer.
  qvTempDir dir;
  qvPeerProcess peer;
  int port;
  explicit FakeFtp(const std::string &scenario)
      : peer({"/usr/bin/python3", "peers/ftp_fake.py", scenario, dir.file("log")}), port(peer_port(peer)) {}
  std::string url(const std::string &path = "/f") const { return "ftp://127.0.0.1:" + std::to_string(port) + path; }
  // The commands received; with `wait`, once the session ended (at most
  // three seconds).
  std::vector<std::string> commands(bool wait = true) {
    // The end of the session is announced on the peer's output, while the commands themselves are
    // in the log file. Reading the log before "done" appears could miss the last commands.
    for (int i = 0; wait && i < 300 && peer.output().find("done") == std::string::npos; ++i) usleep(10000);
    std::vector<std::string> out;
    const std::string text = qv_read_file(dir.file("log"));
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
};

// ---------------------------------------------------------------- downloads

TEST_F(FtpTest, DownloadsEqualCurlAndTheFileOnDisk) {
  qvTempDir tmp;
  for (const char *name : {"/rand.bin", "/bytes.bin"}) {
    // The names start with the slash the URL needs, and name + 1 drops it for the path on disk.
    const std::string expected = qv_read_file(root->file(name + 1));
    int status = 0;
    EXPECT_EQ(qv_run_output({"curl", "-s", url(name)}, &status), expected) << name;
    for (const std::string login : {"", "u:p@"}) {
      ftp_progress.clear();
      qvCallResult r = cc.call("DownloadFile", url(name, login), qvCallTable{}, record_ftp_progress);
      ASSERT_EQ(r.code, 0) << name << login;
      EXPECT_EQ(r.str(0), expected) << name << login;
      EXPECT_EQ(r.num(1), static_cast<double>(expected.size()));
      ASSERT_FALSE(ftp_progress.empty());
      // The last progress call must have reached the full size, so the callback cannot stop
      // reporting one block early.
      EXPECT_EQ(ftp_progress.back()["total"].num(), static_cast<double>(expected.size()));
      EXPECT_EQ(ftp_progress.back()["count"].num(), static_cast<double>(expected.size()));
      const std::string file = tmp.file("out");
      r = cc.call("DownloadFile", url(name, login), qvCallTable{{"file", file}});
      ASSERT_EQ(r.code, 0);
      // With a "file" option the bytes go to disk: the first result is an empty string, but the
      // second is still the byte count.
      EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", static_cast<double>(expected.size())}));
      EXPECT_EQ(qv_run_process({"cmp", file, root->file(name + 1)}).status, 0) << name << login;
    }
  }
}

TEST_F(FtpTest, LoginAndPathFailuresHaveTheirCodes) {
  qvCallResult r = cc.call("DownloadFile", url("/bytes.bin", "u:wrong@"));
  EXPECT_EQ(r.code, ERR_FTPAUTH);
  EXPECT_EQ(message(r.code), "Access denied for specified user/password!");
  r = cc.call("DownloadFile", url("/missing.txt"));
  EXPECT_EQ(r.code, ERR_FILENOTFOUND);
  EXPECT_EQ(message(r.code), "File /missing.txt not found on this server!");
  // With "silentfail" the same failure is no longer an error: the code is 0, and the results are
  // the message and -1 where the size would be.
  r = cc.call("DownloadFile", url("/bytes.bin", "u:wrong@"), qvCallTable{{"silentfail", true}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"Access denied for specified user/password!", -1}));
}

TEST_F(FtpTest, EscapesAreDecodedForTheServer) {
  // The space is written raw, and the server must be asked for the name with a real space, not
  // with "%20".
  qvCallResult r = cc.call("DownloadFile", url("/a b.txt"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "abc");
  // A password with a space and a plus sign, which the URL carries escaped.
  r = cc.call("DownloadFile", url("/bytes.bin", "v:p q+@"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), all_byte_values());
}

TEST_F(FtpTest, TheTypeSuffixSetsTheMode) {
  qvCallResult r = cc.call("DownloadFile", url("/lines.txt;type=A"), qvCallTable{}, record_ftp_progress);
  ASSERT_EQ(r.code, 0);
  // ASCII mode sends each line feed as CR LF, so the 8 bytes on disk arrive as 10.
  EXPECT_EQ(r.str(0), "one\r\ntwo\r\n");
  ASSERT_FALSE(ftp_progress.empty());
  EXPECT_EQ(ftp_progress.back()["total"].num(), 0);  // SIZE is refused in ASCII mode
  const std::string log = server_log();
  EXPECT_NE(log.find("<- type a"), std::string::npos);
  // The newline straight after the name shows that the suffix was cut off before the path was
  // sent, and the next check rules out any request that kept it.
  EXPECT_NE(log.find("<- retr /lines.txt\n"), std::string::npos);
  EXPECT_EQ(log.find("<- retr /lines.txt;"), std::string::npos);
  EXPECT_EQ(cc.call("DownloadFile", url("/lines.txt;type=x")).code, ERR_BADURL);
  // 97 is the character code of 'a', so the option selects the same mode as the ";type=A" suffix.
  r = cc.call("DownloadFile", url("/lines.txt"), qvCallTable{{"transfermode", 97}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "one\r\ntwo\r\n");
}

TEST_F(FtpTest, AsynchronousDownloadsGiveTheSameBytes) {
  const qvCallResult started = cc.call("DownloadFile", url("/rand.bin"), qvCallTable{{"async", true}});
  ASSERT_EQ(started.code, 0);
  qvCallResult r;
  // Each call moves the transfer on by one step, and the first result turns true when it is
  // complete. The bound keeps a transfer that never completes from hanging the test.
  for (int i = 0; i < 100000; ++i) {
    r = cc.call("ContinueAsyncOperation", started.pointer(0));
    ASSERT_EQ(r.code, 0);
    if (r[0].boolean_value()) break;
  }
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.str(1), qv_read_file(root->file("rand.bin")));
}

// ---------------------------------------------------------------- uploads

TEST_F(FtpTest, UploadsArriveByteForByte) {
  qvTempDir tmp;
  const std::string source = tmp.write("source", random_bytes(100000, 74));
  // The two sources, a string in "data" and a path in "file", are each compared with what the
  // server stored. A successful upload returns no values.
  qvCallResult r = cc.call("UploadFile", url("/up-data.bin", "u:p@"), qvCallTable{{"data", all_byte_values()}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(qv_read_file(root->file("up-data.bin")), all_byte_values());
  r = cc.call("UploadFile", url("/up-file.bin", "u:p@"), qvCallTable{{"file", source}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(qv_run_process({"cmp", source, root->file("up-file.bin")}).status, 0);

  // The "ro" account can log in but not write, so the refusal concerns the upload and not the
  // password.
  r = cc.call("UploadFile", url("/x.bin", "ro:p@"), qvCallTable{{"data", "x"}});
  EXPECT_EQ(r.code, ERR_UPLOADFORBIDDEN);
  EXPECT_EQ(message(r.code), "No permission to upload file to /x.bin!");
  // With neither "data" nor "file" there is nothing to send, which is a usage error.
  EXPECT_EQ(cc.call("UploadFile", url("/x.bin", "u:p@"), qvCallTable{}).code, ERR_WRONGUSAGE);
}

TEST_F(FtpTest, UploadProgressCountsTheBytesSentOfTheSourceSize) {
  qvTempDir tmp;
  const std::string bytes = random_bytes(300000, 74);
  const std::string source = tmp.write("source", bytes);
  for (const qvCallTable &options : {qvCallTable{{"file", source}}, qvCallTable{{"data", bytes}}}) {
    ftp_progress.clear();
    const qvCallResult r = cc.call("UploadFile", url("/up-ftp_progress.bin", "u:p@"), options, record_ftp_progress, 9);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(qv_read_file(root->file("up-ftp_progress.bin")), bytes);
    ASSERT_FALSE(ftp_progress.empty());
    // Counts may repeat but never fall, and the last one must equal the 300000 bytes of the
    // source. The total is the source size from the first call on, for a file and for a string.
    double last = 0;
    for (const qvCallTable &call : ftp_progress) {
      EXPECT_EQ(call["action"], 0);
      EXPECT_EQ(call["total"].num(), static_cast<double>(bytes.size()));
      EXPECT_EQ(call["userdata"], 9);
      EXPECT_GE(call["count"].num(), last);
      last = call["count"].num();
    }
    EXPECT_EQ(last, static_cast<double>(bytes.size()));
  }
}

// The size announced at the start is what must go out: a file that shrinks
// while it is sent ends the upload with 1420 instead of a short file.
TEST_F(FtpTest, AFileThatShrinksDuringTheUploadGives1420) {
  qvTempDir tmp;
  const std::string source = tmp.write("source", random_bytes(200000, 74));
  const qvCallResult started =
      cc.call("UploadFile", url("/shrunk.bin", "u:p@"), qvCallTable{{"file", source}, {"async", true}});
  ASSERT_EQ(started.code, 0);
  // The upload has been started with 200000 bytes, but only 20000 are left before the first
  // continue call.
  ASSERT_EQ(truncate(source.c_str(), 20000), 0);
  qvCallResult r;
  for (int i = 0; i < 100000; ++i) {
    r = cc.call("ContinueAsyncOperation", started.pointer(0));
    // An error code is the expected end here, so the loop stops on it instead of asserting success
    // at each step.
    if (r.code != 0 || r[0].boolean_value()) break;
  }
  EXPECT_EQ(r.code, ERR_SENDDATA);
  EXPECT_EQ(message(r.code), "An error occurred during data send!");
}

// ---------------------------------------------------------------- the passive address

TEST(FtpMasquerade, TheDataConnectionFollowsTheControlConnection) {
  NET_NEEDS_NAMESPACE();
  qvTempDir root, logs;
  root.write("f", "masked");
  qvPeerProcess server(
      {"/usr/bin/python3", "peers/ftp_server.py", root.path, logs.file("log"), "--masquerade", "127.0.0.2"});
  const int port = peer_port(server);
  ASSERT_GT(port, 0);
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, {"network", "dos"}), 0);
  const qvCallResult r = cc.call("DownloadFile", "ftp://127.0.0.1:" + std::to_string(port) + "/f");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "masked");
}

TEST_F(FtpTest, PassiveRepliesNamingAnotherHostAreNotFollowed) {
  NET_NEEDS_NAMESPACE();
  FakeFtp fake("otherhost");
  const qvCallResult r = cc.call("DownloadFile", fake.url());
  // The download must work in spite of the reply: ignoring the foreign address means using the
  // control connection's host, not giving up. The log then shows that the decoy was never reached.
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "0123456789");
  const std::vector<std::string> log = fake.commands();
  EXPECT_EQ(std::count(log.begin(), log.end(), "decoy contacted"), 0);
}

// ---------------------------------------------------------------- scripted dialogues

TEST_F(FtpTest, ScriptedDialoguesFailOrSucceedAsTheyShould) {
  // The cases share one error code, so the number in the message is what tells the stages apart: 1
  // for the greeting, 2 for the passive reply, 0 for the 451 case.
  struct Case {
    const char *scenario;
    int32_t code;
    const char *message;
  } cases[] = {
      {"badgreeting", ERR_FTPERROR, "FTP error 1 occurred!"},
      {"pasv5", ERR_FTPERROR, "FTP error 2 occurred!"},
      {"pasv300", ERR_FTPERROR, "FTP error 2 occurred!"},
      {"451", ERR_FTPERROR, "FTP error 0 occurred!"},
  };
  for (const Case &c : cases) {
    // A scripted server holds one session, so each case starts its own.
    FakeFtp fake(c.scenario);
    const qvCallResult r = cc.call("DownloadFile", fake.url());
    EXPECT_EQ(r.code, c.code) << c.scenario;
    EXPECT_EQ(message(r.code), c.message) << c.scenario;
  }
}

TEST_F(FtpTest, TheDialogueSendsWhatItShould) {
  FakeFtp nopass("nopass");
  qvCallResult r = cc.call("DownloadFile", nopass.url());
  ASSERT_EQ(r.code, 0);
  const std::vector<std::string> log = nopass.commands();
  // The whole dialogue is compared, order included. No "pass" follows the user name because this
  // server does not ask for one, and "pasv" comes before "type" and "size".
  EXPECT_EQ(log, (std::vector<std::string>{"user anonymous", "pasv", "type i", "size /f", "retr /f", "quit"}));

  FakeFtp size150("size150");
  r = cc.call("DownloadFile", size150.url(), qvCallTable{}, record_ftp_progress);
  ASSERT_EQ(r.code, 0);
  ASSERT_FALSE(ftp_progress.empty());
  EXPECT_EQ(ftp_progress.back()["total"].num(), 1234);

  // The announced size only starts the buffer.
  FakeFtp huge("hugesize");
  r = cc.call("DownloadFile", huge.url());
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "0123456789");
}

TEST_F(FtpTest, LineBreaksCannotInjectCommands) {
  // The line break arrives raw in the first case. In the second it is hidden in escapes that
  // "encoded" tells the command to take as they are, so the check has to hold after decoding too.
  struct Case {
    std::string path;
    qvCallTable options;
  } cases[] = {
      {"/a\r\nDELE x", {}},
      {"/a%0d%0aDELE x", {{"encoded", true}}},
  };
  for (const Case &c : cases) {
    FakeFtp fake("plain");
    EXPECT_EQ(cc.call("DownloadFile", fake.url(c.path), c.options).code, ERR_BADURL);
    // The refusal comes before any command: the server only sees a close.
    EXPECT_TRUE(fake.commands(false).empty());
  }
  FakeFtp fake("plain");
  // The user name is refused before the connection opens.
  const std::string user = "ftp://x%0d%0adele%20y:p@127.0.0.1:" + std::to_string(fake.port) + "/f";
  EXPECT_EQ(cc.call("DownloadFile", user, qvCallTable{{"encoded", true}}).code, ERR_BADURL);
  EXPECT_TRUE(fake.commands(false).empty());
}

using FtpTestTimed = FtpTest;

TEST_F(FtpTestTimed, ASilentServerTimesOut) {
  FakeFtp fake("silent");
  // The timeout is 300 ms, and the limit of 1000 ms below leaves room for a slow machine while
  // still catching a wait that ignores the setting.
  ASSERT_EQ(cc.call("SetNetworkTimeout", 300).code, 0);
  const double start = os_get_seconds(0);
  EXPECT_EQ(cc.call("DownloadFile", fake.url()).code, ERR_RECVTIMEOUT);
  EXPECT_LT(net_test_ms_since(start), 1000);
}

TEST(FtpReplies, NumbersAreReadStrictly) {
  int32_t port = 0;
  // The last two of the six numbers are the port's high and low byte: 200 and 10 give 200 * 256 +
  // 10 = 51210.
  EXPECT_EQ(net_ftp_parse_pasv("227 Entering Passive Mode (127,0,0,1,200,10).", &port), 0);
  EXPECT_EQ(port, 200 * 256 + 10);
  // Refused are too few numbers, too many, one above 255, and none at all.
  for (const char *bad : {"227 (1,2,3,4,5)", "227 (1,2,3,4,5,6,7)", "227 (1,2,3,4,256,1)", "227 none"})
    EXPECT_EQ(net_ftp_parse_pasv(bad, &port), ERR_FTPERROR) << bad;
  // A size counts only when a number is followed by "bytes" in either case. Anything else gives 0,
  // meaning unknown, and so does a number too large for 64 bits.
  const std::pair<const char *, int64_t> sizes[] = {
      {"150 Opening BINARY mode data connection for f (1234 bytes)", 1234},
      {"150 Opening (1234 BYTES)", 1234},
      {"150 Opening 1234 octets", 0},
      {"150 (99999999999999999999 bytes)", 0},
      {"150 no digits", 0},
  };
  for (const auto &[text, size] : sizes) EXPECT_EQ(net_ftp_size_from_text(text), size) << text;
  int32_t mode = 'i';
  std::string path;
  EXPECT_EQ(net_ftp_split_path("/a%20b;TYPE=a", &mode, &path), 0);
  // The suffix is matched without regard to case and the mode comes back in lower case. It is
  // removed from the path, whose escapes are decoded.
  EXPECT_EQ(mode, 'a');
  EXPECT_EQ(path, "/a b");
  EXPECT_EQ(net_ftp_split_path("/a;type=I", &mode, &path), 0);
  // The mode still held 'a' from the call before, so this shows that ";type=I" really sets it.
  EXPECT_EQ(mode, 'i');
  EXPECT_EQ(net_ftp_split_path("/a;type=x", &mode, &path), ERR_BADURL);
  // A decoded NUL would end the path early wherever it is handled as a C string, so it is refused.
  EXPECT_EQ(net_ftp_split_path("/a%00b", &mode, &path), ERR_BADURL);
}

}  // namespace
