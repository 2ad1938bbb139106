// DownloadFile against real servers: nginx with a configuration of the
// test's own (static files, redirect chains, Basic authorization, a
// rewritten body sent chunked, a rate-limited location, and an access log
// that shows what arrived), and python3's http.server.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include <sstream>
#include <vector>
#include "libs/dos/lib_dos.h"
#include "network_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

void write_file(const std::string &path, const std::string &data) { std::ofstream(path, std::ios::binary) << data; }

// DIR and PORT are filled in before the file is written. With daemon and master process off, the
// started process is the server itself. The log line has seven fields split by bars, with "-" for
// a header that did not arrive. The second listen address gives /away another host on the same
// port. At 200k a second, the 300000 bytes of /slow/big.bin cannot leave in one burst.
const char *const config = R"(daemon off;
master_process off;
error_log stderr;
pid DIR/nginx.pid;
events { worker_connections 64; }
http {
  log_format probe '$request|$http_host|$http_authorization|$http_user_agent|$http_te|$http_connection|$content_length';
  access_log DIR/access.log probe;
  client_body_temp_path DIR/tmp/body;
  proxy_temp_path DIR/tmp/proxy;
  fastcgi_temp_path DIR/tmp/fastcgi;
  uwsgi_temp_path DIR/tmp/uwsgi;
  scgi_temp_path DIR/tmp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:PORT;
    listen 127.0.0.2:PORT;
    root DIR/www;
    location = /r1 { return 302 /r2; }
    location = /r2 { return 302 /r3; }
    location = /r3 { return 302 /r4; }
    location = /r4 { return 302 /r5; }
    location = /r5 { return 302 /r6; }
    location = /r6 { return 302 /r7; }
    location = /away { return 302 http://127.0.0.2:PORT/x; }
    location = /same { return 302 /private/x; }
    location = /same-relative { absolute_redirect off; return 302 /private/x; }
    location /private/ { auth_basic "probe"; auth_basic_user_file DIR/htpasswd; }
    location /filtered/ { sub_filter 'a' 'A'; sub_filter_once off; sub_filter_types *; }
    location /slow/ { limit_rate 200k; }
  }
}
)";

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched word
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class NginxTransferTest : public NetworkTest {
 protected:
  // Runs once, so all cases share the files and both servers. An early return leaves `dir` null,
  // which SetUp turns into a skip. A server that does not answer within five seconds gets port 0,
  // which SetUp checks for nginx and the http.server case for python.
  static void SetUpTestSuite() {
    if (!qv_have_program("nginx") && access("/usr/sbin/nginx", X_OK) != 0) return;
    dir = new qvTempDir();
    const std::string &d = dir->path;
    // mkdir makes one level at a time, so "/www" must stand before its subdirectories.
    for (const char *sub : {"/tmp", "/www", "/www/private", "/www/filtered", "/www/slow", "/www/sub"})
      mkdir((d + sub).c_str(), 0755);
    // The fixed seed gives the same 1048576 bytes in each run.
    std::mt19937 random(73);
    std::string noise(1 << 20, '\0');
    for (char &c : noise) c = static_cast<char>(random());
    write_file(d + "/www/random.bin", noise);
    std::string all;
    // Each byte value from 0 to 255 occurs once, so a body treated as text, cut at a NUL or
    // changed at a line end would differ.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    write_file(d + "/www/bytes.bin", all);
    write_file(d + "/www/x", "plain x\n");
    write_file(d + "/www/a b", "with a space\n");
    write_file(d + "/www/private/x", "private x\n");
    write_file(d + "/www/sub/index.txt", "listed\n");
    // The filter changes the body on its way out, so nginx cannot announce a length beforehand and
    // sends chunks.
    write_file(d + "/www/filtered/page.txt", std::string(50000, 'a') + "banana\n");
    write_file(d + "/www/slow/big.bin", noise.substr(0, 300000));
    int status = 0;
    const std::string hash = qv_run_output({"openssl", "passwd", "-apr1", "p"}, &status);
    // One user, "u" with password "p", as the URLs below spell it.
    write_file(d + "/htpasswd", "u:" + hash);
    // The port has to be known before the configuration is written, because the listen lines and
    // the /away target contain it.
    port = net_test_free_port();
    write_file(d + "/nginx.conf", replace_all(replace_all(config, "DIR", d), "PORT", std::to_string(port)));
    // The -e option covers messages nginx writes before it has read the configuration's own
    // error_log line.
    nginx = new qvPeerProcess({"/usr/sbin/nginx", "-e", "stderr", "-p", d, "-c", d + "/nginx.conf"});
    if (!nginx->wait_for_port(port, 5000)) port = 0;
    python_port = net_test_free_port();
    qvProcessOptions options;
    // http.server serves its working directory, so it offers the same files as nginx.
    options.cwd = d + "/www";
    python = new qvPeerProcess(
        {"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(python_port)}, options);
    if (!python->wait_for_port(python_port, 5000)) python_port = 0;
  }
  static void TearDownTestSuite() {
    // The servers go before the directory they work in. After an early return in the setup these
    // pointers are null, and delete ignores them.
    delete nginx;
    delete python;
    delete dir;
    nginx = python = nullptr;
    dir = nullptr;
  }
  void SetUp() override {
    NetworkTest::SetUp();
    // This comes before the port check, so a machine without nginx skips, while an nginx that is
    // there but does not start fails.
    if (dir == nullptr) GTEST_SKIP() << "no nginx here";
    ASSERT_GT(port, 0) << "nginx did not start";
    ASSERT_EQ(libs.add(cc, {"dos"}), 0);
  }
  static std::string url(const std::string &path, const std::string &host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(port) + path;
  }
  // Without -L curl does not follow redirects, and without -f it prints the body of an error
  // answer. The result is thus the page of exactly this URL, a 302 or 404 page included.
  static std::string curl(const std::string &u) {
    int status = 0;
    return qv_run_output({"curl", "-s", u}, &status);
  }
  // Counting newlines leaves out a line that is still being written.
  static size_t logged_lines() {
    const std::string log = qv_read_file(dir->path + "/access.log");
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // The access log's last line, once the log has more than `before` lines:
  // nginx may write it after the client has read the whole answer.
  static std::string last_logged(size_t before) {
    // Waits at most 200 times 10 ms, about two seconds. After that the current last line is
    // returned, and the caller's comparison fails instead of hanging. `before` must be taken ahead
    // of the request.
    for (int i = 0; i < 200 && logged_lines() <= before; ++i) usleep(10000);
    std::string log = qv_read_file(dir->path + "/access.log");
    if (!log.empty() && log.back() == '\n') log.pop_back();
    // With a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return log.substr(log.rfind('\n') + 1);
  }
  // The lines logged after the first `before`, once there are `count` of
  // them: nginx finishes a request's line when its connection ends, so a
  // redirect's line may follow the line of the request it led to.
  static std::vector<std::string> logged_since(size_t before, size_t count) {
    for (int i = 0; i < 200 && logged_lines() < before + count; ++i) usleep(10000);
    std::vector<std::string> lines;
    std::istringstream in(qv_read_file(dir->path + "/access.log"));
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n)
      if (n >= before) lines.push_back(line);
    return lines;
  }
  static std::string message(int32_t code) {
    char text[1024];
    rt_format_error(code, text, sizeof text);
    return text;
  }

  static qvTempDir *dir;
  static qvPeerProcess *nginx, *python;
  static int port, python_port;
};
qvTempDir *NginxTransferTest::dir = nullptr;
qvPeerProcess *NginxTransferTest::nginx = nullptr;
qvPeerProcess *NginxTransferTest::python = nullptr;
int NginxTransferTest::port = 0;
int NginxTransferTest::python_port = 0;

TEST_F(NginxTransferTest, DocumentsEqualTheFilesAndCurl) {
  // "/r1" compares equal although curl stops at the first redirect and DownloadFile goes on to
  // "/r6": nginx's 302 page does not mention its target. "/missing" succeeds with the 404 page as
  // its document, since fail404 is not set.
  for (const char *name : {"/random.bin", "/bytes.bin", "/filtered/page.txt", "/r1", "/missing"}) {
    const std::string expected = curl(url(name));
    ASSERT_FALSE(expected.empty()) << name;
    const qvCallResult r = cc.call("DownloadFile", url(name));
    ASSERT_EQ(r.code, 0) << name;
    EXPECT_TRUE(r.str(0) == expected) << name;
    EXPECT_EQ(r.num(1), static_cast<double>(expected.size()));
    const std::string file = dir->path + "/copy";
    const qvCallResult saved = cc.call("DownloadFile", url(name), qvCallTable{{"file", file}});
    ASSERT_EQ(saved.code, 0) << name;
    // With a "file" the data goes to disk: the first result is empty, and the second is still the
    // byte count.
    EXPECT_EQ(saved.values, (std::vector<qvCallValue>{"", static_cast<double>(expected.size())}));
    EXPECT_TRUE(qv_read_file(file) == expected) << name;
  }
  EXPECT_TRUE(curl(url("/random.bin")) == qv_read_file(dir->path + "/www/random.bin"));
  // The sixth answer of the chain is the document: nginx's own 302 page.
  EXPECT_EQ(cc.call("DownloadFile", url("/r1")).str(0), curl(url("/r6")));
  // Shows that the filter really ran, since an unfiltered page would pass the comparison above as
  // well.
  EXPECT_NE(curl(url("/filtered/page.txt")).find("bAnAnA"), std::string::npos);
}

TEST_F(NginxTransferTest, TheAccessLogShowsTheRequest) {
  size_t before = logged_lines();
  ASSERT_EQ(cc.call("DownloadFile", url("/a b")).str(0), "with a space\n");
  // The space was sent as %20. The "-" fields say that neither credentials nor a Content-Length
  // came with the request.
  EXPECT_EQ(last_logged(before),
            "GET /a%20b HTTP/1.1|127.0.0.1:" + std::to_string(port) + "|-|Quorvanta 9.1|trailers|close, TE|-");
  before = logged_lines();
  const qvCallResult r = cc.call("DownloadFile", "http://u:p@127.0.0.1:" + std::to_string(port) + "/private/x");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "private x\n");
  // "dTpw" is the Base64 form of "u:p", taken from the URL.
  EXPECT_NE(last_logged(before).find("|Basic dTpw|"), std::string::npos);
}

TEST_F(NginxTransferTest, AuthorizationAndRedirects) {
  EXPECT_EQ(cc.call("DownloadFile", url("/private/x")).code, ERR_REQAUTH);
  const std::string wrong = "http://u:q@127.0.0.1:" + std::to_string(port) + "/private/x";
  // Missing credentials are an error, but refused ones give the server's 401 page as the document,
  // the same page curl gets without any.
  EXPECT_EQ(cc.call("DownloadFile", wrong).str(0), curl(url("/private/x")));
  const std::string with = "http://u:p@127.0.0.1:" + std::to_string(port);
  // Another host: no credentials travel.
  size_t before = logged_lines();
  ASSERT_EQ(cc.call("DownloadFile", with + "/away").str(0), "plain x\n");
  // Two lines are expected, /away on the first host and /x on the second. Their order is not
  // fixed, so the check searches them all.
  const std::vector<std::string> lines = logged_since(before, 2);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "GET /x HTTP/1.1|127.0.0.2:" + std::to_string(port) + "|-|Quorvanta 9.1|trailers|close, TE|-"),
            lines.end());
  // The same origin, written absolute (nginx's default) or relative.
  for (const char *path : {"/same", "/same-relative"}) {
    before = logged_lines();
    EXPECT_EQ(cc.call("DownloadFile", with + path).str(0), "private x\n") << path;
    // The extra 1 makes the wait cover both lines, the redirect's and that of the request it led
    // to.
    EXPECT_NE(last_logged(before + 1).find("|Basic dTpw|"), std::string::npos) << path;
  }
}

TEST_F(NginxTransferTest, FailuresNameTheirObject) {
  qvCallResult r = cc.call("DownloadFile", url("/missing"), qvCallTable{{"fail404", true}});
  EXPECT_EQ(r.code, ERR_FILENOTFOUND);
  // Only the code is passed to the formatter, so the name in the text comes from what the failed
  // call left behind.
  EXPECT_EQ(message(r.code), "File /missing not found on this server!");
  r = cc.call("DownloadFile", url("/x"), qvCallTable{{"file", "/nonexistent/x"}});
  EXPECT_EQ(r.code, ERR_WRITEFILE);
  EXPECT_EQ(message(r.code), "Cannot write to file /nonexistent/x !");
}

TEST_F(NginxTransferTest, AsynchronousRunsMatchTheSynchronousResult) {
  const qvCallResult sync = cc.call("DownloadFile", url("/slow/big.bin"));
  ASSERT_EQ(sync.code, 0);
  const qvCallResult started = cc.call("DownloadFile", url("/slow/big.bin"), qvCallTable{{"async", true}});
  ASSERT_EQ(started.code, 0);
  qvCallResult r;
  int falses = 0;
  // An unfinished step returns a single false; the last one returns true, the data and the size.
  // The bound of 100000 rounds with 500 microseconds of sleep ends the loop after some 50 seconds
  // at the earliest.
  for (int i = 0; i < 100000; ++i) {
    r = cc.call("ContinueAsyncOperation", started.pointer(0));
    ASSERT_EQ(r.code, 0);
    if (r[0].boolean_value()) break;
    ASSERT_EQ(r.size(), 1u);
    ++falses;
    usleep(500);
  }
  // At least one unfinished step proves that the transfer ran in pieces; the rate limit sees to
  // that.
  EXPECT_GT(falses, 0);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r.str(1) == sync.str(0));
  EXPECT_EQ(r.num(2), sync.num(1));
  // The finished operation is gone, so its handle is no longer found.
  EXPECT_EQ(cc.call("ContinueAsyncOperation", started.pointer(0)).code, ERR_FINDARRAY);
}

TEST_F(NginxTransferTest, RelativeLocationsOfHttpServerAreFollowed) {
  ASSERT_GT(python_port, 0) << "http.server did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(python_port);
  // "/sub" is a directory, so http.server redirects to "/sub/" and answers there with a listing.
  // curl asks for that address directly because it would not follow.
  const qvCallResult r = cc.call("DownloadFile", base + "/sub");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), curl(base + "/sub/"));
  EXPECT_NE(r.str(0).find("index.txt"), std::string::npos);
}

}  // namespace
