// The two catalog file formats: checking an IFF "CTLG" file and walking its
// "STRS" entries, and decoding a UTF-8 text catalog into its strings.
//
// Every read of the file's bytes is checked against what is left: a stated
// length that runs past the end stops the walk, and an IFF string is taken
// within its stated length whether or not it holds a NUL.
#include <cstring>

#include "runtime/errors/catalog_internal.h"
#include "runtime/text/charset.h"

namespace {

bool decode_iff(qvCatalog *catalog, const uint8_t *data, size_t length);
bool decode_text(qvCatalog *catalog, const uint8_t *data, size_t length);

uint32_t read_be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

bool rt_catalog_decode(qvCatalog *catalog, const uint8_t *data, size_t length) {
  if (length >= RT_CATALOG_MIN_IFF && std::memcmp(data, "FORM", 4) == 0) return decode_iff(catalog, data, length);
  return decode_text(catalog, data, length);
}

bool rt_catalog_iff_entry(const qvCatalog *catalog, uint32_t id, const char **out_text, size_t *out_length) {
  const uint8_t *data = catalog->data.data();
  const size_t size = catalog->data.size();
  size_t pos = catalog->strings_pos;
  // Entries: BE32 id, BE32 length, the text padded with zeros to a multiple
  // of 4. An id of 0xFFFFFFFF ends the list, and so does the end of the data.
  while (pos <= size && size - pos >= 8) {
    uint32_t entry_id = read_be32(data + pos);
    if (entry_id == 0xFFFFFFFFu) return false;
    size_t left = size - pos - 8;
    size_t text_length = read_be32(data + pos + 4);
    if (text_length > left) return false;
    if (entry_id == id) {
      *out_text = reinterpret_cast<const char *>(data + pos + 8);
      *out_length = text_length;
      return true;
    }
    size_t padded = (text_length + 3) & ~static_cast<size_t>(3);
    if (padded > left) return false;
    pos += 8 + padded;
  }
  return false;
}

namespace {

bool decode_iff(qvCatalog *catalog, const uint8_t *data, size_t length) {
  // The form type and the first chunk's id together: a catalog without its
  // version chunk first is not one.
  if (std::memcmp(data + 8, "CTLGFVER", 8) != 0) return false;
  size_t strs = 0;
  for (size_t off = 16; off + 4 <= length; off += 2) {
    if (std::memcmp(data + off, "STRS", 4) == 0) {
      strs = off;
      break;
    }
  }
  if (strs == 0 || strs + 8 > length) return false;
  catalog->iff = true;
  catalog->data.assign(data, data + length);
  catalog->strings_pos = strs + 8;
  return true;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_octal(uint8_t c) { return c >= '0' && c <= '7'; }

// Decodes the escape whose backslash stands at data[pos] (not the last byte)
// into `out`; returns the position after it.
size_t decode_escape(const uint8_t *data, size_t length, size_t pos, std::string &out) {
  uint8_t c = data[pos + 1];
  switch (c) {
    case 'n':
      out += '\n';
      return pos + 2;
    case 'r':
      out += '\r';
      return pos + 2;
    case 't':
      out += '\t';
      return pos + 2;
    case '\\':
    case '"':
    case '\'':
    case ';':
      out += static_cast<char>(c);
      return pos + 2;
    default:
      break;
  }
  if (is_octal(c)) {
    unsigned value = 0;
    size_t p = pos + 1;
    for (int digits = 0; digits < 3 && p < length && is_octal(data[p]); digits++, p++)
      value = value * 8 + (data[p] - '0');
    out += static_cast<char>(value & 0xFF);
    return p;
  }
  // Any other character: a plain backslash, and the character (a whole
  // UTF-8 sequence) is dropped.
  out += '\\';
  uint32_t code;
  const char *at = reinterpret_cast<const char *>(data + pos + 1);
  return pos + 1 + static_cast<size_t>(rt_utf8_decode(at, reinterpret_cast<const char *>(data + length), &code));
}

// One string per line that holds anything but blanks, tabs and line ends;
// ";" starts a comment, carriage returns are ignored, a backslash at the end
// of a line joins the next one.
bool decode_text(qvCatalog *catalog, const uint8_t *data, size_t length) {
  size_t pos = 0;
  if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) pos = 3;
  std::string &out = catalog->decoded;
  while (pos < length) {
    size_t end = pos;
    bool content = false;
    for (; end < length && data[end] != '\n'; end++) content = content || !is_blank(data[end]);
    if (!content) {
      pos = end + 1;
      continue;
    }
    catalog->offsets.push_back(out.size());
    while (pos < length) {
      uint8_t c = data[pos];
      if (c == '\n') {
        pos++;
        break;
      }
      if (c == '\r') {
        pos++;
      } else if (c == ';') {
        while (pos < length && data[pos] != '\n') pos++;
      } else if (c != '\\') {
        out += static_cast<char>(c);
        pos++;
      } else if (pos + 1 >= length) {
        out += '\\';
        pos++;
      } else if (data[pos + 1] == '\n') {
        pos += 2;
      } else if (data[pos + 1] == '\r' && pos + 2 < length && data[pos + 2] == '\n') {
        pos += 3;
      } else {
        pos = decode_escape(data, length, pos, out);
      }
    }
    out += '\0';
  }
  return !catalog->offsets.empty();
}

}  // namespace
