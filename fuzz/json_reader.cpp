// Feeds arbitrary bytes to the JSON reader in both encodings and reads items
// until it fails or finishes; the first byte picks the encodings and the
// size of each read so that buffer refills are exercised too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/text/charset.h"
#include "runtime/json/json.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t position;
  size_t chunk;
};

intptr_t read_input(void *buffer, intptr_t size, void *user, void *) {
  auto *in = static_cast<Input *>(user);
  size_t n = in->size - in->position;
  if (n > in->chunk) n = in->chunk;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  return static_cast<intptr_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  Input in{data + 1, size - 1, 0, (mode & 0x10) ? size_t{1} + (mode >> 5) : size_t{QV_SERIAL_READ_SIZE}};
  qvTagItem tags[] = {{QV_SERIAL_TAG_SOURCE_ENCODING, uintptr_t(mode & 1)},
                      {QV_SERIAL_TAG_TARGET_ENCODING, uintptr_t((mode >> 1) & 1)},
                      {0, 0}};
  rt_set_text_mode((mode >> 2) & 1 ? RT_ENCODING_UTF8 : RT_ENCODING_LATIN1);
  qvJsonStream *stream = rt_json_open(nullptr, read_input, &in, tags);
  if (stream == nullptr) return 0;
  qvSerialKey key;
  qvSerialValue value;
  int done = 0;
  size_t sum = 0;
  while (rt_json_read_item(stream, &key, &value, &done, 0) && !done) {
    // Touch what came back so that a bad pointer shows.
    if (key.kind == QV_SERIAL_STRING) sum += std::strlen(static_cast<const char *>(key.data));
    if (value.kind == QV_SERIAL_STRING || value.kind == QV_SERIAL_FUNCTION) {
      const auto *p = static_cast<const uint8_t *>(value.data);
      for (size_t i = 0; i < value.length; i++) sum += p[i];
    }
  }
  rt_json_close(stream);
  return static_cast<int>(sum & 0);
}
