// Text on file objects: lines, strings in an encoding, single characters.
#include <cstring>
#include <string>

#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_io.h"
#include "libs/dos/files/dos_text_convert.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Carries out the script commands that read and write lines, strings, raw bytes and single
// characters on an open file. Each command takes its file from argument 1, checks that it can be
// read or written, and moves the bytes through the dos_io functions, so that the library's I/O
// mode applies. A reading command pushes one value and returns 1, a writing one returns 0, and
// other returns are error codes. The file's encoding and the one the script works in can differ;
// dos_convert_text then goes from one to the other between the stream and the script.
constexpr size_t kReadPiece = 65536;

bool is_bom(const char *p) {
  return static_cast<uint8_t>(p[0]) == 0xEF && static_cast<uint8_t>(p[1]) == 0xBB && static_cast<uint8_t>(p[2]) == 0xBF;
}

// Reads one UTF-8 character (its length from the lead byte), skipping byte-
// order marks. 0 with the bytes appended, 1 at the end of the file (nothing
// appended), or ERR_READ / ERR_INVALIDUTF8.
int32_t read_utf8_char(qvVfsFile *stream, std::string &out) {
  // Only a byte-order mark sends the loop round again, so marks are dropped anywhere in the stream
  // and do not count as characters.
  for (;;) {
    int lead = dos_io_getc(stream);
    if (lead < 0) return vfs_eof(stream) ? 1 : ERR_READ;
    char seq[4] = {static_cast<char>(lead)};
    // A lead byte of 0xE2 masks to 0xE0 and gives length 3, so two more bytes are read. A byte
    // that fits no pattern gets length 1 and is left for the validation below to judge.
    size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // A character cut short by the end of the file is a read error, not the end result 1, which is
    // kept for a file that ends between characters.
    if (length > 1 && dos_io_read(stream, seq + 1, length - 1) != length - 1) return ERR_READ;
    if (length == 3 && is_bom(seq)) continue;
    if (!rt_utf8_validate(seq, length, nullptr)) return ERR_INVALIDUTF8;
    out.append(seq, length);
    return 0;
  }
}

// Reads `count` characters, or to the end with count 0.
int32_t read_chars(qvVfsFile *stream, uint32_t count, std::string &out) {
  for (uint32_t n = 0; count == 0 || n < count; n++) {
    int32_t rc = read_utf8_char(stream, out);
    // Running out is success only when everything was asked for: a count of 5 with 3 characters
    // left gives ERR_READ, though `out` already holds the 3.
    if (rc == 1) return count == 0 ? 0 : ERR_READ;
    if (rc != 0) return rc;
  }
  return 0;
}

// Reads `count` bytes, or all that remain with count 0.
int32_t read_bytes(qvVfsFile *stream, uint32_t count, std::string &out) {
  if (count > 0) {
    // In pieces, so that a count far beyond the data allocates no more
    // than the data that is there.
    while (out.size() < count) {
      // The size of `out` is the progress counter, so it must be empty on entry. A count of 150000
      // is read as 65536, 65536 and 18928 bytes.
      size_t piece = count - out.size() < kReadPiece ? count - out.size() : kReadPiece;
      size_t at = out.size();
      out.resize(at + piece);
      if (dos_io_read(stream, out.data() + at, piece) != piece) return ERR_READ;
    }
    return 0;
  }
  int64_t size = vfs_size(stream);
  int64_t position = vfs_seek(stream, 0, VFS_SEEK_CURRENT);
  if (size >= 0 && position >= 0) {
    // A position at or past the end gives an empty result and no error; it also keeps the
    // subtraction below from going negative.
    if (size <= position) return 0;
    auto left = static_cast<size_t>(size - position);
    out.resize(left);
    return dos_io_read(stream, out.data(), left) == left ? 0 : ERR_READ;
  }
  // A stream that cannot tell its size: read until it ends.
  for (;;) {
    size_t at = out.size();
    out.resize(at + kReadPiece);
    size_t n = dos_io_read(stream, out.data() + at, kReadPiece);
    // Trims the piece to the bytes that arrived; a piece that is not full is taken as the end of
    // the stream.
    out.resize(at + n);
    if (n < kReadPiece) return 0;
  }
}

// The encoding a file's data is in for these commands; values other than
// the two encodings count as none.
int file_encoding(const qvFile *file) {
  return file->encoding == RT_ENCODING_LATIN1 || file->encoding == RT_ENCODING_UTF8 ? file->encoding
                                                                                    : DOS_ENCODING_NONE;
}

int32_t write_all(qvFile *file, const char *bytes, size_t length) {
  return dos_io_write(file->stream, bytes, length) == length ? 0 : ERR_WRITE;
}

}  // namespace

bool dos_convert_text(const char *text, size_t length, int from, int to, std::string &out) {
  out.clear();
  // Equal encodings copy the bytes without checking them, whatever the value is. Otherwise just
  // the pairs 0 to 1 and 1 to 0 are known, and other pairs return false.
  if (from == to) {
    out.assign(text, length);
    return true;
  }
  // Empty text is settled before the converters run, but an unknown encoding still fails.
  if (length == 0) return (from == 0 || from == 1) && (to == 0 || to == 1);
  if (from == 0 && to == 1) {
    // A Latin-1 character takes at most two bytes in UTF-8, so 3 characters get a buffer of 7; the
    // second resize cuts it to the length the converter returns.
    out.resize(length * 2 + 1);
    out.resize(rt_latin1_to_utf8(text, out.data(), length));
    return true;
  }
  if (from == 1 && to == 0) {
    // Each character has at least one byte in UTF-8 and just one in Latin-1, so the result needs
    // no more room than the source.
    out.resize(length + 1);
    out.resize(rt_utf8_to_latin1(text, out.data(), length));
    return true;
  }
  return false;
}

// Reads up to LF, CR, CR LF or the end of the file, a byte at a time. At the end of the file it
// pushes an empty string and reports no error, so a script has to test for the end by other means.
int32_t dos_cmd_read_line(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  bool keep_break = vm_get_top(L) >= 2 && rt_arg_int(L, 2) != 0;
  if (int32_t error = dos_check_readable(file)) return error;
  qvVfsFile *stream = file->stream;
  std::string line;
  bool saw_cr = false, saw_lf = false;
  for (;;) {
    int c = dos_io_getc(stream);
    if (c < 0) {
      if (!vfs_eof(stream)) return ERR_READ;
      break;
    }
    if (c == '\n') {
      saw_lf = true;
      break;
    }
    if (c == '\r') {
      saw_cr = true;
      int next = dos_io_getc(stream);
      if (next == '\n') {
        saw_lf = true;
      } else if (next >= 0) {
        // The byte after a lone CR starts the next line.
        if (vfs_seek(stream, -1, VFS_SEEK_CURRENT) < 0) return ERR_SEEKFILE;
      } else if (!vfs_eof(stream)) {
        return ERR_READ;
      }
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  if (keep_break) {
    // Puts back the break as it was found: both bytes for CR LF, one for a lone CR or LF, and none
    // when the file ended the line.
    if (saw_cr) line.push_back('\r');
    if (saw_lf) line.push_back('\n');
  }
  int encoding = file_encoding(file);
  int script_encoding = dos_default_encoding();
  size_t start = 0;
  // The mark is cut from whichever line starts with it, not just the first. A file without an
  // encoding is treated as being in the script's. The size test keeps is_bom within the line's
  // bytes.
  if ((encoding == 1 || (encoding == DOS_ENCODING_NONE && script_encoding == 1)) && line.size() > 2 &&
      is_bom(line.data()))
    start = 3;
  if (encoding == DOS_ENCODING_NONE || encoding == script_encoding) {
    vm_push_bytes(L, line.data() + start, line.size() - start);
    return 1;
  }
  std::string converted;
  if (!dos_convert_text(line.data() + start, line.size() - start, encoding, script_encoding, converted))
    return ERR_TEXTCONVERT2;
  vm_push_bytes(L, converted.data(), converted.size());
  return 1;
}

int32_t dos_cmd_write_line(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  size_t length;
  const char *text = vm_check_string(L, 2, &length);
  if (int32_t error = dos_check_writable(file)) return error;
  int encoding = file_encoding(file);
  int script_encoding = dos_default_encoding();
  std::string converted;
  // Conversion comes before the first write, so text that cannot be converted leaves the file
  // unchanged. The line break goes out unconverted, as CR and LF are the same bytes in both
  // encodings.
  if (encoding != DOS_ENCODING_NONE && encoding != script_encoding) {
    if (!dos_convert_text(text, length, script_encoding, encoding, converted)) return ERR_TEXTCONVERT2;
    text = converted.data();
    length = converted.size();
  }
  if (int32_t error = write_all(file, text, length)) return error;
  const char *line_break = dos_line_break();
  return write_all(file, line_break, std::strlen(line_break));
}

// ReadString and ReadBytes: `requested` is the encoding the script wants.
static int32_t read_string(qvVmState *L, qvFile *file, uint32_t count, int requested) {
  if (int32_t error = dos_check_readable(file)) return error;
  int encoding = file_encoding(file);
  std::string data;
  int32_t error;
  int convert_from = -1, convert_to = -1;
  // The file's encoding decides what `count` means: characters for a UTF-8 file, bytes for a
  // Latin-1 file. Without an encoding it means characters only if UTF-8 is requested with a count;
  // a count of 0 takes the remaining bytes unvalidated.
  if (encoding == DOS_ENCODING_NONE) {
    error =
        (requested == 1 && count > 0) ? read_chars(file->stream, count, data) : read_bytes(file->stream, count, data);
  } else if (encoding == 1) {
    error = read_chars(file->stream, count, data);
    if (requested == 0) convert_from = 1, convert_to = 0;
  } else {
    error = read_bytes(file->stream, count, data);
    if (requested != 0) convert_from = 0, convert_to = 1;
  }
  if (error != 0) return error;
  // convert_from stays -1 when the data can be pushed as it was read.
  if (convert_from >= 0) {
    std::string converted;
    if (!dos_convert_text(data.data(), data.size(), convert_from, convert_to, converted)) return ERR_TEXTCONVERT2;
    data.swap(converted);
  }
  vm_push_bytes(L, data.data(), data.size());
  return 1;
}

int32_t dos_cmd_read_string(qvVmState *L) {
  rt_check_args(L, 1, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  uint32_t count = vm_opt_unsigned(L, 2, 0);
  int requested = rt_opt_int(L, 3, dos_default_encoding());
  return read_string(L, file, count, requested);
}

int32_t dos_cmd_read_bytes(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  return read_string(L, file, vm_opt_unsigned(L, 2, 0), DOS_ENCODING_NONE);
}

// WriteString and WriteBytes: `encoding` is the text's own.
static int32_t write_string(qvVmState *L, qvFile *file, uint32_t count, int encoding) {
  size_t bytes;
  const char *text = vm_check_string(L, 2, &bytes);
  size_t length = bytes;
  // Validation also replaces `length` with the number of characters, so the comparison with
  // `count` is in characters for UTF-8 and in bytes otherwise. A two-byte character has length 1,
  // and a count of 2 is then too long.
  if (encoding == 1 && !rt_utf8_validate(text, bytes, &length)) {
    rt_set_error_arg(2);
    return ERR_INVALIDUTF8ARG;
  }
  if (count > length) return ERR_STRTOOSHORT;
  if (int32_t error = dos_check_writable(file)) return error;
  if (count > 0) {
    if (encoding == 1) {
      const char *end = text;
      // Walks `count` characters to find where they end in bytes: with a two-byte character
      // between "a" and "b", a count of 2 gives 3 bytes. The length check above guarantees that
      // many characters.
      for (uint32_t i = 0; i < count; i++) end = rt_utf8_next_char(end, text + bytes);
      bytes = static_cast<size_t>(end - text);
    } else {
      bytes = count;
    }
  }
  int target = file_encoding(file);
  // Raw bytes (encoding -1) are written unchanged whatever the file's
  // encoding: there is nothing to convert them from.
  if (encoding == DOS_ENCODING_NONE || target == DOS_ENCODING_NONE || encoding == target)
    return write_all(file, text, bytes);
  std::string converted;
  if (!dos_convert_text(text, bytes, encoding, target, converted)) return ERR_TEXTCONVERT2;
  return write_all(file, converted.data(), converted.size());
}

int32_t dos_cmd_write_string(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  uint32_t count = vm_opt_unsigned(L, 3, 0);
  int encoding = rt_opt_int(L, 4, dos_default_encoding());
  return write_string(L, file, count, encoding);
}

int32_t dos_cmd_write_bytes(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  return write_string(L, file, vm_opt_unsigned(L, 3, 0), DOS_ENCODING_NONE);
}

int32_t dos_cmd_read_chr(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  int encoding = rt_opt_int(L, 2, dos_default_encoding());
  if (int32_t error = dos_check_readable(file)) return error;
  // Tests the file's own field and not file_encoding, so a file without an encoding is also read
  // as UTF-8 here; only a Latin-1 file forces the single-byte path.
  if (encoding == 1 && file->encoding != 0) {
    std::string seq;
    int32_t rc = read_utf8_char(file->stream, seq);
    // The end result must be translated: returned as it is, 1 would tell the caller that a value
    // had been pushed.
    if (rc == 1) return ERR_READ;
    if (rc != 0) return rc;
    size_t index = 0;
    vm_push_number(L, rt_utf8_read_char(seq.c_str(), &index));
    return 1;
  }
  uint8_t b;
  if (dos_io_read(file->stream, &b, 1) != 1) return ERR_READ;
  vm_push_number(L, b);
  return 1;
}

int32_t dos_cmd_write_chr(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  uint32_t code = vm_check_unsigned(L, 2);
  int encoding = rt_opt_int(L, 3, dos_default_encoding());
  if (int32_t error = dos_check_writable(file)) return error;
  if (encoding == 1 && file->encoding != 0) {
    char seq[5];
    int n = rt_utf8_encode(seq, code);
    // A code that the encoder cannot express yields no bytes and is refused before anything is
    // written.
    if (n <= 0) return ERR_WRONGUSAGE;
    return write_all(file, seq, static_cast<size_t>(n));
  }
  // Only the low eight bits are written: code 321 (0x141) goes out as 65 (0x41).
  auto b = static_cast<char>(code & 0xFF);
  return write_all(file, &b, 1);
}
