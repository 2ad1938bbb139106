// Tables and functions in files: the binary and Base64 text framings of
// WriteTable/ReadTable and WriteFunction/ReadFunction.
#include <cstdio>
#include <cstring>
#include <string>

#include "libs/dos/codecs/dos_codec.h"
#include "libs/dos/files/dos_io.h"
#include "libs/dos/serialize/dos_serialize.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// Stores tables and functions in files either as raw binary or as Base64 text behind a
// four-character magic and a length. The writers turn the VM value into bytes and hand them to
// write_text_form in text mode; the readers take the magic first and let it choose between
// read_text_form and the binary path. Text needs its total size up front, so a table is first
// serialised to memory there, while a binary table streams straight to the file. Errors come back
// as nonzero codes, and a failed write can leave a partial record behind.
constexpr size_t kLineLength = 72;
constexpr size_t kReadPiece = 65536;

// Characters the Base64 text of `length` bytes takes in a file, breaks
// included; the text forms write this count ahead of the text.
uint64_t encoded_file_size(size_t length, bool no_line_break) {
  // A break stands only between lines, hence the chars - 1: 72 characters take no break, 144 take
  // one and 145 take two. The zero test keeps that subtraction from wrapping round.
  uint64_t chars = xfer_base64_encoded_size(length);
  if (no_line_break || chars == 0) return chars;
  return chars + (chars - 1) / kLineLength * std::strlen(dos_line_break());
}

// Writes a magic, the count as "%.8x" and the Base64 text of the bytes.
int32_t write_text_form(qvVfsFile *file, const char *magic, const uint8_t *data, size_t length, bool no_line_break) {
  uint64_t count = encoded_file_size(length, no_line_break);
  // The count field has eight hexadecimal digits, so a larger count is refused before anything
  // reaches the file.
  if (count > UINT32_MAX) return ERR_WRONGUSAGE;
  // Four characters of magic, eight digits and the terminating NUL; only the first 12 bytes are
  // written.
  char header[13];
  std::snprintf(header, sizeof header, "%s%.8x", magic, static_cast<unsigned>(count));
  if (dos_io_write(file, header, 12) != 12) return ERR_WRITE;
  int64_t written = 0;
  if (int32_t error = dos_base64_encode_file(file, data, length, no_line_break, &written)) return error;
  // The header already promises this count, so an encoder that wrote a different number of
  // characters makes the whole write fail.
  return static_cast<uint64_t>(written) == count ? 0 : ERR_WRITE;
}

// Reads eight hexadecimal digits, then that many characters of Base64
// text, and decodes them.
int32_t read_text_form(qvVfsFile *file, std::string &out) {
  char digits[8];
  if (dos_io_read(file, digits, 8) != 8) return ERR_READ;
  uint32_t count = 0;
  for (char c : digits) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return ERR_FILEFORMAT;
    // Each digit shifts the earlier ones up by four bits, so "0000001f" gives 1, then 1 x 16 + 15
    // = 31. Eight digits fill the 32 bits exactly.
    count = count << 4 | static_cast<uint32_t>(v);
  }
  std::string text;
  // The buffer grows by at most 64 KB ahead of the data, so a huge count in a short file ends in
  // ERR_READ instead of one huge allocation.
  while (text.size() < count) {
    size_t piece = count - text.size() < kReadPiece ? count - text.size() : kReadPiece;
    size_t at = text.size();
    text.resize(at + piece);
    if (dos_io_read(file, text.data() + at, piece) != piece) return ERR_READ;
  }
  out.clear();
  return xfer_base64_decode_string(text.data(), text.size(), out);
}

}  // namespace

int32_t dos_write_table_file(qvVmState *L, int idx, qvVfsFile *file, bool text_mode, bool no_line_break,
                             const char *adapter, int file_encoding) {
  if (!text_mode) return dos_serialize_table(L, idx, file, nullptr, adapter, file_encoding);
  if (!dos_is_builtin_adapter(adapter)) return ERR_WRONGUSAGE;
  std::vector<uint8_t> image;
  // The image is built in memory because its encoded size must be written ahead of the text.
  if (int32_t error = dos_serialize_table(L, idx, nullptr, &image, adapter)) return error;
  return write_text_form(file, "QVT1", image.data(), image.size(), no_line_break);
}

int32_t dos_read_table_file(qvVmState *L, qvVfsFile *file, const char *adapter, int file_encoding) {
  // With an adapter that is not built in, no magic is read here: the deserialiser gets the file at
  // its current position.
  if (!dos_is_builtin_adapter(adapter)) return dos_deserialize_table(L, file, nullptr, 0, adapter, file_encoding);
  char magic[4];
  if (dos_io_read(file, magic, 4) != 4) return ERR_READ;
  if (std::memcmp(magic, "QVT1", 4) != 0) {
    // The binary form's magic is consumed without being compared.
    return dos_deserialize_table(L, file, nullptr, 0, adapter);
  }
  std::string image;
  if (int32_t error = read_text_form(file, image)) return error;
  return dos_deserialize_table(L, nullptr, reinterpret_cast<const uint8_t *>(image.data()), image.size(), adapter);
}

int32_t dos_write_function_file(qvVmState *L, int idx, qvVfsFile *file, bool text_mode, bool no_line_break) {
  std::vector<uint8_t> chunk;
  if (int32_t error = dos_dump_function(L, idx, chunk)) return error;
  // Both forms share this limit; the binary header stores the length in 32 bits.
  if (chunk.size() > UINT32_MAX) return ERR_WRONGUSAGE;
  if (text_mode) return write_text_form(file, "QVF1", chunk.data(), chunk.size(), no_line_break);
  uint8_t header[8] = {'Q', 'V', 'F', '0'};
  auto length = static_cast<uint32_t>(chunk.size());
  // The length is stored with its highest byte first, whatever the host's byte order: 0x00012345
  // becomes 00 01 23 45.
  for (int i = 0; i < 4; i++) header[4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  if (dos_io_write(file, header, 8) != 8) return ERR_WRITE;
  return dos_io_write(file, chunk.data(), chunk.size()) == chunk.size() ? 0 : ERR_WRITE;
}

int32_t dos_read_function_file(qvVmState *L, qvVfsFile *file) {
  char magic[4];
  if (dos_io_read(file, magic, 4) != 4) return ERR_READFUNC;
  std::string chunk;
  if (std::memcmp(magic, "QVF1", 4) == 0) {
    if (int32_t error = read_text_form(file, chunk)) return error;
  } else if (std::memcmp(magic, "QVF0", 4) == 0) {
    uint8_t b[4];
    if (dos_io_read(file, b, 4) != 4) return ERR_READ;
    uint32_t length =
        static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    // Read in pieces for the same reason as the text form; the pointer is taken anew after each
    // resize, which may move the storage.
    while (chunk.size() < length) {
      size_t piece = length - chunk.size() < kReadPiece ? length - chunk.size() : kReadPiece;
      size_t at = chunk.size();
      chunk.resize(at + piece);
      if (dos_io_read(file, chunk.data() + at, piece) != piece) return ERR_READ;
    }
  } else {
    // An unknown magic gives the same code as a file too short to hold one, while data cut off
    // after the magic gives ERR_READ.
    return ERR_READFUNC;
  }
  return dos_load_function(L, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size());
}
