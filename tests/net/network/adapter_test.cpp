// Connections carried by a network adapter: the walk, the tag lists, the
// address queries and closing.
#include <cstring>

#include "fakenet_fixture.h"
#include "libs/graphics/get_attribute.h"
#include "libs/graphics/graphics_commands.h"
#include "network_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"

namespace {

// The base fixture is torn down while the fake adapter is still installed, so connections a test
// left open can still reach it; removing the fake first would take it away from under them.
class AdapterTest : public NetworkTest {
 protected:
  void TearDown() override {
    NetworkTest::TearDown();
    qvFakeNet::remove();
  }
};

// Returns null after a failed lookup, since a function with a result cannot use ASSERT; the caller
// checks the pointer before using it. The tests read through it and do not free it.
qvConnection *connection_of(int id) {
  qvConnectionNode *node = nullptr;
  EXPECT_EQ(net_find_connection(qvObjectRef{id, nullptr}, &node), 0);
  return node != nullptr ? node->connection : nullptr;
}

TEST_F(AdapterTest, APlainConnectionGetsTheFourTags) {
  qvFakeNet &fake = qvFakeNet::install();
  // Set before the connection is opened, because the fake writes this word through the pointer it
  // receives in tag 4.
  fake.write_protocol_word = 7;
  ASSERT_EQ(cc.call("SetNetworkTimeout", 1234).code, 0);
  ASSERT_EQ(cc.call("OpenConnection", 1, "example.invalid", 443, qvCallTable{{"ssl", true}}).code, 0);
  ASSERT_EQ(fake.offers.size(), 1u);
  EXPECT_EQ(fake.offers[0].host, "example.invalid");
  EXPECT_EQ(fake.offers[0].port, 443);
  // The vector comparison fixes the order of the tags as well as their presence.
  EXPECT_EQ(fake.tag_numbers(0), (std::vector<uint32_t>{1, 2, 4, 15}));
  EXPECT_EQ(fake.tag_value(0, 1), 1u);
  EXPECT_EQ(fake.tag_value(0, 2), 1234u);
  EXPECT_EQ(fake.tag_value(0, 15), 0u);
  qvConnection *c = connection_of(1);
  ASSERT_NE(c, nullptr);
  // Tag 4 carries the address of a field inside the connection itself, so that object must stay at
  // its address while the adapter may write there. The 7 checked next arrived by this route.
  EXPECT_EQ(fake.tag_value(0, 4), reinterpret_cast<uintptr_t>(&c->protocol_by_adapter));
  EXPECT_EQ(c->protocol_by_adapter, 7);
  char name[64];
  EXPECT_EQ(net_connection_adapter_name(qvObjectRef{1, nullptr}, name, sizeof name), 0);
  EXPECT_STREQ(name, "fakenet");
}

TEST_F(AdapterTest, TransferTagsFollowTheOptions) {
  qvFakeNet &fake = qvFakeNet::install();
  char data_a[] = "alpha", data_b[] = "beta";
  // The list is built back to front because the first item needs the address of the second. The
  // sizes, 4 and 5, leave out the terminating zero of each array.
  qvFormItem second{nullptr, "b", nullptr, "b.txt", data_b, nullptr, 4};
  qvFormItem first{&second, "a", "text/plain", nullptr, data_a, nullptr, 5};
  // This set has no form, no post data and an upload size of -1, so using it for an upload gives
  // the unsized case in the last row.
  const qvAdapterOptions base{"http://h/x", "user",  "pw", "proxy:1", "agent", "X-A: 1",
                              nullptr,      nullptr, 0,    -1,        nullptr};
  struct Row {
    const char *what;
    uint32_t flags;
    qvAdapterOptions options;
    std::vector<uint32_t> tags;  // empty: offered to no adapter
  };
  qvAdapterOptions form = base;
  form.form_items = &first;
  qvAdapterOptions sized = base;
  // The size is above 2^32, so a cut to 32 bits on the way to the adapter would show in the final
  // check of this test.
  sized.upload_size = 123456789012LL;
  // Without a proxy, tag 12 is missing from this row's expected list.
  sized.proxy = nullptr;
  qvAdapterOptions post = base;
  post.post_data = "k=v";
  post.post_size = 3;
  post.post_type = "application/x-www-form-urlencoded";
  // Without a user and password, tags 7 and 8 are left out, while the post fields add 16, 17 and
  // 18.
  post.user = post.password = nullptr;
  const Row rows[] = {
      {"form upload",
       NET_OPEN_UPLOAD | NET_OPEN_FOLLOW,
       form,
       {1, 2, 4, 15, 3, 5, 9, 10, 19, 20, 11, 7, 8, 12, 13, 14}},
      {"sized upload", NET_OPEN_UPLOAD, sized, {1, 2, 4, 15, 3, 5, 9, 10, 19, 20, 6, 7, 8, 13, 14}},
      {"download with post", NET_OPEN_FAIL_404, post, {1, 2, 4, 15, 3, 5, 9, 10, 19, 20, 16, 17, 18, 12, 13, 14}},
      {"unsized upload", NET_OPEN_UPLOAD, base, {}},
  };
  for (const Row &row : rows) {
    // Offers accumulate in the fake, so they are cleared to make index 0 belong to the current
    // row.
    fake.offers.clear();
    qvConnection *c = nullptr;
    const int32_t code = net_connection_open(cc.state(), "h", 80, 1, "fakenet", &row.options, row.flags, &c);
    // An upload with neither a size nor a form must fail before an adapter is asked, so no offer
    // may be recorded.
    if (row.tags.empty()) {
      EXPECT_EQ(code, ERR_SOCKET) << row.what;
      EXPECT_TRUE(fake.offers.empty()) << row.what;
      continue;
    }
    ASSERT_EQ(code, 0) << row.what;
    ASSERT_EQ(fake.offers.size(), 1u);
    EXPECT_EQ(fake.tag_numbers(0), row.tags) << row.what;
    EXPECT_STREQ(reinterpret_cast<const char *>(fake.tag_value(0, 3)), "http://h/x");
    // These connections are opened directly and not under a script's id, so the test has to free
    // them itself.
    net_connection_free(c);
  }
  // The form copy as the adapter saw it: new nodes, the script's data.
  fake.offers.clear();
  qvConnection *c = nullptr;
  ASSERT_EQ(net_connection_open(cc.state(), "h", 80, 1, "fakenet", &form, NET_OPEN_UPLOAD, &c), 0);
  // This reference points into the recorded offer, so the checks on it must be finished before the
  // offers are cleared again.
  const std::vector<qvFormItem> &seen = fake.offers[0].form;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(fake.tag_value(0, 11), reinterpret_cast<uintptr_t>(&first));
  EXPECT_EQ(seen[0].data, data_a);
  EXPECT_EQ(seen[0].size, 5);
  EXPECT_STREQ(seen[0].mime_type, "text/plain");
  EXPECT_EQ(seen[1].data, data_b);
  EXPECT_STREQ(seen[1].file_alias, "b.txt");
  EXPECT_EQ(seen[1].size, 4);
  net_connection_free(c);
  fake.offers.clear();
  ASSERT_EQ(net_connection_open(cc.state(), "h", 80, 1, "fakenet", &sized, NET_OPEN_UPLOAD, &c), 0);
  EXPECT_EQ(fake.offers[0].sizes, (std::vector<int64_t>{123456789012LL}));
  net_connection_free(c);
}

TEST_F(AdapterTest, AdaptersComeFirstAndRefusalsFail) {
  qvFakeNet &fake = qvFakeNet::install();
  // The inbuilt socket is named first in the option, yet the plugin gets the offer.
  ASSERT_EQ(cc.call("OpenConnection", 1, "h", 80, qvCallTable{{"adapter", "inbuilt|plugin"}}).code, 0);
  EXPECT_EQ(fake.offers.size(), 1u);
  fake.refuse = true;
  const qvCallResult refused = cc.call("OpenConnection", 2, "h", 80, qvCallTable{{"adapter", "fakenet"}});
  EXPECT_EQ(refused.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "connection refused");
  // With no adapter named, the plugin is asked first and refuses; the inbuilt socket then rejects
  // SSL, and its text is the one reported. That makes three offers: one accepted and two refused.
  const qvCallResult ssl = cc.call("OpenConnection", 2, "127.0.0.1", 80, qvCallTable{{"ssl", true}});
  EXPECT_EQ(ssl.code, ERR_SOCKET);
  EXPECT_EQ(last_error_name(), "ssl requires a network adapter");
  EXPECT_EQ(fake.offers.size(), 3u);
}

TEST_F(AdapterTest, AddressQueriesAskTheAdapter) {
  qvFakeNet &fake = qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 1, "h", 80).code, 0);
  EXPECT_EQ(cc.call("GetConnectionIP", 1).str(0), "192.0.2.2");
  EXPECT_EQ(cc.call("GetLocalIP", 1).str(0), "192.0.2.1");
  // The connection was opened with port 80, so 443 can only be the adapter's own answer.
  EXPECT_EQ(cc.call("GetConnectionPort", 1).num(0), 443);
  EXPECT_EQ(cc.call("GetLocalPort", 1).num(0), 4000);
  EXPECT_EQ(cc.call("GetConnectionProtocol", 1).num(0), 0);
  // The fake now fills the buffer without a terminating zero. The query must still give a bounded
  // string, one character shorter than the buffer size.
  fake.terminate_texts = false;
  EXPECT_EQ(cc.call("GetConnectionIP", 1).str(0), std::string(QV_NET_ADDRESS_SIZE - 1, 'A'));
  EXPECT_EQ(cc.call("CloseConnection", 1).code, 0);
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(AdapterTest, AForeignAdapterIsNeverAsked) {
  // Installed with true, the fake counts as foreign. A real listener is needed because the inbuilt
  // socket has to carry the connection.
  qvFakeNet &fake = qvFakeNet::install(true);
  qvTestSocket listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  EXPECT_TRUE(fake.offers.empty());
  char name[64];
  EXPECT_EQ(net_connection_adapter_name(qvObjectRef{1, nullptr}, name, sizeof name), 0);
  EXPECT_STREQ(name, "inbuilt");
}

// GetAttribute's CLIENT row names what carries a connection: the inbuilt
// socket to a real listener, or the adapter plugin.
TEST_F(AdapterTest, GetAttributeNamesAConnectionsAdapter) {
  cc.add("GetAttribute", graphics_cmd_get_attribute);
  const int32_t client = NET_CONNECTION_TYPE;
  qvTestSocket listener = net_test_listener();
  ASSERT_EQ(cc.call("OpenConnection", 1, "127.0.0.1", listener.port()).code, 0);
  // The fake is installed only after connection 1 exists, so that one belongs to the inbuilt
  // socket and connection 2 to the plugin.
  qvFakeNet::install();
  ASSERT_EQ(cc.call("OpenConnection", 2, "h", 80, qvCallTable{{"adapter", "fakenet"}}).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", client, 1, ATTR_ADAPTER).str(0), "inbuilt");
  EXPECT_EQ(cc.call("GetAttribute", client, 2, ATTR_ADAPTER).str(0), "fakenet");
  EXPECT_EQ(cc.call("GetAttribute", client, 2, ATTR_WIDTH).code, ERR_UNKNOWNATTR);
  const qvCallResult missing = cc.call("GetAttribute", client, 3, ATTR_ADAPTER);
  EXPECT_EQ(missing.code, ERR_FINDCLIENT);
}

}  // namespace
