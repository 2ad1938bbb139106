// Base64 (RFC 4648 alphabet, "=" padding) with this system's framing:
// decoding skips control bytes and stops after a padded group.
#include <cstring>
#include <string>

#include "quorvanta/error_codes.h"
#include "transfer/codec.h"
#include "vm/vm.h"

namespace {

// Turns bytes into Base64 text and back. The encoders cut the input into groups of three bytes and
// share one group routine, differing only in where the characters go. Both decoders run one loop
// that hands each finished group to a sink, so a fixed buffer and a string follow the same
// skipping and padding rules.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values of the alphabet; 64 for "=", 0xFF for everything else.
struct qvBase64Table {
  uint8_t value[256];
  constexpr qvBase64Table() : value() {
    // Everything starts as invalid; the alphabet and "=" then overwrite their own entries, so this
    // fill must come first.
    for (auto &v : value) v = 0xFF;
    for (int i = 0; i < 64; i++) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    value[static_cast<uint8_t>('=')] = 64;
  }
};
constexpr qvBase64Table kDecode;

// Encodes one group of 1 to 3 bytes into four characters.
void encode_group(const uint8_t *in, size_t n, char *out) {
  // The bytes are left-aligned in 24 bits, so missing ones read as zeros. The single byte 0x4D
  // gives the indexes 19 and 16, then padding: "TQ==".
  uint32_t v = static_cast<uint32_t>(in[0]) << 16;
  if (n > 1) v |= static_cast<uint32_t>(in[1]) << 8;
  if (n > 2) v |= in[2];
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = n > 2 ? kAlphabet[v & 63] : '=';
}

// Feeds decoded bytes to a sink; returns 0 or ERR_BADBASE64.
template <class Sink>
int32_t decode_into(const char *text, size_t length, Sink &&sink) {
  uint8_t group[4];
  int have = 0;
  for (size_t i = 0; i < length; i++) {
    auto c = static_cast<uint8_t>(text[i]);
    // Skips spaces, tabs and line breaks wherever they stand, even inside a group.
    if (c < 0x21) continue;
    uint8_t v = kDecode.value[c];
    if (v == 0xFF) return ERR_BADBASE64;
    group[have++] = v;
    if (have < 4) continue;
    have = 0;
    uint32_t bits = 0;
    // Padding adds zero bits to keep the others in place: "TWE=" gives 0x4D, 0x61 and a zero byte
    // that is not passed on.
    for (int k = 0; k < 4; k++) bits = (bits << 6) | (group[k] == 64 ? 0 : group[k]);
    uint8_t bytes[3] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    if (group[2] == 64) {
      sink(bytes, 1);
      return 0;
    }
    if (group[3] == 64) {
      sink(bytes, 2);
      return 0;
    }
    sink(bytes, 3);
  }
  // One to three characters left over are an error; empty or wholly skipped text succeeds with no
  // bytes.
  return have == 0 ? 0 : ERR_BADBASE64;
}

}  // namespace

// Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters, 0 bytes give 0.
size_t xfer_base64_encoded_size(size_t length) { return (length + 2) / 3 * 4; }

size_t xfer_base64_encode_memory(char *out, const void *data, size_t length) {
  const auto *in = static_cast<const uint8_t *>(data);
  size_t written = 0;
  for (size_t i = 0; i < length; i += 3) {
    encode_group(in + i, length - i < 3 ? length - i : 3, out + written);
    written += 4;
  }
  return written;
}

void xfer_base64_encode_buffer(qvVmBuffer *buffer, const void *data, size_t length) {
  const auto *in = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < length; i += 3) {
    char out[4];
    encode_group(in + i, length - i < 3 ? length - i : 3, out);
    vm_buffer_add_bytes(buffer, out, 4);
  }
}

void xfer_base64_encode_string(std::string &out, const void *data, size_t length) {
  size_t start = out.size();
  out.resize(start + xfer_base64_encoded_size(length));
  xfer_base64_encode_memory(out.data() + start, data, length);
}

// An upper bound, not the exact size: 8 characters give 9, though they decode to 6 bytes at most.
size_t xfer_base64_decoded_max(size_t length) { return length / 4 * 3 + 3; }

int32_t xfer_base64_decode(const char *text, size_t length, uint8_t *out, size_t *count) {
  size_t n = 0;
  int32_t error = decode_into(text, length, [&](const uint8_t *bytes, size_t k) {
    std::memcpy(out + n, bytes, k);
    n += k;
  });
  // Set on failure too: groups decoded before the bad character are already in the output.
  if (count != nullptr) *count = n;
  return error;
}

int32_t xfer_base64_decode_string(const char *text, size_t length, std::string &out) {
  // Reserves once for the whole text. On an error the bytes appended so far stay in the string.
  out.reserve(out.size() + xfer_base64_decoded_max(length));
  return decode_into(text, length,
                     [&](const uint8_t *bytes, size_t k) { out.append(reinterpret_cast<const char *>(bytes), k); });
}
