// Transfers that a network adapter runs itself: the fake adapter in its
// protocol-running mode serves downloads from memory, takes uploads and
// reports its sizes through GetConnectionInfo.
#include <random>

#include "fakenet_fixture.h"
#include "libs/dos/lib_dos.h"
#include "network_fixture.h"
#include "quorvanta/error_codes.h"
#include "support/temp_dir.h"

namespace {

// The progress callback receives only the VM state, so its records and the call object it reads
// from are kept at file scope. SetUp empties the records and sets the pointer before a transfer
// can use them.
std::vector<qvCallTable> adapter_progress;
qvCommandCall *adapter_call = nullptr;

// Stores a copy of the table passed as argument 1, then pushes 0 as the callback's answer; the
// returned 1 is the number of pushed results.
int32_t record_adapter_progress(qvVmState *) {
  adapter_progress.push_back(adapter_call->to_value(1).tab());
  adapter_call->push(0);
  return 1;
}

class AdapterTransferTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"dos"}), 0);
    adapter_progress.clear();
    adapter_call = &cc;
    fake = &qvFakeNet::install();
    // A nonzero word tells the client that the adapter runs the protocol itself. With 0, as the
    // last test shows, a scheme unknown to the client fails.
    fake->write_protocol_word = 1;
    fake->run_protocol = true;
  }
  // The fake is removed last, so the base teardown can still reach it.
  void TearDown() override {
    NetworkTest::TearDown();
    qvFakeNet::remove();
  }
  // The options are taken by value, so adding the adapter entry leaves the caller's table
  // unchanged.
  static qvCallTable with_adapter(qvCallTable options = {}) {
    options.entries.emplace_back("adapter", "fakenet");
    return options;
  }
  // The adapter_progress calls as (action, count, total).
  static std::vector<std::vector<double>> calls() {
    std::vector<std::vector<double>> out;
    for (const qvCallTable &t : adapter_progress)
      out.push_back({t["action"].num(), t["count"].num(), t["total"].num()});
    return out;
  }

  qvFakeNet *fake = nullptr;
};

TEST_F(AdapterTransferTest, DownloadsArriveInRequestsOfAQuarterMebibyte) {
  const std::string body = random_bytes(1 << 20, 68);
  qvTempDir tmp;
  // The same body goes once to memory and once to a file. With a file the first result is an empty
  // string, but the byte count is returned in both cases.
  for (const bool to_file : {false, true}) {
    fake->incoming = body;
    // The body has 1048576 bytes, so the fake delivers ten pieces of 100000 and a last one of
    // 48576.
    fake->piece = 100000;
    fake->download_size = static_cast<int64_t>(body.size());
    fake->receive_sizes.clear();
    adapter_progress.clear();
    qvCallTable options = with_adapter();
    if (to_file) options.entries.emplace_back("file", tmp.file("out"));
    const qvCallResult r = cc.call("DownloadFile", "fake://h/x", options, record_adapter_progress);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.str(0), to_file ? "" : body);
    EXPECT_EQ(r.num(1), static_cast<double>(body.size()));
    if (to_file) {
      EXPECT_EQ(qv_read_file(tmp.file("out")), body);
    }
    // The client asks for a full 262144 bytes in each recorded request, even though the fake hands
    // over less.
    for (const int32_t size : fake->receive_sizes) EXPECT_EQ(size, 262144);
    // Eleven pieces, each reported once; the final "done" changes nothing.
    const auto seen = calls();
    ASSERT_EQ(seen.size(), 11u);
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i][0], 0);
      // The count is cumulative and capped at the body size: the eleventh report would be 1100000
      // and becomes 1048576.
      EXPECT_EQ(seen[i][1], std::min<double>(100000.0 * static_cast<double>(i + 1), body.size()));
      EXPECT_EQ(seen[i][2], static_cast<double>(body.size()));
    }
  }
}

TEST_F(AdapterTransferTest, UploadsGoOutInPiecesAndReturnNothing) {
  const std::string data = random_bytes(20000, 68);
  qvTempDir tmp;
  const std::string file = tmp.write("source", data);
  for (const char *key : {"data", "file"}) {
    // What was sent is cleared for each source, but the offers are kept, so the size check below
    // looks at the last offer.
    fake->sent.clear();
    fake->send_sizes.clear();
    const qvCallValue value = std::string(key) == "data" ? qvCallValue(data) : qvCallValue(file);
    const qvCallResult r = cc.call("UploadFile", "fake://h/x", with_adapter({{key, value}}));
    ASSERT_EQ(r.code, 0) << key;
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(fake->sent, data) << key;
    // 20000 bytes split into 8192 + 8192 + 3616, whether they come from a string or a file.
    EXPECT_EQ(fake->send_sizes, (std::vector<int32_t>{8192, 8192, 3616})) << key;
    ASSERT_FALSE(fake->offers.empty());
    EXPECT_EQ(fake->offers.back().sizes, std::vector<int64_t>{20000});
  }
  // With neither data, a file nor a form there is nothing to upload, which is an error of usage.
  EXPECT_EQ(cc.call("UploadFile", "fake://h/x", with_adapter()).code, ERR_WRONGUSAGE);
}

TEST_F(AdapterTransferTest, AFormUploadReportsTheUploadThenTheResponse) {
  fake->upload_size = 3000;
  // Steps of 1000 towards 3000 give three upload reports with action 0; the eight response bytes
  // follow as one report with action 1.
  fake->form_step = 1000;
  fake->incoming = "response";
  fake->download_size = 8;
  const qvCallTable form{{0, qvCallTable{{"name", "a"}, {"data", "bytes"}}}};
  const qvCallResult r =
      cc.call("UploadFile", "http://example.invalid/up", with_adapter({{"formdata", form}}), record_adapter_progress);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values, (std::vector<qvCallValue>{"response", 8}));
  ASSERT_EQ(fake->offers.size(), 1u);
  EXPECT_EQ(fake->offers[0].form.size(), 1u);
  EXPECT_EQ(calls(), (std::vector<std::vector<double>>{{0, 1000, 3000}, {0, 2000, 3000}, {0, 3000, 3000}, {1, 8, 8}}));
}

TEST_F(AdapterTransferTest, CountsPastTheRequestAreTheAdaptersFault) {
  // A full request, reported one byte longer.
  fake->over_report = 1;
  // The body is longer than one request of 262144 bytes, so the first receive is filled completely
  // and the extra byte makes the reported count 262145.
  fake->incoming = std::string(300000, 'x');
  EXPECT_EQ(cc.call("DownloadFile", "fake://h/x", with_adapter()).code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "the network adapter reported more bytes than it was given");
  EXPECT_EQ(cc.call("UploadFile", "fake://h/x", with_adapter({{"data", "abc"}})).code, ERR_SOCKET);
}

TEST_F(AdapterTransferTest, SecureAndOtherSchemesNeedANamedAdapter) {
  fake->incoming = "secure";
  const qvCallResult r = cc.call("DownloadFile", "ftps://h/x", with_adapter());
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "secure");
  ASSERT_EQ(fake->offers.size(), 1u);
  // For a scheme left to the adapter, the host offered keeps the scheme and the slash after it.
  EXPECT_EQ(fake->offers[0].host, "ftps://h/");
  // The fake is still installed here, but it is not used for these schemes unless the options name
  // it.
  EXPECT_EQ(cc.call("DownloadFile", "ftps://h/x").code, ERR_UNKPROTOCOL);
  EXPECT_EQ(cc.call("DownloadFile", "fake://h/x").code, ERR_UNKPROTOCOL);
  // An adapter that takes the connection but leaves the protocol to the
  // client cannot carry a scheme the client does not speak.
  fake->write_protocol_word = 0;
  EXPECT_EQ(cc.call("DownloadFile", "fake://h/x", with_adapter()).code, ERR_UNKPROTOCOL);
}

}  // namespace
