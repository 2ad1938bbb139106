// "fakenet": a network adapter made in-process, written against the public
// header's entry types. It records every tag list it is offered (and the
// form items of tag 11 as they were at the call), can refuse, answers
// GetConnectionInfo with texts and ports the test sets, and carries a
// connection over an in-memory pipe: SendData appends to `sent`,
// ReceiveData takes from `incoming`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvanta/plugin.h"

struct qvFakeNet {
  struct Offer {
    std::string host;
    int32_t port;
    std::vector<qvTagItem> tags;   // without the end tag
    std::vector<qvFormItem> form;  // tag 11's items, copied at the call
    std::vector<int64_t> sizes;    // what tags 6 and 17 pointed at
  };
  qvPluginBase record{};
  std::vector<Offer> offers;
  bool refuse = false;
  int32_t write_protocol_word = 0;  // written through tag 4 when nonzero
  std::string local_text = "192.0.2.1";
  std::string peer_text = "192.0.2.2";
  bool terminate_texts = true;  // false: fill the whole buffer, no NUL
  int32_t local_port = 4000, peer_port = 443;
  int closes = 0;
  std::string sent, incoming;
  std::vector<int32_t> send_sizes;  // the length of every SendData call
  int receive_calls = 0;
  bool peer_closed = false;  // ReceiveData answers "closed" once `incoming` is empty
  int32_t over_report = 0;   // added to every count reported
  // Running the protocol itself (with write_protocol_word set): ReceiveData
  // answers -1 (done) once `incoming` is empty, gives at most `piece` bytes
  // a call (0: what was asked), and a form upload first moves `upload_sent`
  // by `form_step` a call up to `upload_size`, giving no bytes meanwhile.
  bool run_protocol = false;
  int32_t piece = 0;
  std::vector<int32_t> receive_sizes;                           // the size asked for by every ReceiveData call
  int64_t download_size = 0, upload_size = 0, upload_sent = 0;  // GetConnectionInfo's tags 5, 7 and 8
  int64_t form_step = 0;

  // The one fake: reset and entered as the loaded plugin "fakenet" that the
  // generic walk offers connections to; `foreign` marks the foreign calling
  // kind.
  static qvFakeNet &install(bool foreign = false);
  // Leaves the plugin list (plugin_unload_all).
  static void remove();
  static qvFakeNet &get();
  std::vector<uint32_t> tag_numbers(size_t offer) const;
  uintptr_t tag_value(size_t offer, uint32_t tag) const;
};
