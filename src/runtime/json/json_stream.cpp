// The serializer's record and entry points, stream set-up and tear-down,
// Base64, and turning function items back into script functions.
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvanta/error_codes.h"
#include "runtime/json/json_internal.h"
#include "runtime/text/charset.h"

namespace {

// Ties the JSON serializer to the plugin interface: a single process-wide record holds the
// addresses of thin int-returning wrappers, and these forward to the stream functions. The record
// has to be created before rt_json_get_serializer returns anything but null. A stream from
// rt_json_open carries the callbacks, encodings and parser or writer state from one item call to
// the next, until rt_json_close completes any output and frees it. Base64 carries function bytes
// and strings unfit for plain JSON text.
qvPluginBase *g_record = nullptr;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet, so both must change together: 'a' gives 26, '/' gives 63. '=' gives -1
// too, so the decoder has to handle padding before it calls this.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The entry points as plugins call them: nothing may be thrown across.
void *entry_init(qvSerialWriteFn write, qvSerialReadFn read, void *user, const qvTagItem *tags) {
  // None of the wrappers needs a try block, because the functions behind them turn exceptions into
  // null or false.
  return rt_json_open(write, read, user, tags);
}
int entry_free(void *handle) { return rt_json_close(static_cast<qvJsonStream *>(handle)) ? 1 : 0; }
int entry_serialize(void *handle, const qvSerialKey *key, const qvSerialValue *value, uint32_t flags) {
  return rt_json_write_item(static_cast<qvJsonStream *>(handle), key, value, flags) ? 1 : 0;
}
int entry_deserialize(void *handle, qvSerialKey *key, qvSerialValue *value, int *done, uint32_t flags) {
  return rt_json_read_item(static_cast<qvJsonStream *>(handle), key, value, done, flags) ? 1 : 0;
}

}  // namespace

int32_t rt_json_create_record(void) {
  // A repeated call succeeds and keeps the existing record, so pointers already handed out stay
  // valid.
  if (g_record != nullptr) return 0;
  auto *record = static_cast<qvPluginBase *>(std::calloc(1, sizeof(qvPluginBase)));
  if (record == nullptr) return ERR_MEM;
  record->w[QVPW_CAPABILITIES] = PLUGINCAPS_SERIALIZE;
  record->w[QVPW_NAME] = reinterpret_cast<uintptr_t>("JSON");
  record->w[QVPW_MODULENAME] = reinterpret_cast<uintptr_t>("default");
  record->w[QVPW_InitSerializer] = reinterpret_cast<uintptr_t>(&entry_init);
  record->w[QVPW_FreeSerializer] = reinterpret_cast<uintptr_t>(&entry_free);
  record->w[QVPW_SerializeItem] = reinterpret_cast<uintptr_t>(&entry_serialize);
  record->w[QVPW_DeserializeItem] = reinterpret_cast<uintptr_t>(&entry_deserialize);
  g_record = record;
  return 0;
}

qvPluginBase *rt_json_get_serializer(void) { return g_record; }

void rt_json_free_record(void) {
  std::free(g_record);
  g_record = nullptr;
}

qvJsonStream *rt_json_open(qvSerialWriteFn write, qvSerialReadFn read, void *user, const qvTagItem *tags) {
  try {
    auto *stream = new qvJsonStream{};
    stream->write = write;
    stream->read = read;
    stream->user = user;
    int mode = rt_text_mode();
    stream->source_encoding = static_cast<int32_t>(rt_get_tag_value(tags, QV_SERIAL_TAG_SOURCE_ENCODING, mode));
    stream->target_encoding = static_cast<int32_t>(rt_get_tag_value(tags, QV_SERIAL_TAG_TARGET_ENCODING, mode));
    // next_char returns any value from 0 up as a pushed-back character, so the zero left by the
    // initializer would put a NUL before the text.
    stream->pushed = -1;
    if (read != nullptr) stream->buffer.resize(QV_SERIAL_READ_SIZE);
    return stream;
  } catch (...) {
    return nullptr;
  }
}

bool rt_json_close(qvJsonStream *stream) {
  if (stream == nullptr) return false;
  bool ok = true;
  if (stream->write != nullptr) {
    try {
      ok = rt_json_finish_output(stream);
    } catch (...) {
      ok = false;
    }
  }
  // The stream is freed even when finishing the output failed; the handle is dead after either
  // result.
  delete stream;
  return ok;
}

bool rt_json_needs_base64(const void *bytes, size_t length, int source_encoding) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  if (std::memchr(p, 0, length) != nullptr) return true;
  if (source_encoding == RT_ENCODING_UTF8)
    return rt_utf8_validate(static_cast<const char *>(bytes), length, nullptr) == 0;
  // Outside UTF-8, control characters other than tab, line feed and carriage return force Base64:
  // 0x1B does, 0xE9 does not.
  for (size_t i = 0; i < length; i++) {
    if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') return true;
  }
  return false;
}

// `out` needs 4 * ((length + 2) / 3) + 1 bytes, the last for the NUL. "Man" is 0x4D616E, split
// into 19, 22, 5, 46: "TWFu".
void rt_json_base64_encode(const void *bytes, size_t length, char *out) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  size_t rest = length - i;
  if (rest > 0) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
}

bool rt_json_base64_decode(const char *text, size_t length, void *out, size_t *out_length) {
  auto *o = static_cast<unsigned char *>(out);
  size_t n = 0;
  if (length % 4 != 0) return false;
  for (size_t i = 0; i < length; i += 4) {
    bool last = i + 4 == length;
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; k++) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      // Padding counts only in the last two places of the final group, so "TQ==" passes and "T==="
      // fails.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        pad++;
        continue;
      }
      if (pad > 0) return false;  // a character after padding
      v[k] = base64_value(c);
      if (v[k] < 0) return false;
    }
    uint32_t word = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    o[n++] = static_cast<unsigned char>(word >> 16);
    // Each '=' drops one byte: "TQ==" gives the word 0x4D0000 and just the byte 0x4D.
    if (pad < 2) o[n++] = static_cast<unsigned char>(word >> 8);
    if (pad < 1) o[n++] = static_cast<unsigned char>(word);
  }
  *out_length = n;
  return true;
}

int32_t rt_json_load_function(qvVmState *L, const void *bytes, size_t length, const char *name) {
  return vm_load_buffer(L, bytes, length, name);
}
