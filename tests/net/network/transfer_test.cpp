// DownloadFile and UploadFile against the scripted HTTP peer
// (peers/http_peer.py, on 127.0.0.1 and 127.0.0.2), the fake adapter and
// the URL helpers.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "fakenet_fixture.h"
#include "libs/dos/lib_dos.h"
#include "net/network/net_transfer.h"
#include "net/network/net_url.h"
#include "network_fixture.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

std::string cut_bytes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(i % 251);
  return out;
}

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The message of the last failure, with the name or number it recorded.
std::string message(int32_t code) {
  char text[1024];
  rt_format_error(code, text, sizeof text);
  return text;
}

std::vector<qvCallTable> progress;
qvCallValue answer = 0;
qvCommandCall *current = nullptr;
void *cancel_handle = nullptr;

int32_t record_progress(qvVmState *) {
  progress.push_back(current->to_value(1).tab());
  current->push(answer);
  return 1;
}

int32_t cancel_own(qvVmState *) {
  progress.push_back(current->to_value(1).tab());
  if (progress.size() == 2) {
    EXPECT_EQ(current->call("CancelAsyncOperation", cancel_handle).code, 0);
  }
  current->push(0);
  return 1;
}

class TransferTest : public NetworkTest {
 protected:
  static void SetUpTestSuite() {
    peer = new qvPeerProcess({"/usr/bin/python3", "peers/http_peer.py"});
    for (int i = 0; i < 300 && peer->output().find('\n') == std::string::npos; ++i) usleep(10000);
    port = std::atoi(peer->output().c_str());
  }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_GT(port, 0) << "the HTTP peer did not start";
    ASSERT_EQ(libs.add(cc, {"dos"}), 0);
    progress.clear();
    answer = 0;
    current = &cc;
  }
  static std::string url(const std::string &path, const std::string &host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(port) + path;
  }
  static std::string host_field() { return "127.0.0.1:" + std::to_string(port); }

  static qvPeerProcess *peer;
  static int port;
};
qvPeerProcess *TransferTest::peer = nullptr;
int TransferTest::port = 0;

// ---------------------------------------------------------------- the request

TEST_F(TransferTest, TheRequestHeadIsWrittenByteForByte) {
  const std::string h = host_field();
  struct Case {
    std::string url;
    qvCallTable options;
    std::string expected;
  } cases[] = {
      {url("/echo?q=1"),
       {},
       "GET /echo?q=1 HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + h +
           "\r\nUser-Agent: Quorvanta 9.1\r\n\r\n"},
      {url("/echo"),
       {{"post", "abc"}},
       "POST /echo HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + h +
           "\r\nUser-Agent: Quorvanta 9.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           "3\r\n\r\nabc\r\n"},
      {url("/echo"),
       {{"customheaders", "X-One: 1\r\nX-Two: 2\r\n"}, {"useragent", "Probe/2"}},
       "GET /echo HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + h +
           "\r\nUser-Agent: Probe/2\r\nX-One: 1\r\nX-Two: 2\r\n\r\n"},
      {"http://u:a+b~@" + h + "/echo",
       {},
       "GET /echo HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + h +
           "\r\nUser-Agent: Quorvanta 9.1\r\nAuthorization: Basic dTphK2J+\r\n\r\n"},
      // Through a proxy (the peer itself): the whole URL without its
      // credentials, which only the Authorization field carries.
      {"http://u:p@127.0.0.2:" + std::to_string(port) + "/x",
       {{"proxy", url("")}},
       "GET http://127.0.0.2:" + std::to_string(port) +
           "/x HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: 127.0.0.2:" + std::to_string(port) +
           "\r\nUser-Agent: Quorvanta 9.1\r\nAuthorization: Basic dTpw\r\n\r\n"},
      {"http://127.0.0.1:" + std::to_string(port) + "/a/b/c",
       {},
       "GET /a/x HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + h +
           "\r\nUser-Agent: Quorvanta 9.1\r\n\r\n"},
      {url("/a b"), {{"redirect", false}}, "not here"},
  };
  for (const Case &c : cases) {
    const qvCallResult r = cc.call("DownloadFile", c.url, c.options);
    ASSERT_EQ(r.code, 0) << c.url;
    EXPECT_EQ(r.str(0), c.expected) << c.url;
    EXPECT_EQ(r.num(1), static_cast<double>(c.expected.size()));
  }
}

TEST_F(TransferTest, RedirectsCarryCredentialsOnlyToTheSameOrigin) {
  struct Case {
    const char *path;
    bool authorized;
    const char *request_line;
  } cases[] = {
      {"/toother", false, "GET /echo HTTP/1.1"},  // to 127.0.0.2
      {"/tosame", true, "GET /echo HTTP/1.1"},
      {"/torelative", true, "GET /echo?a%20b HTTP/1.1"},
  };
  for (const Case &c : cases) {
    const qvCallResult r = cc.call("DownloadFile", "http://u:p@" + host_field() + c.path);
    ASSERT_EQ(r.code, 0) << c.path;
    EXPECT_EQ(r.str(0).rfind(c.request_line, 0), 0u) << r.str(0);
    EXPECT_EQ(r.str(0).find("Authorization: Basic dTpw") != std::string::npos, c.authorized) << c.path;
  }
  EXPECT_NE(cc.call("DownloadFile", url("/toother")).str(0).find("Host: 127.0.0.2:"), std::string::npos);
}

// ---------------------------------------------------------------- responses

TEST_F(TransferTest, BodiesOfEveryFramingArriveWhole) {
  std::string pieces;
  for (int i = 0; i < 5; ++i) pieces += std::string(19, '0') + std::to_string(i);
  const std::pair<const char *, std::string> cases[] = {
      {"/pieces", pieces}, {"/chunked", "hello world"}, {"/nospace", "abcdefgh"},
      {"/five", "abcde"},  {"/continue", "after 100"},  {"/missing", "not here"},
  };
  for (const auto &[path, body] : cases) {
    const qvCallResult r = cc.call("DownloadFile", url(path));
    ASSERT_EQ(r.code, 0) << path;
    EXPECT_EQ(r.str(0), body) << path;
    EXPECT_EQ(r.num(1), static_cast<double>(body.size())) << path;
  }
}

TEST_F(TransferTest, BadResponsesFailWithTheirCodes) {
  struct Case {
    const char *path;
    qvCallTable options;
    int32_t code;
    const char *message;
  } cases[] = {
      {"/gzip", {}, ERR_HTTPTE, "Unsupported HTTP transfer mode!"},
      {"/icy", {}, ERR_HTTPERROR, "HTTP error 1001 occurred!"},
      {"/badversion", {}, ERR_HTTPERROR, "HTTP error 1002 occurred!"},
      {"/nospacestatus", {}, ERR_HTTPERROR, "HTTP error 1003 occurred!"},
      {"/204", {}, ERR_HTTPERROR, "HTTP error 204 occurred!"},
      {"/304", {}, ERR_HTTPERROR, "HTTP error 304 occurred!"},
      {"/badchunk", {}, ERR_HTTPERROR, "HTTP error 3000 occurred!"},
      {"/hugechunk", {}, ERR_HTTPERROR, "HTTP error 3000 occurred!"},
      {"/cut", {}, ERR_RECVCLOSED, nullptr},
      {"/huge", {}, ERR_RECVCLOSED, nullptr},
      {"/tohttps", {}, ERR_UNKPROTOCOL, nullptr},
      {"/missing", {{"fail404", true}}, ERR_FILENOTFOUND, "File /missing not found on this server!"},
  };
  for (const Case &c : cases) {
    const qvCallResult r = cc.call("DownloadFile", url(c.path), c.options);
    EXPECT_EQ(r.code, c.code) << c.path;
    if (c.message != nullptr) {
      EXPECT_EQ(message(r.code), c.message);
    }
  }
}

using TransferTestTimed = TransferTest;

TEST_F(TransferTestTimed, ASilentPeerTimesOut) {
  ASSERT_EQ(cc.call("SetNetworkTimeout", 300).code, 0);
  const double start = os_get_seconds(0);
  EXPECT_EQ(cc.call("DownloadFile", url("/silent")).code, ERR_RECVTIMEOUT);
  EXPECT_LT(net_test_ms_since(start), 1000);
}

TEST_F(TransferTest, DownloadsIntoFiles) {
  qvTempDir tmp;
  const std::string file = tmp.path + "/out";
  qvCallResult r = cc.call("DownloadFile", url("/chunked"), qvCallTable{{"file", file}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 11}));
  EXPECT_EQ(qv_read_file(file), "hello world");
  // A body cut off replaces nothing: the old file stays as it was, and
  // nothing of the bytes that arrived stays beside it.
  EXPECT_EQ(cc.call("DownloadFile", url("/cut"), qvCallTable{{"file", file}}).code, ERR_RECVCLOSED);
  EXPECT_EQ(qv_read_file(file), "hello world");
  EXPECT_EQ(names_in(tmp.path), std::set<std::string>{"out"});
  // An error answer is still the document.
  r = cc.call("DownloadFile", url("/elsewhere"), qvCallTable{{"file", file}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"", 8}));
  EXPECT_EQ(qv_read_file(file), "not here");
  r = cc.call("DownloadFile", url("/five"), qvCallTable{{"file", "/nonexistent/x"}});
  EXPECT_EQ(r.code, ERR_WRITEFILE);
  EXPECT_EQ(message(r.code), "Cannot write to file /nonexistent/x !");
}

// ---------------------------------------------------------------- URLs and options

TEST_F(TransferTest, UrlsAndOptionsAreChecked) {
  const std::string h = host_field();
  struct Case {
    std::string url;
    qvCallTable options;
    int32_t code;
  } cases[] = {
      {"https://" + h + "/echo", {}, ERR_UNKPROTOCOL},
      {"gopher://x/", {}, ERR_UNKPROTOCOL},
      {"no scheme", {}, ERR_UNKPROTOCOL},
      {"http://u@h/", {}, ERR_BADURL},
      {"http://u:@h/", {}, ERR_BADURL},
      {"http://h:x/", {}, ERR_BADURL},
      {url("/echo"), {{"proxy", "ftp://p"}}, ERR_WRONGUSAGE},
      {url("/echo"), {{"transfermode", 3}}, ERR_WRONGUSAGE},
      {url("/echo"), {{"post", ""}}, ERR_WRONGUSAGE},
      {url("/%4"), {{"encoded", true}}, ERR_WRONGUSAGE},
      {url("/echo"), {{"ssl", true}}, ERR_SOCKET},
  };
  for (const Case &c : cases) EXPECT_EQ(cc.call("DownloadFile", c.url, c.options).code, c.code) << c.url;
  EXPECT_EQ(last_error_name(), "ssl requires a network adapter");
  const qvCallResult encoded = cc.call("DownloadFile", url("/echo%41%20"), qvCallTable{{"encoded", true}});
  EXPECT_EQ(encoded.str(0).rfind("GET /echoA%20 HTTP/1.1", 0), 0u);
}

TEST(TransferUrl, EscapingSplittingAndResolving) {
  std::string out;
  for (const char c : std::string("\"<>%\\^[]`+$, {") + '\xff') {
    ASSERT_EQ(net_url_escape(std::string(1, c), false, &out), 0);
    char expected[4];
    std::snprintf(expected, sizeof expected, "%%%02x", static_cast<uint8_t>(c));
    EXPECT_EQ(out, expected);
  }
  ASSERT_EQ(net_url_escape("a-z~", false, &out), 0);
  EXPECT_EQ(out, "a-z%7e");
  ASSERT_EQ(net_url_escape("%41%20%2b%7E", true, &out), 0);
  EXPECT_EQ(out, "A%20%2b%7E");
  EXPECT_EQ(net_url_escape("%4", true, &out), ERR_WRONGUSAGE);
  EXPECT_EQ(net_url_escape("%g0", true, &out), ERR_WRONGUSAGE);

  qvUrlParts p;
  ASSERT_EQ(net_url_split("HTTP://us%20r:p%2bw@host:8080", &p), 0);
  EXPECT_EQ(p.scheme, NET_SCHEME_HTTP);
  EXPECT_EQ(p.user, "us r");
  EXPECT_EQ(p.password, "p+w");
  EXPECT_EQ(p.host, "host");
  EXPECT_EQ(p.port, 8080);
  EXPECT_EQ(p.path, "/");
  EXPECT_EQ(net_url_host_field(p), "host:8080");
  ASSERT_EQ(net_url_split("http://host:80/x", &p), 0);
  EXPECT_EQ(net_url_host_field(p), "host");

  const std::pair<const char *, const char *> resolved[] = {
      {"../x", "http://h/a/x"},       {"c", "http://h/a/b/c"},      {"/p?q", "http://h/p?q"},
      {"//o:1/p", "http://o:1/p"},    {"?z", "http://h/a/b/c?z"},   {"https://s/t", "https://s/t"},
      {"./d/../e", "http://h/a/b/e"}, {"../../../..", "http://h/"}, {"/a b", "http://h/a%20b"},
  };
  for (const auto &[location, expected] : resolved)
    EXPECT_EQ(net_url_resolve("http://h/a/b/c?y", location), expected) << location;
}

TEST(TransferHttp, NumbersFromTheServerAreReadWithOverflowChecks) {
  const std::pair<const char *, int64_t> chunks[] = {
      {"1a;ext=1", 26},
      {"0", 0},
      {"4000000000000000", int64_t{1} << 62},
      {"4000000000000001", -1},
      {"ccccccccccccccccccccc6", -1},
      {"zz", -1},
      {"", -1},
  };
  for (const auto &[line, expected] : chunks) {
    int64_t size = -2;
    const int32_t rc = net_http_parse_chunk_size(line, &size);
    EXPECT_EQ(rc, expected < 0 ? ERR_HTTPERROR : 0) << line;
    if (expected >= 0) {
      EXPECT_EQ(size, expected) << line;
    }
  }
  const std::pair<const char *, int64_t> lengths[] = {
      {"Content-Length: 9223372036854775807", INT64_MAX},
      {"content-length:   12", 12},
      {"Content-Length: 9223372036854775808", -1},
      {"Content-Length: 99999999999999999999", -1},
      {"Content-Length:5", 7},
  };
  for (const auto &[line, expected] : lengths) {
    int64_t length = 7;
    bool chunked = false;
    std::string location;
    ASSERT_EQ(net_http_parse_header(line, &length, &chunked, &location), 0);
    EXPECT_EQ(length, expected) << line;
  }
}

// ---------------------------------------------------------------- uploads

TEST_F(TransferTest, UploadsSendAMultipartBodyOfTheAnnouncedLength) {
  qvTempDir tmp;
  const std::string file = tmp.path + "/part.bin";
  std::ofstream(file, std::ios::binary) << cut_bytes(20000);
  const qvCallTable form{
      {0, qvCallTable{{"name", "field"}, {"data", "value"}}},
      {1, qvCallTable{{"name", "upload"}, {"file", file}, {"mimetype", "image/x-test"}, {"filealias", "a.bin"}}},
  };
  const qvCallResult r = cc.call("UploadFile", url("/upload"), qvCallTable{{"formdata", form}}, record_progress, 7);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 2u);
  const std::string &json = r.str(0);
  EXPECT_EQ(r.num(1), static_cast<double>(json.size()));
  const size_t announced = json.find("\"announced\": ");
  const size_t received = json.find("\"received\": ");
  ASSERT_NE(announced, std::string::npos);
  EXPECT_EQ(std::atoll(json.c_str() + announced + 13), std::atoll(json.c_str() + received + 12));
  EXPECT_NE(json.find(R"({"name": "field", "filename": null, "type": null, "data": "value"})"), std::string::npos);
  EXPECT_NE(json.find(R"({"name": "upload", "filename": "a.bin", "type": "image/x-test", "data": ")"),
            std::string::npos);
  // Progress: the multipart body as it goes out, then the response.
  ASSERT_FALSE(progress.empty());
  const double total = std::atof(json.c_str() + announced + 13);
  EXPECT_EQ(progress.front()["action"], 0);
  EXPECT_EQ(progress.front()["total"].num(), total);
  EXPECT_EQ(progress.front()["userdata"], 7);
  double last_upload = 0;
  for (const qvCallTable &call : progress)
    if (call["action"].num() == 0) last_upload = call["count"].num();
  EXPECT_EQ(last_upload, total);
  EXPECT_EQ(progress.back()["action"], 1);
  EXPECT_EQ(progress.back()["count"].num(), static_cast<double>(json.size()));
}

TEST_F(TransferTest, FormItemsAreChecked) {
  struct Case {
    qvCallValue item;
    int32_t code;
    const char *name;
  } cases[] = {
      {"text", ERR_TABEXPECTED2, "formdata"},
      {qvCallTable{{"data", "x"}}, ERR_MISSINGFIELD, "Name"},
      {qvCallTable{{"name", "n"}}, ERR_MISSINGFIELD, "Data"},
      {qvCallTable{{"name", "n"}, {"data", "x"}, {"mimetype", "text/plain"}}, ERR_MISSINGFIELD, "FileAlias"},
      {qvCallTable{{"name", "n"}, {"data", "x"}, {"filealias", "f"}}, ERR_MISSINGFIELD, "MIMEType"},
      {qvCallTable{{"name", "n"}, {"file", "/nonexistent/f"}}, ERR_READFILE, "/nonexistent/f"},
      {qvCallTable{{"name", "n"}, {"file", "/dev/null"}, {"data", "x"}}, ERR_WRONGUSAGE, ""},
      {qvCallTable{{"name", ""}, {"data", "x"}}, ERR_WRONGUSAGE, ""},
      {qvCallTable{{"name", "n"}, {"data", ""}}, ERR_WRONGUSAGE, ""},
      {qvCallTable{{"name", true}, {"data", "x"}}, ERR_STRINGEXPECTED, ""},
  };
  for (const Case &c : cases) {
    const qvCallResult r = cc.call("UploadFile", url("/upload"), qvCallTable{{"formdata", qvCallTable{{0, c.item}}}});
    EXPECT_EQ(r.code, c.code) << c.name;
    if (*c.name != 0) {
      EXPECT_EQ(last_error_name(), c.name);
    }
  }
  EXPECT_EQ(cc.call("UploadFile", url("/upload"), qvCallTable{}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("UploadFile", url("/upload"), qvCallTable{{"data", "x"}}).code, ERR_WRONGUSAGE);
}

// ---------------------------------------------------------------- asynchronous runs, callbacks, silentfail

TEST_F(TransferTest, AsynchronousDownloadsEndWithTheDocument) {
  const qvCallResult sync = cc.call("DownloadFile", url("/slow"));
  ASSERT_EQ(sync.code, 0);
  const qvCallResult started = cc.call("DownloadFile", url("/slow"), qvCallTable{{"async", true}});
  ASSERT_EQ(started.code, 0);
  void *handle = started.pointer(0);
  qvCallResult r;
  int falses = 0;
  for (int i = 0; i < 100000; ++i) {
    r = cc.call("ContinueAsyncOperation", handle);
    ASSERT_EQ(r.code, 0);
    if (r[0].boolean_value()) break;
    EXPECT_EQ(r.size(), 1u);
    ++falses;
    usleep(200);
  }
  EXPECT_GT(falses, 0);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.str(1), sync.str(0));
  EXPECT_EQ(r.num(2), 200000);
  EXPECT_EQ(cc.call("ContinueAsyncOperation", handle).code, ERR_FINDARRAY);
}

TEST_F(TransferTest, CancellingKeepsTheOldFile) {
  qvTempDir tmp;
  const std::string file = tmp.write("part", "the old file");
  const int fds = net_test_count_fds();
  const qvCallResult started = cc.call("DownloadFile", url("/slow"), qvCallTable{{"async", true}, {"file", file}});
  ASSERT_EQ(started.code, 0);
  // Until a few pieces have gone into the new file beside the old one.
  auto written = [&tmp] {
    uintmax_t most = 0;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path))
      if (entry.path().filename() != "part") most = std::max(most, entry.file_size());
    return most;
  };
  for (int i = 0; i < 2000 && written() < 4000; ++i) {
    ASSERT_EQ(cc.call("ContinueAsyncOperation", started.pointer(0)).code, 0);
    usleep(1000);
  }
  ASSERT_GE(written(), 4000u);
  ASSERT_EQ(cc.call("CancelAsyncOperation", started.pointer(0)).code, 0);
  EXPECT_EQ(net_test_count_fds(), fds);
  EXPECT_EQ(qv_read_file(file), "the old file");
  EXPECT_EQ(names_in(tmp.path), std::set<std::string>{"part"});
}

TEST_F(TransferTest, CallbacksCanStopOrCancelTheirTransfer) {
  answer = 1;
  qvCallResult r = cc.call("DownloadFile", url("/pieces"), qvCallTable{}, record_progress);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(progress.size(), 1u);

  progress.clear();
  const qvCallResult started = cc.call("DownloadFile", url("/slow"), qvCallTable{{"async", true}}, cancel_own);
  ASSERT_EQ(started.code, 0);
  cancel_handle = started.pointer(0);
  for (int i = 0; i < 5000; ++i) {
    r = cc.call("ContinueAsyncOperation", cancel_handle);
    if (r.code != 0 || r[0].boolean_value()) break;
    usleep(1000);
  }
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(progress.size(), 2u);
  EXPECT_EQ(cc.call("ContinueAsyncOperation", cancel_handle).code, ERR_FINDARRAY);
}

TEST_F(TransferTest, SilentFailuresReturnTheMessage) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(net_test_free_port()) + "/";
  for (const bool async : {false, true}) {
    const qvCallResult r = cc.call("DownloadFile", refused, qvCallTable{{"silentfail", true}, {"async", async}});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.values, (std::vector<qvCallValue>{"The following network error occurred:\nConnection refused", -1}));
  }
  const qvCallResult started = cc.call("DownloadFile", url("/cut"), qvCallTable{{"silentfail", true}, {"async", true}});
  ASSERT_EQ(started.code, 0);
  qvCallResult r;
  for (int i = 0; i < 5000; ++i) {
    r = cc.call("ContinueAsyncOperation", started.pointer(0));
    if (r.code != 0 || r[0].boolean_value()) break;
    usleep(200);
  }
  char message[1024];
  rt_format_error(ERR_RECVCLOSED, message, sizeof message);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{true, message, -1}));
}

TEST_F(TransferTest, PendingTransfersEndWithTheRun) {
  const int fds = net_test_count_fds();
  ASSERT_EQ(cc.call("DownloadFile", url("/slow"), qvCallTable{{"async", true}}).code, 0);
  dos_free_all(cc.state());
  EXPECT_EQ(net_test_count_fds(), fds);
}

// ---------------------------------------------------------------- adapters and registration

class TransferAdapterTest : public TransferTest {
 protected:
  void TearDown() override {
    TransferTest::TearDown();
    qvFakeNet::remove();
  }
};

TEST_F(TransferAdapterTest, HttpTravelsOverAnAdaptersConnection) {
  qvFakeNet &fake = qvFakeNet::install();
  fake.incoming = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  fake.peer_closed = true;
  const qvCallResult r = cc.call("DownloadFile", "http://example.invalid/p", qvCallTable{{"adapter", "fakenet"}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"ok", 2}));
  EXPECT_EQ(fake.sent,
            "GET /p HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: example.invalid\r\nUser-Agent: "
            "Quorvanta 9.1\r\n\r\n");
}

TEST_F(TransferTest, TheCommandsAnswerInAnyLetterCase) {
  EXPECT_EQ(cc.call("downloadfile", "gopher://x/").code, ERR_UNKPROTOCOL);
  EXPECT_EQ(cc.call("UPLOADFILE", "gopher://x/", qvCallTable{}).code, ERR_UNKPROTOCOL);
}

}  // namespace
