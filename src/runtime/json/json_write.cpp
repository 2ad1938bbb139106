// The writing half of the JSON serializer: one item at a time, indented by
// tabs, one item per line.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/json/json_internal.h"
#include "runtime/text/charset.h"

namespace {

// Turns a flat run of items into nested, tab-indented JSON, with the stack of open containers in
// the stream as its memory. The root opens with the first item, whose key flag chooses an object
// or an array. A nested table is only marked pending when its item arrives; the item after it
// decides the bracket. Separators go out before an item rather than after it, so the writer never
// has to know which one is last. rt_json_finish_output closes the root.
constexpr size_t kMaxKeyBytes = 128;

// Writes a text, converted when the stream's encodings differ, after depth +
// 1 tabs when indented and followed by a line feed when asked. False when
// the write failed or fell short.
bool put(qvJsonStream *s, const char *text, size_t length, bool indent, bool line_feed) {
  std::string out;
  if (indent) out.assign(static_cast<size_t>(s->depth) + 1, '\t');
  if (s->source_encoding != s->target_encoding && s->target_encoding == RT_ENCODING_UTF8) {
    // A Latin-1 character takes at most two bytes in UTF-8, as 0xE9 becomes C3 A9, hence twice the
    // length and one spare byte.
    std::string converted(2 * length + 1, '\0');
    converted.resize(rt_latin1_to_utf8(text, converted.data(), length));
    out += converted;
  } else if (s->source_encoding != s->target_encoding && s->target_encoding == RT_ENCODING_LATIN1) {
    // The conversion stops at a NUL; no text that reaches here holds one
    // (strings with a NUL go out as Base64).
    std::string converted(length + 1, '\0');
    converted.resize(rt_utf8_to_latin1(text, converted.data(), length));
    out += converted;
  } else {
    out.append(text, length);
  }
  if (line_feed) out += '\n';
  if (out.empty()) return true;
  intptr_t want = static_cast<intptr_t>(out.size());
  // A short write counts as failure, since the rest of the text is not sent again.
  return s->write(out.data(), want, s->user) == want;
}

bool put(qvJsonStream *s, const char *text, bool indent, bool line_feed) {
  return put(s, text, std::strlen(text), indent, line_feed);
}

// An integral value that a 64-bit integer holds exactly.
bool fits_int64(double d) { return d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// The text of a number; false for NaN and infinities, which JSON cannot
// carry and the reader could never give back.
bool format_number(double d, char *buffer, size_t size) {
  if (!std::isfinite(d)) return false;
  if (fits_int64(d)) {
    std::snprintf(buffer, size, "%" PRId64, static_cast<int64_t>(d));
  } else {
    // Seventeen significant digits are enough for strtod to give back the same double: 0.1 goes
    // out as 0.10000000000000001.
    std::snprintf(buffer, size, "%.17g", d);
  }
  return true;
}

std::string escape(const unsigned char *p, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; i++) {
    unsigned char c = p[i];
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u00%.2x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string base64_text(const void *bytes, size_t length) {
  // Room for the opening quote, the encoded text and the encoder's NUL. One input byte gives 4
  // characters; the resize to 5 cuts the NUL off and the closing quote makes 6.
  std::string out(4 * ((length + 2) / 3) + 3, '\0');
  out[0] = '"';
  rt_json_base64_encode(bytes, length, out.data() + 1);
  out.resize(4 * ((length + 2) / 3) + 1);
  out += '"';
  return out;
}

// Length 0 marks the end of a table, any other length its opening; the reader produces the same
// two forms.
bool is_table_end(const qvSerialValue *v) { return v->kind == QV_SERIAL_TABLE && v->length == 0; }

// Builds the quoted key with its colon. The suffix " f" or " b" tells the reader that the value is
// Base64 of a function or of a string. The reader splits the key at its first blank, which is why
// a key may not contain one itself.
bool key_text(const qvSerialKey *key, const qvSerialValue *value, bool base64, std::string *out) {
  if (key->kind == QV_SERIAL_STRING) {
    const auto *p = static_cast<const unsigned char *>(key->data);
    if (key->length > kMaxKeyBytes) return false;
    for (size_t i = 0; i < key->length; i++) {
      if (p[i] <= ' ') return false;  // also a NUL inside
    }
    out->assign("\"").append(reinterpret_cast<const char *>(p), key->length);
  } else {
    char number[32];
    double d = *static_cast<const double *>(key->data);
    if (!fits_int64(d)) return false;
    std::snprintf(number, sizeof number, "\"%" PRId64, static_cast<int64_t>(d));
    out->assign(number);
  }
  if (value->kind == QV_SERIAL_FUNCTION)
    *out += " f";
  else if (base64)
    *out += " b";
  *out += "\": ";
  return true;
}

bool number_key_ok(const qvSerialKey *key) {
  return key->kind != QV_SERIAL_NUMBER || fits_int64(*static_cast<const double *>(key->data));
}

}  // namespace

bool rt_json_write_item(qvJsonStream *s, const qvSerialKey *key, const qvSerialValue *value, uint32_t) {
  if (s == nullptr || s->write == nullptr || key == nullptr || value == nullptr) return false;
  try {
    bool keyed_flags = (key->flags & QV_SERIAL_KEYED) != 0;
    bool ends = is_table_end(value);
    if (!s->wrote) {
      if (ends) return false;  // an end before anything was opened
      s->wrote = true;
      s->open.push_back({keyed_flags ? '{' : '[', 0, false, false});
      if (!put(s, keyed_flags ? "{" : "[", false, true)) return false;
    }
    qvJsonContainer *c = &s->open.back();
    // Decides whether a nested opening bracket gets its own indentation: inside an array it starts
    // a line, inside an object it follows its key.
    bool parent_is_array = s->open.size() < 2 || s->open[s->open.size() - 2].kind == '[';
    // The table opened by an earlier item gets its bracket now. If the end comes at once, "[" is
    // written without a line feed and `empty` keeps the indentation off the closing bracket, which
    // gives "[]".
    if (c->pending) {
      c->pending = false;
      if (ends) {
        if (!put(s, "[", parent_is_array, false)) return false;
        c->kind = '[';
        c->empty = true;
      } else {
        c->kind = keyed_flags ? '{' : '[';
        if (!put(s, keyed_flags ? "{" : "[", parent_is_array, true)) return false;
      }
      s->depth++;
    } else if (c->items > 0 && !ends) {
      if (!put(s, ",", false, true)) return false;
    }

    if (ends) {
      if (s->open.size() == 1) return false;  // the root closes only with the stream
      if (c->items > 0 && !put(s, "", false, true)) return false;
      // Lowering the depth before the bracket is written lines it up with the table's siblings: a
      // table in the root has items at two tabs and its bracket at one.
      s->depth--;
      bool indent = !c->empty;
      const char *close = c->kind == '{' ? "}" : "]";
      // `c` points into the stack, so its kind and empty flag are read before the pop.
      s->open.pop_back();
      return put(s, close, indent, false);
    }

    if (!number_key_ok(key)) return false;
    bool is_string = value->kind == QV_SERIAL_STRING;
    bool base64 = value->kind == QV_SERIAL_FUNCTION ||
                  (is_string && rt_json_needs_base64(value->data, value->length, s->source_encoding));
    bool keyed = c->kind == '{';
    if (keyed) {
      std::string k;
      if (!key_text(key, value, base64, &k)) return false;
      if (!put(s, k.data(), k.size(), true, false)) return false;
    }
    bool ok;
    switch (value->kind) {
      case QV_SERIAL_NUMBER: {
        char number[40];
        if (!format_number(*static_cast<const double *>(value->data), number, sizeof number)) return false;
        ok = put(s, number, !keyed, false);
        break;
      }
      case QV_SERIAL_STRING:
      case QV_SERIAL_FUNCTION: {
        std::string text = base64 ? base64_text(value->data, value->length)
                                  : escape(static_cast<const unsigned char *>(value->data), value->length);
        ok = put(s, text.data(), text.size(), !keyed && !base64, false);
        break;
      }
      case QV_SERIAL_TABLE:
        // The reader refuses deeper nesting at the same limit.
        if (s->open.size() >= static_cast<size_t>(RT_JSON_MAX_DEPTH)) return false;
        // The kind is a placeholder until the next item settles it.
        s->open.push_back({'[', 0, true, false});
        // push_back may move the stack's storage, so the parent is looked up again; the count
        // below belongs to it and not to the new table.
        c = &s->open[s->open.size() - 2];
        ok = true;
        break;
      default:
        return false;
    }
    // The count brings the comma before the next item and the line feed before the closing
    // bracket.
    if (ok) c->items++;
    return ok;
  } catch (...) {
    return false;
  }
}

// Closes the root alone, so each nested table must have had its end item before. A stream without
// items still yields a valid text, "[]".
bool rt_json_finish_output(qvJsonStream *s) {
  if (!s->wrote) return put(s, "[]", false, true);
  const qvJsonContainer &c = s->open.back();
  if (!put(s, "", false, true)) return false;
  return put(s, c.kind == '{' ? "}" : "]", false, true);
}
