// Base64 to a file stream: lines of 72 characters, each the encoding of 54
// bytes, so a line is one call of the in-memory encoder.
#include <cstring>

#include "libs/dos/codecs/dos_codec.h"
#include "libs/dos/files/dos_io.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr size_t kLineBytes = 54;  // 72 characters
// Encoded text goes to the file through a block of about this many characters.
constexpr size_t kFileBlock = 16384;

}  // namespace

int32_t dos_base64_encode_file(qvVfsFile *file, const void *data, size_t length, bool no_line_break, int64_t *count) {
  const auto *in = static_cast<const uint8_t *>(data);
  const char *line_break = dos_line_break();
  const size_t break_length = std::strlen(line_break);
  // Room for a block, one more line and its break.
  char block[kFileBlock + kLineBytes / 3 * 4 + 2];
  size_t used = 0;
  auto flush = [&]() -> int32_t {
    if (used == 0) return 0;
    size_t n = dos_io_write(file, block, used);
    if (count != nullptr) *count += static_cast<int64_t>(n);
    bool ok = n == used;
    used = 0;
    return ok ? 0 : ERR_WRITE;
  };
  for (size_t i = 0; i < length; i += kLineBytes) {
    if (i != 0 && !no_line_break) {
      std::memcpy(block + used, line_break, break_length);
      used += break_length;
    }
    used += xfer_base64_encode_memory(block + used, in + i, length - i < kLineBytes ? length - i : kLineBytes);
    if (used >= kFileBlock) {
      if (int32_t error = flush()) return error;
    }
  }
  return flush();
}
