// The reading half of the JSON serializer: returns the items of a JSON text
// one at a time, in the shape the writer takes them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_chars.h"
#include "runtime/json/json_internal.h"
#include "runtime/text/charset.h"

namespace {

constexpr size_t kMaxNumberChars = 255;

int next_char(qvJsonStream *s) {
  if (s->pushed >= 0) {
    int c = s->pushed;
    s->pushed = -1;
    return c;
  }
  if (s->position >= s->count) {
    if (s->at_end) return -1;
    intptr_t n = s->read(s->buffer.data(), QV_SERIAL_READ_SIZE, s->user, s);
    if (n <= 0 || n > QV_SERIAL_READ_SIZE) {
      s->at_end = true;
      return -1;
    }
    s->position = 0;
    s->count = static_cast<int32_t>(n);
  }
  return static_cast<unsigned char>(s->buffer[static_cast<size_t>(s->position++)]);
}

void push_back(qvJsonStream *s, int c) { s->pushed = c; }

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next character that is not white space.
int next_token(qvJsonStream *s) {
  int c;
  do c = next_char(s);
  while (is_space(c));
  return c;
}

bool read_hex4(qvJsonStream *s, uint32_t *out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int h = os_hex_digit(next_char(s));
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  *out = v;
  return true;
}

bool read_escape(qvJsonStream *s, int c, std::string *out);

void append_code_point(std::string *out, uint32_t code) {
  char bytes[5];
  int n = rt_utf8_encode(bytes, code);
  out->append(bytes, static_cast<size_t>(n));
}

// The code point of a backslash-u escape (its four hex digits come next).
// In UTF-8 a high surrogate directly followed by an escaped low one is one
// character beyond the first plane; any surrogate without its partner is
// encoded on its own like every other code point, since stored JSON from
// other writers carries such halves.
bool read_unicode_escape(qvJsonStream *s, std::string *out) {
  uint32_t code;
  if (!read_hex4(s, &code)) return false;
  if (s->source_encoding != RT_ENCODING_UTF8) {
    if (code >= 256) return false;
    *out += static_cast<char>(code);
    return true;
  }
  while (code >= 0xD800 && code < 0xDC00) {
    int c = next_char(s);
    if (c != '\\') {
      append_code_point(out, code);
      push_back(s, c);
      return true;
    }
    c = next_char(s);
    if (c != 'u') {
      append_code_point(out, code);
      return read_escape(s, c, out);
    }
    uint32_t next;
    if (!read_hex4(s, &next)) return false;
    if (next >= 0xDC00 && next < 0xE000) {
      append_code_point(out, 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00));
      return true;
    }
    append_code_point(out, code);
    code = next;
  }
  append_code_point(out, code);
  return true;
}

// The escape whose letter `c` followed a backslash.
bool read_escape(qvJsonStream *s, int c, std::string *out) {
  switch (c) {
    case '"':
      *out += '"';
      return true;
    case '/':
      *out += '/';
      return true;
    case '\\':
      *out += '\\';
      return true;
    case 'b':
      *out += '\b';
      return true;
    case 'f':
      *out += '\f';
      return true;
    case 'n':
      *out += '\n';
      return true;
    case 'r':
      *out += '\r';
      return true;
    case 't':
      *out += '\t';
      return true;
    case 'u':
      return read_unicode_escape(s, out);
    default:
      return false;
  }
}

// A string body after its opening quote, unconverted, into `out`.
bool read_string(qvJsonStream *s, std::string *out) {
  out->clear();
  for (;;) {
    int c = next_char(s);
    if (c < 0x20) return false;  // the end of input, or a control character
    if (c == '"') return true;
    if (c != '\\') {
      *out += static_cast<char>(c);
      continue;
    }
    if (!read_escape(s, next_char(s), out)) return false;
  }
}

// The text converted from the source to the target encoding.
bool convert(qvJsonStream *s, std::string *text) {
  if (s->source_encoding == s->target_encoding) return true;
  if (text->find('\0') != std::string::npos) return true;  // conversions stop at a NUL: keep the bytes
  std::string out;
  if (s->target_encoding == RT_ENCODING_UTF8) {
    out.resize(2 * text->size() + 1);
    out.resize(rt_latin1_to_utf8(text->data(), out.data(), text->size()));
  } else {
    out.resize(text->size() + 1);
    out.resize(rt_utf8_to_latin1(text->data(), out.data(), text->size()));
  }
  *text = std::move(out);
  return true;
}

bool read_word(qvJsonStream *s, const char *rest) {
  for (const char *p = rest; *p; p++) {
    if (next_char(s) != *p) return false;
  }
  return true;
}

// A number starting with `c`: digits, a leading '-', one '.', an exponent
// with an optional sign; the character that ends it is pushed back.
bool read_number(qvJsonStream *s, int c, double *out) {
  std::string run;
  bool dot = false, exponent = false;
  for (;;) {
    bool take = false;
    if (c >= '0' && c <= '9')
      take = true;
    else if (c == '-' && run.empty())
      take = true;
    else if (c == '.' && !dot && !exponent)
      take = dot = true;
    else if ((c == 'e' || c == 'E') && !exponent && !run.empty())
      take = exponent = true;
    else if ((c == '+' || c == '-') && !run.empty() && (run.back() == 'e' || run.back() == 'E'))
      take = true;
    if (!take) break;
    if (run.size() >= kMaxNumberChars) return false;
    run += static_cast<char>(c);
    c = next_char(s);
  }
  if (c >= 0) push_back(s, c);
  if (run.empty()) return false;
  char *end = nullptr;
  *out = std::strtod(run.c_str(), &end);
  return end == run.c_str() + run.size();  // all of it, or it is no number
}

bool all_digits(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void set_table_end(qvJsonStream *s, qvSerialKey *key, qvSerialValue *value) {
  s->key_number = 0;
  *key = {QV_SERIAL_NUMBER, 0, &s->key_number, 0};
  *value = {QV_SERIAL_TABLE, 0, nullptr, 0};
}

bool read_item(qvJsonStream *s, qvSerialKey *key, qvSerialValue *value, int *done) {
  if (s->finished) return false;
  int c = next_token(s);
  if (!s->started) {
    if (c != '[' && c != '{') return false;
    s->started = true;
    s->open.push_back({static_cast<char>(c), 0, false, false});
    c = next_token(s);
  }
  qvJsonContainer *top = &s->open.back();
  if (c == ']' || c == '}') {
    if ((c == ']') != (top->kind == '[')) return false;
    s->open.pop_back();
    set_table_end(s, key, value);
    if (!s->open.empty()) return true;
    if (next_token(s) != -1) return false;  // something after the root
    s->finished = true;
    *done = 1;
    return true;
  }
  if (top->items > 0) {
    if (c != ',') return false;
    c = next_token(s);
  }
  bool keyed = top->kind == '{';
  char suffix = 0;
  if (keyed) {
    if (c != '"' || !read_string(s, &s->key_text) || s->key_text.empty()) return false;
    std::string &k = s->key_text;
    size_t blank = k.find(' ');
    if (blank != std::string::npos) {
      if (blank == 0 || blank + 2 != k.size() || (k.back() != 'b' && k.back() != 'f')) return false;
      suffix = k.back();
      k.resize(blank);
    }
    if (all_digits(k)) {
      s->key_number = std::strtod(k.c_str(), nullptr);
      *key = {QV_SERIAL_NUMBER, QV_SERIAL_KEYED, &s->key_number, 0};
    } else {
      for (char ch : k) {
        if (static_cast<unsigned char>(ch) <= ' ') return false;
      }
      convert(s, &k);
      rt_strlower(k.data());
      *key = {QV_SERIAL_STRING, QV_SERIAL_KEYED, k.c_str(), k.size()};
    }
    if (next_token(s) != ':') return false;
    c = next_token(s);
  } else {
    s->key_number = top->items;
    *key = {QV_SERIAL_NUMBER, 0, &s->key_number, 0};
  }

  if (suffix != 0) {
    std::string encoded;
    if (c != '"' || !read_string(s, &encoded)) return false;
    s->value_text.assign(encoded.size() / 4 * 3 + 3, '\0');
    size_t n = 0;
    if (!rt_json_base64_decode(encoded.data(), encoded.size(), s->value_text.data(), &n)) return false;
    s->value_text.resize(n);
    *value = {suffix == 'b' ? QV_SERIAL_STRING : QV_SERIAL_FUNCTION, 0, s->value_text.data(), n};
  } else if (c == '"') {
    if (!read_string(s, &s->value_text)) return false;
    convert(s, &s->value_text);
    *value = {QV_SERIAL_STRING, 0, s->value_text.data(), s->value_text.size()};
  } else if (c == '[' || c == '{') {
    if (s->open.size() >= static_cast<size_t>(RT_JSON_MAX_DEPTH)) return false;
    top->items++;
    s->open.push_back({static_cast<char>(c), 0, false, false});
    *value = {QV_SERIAL_TABLE, 0, nullptr, 1};
    return true;
  } else if (c == 't' || c == 'f' || c == 'n') {
    bool ok = c == 't' ? read_word(s, "rue") : c == 'f' ? read_word(s, "alse") : read_word(s, "ull");
    if (!ok) return false;
    s->value_number = c == 't' ? 1 : 0;
    *value = {QV_SERIAL_NUMBER, 0, &s->value_number, 0};
  } else {
    if (!read_number(s, c, &s->value_number)) return false;
    *value = {QV_SERIAL_NUMBER, 0, &s->value_number, 0};
  }
  top->items++;
  return true;
}

}  // namespace

bool rt_json_read_item(qvJsonStream *s, qvSerialKey *key, qvSerialValue *value, int *done, uint32_t) {
  if (s == nullptr || s->read == nullptr || key == nullptr || value == nullptr || done == nullptr) return false;
  *done = 0;
  try {
    bool ok = read_item(s, key, value, done);
    if (!ok) s->finished = true;  // a malformed text stays failed
    return ok;
  } catch (...) {
    s->finished = true;
    return false;
  }
}
