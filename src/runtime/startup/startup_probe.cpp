// Looking at the applet file before it is loaded: the magic check, the
// quiet decision when QUIET was not given, and the header pre-scan that
// fills the title and the other header strings for the progress messages.
//
// Every read here is bounded by what was read: the probe's text is
// terminated, and the section walk stops at the end of its buffer.

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/startup/startup.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/zlib_stream.h"

namespace {

// Reads the first bytes of an applet file to learn, before anything is loaded, whether it is an
// applet, whether it asks for quiet and what its header strings say. The quiet probe tells
// compressed applets, plain applets and source text apart by their first three bytes and passes
// them on to the flag test or the text scan. The header pre-scan has to be told whether the file
// is compressed, which the magic check finds out. Both inflate compressed data through the same
// prefix helper.
constexpr size_t kProbeSize = 16384;
constexpr size_t kProbeInflated = 1024;
constexpr size_t kPrescanSize = 2048;
constexpr size_t kContainerHeader = 8;

struct qvFileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using qvFile = std::unique_ptr<FILE, qvFileCloser>;

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_line_end(char c) { return c == '\n' || c == '\r' || c == '\0'; }
bool ends_word(char c) { return c == ' ' || c == '\t' || is_line_end(c); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The quiet field's value at p: a number, true/false, or hex.
int quiet_value(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '$' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
    const char *digits = *p == '$' ? p + 1 : p + 2;
    // A prefix with no hex digit after it falls through: a bare "$" ends as 0, while "$10" reads
    // as 16 and gives 1.
    if (is_hex(*digits)) return std::strtoll(digits, nullptr, 16) != 0 ? 1 : 0;
  }
  if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') return std::strtoll(p, nullptr, 10) != 0 ? 1 : 0;
  if (rt_strnicmp(p, "true", 4) == 0) return 1;
  return 0;  // false, a constant, a string
}

}  // namespace

// For "@options {quiet = 1}" the tag arms the scan, the brace opens a field, the word matches and
// the value after the equals sign gives 1. The first such field decides. The scan stays armed to
// the end of the text, and running out of text gives 0.
int rt_scan_source_quiet(const char *text) {
  bool armed = false;
  bool field_start = false;
  const char *p = text;
  while (*p != '\0') {
    char c = *p;
    if (c == ';') {
      while (!is_line_end(*p)) p++;
      continue;
    }
    if (c == '/' && p[1] == '*') {
      const char *end = std::strstr(p + 2, "*/");
      if (end == nullptr) return 0;
      p = end + 2;
      continue;
    }
    if (c == '"') {
      p++;
      while (*p != '"' && !is_line_end(*p)) p += (*p == '\\' && p[1] == '"') ? 2 : 1;
      if (*p == '"') p++;
      continue;
    }
    // Seven matching characters prove that p[8] is still inside the text or is its terminator.
    if (c == '@' && rt_strnicmp(p + 1, "options", 7) == 0 && (ends_word(p[8]) || p[8] == '{')) {
      armed = true;
      field_start = false;
      p += 8;
      continue;
    }
    if (armed && (c == '{' || c == ',' || c == '=')) {
      field_start = true;
      p++;
      continue;
    }
    if (armed && field_start && is_name_char(c)) {
      const char *start = p;
      while (is_name_char(*p)) p++;
      if (p - start == 5 && rt_strnicmp(start, "quiet", 5) == 0 && (ends_word(*p) || *p == '=')) {
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '=') return quiet_value(p + 1);
      }
      // Later words wait for the next brace, comma or equals sign, so the "quiet" in "my_quiet" is
      // not taken for a field.
      field_start = false;
      continue;
    }
    p++;
  }
  return 0;
}

// Relies on a fixed layout: section 10 with its two bytes fills bytes 4 to 6, so byte 7 is the tag
// 36 and bytes 8 to 11 are its value, highest byte first (0, 0, 1, 0 gives 256). Comparing four
// bytes includes the zero after the letters.
bool rt_applet_bytes_quiet(const uint8_t *bytes, size_t size) {
  if (size < 12 || std::memcmp(bytes, "QVA", 4) != 0) return false;
  uint32_t flags = (uint32_t{bytes[8]} << 24) | (uint32_t{bytes[9]} << 16) | (uint32_t{bytes[10]} << 8) | bytes[11];
  return bytes[5] >= 9 && bytes[7] == 36 && (flags & RT_APPLET_FLAG_QUIET) != 0;
}

bool rt_inflate_prefix(const uint8_t *container, size_t size, uint8_t *out, size_t out_size, size_t *out_length) {
  *out_length = 0;
  if (size <= kContainerHeader || out_size == 0) return false;
  z_stream z{};
  if (rt_inflate_start(&z) != 0) return false;
  z.next_in = const_cast<uint8_t *>(container + kContainerHeader);
  z.avail_in = static_cast<uInt>(size - kContainerHeader);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(out_size);
  int rc = dynlib_zlib.inflate(&z, Z_SYNC_FLUSH);
  *out_length = out_size - z.avail_out;
  dynlib_zlib.inflateEnd(&z);
  // Z_BUF_ERROR is accepted because running out of input or output space is normal for a prefix;
  // the byte count then decides.
  return (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) && *out_length > 0;
}

int rt_probe_quiet(const char *path) {
  qvFile f(std::fopen(path, "rb"));
  if (!f) return 0;
  std::fseek(f.get(), 0, SEEK_END);
  long size = std::ftell(f.get());
  std::fseek(f.get(), 0, SEEK_SET);
  if (size <= 0) return 0;
  size_t want = static_cast<size_t>(size) < kProbeSize ? static_cast<size_t>(size) : kProbeSize;
  // One spare zero byte ends the text for the source scan, whatever the file contains.
  std::vector<uint8_t> bytes(want + 1, 0);
  if (std::fread(bytes.data(), 1, want, f.get()) != want || want <= 9) return 0;
  if (std::memcmp(bytes.data(), "QVZ", 3) == 0) {
    uint8_t inflated[kProbeInflated];
    size_t length = 0;
    if (!rt_inflate_prefix(bytes.data(), want, inflated, sizeof inflated, &length)) return 0;
    return rt_applet_bytes_quiet(inflated, length) ? 1 : 0;
  }
  if (std::memcmp(bytes.data(), "QVA", 3) == 0) return rt_applet_bytes_quiet(bytes.data(), want) ? 1 : 0;
  // bytes[want] is the terminator the scan stops at.
  return rt_scan_source_quiet(reinterpret_cast<const char *>(bytes.data()));
}

int32_t rt_check_applet_magic(const char *path, int *out_compressed) {
  *out_compressed = 0;
  qvFile f(std::fopen(path, "rb"));
  if (!f) {
    rt_set_error_name(path);
    return ERR_FILEEXIST;
  }
  uint8_t magic[4];
  if (std::fread(magic, 1, sizeof magic, f.get()) != sizeof magic) return ERR_READ;
  // The fourth byte must be zero, so a source text that merely begins with the same three letters
  // ends as ERR_NOAPPLET.
  if (magic[0] == 'Q' && magic[1] == 'V' && magic[3] == 0) {
    if (magic[2] == 'Z') {
      *out_compressed = 1;
      return 0;
    }
    if (magic[2] == 'A') return 0;
  }
  rt_set_error_name(path);
  return ERR_NOAPPLET;
}

void rt_scan_header_sections(const uint8_t *bytes, size_t size, qvApplet *applet) {
  int raw = 0;  // the string-encoding byte of section 35
  size_t pos = 4;
  while (pos < size) {
    uint8_t tag = bytes[pos++];
    char *field = nullptr;
    switch (tag) {
      case 10:
        pos += 2;
        continue;
      case 29:
        continue;
      case 35:
        if (pos >= size) return;
        raw = bytes[pos++];
        continue;
      case 36:
        pos += 4;
        continue;
      case 11:
        field = applet->title;
        break;
      case 12:
        field = applet->version;
        break;
      case 13:
        field = applet->copyright;
        break;
      case 14:
        field = applet->author;
        break;
      case 15:
        field = applet->description;
        break;
      case 34:
        field = applet->identifier;
        break;
      default:
        // The length of an unknown section is unknown too, so the walk cannot step over it and
        // ends; fields filled so far stay.
        return;
    }
    const uint8_t *start = bytes + pos;
    const void *nul = std::memchr(start, 0, size - pos);
    if (nul == nullptr) return;  // the string runs past what was read
    size_t length = static_cast<size_t>(static_cast<const uint8_t *>(nul) - start);
    std::string text(reinterpret_cast<const char *>(start), length);
    // Has to come before the conversion, which would turn the single byte 0xFF into a two-byte
    // UTF-8 sequence.
    if (tag == 12 && !text.empty() && static_cast<uint8_t>(text[0]) == 0xFF) text[0] = '$';
    if (raw == 0) {
      if (char *utf8 = rt_latin1_to_utf8_dup(text.c_str(), text.size())) {
        text = utf8;
        rt_free_text(utf8);
      }
    }
    rt_copy_string(field, RT_HEADER_FIELD, text.c_str());
    // Steps by the length in the file, since the conversion may have lengthened the text: "Demo"
    // at 8 to 11 with its zero at 12 moves on to 13.
    pos += length + 1;
  }
}

int32_t rt_prescan_header(const char *path, int compressed, qvApplet *applet) {
  std::vector<uint8_t> buffer;
  if (compressed) {
    qvFile f(std::fopen(path, "rb"));
    if (!f) {
      rt_set_error_name(path);
      return ERR_FILEEXIST;
    }
    // The zlib stream of a 2048-byte prefix fits in far fewer compressed
    // bytes than this, except for data that does not compress at all.
    std::vector<uint8_t> input(kContainerHeader + kPrescanSize + 1024);
    size_t got = std::fread(input.data(), 1, input.size(), f.get());
    buffer.resize(kPrescanSize);
    size_t length = 0;
    if (int32_t rc = os_ensure_zlib_bound()) return rc;
    if (!rt_inflate_prefix(input.data(), got, buffer.data(), buffer.size(), &length)) return ERR_ZLIBDATA;
    // Without this cut, the zero fill would look like the end of a string that the prefix broke
    // off, and half a title would be stored.
    buffer.resize(length);
  } else {
    qvFile f(std::fopen(path, "rb"));
    if (!f) {
      rt_set_error_name(path);
      return ERR_FILEEXIST;
    }
    buffer.resize(kPrescanSize);
    buffer.resize(std::fread(buffer.data(), 1, buffer.size(), f.get()));
  }
  rt_scan_header_sections(buffer.data(), buffer.size(), applet);
  return 0;
}
