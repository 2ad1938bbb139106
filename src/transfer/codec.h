// Base64 and MD5 for whoever encodes: the table and function text forms, the
// string library's Base64 and MD5 commands, the JSON serializer and the
// network transfers all encode through these, so the framing rules (skipped
// control bytes, stop after a padded group) live in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct qvVmBuffer;

// ---------------------------------------------------------------- Base64

// Characters that `length` bytes encode to, padding included, no breaks.
size_t xfer_base64_encoded_size(size_t length);
// Encodes into `out` (room for xfer_base64_encoded_size bytes, no
// terminator written); returns the characters written.
size_t xfer_base64_encode_memory(char *out, const void *data, size_t length);
// Appends the encoded text to a string builder.
void xfer_base64_encode_buffer(qvVmBuffer *buffer, const void *data, size_t length);
// Appends the encoded text to a std::string.
void xfer_base64_encode_string(std::string &out, const void *data, size_t length);
// The most bytes `length` characters can decode to.
size_t xfer_base64_decoded_max(size_t length);
// Decodes `length` characters into `out` (room for xfer_base64_decoded_max
// bytes); bytes below 0x21 are skipped, a group with padding ends the text.
// *count gets the bytes written. 0, or ERR_BADBASE64.
int32_t xfer_base64_decode(const char *text, size_t length, uint8_t *out, size_t *count);
// The same, appending to a std::string.
int32_t xfer_base64_decode_string(const char *text, size_t length, std::string &out);

// ---------------------------------------------------------------- MD5

struct qvMd5Context {
  uint32_t state[4];
  uint64_t bits;  // message length so far, in bits
  uint8_t block[64];
};

void xfer_md5_init(qvMd5Context *ctx);
void xfer_md5_update(qvMd5Context *ctx, const void *data, size_t length);
void xfer_md5_final(qvMd5Context *ctx, uint8_t digest[16]);
// The digest as 32 lower-case hexadecimal digits and a terminator.
void xfer_md5_hex(const uint8_t digest[16], char out[33]);
