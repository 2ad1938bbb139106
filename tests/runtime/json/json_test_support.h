// Writing items into a string and reading them back, for the serializer
// tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/json/json.h"
#include "runtime/text/charset.h"

namespace json_test {

// A value of a model item: a number, a string (bytes), a function dump, a
// table begin or a table end.
struct Item {
  // Chooses which key counts: key_text when set, key_number otherwise.
  bool string_key = false;
  std::string key_text;
  double key_number = 0;
  // Passed on as QV_SERIAL_KEYED; the items of one table share the same setting.
  bool keyed = false;
  int kind = QV_SERIAL_NUMBER;
  double number = 0;
  std::string bytes;
  size_t table_length = 0;  // for QV_SERIAL_TABLE: 1 begin, 0 end
};

inline Item num(double key, double v, bool keyed = false) {
  Item i;
  i.key_number = key;
  i.keyed = keyed;
  i.number = v;
  return i;
}
// An item with a string key is always keyed, and the other helpers with a named key build on this
// one.
inline Item str(const std::string &key, const std::string &v) {
  Item i;
  i.string_key = true;
  i.key_text = key;
  i.keyed = true;
  i.kind = QV_SERIAL_STRING;
  i.bytes = v;
  return i;
}
inline Item numkey_str(double key, const std::string &v, bool keyed = false) {
  Item i = num(key, 0, keyed);
  i.kind = QV_SERIAL_STRING;
  i.bytes = v;
  return i;
}
inline Item named_num(const std::string &key, double v) {
  Item i = str(key, "");
  // Back from the string kind that str() has set; the empty bytes are then ignored.
  i.kind = QV_SERIAL_NUMBER;
  i.number = v;
  return i;
}
inline Item begin(const std::string &key) {
  Item i = str(key, "");
  i.kind = QV_SERIAL_TABLE;
  i.table_length = 1;
  return i;
}
inline Item begin_at(double key, bool keyed = false) {
  Item i = num(key, 0, keyed);
  i.kind = QV_SERIAL_TABLE;
  i.table_length = 1;
  return i;
}
// The key 0 is only a filler: item_text prints an end as "}" without a key.
inline Item end_table(bool keyed = false) {
  Item i = num(0, 0, keyed);
  i.kind = QV_SERIAL_TABLE;
  i.table_length = 0;
  return i;
}

struct Writer {
  std::string out;
  // With -1 there is no limit. With 2, two writes succeed and count it down to 0, and from then on
  // each write returns 0.
  int fail_after = -1;  // writes allowed before the callback refuses
  static intptr_t write(const void *bytes, intptr_t count, void *user) {
    auto *w = static_cast<Writer *>(user);
    if (w->fail_after == 0) return 0;
    if (w->fail_after > 0) w->fail_after--;
    w->out.append(static_cast<const char *>(bytes), static_cast<size_t>(count));
    return count;
  }
};

// Key and value only point into the item, so it has to stay alive and unchanged during the call.
inline bool write_item(qvJsonStream *s, const Item &i) {
  qvSerialKey key{};
  key.kind = i.string_key ? QV_SERIAL_STRING : QV_SERIAL_NUMBER;
  key.flags = i.keyed ? QV_SERIAL_KEYED : 0;
  key.data = i.string_key ? static_cast<const void *>(i.key_text.data()) : &i.key_number;
  key.length = i.key_text.size();
  qvSerialValue value{};
  value.kind = i.kind;
  if (i.kind == QV_SERIAL_NUMBER) {
    value.data = &i.number;
  } else if (i.kind == QV_SERIAL_TABLE) {
    // A table has no data; its length alone tells a begin (1) from an end (0).
    value.length = i.table_length;
  } else {
    value.data = i.bytes.data();
    value.length = i.bytes.size();
  }
  return rt_json_write_item(s, &key, &value, 0);
}

// Writes the items; "" when an item or the close failed.
inline std::string write_all(const std::vector<Item> &items, const qvTagItem *tags = nullptr) {
  Writer w;
  qvJsonStream *s = rt_json_open(Writer::write, nullptr, &w, tags);
  bool ok = s != nullptr;
  // After the first failure, or without a stream, no further item is written.
  for (const Item &i : items) ok = ok && write_item(s, i);
  // The stream is closed even after a failed item, and the result of the close counts too. Text
  // written before a failure is dropped.
  bool closed = rt_json_close(s);
  return ok && closed ? w.out : std::string();
}

struct Reader {
  std::string text;
  size_t position = 0;
  size_t chunk = QV_SERIAL_READ_SIZE;
  static intptr_t read(void *buffer, intptr_t size, void *user, void *) {
    auto *r = static_cast<Reader *>(user);
    // The smallest of the rest of the text, the room in the buffer and the chunk. At the end of
    // the text this is 0, which is returned as the end of input.
    size_t n = std::min({r->text.size() - r->position, static_cast<size_t>(size), r->chunk});
    std::memcpy(buffer, r->text.data() + r->position, n);
    r->position += n;
    return static_cast<intptr_t>(n);
  }
};

// A read item as text: "key=value" with numbers as %g, strings quoted,
// functions as f"..", "{" for a table begin and "}" for an end.
inline std::string item_text(const qvSerialKey &k, const qvSerialValue &v) {
  std::string out;
  if (k.kind == QV_SERIAL_STRING)
    out = std::string(static_cast<const char *>(k.data), k.length);
  else {
    char b[40];
    // Six significant digits are enough for the small keys of the tests, but 1234567 would show as
    // 1.23457e+06. A number key 12 and a string key "12" look the same.
    std::snprintf(b, sizeof b, "%g", *static_cast<const double *>(k.data));
    out = b;
  }
  out += "=";
  if (v.kind == QV_SERIAL_NUMBER) {
    char b[40];
    // 17 digits tell any two different doubles apart, so 0.1 prints as 0.10000000000000001.
    std::snprintf(b, sizeof b, "%.17g", *static_cast<const double *>(v.data));
    out += b;
  } else if (v.kind == QV_SERIAL_TABLE) {
    // An end replaces the whole text, key included.
    out = v.length ? out + "{" : "}";
  } else {
    out += v.kind == QV_SERIAL_FUNCTION ? "f\"" : "\"";
    // Built with the length, so zero bytes in the value are kept.
    out += std::string(static_cast<const char *>(v.data), v.length) + "\"";
  }
  return out;
}

// Reads every item; the texts joined by " ", then " DONE", or " FAIL" at
// the first failure.
inline std::string read_all(const std::string &json, const qvTagItem *tags = nullptr,
                            size_t chunk = QV_SERIAL_READ_SIZE) {
  Reader r;
  r.text = json;
  r.chunk = chunk;
  qvJsonStream *s = rt_json_open(nullptr, Reader::read, &r, tags);
  std::string out;
  // The bound ends the loop if the reader never reports done or a failure; the text then ends in
  // neither word.
  for (int guard = 0; guard < 100000; guard++) {
    qvSerialKey k;
    qvSerialValue v;
    int done = 0;
    if (!rt_json_read_item(s, &k, &v, &done, 0)) {
      out += out.empty() ? "FAIL" : " FAIL";
      break;
    }
    // Checked before the item is used, since the end of the input brings no key or value to print.
    if (done) {
      out += out.empty() ? "DONE" : " DONE";
      break;
    }
    if (!out.empty()) out += " ";
    // The bytes are copied into the text here, before the next read can change what the key and
    // value point to.
    out += item_text(k, v);
  }
  rt_json_close(s);
  return out;
}

class Json : public ::testing::Test {
 protected:
  // The text mode is set without a stream or state, so it outlasts a test; going back to UTF-8
  // keeps one test from changing the next.
  void TearDown() override { rt_set_text_mode(RT_ENCODING_UTF8); }
};

}  // namespace json_test
