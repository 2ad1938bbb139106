/*
 * Plays a network adapter inside the test process, with memory in place of a network. install()
 * resets the single instance, fills its plugin record with the entry functions below and adds it
 * to the plugin list, from where connections are offered to it. The entry functions receive no
 * instance, so they reach the settings and recordings through the file's `fake` pointer, and
 * install() must therefore run before any of them or get(). A test sets fields on the returned
 * object, runs commands, then reads back what was offered, sent and asked for.
 */
#include "fakenet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "plugins/plugins.h"

namespace {

qvFakeNet *fake = nullptr;
// Only the address matters: a non-null handle means the connection was accepted, and the entry
// functions ignore the handle they are given.
int handle_word = 0;  // the one connection handle's target

void *open_connection(const char *host, int32_t port, const qvTagItem *tags) {
  qvFakeNet::Offer offer{host, port, {}, {}, {}};
  // Tag 0 ends the list and is not recorded.
  for (const qvTagItem *t = tags; t->tag != 0; ++t) {
    offer.tags.push_back(*t);
    if (t->tag == QV_NET_TAG_FORM_ITEMS)
      for (auto *item = reinterpret_cast<const qvFormItem *>(t->value); item != nullptr; item = item->next)
        offer.form.push_back(*item);
    if (t->tag == QV_NET_TAG_UPLOAD_SIZE || t->tag == QV_NET_TAG_POST_SIZE)
      offer.sizes.push_back(*reinterpret_cast<const int64_t *>(t->value));
    if (t->tag == QV_NET_TAG_PROTOCOL_WORD && fake->write_protocol_word != 0)
      *reinterpret_cast<int32_t *>(t->value) = fake->write_protocol_word;
  }
  fake->offers.push_back(offer);
  // The offer is recorded before this choice, so a test can inspect a refused one too.
  return fake->refuse ? nullptr : &handle_word;
}

void close_connection(void *) { fake->closes++; }

void put_text(const std::string &text, uintptr_t buffer) {
  char *out = reinterpret_cast<char *>(buffer);
  // Terminated texts are cut to the buffer size if need be. The other branch fills the buffer to
  // its last byte, so a caller that relies on finding a NUL reads past it.
  if (fake->terminate_texts)
    std::snprintf(out, QV_NET_ADDRESS_SIZE, "%s", text.c_str());
  else
    std::memset(out, 'A', QV_NET_ADDRESS_SIZE);
}

int32_t get_connection_info(void *, const qvTagItem *tags) {
  for (const qvTagItem *t = tags; t->tag != 0; ++t) {
    if (t->tag == QV_NET_INFO_LOCAL_ADDRESS) put_text(fake->local_text, t->value);
    if (t->tag == QV_NET_INFO_PEER_ADDRESS) put_text(fake->peer_text, t->value);
    if (t->tag == QV_NET_INFO_LOCAL_PORT) *reinterpret_cast<int32_t *>(t->value) = fake->local_port;
    if (t->tag == QV_NET_INFO_PEER_PORT) *reinterpret_cast<int32_t *>(t->value) = fake->peer_port;
    if (t->tag == QV_NET_INFO_DOWNLOAD_SIZE) *reinterpret_cast<int64_t *>(t->value) = fake->download_size;
    if (t->tag == QV_NET_INFO_UPLOAD_SIZE) *reinterpret_cast<int64_t *>(t->value) = fake->upload_size;
    if (t->tag == QV_NET_INFO_UPLOAD_SENT) *reinterpret_cast<int64_t *>(t->value) = fake->upload_sent;
  }
  return 0;
}

int32_t receive_data(void *, void *buffer, int32_t size, int32_t *received, uint32_t) {
  fake->receive_calls++;
  fake->receive_sizes.push_back(size);
  // The form moves before any reply byte is given. With upload_size 10 and form_step 4, three
  // calls take upload_sent to 4, 8 and 10, the last step being capped, and each returns success
  // with no bytes.
  if (fake->run_protocol && fake->upload_sent < fake->upload_size) {
    fake->upload_sent = std::min(fake->upload_size, fake->upload_sent + fake->form_step);
    *received = 0;
    return 0;
  }
  if (fake->incoming.empty()) {
    if (fake->run_protocol) return -1;
    return fake->peer_closed ? QV_NET_PEER_CLOSED : QV_NET_NO_DATA;
  }
  size_t n = std::min(fake->incoming.size(), static_cast<size_t>(size));
  // With ten bytes waiting, a size of 8 and a piece of 3, successive calls give 3, 3, 3 and 1
  // bytes.
  if (fake->piece > 0) n = std::min(n, static_cast<size_t>(fake->piece));
  std::memcpy(buffer, fake->incoming.data(), n);
  fake->incoming.erase(0, n);
  *received = static_cast<int32_t>(n) + fake->over_report;
  return 0;
}

int32_t send_data(void *, const void *data, int32_t length, int32_t *sent, uint32_t) {
  fake->send_sizes.push_back(length);
  fake->sent.append(static_cast<const char *>(data), static_cast<size_t>(length));
  fake->upload_sent += length;
  *sent = length + fake->over_report;
  return 0;
}

// Callers name the entry type explicitly, so a function whose signature does not match it fails to
// compile before the cast to an integer can hide the difference.
template <class Fn>
uintptr_t entry(Fn fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

}  // namespace

qvFakeNet &qvFakeNet::get() { return *fake; }

qvFakeNet &qvFakeNet::install(bool foreign) {
  static qvFakeNet instance;
  // Destroying and rebuilding in place returns every field to its initial value, while the address
  // stays the same for each install.
  instance.~qvFakeNet();
  new (&instance) qvFakeNet();
  fake = &instance;
  qvPluginBase &r = instance.record;
  r.w[QVPW_CAPABILITIES] = PLUGINCAPS_NETWORKADAPTER;
  r.w[QVPW_MODULENAME] = reinterpret_cast<uintptr_t>("fakenet");
  r.w[QVPW_NAME] = reinterpret_cast<uintptr_t>("fakenet");
  if (foreign) r.w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  r.w[QVPW_OpenConnection] = entry<qvNetOpenConnectionFn>(open_connection);
  r.w[QVPW_CloseConnection] = entry<qvNetCloseConnectionFn>(close_connection);
  r.w[QVPW_GetConnectionInfo] = entry<qvNetGetConnectionInfoFn>(get_connection_info);
  r.w[QVPW_ReceiveData] = entry<qvNetReceiveDataFn>(receive_data);
  r.w[QVPW_SendData] = entry<qvNetSendDataFn>(send_data);
  // A loaded network adapter takes part in the generic walk.
  EXPECT_EQ(plugin_add_in_process("fakenet.qvp", &r, nullptr), 0);
  return instance;
}

void qvFakeNet::remove() { plugin_unload_all(); }

std::vector<uint32_t> qvFakeNet::tag_numbers(size_t offer) const {
  std::vector<uint32_t> numbers;
  for (const qvTagItem &t : offers.at(offer).tags) numbers.push_back(t.tag);
  return numbers;
}

// Gives the first match. A missing tag fails the test but still returns 0, so the caller runs on,
// whereas an offer index out of range throws.
uintptr_t qvFakeNet::tag_value(size_t offer, uint32_t tag) const {
  for (const qvTagItem &t : offers.at(offer).tags)
    if (t.tag == tag) return t.value;
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}
