// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the recovery point of the running call. Nothing with a
// destructor lives between a setjmp here and its longjmp; what the call
// allocates is held in plain records and freed on the way out.
#include "media/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dynlib/first_use_jpeg.h"
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "media/picture_codecs.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

static_assert(CODEC_JPEG_MAX_SIDE == JPEG_MAX_DIMENSION);

namespace {

constexpr size_t kBlock = 4096;
// A file whose pixels are decoded is read in blocks this large: the
// library's fast Huffman path runs only while a few kilobytes of input are
// buffered ahead (about 512 bytes per block of an MCU), so with small
// blocks the tail of every block goes through the slow path.
constexpr size_t kDecodeBlock = size_t{1} << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

void error_exit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->recovery, 1); }
// Warnings and trace messages are dropped: nothing is printed.
void emit_message(j_common_ptr, int) {}
void output_message(j_common_ptr) {}

void setup_errors(ErrorManager *err) {
  dynlib_jpeg.jpeg_std_error(&err->pub);
  err->pub.error_exit = error_exit;
  err->pub.emit_message = emit_message;
  err->pub.output_message = output_message;
}

struct Source {
  jpeg_source_mgr pub;
  qvVfsFile *file;
  const uint8_t *base;
  size_t position, length;
  JOCTET *buffer;
  size_t block;
  bool start;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// The colour space whose pixels are 0x..RRGGBB words in memory.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE kNativeWord = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE kNativeWord = JCS_EXT_XRGB;
#endif

void init_source(j_decompress_ptr cinfo) { reinterpret_cast<Source *>(cinfo->src)->start = true; }

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  auto *src = reinterpret_cast<Source *>(cinfo->src);
  size_t got = 0;
  const JOCTET *bytes = src->buffer;
  if (src->file != nullptr) {
    // Reads may come back short (the read-ahead's end, adapters): the
    // block is filled as far as the file goes.
    for (size_t n; got < src->block && (n = vfs_read(src->file, src->buffer + got, src->block - got)) > 0;) got += n;
  } else if (src->position < src->length) {
    // Memory is handed to the library in one piece, without a copy.
    bytes = src->base + src->position;
    got = src->length - src->position;
    src->position = src->length;
  }
  if (got == 0) {
    if (src->start) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A truncated stream decodes as far as it goes.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = 2;
  } else {
    src->pub.next_input_byte = bytes;
    src->pub.bytes_in_buffer = got;
  }
  src->start = false;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr *src = cinfo->src;
  size_t left = static_cast<size_t>(count);
  while (left > src->bytes_in_buffer) {
    left -= src->bytes_in_buffer;
    fill_input_buffer(cinfo);
  }
  src->next_input_byte += left;
  src->bytes_in_buffer -= left;
}

void term_source(j_decompress_ptr) {}

void install_source(j_decompress_ptr cinfo, const void *source, size_t memory_length, bool header_only) {
  auto *src = static_cast<Source *>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Source)));
  src->block = memory_length != 0 ? 0 : header_only ? kBlock : kDecodeBlock;
  src->buffer = src->block == 0 ? nullptr
                                : static_cast<JOCTET *>((*cinfo->mem->alloc_large)(
                                      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, src->block));
  src->pub.init_source = init_source;
  src->pub.fill_input_buffer = fill_input_buffer;
  src->pub.skip_input_data = skip_input_data;
  src->pub.resync_to_restart = dynlib_jpeg.jpeg_resync_to_restart;
  src->pub.term_source = term_source;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->file = memory_length == 0 ? static_cast<qvVfsFile *>(const_cast<void *>(source)) : nullptr;
  src->base = memory_length == 0 ? nullptr : static_cast<const uint8_t *>(source);
  src->length = memory_length;
  src->position = 0;
  src->start = true;
  cinfo->src = &src->pub;
}

// Copies decoded words, clearing the spare byte the library fills with 255
// (the words carry alpha 0). Four words at a time: the compiler leaves the
// plain loop scalar.
void copy_clear_alpha(const uint32_t *from, uint32_t *to, size_t count) {
  typedef uint32_t Quad __attribute__((vector_size(16)));
  size_t x = 0;
  for (; x + 4 <= count; x += 4) {
    Quad quad;
    std::memcpy(&quad, from + x, sizeof quad);
    quad &= 0xFFFFFFu;
    std::memcpy(to + x, &quad, sizeof quad);
  }
  for (; x < count; x++) to[x] = from[x] & 0xFFFFFFu;
}

bool adobe_inverted(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 14 && m->data_length > 11 && std::memcmp(m->data, "Adobe", 5) == 0) return true;
  }
  return false;
}

// Where the row y of a w x h stream lands in the turned picture: the index
// of its first pixel and the step from one pixel to the next.
void placement(int32_t orientation, ptrdiff_t y, ptrdiff_t w, ptrdiff_t h, ptrdiff_t *base, ptrdiff_t *step) {
  switch (orientation) {
    case 2:
      *base = y * w + w - 1, *step = -1;
      break;
    case 3:
      *base = (h - 1 - y) * w + w - 1, *step = -1;
      break;
    case 4:
      *base = (h - 1 - y) * w, *step = 1;
      break;
    case 5:
      *base = y, *step = h;
      break;
    case 6:
      *base = h - 1 - y, *step = h;
      break;
    case 7:
      *base = (w - 1) * h + h - 1 - y, *step = -h;
      break;
    case 8:
      *base = (w - 1) * h + y, *step = -h;
      break;
    default:
      *base = y * w, *step = 1;
      break;
  }
}

struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  uint32_t *pixels;
  // The caller's rows to decode into (codec_decode_jpeg_into), of `pitch`
  // words and the size the stream must have; NULL: new pixels.
  uint32_t *target;
  size_t pitch;
  size_t target_width, target_height;
};

// The steps of a decode run in a frame of their own, below the recovery
// point, so none of their locals is live across the jump.
[[gnu::noinline]] int32_t decode_steps(DecodeState *s, const void *source, size_t memory_length, bool header_only,
                                       int32_t orientation, int32_t *out_width, int32_t *out_height,
                                       uint32_t **out_pixels) {
  j_decompress_ptr cinfo = &s->cinfo;
  dynlib_jpeg.jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo);
  cinfo->mem->max_memory_to_use = static_cast<long>(codec_max_bytes());
  install_source(cinfo, source, memory_length, header_only);
  dynlib_jpeg.jpeg_save_markers(cinfo, JPEG_APP0 + 14, 256);
  dynlib_jpeg.jpeg_read_header(cinfo, TRUE);
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (orientation < 1 || orientation > 8 || cmyk) orientation = 1;
  // An unturned colour picture is decoded straight into its pixel words.
  const bool direct = !cmyk && orientation == 1;
  cinfo->out_color_space = cmyk ? JCS_CMYK : direct ? kNativeWord : JCS_RGB;
  const size_t w = cinfo->image_width, h = cinfo->image_height;
  // Checked before decompression starts, so a small file cannot make the
  // library allocate for a huge picture.
  if (!codec_size_fits(w, h, 4)) {
    dynlib_jpeg.jpeg_destroy_decompress(cinfo);
    return ERR_MEM;
  }
  const bool exchange = orientation > 4;
  if (s->target != nullptr && (orientation != 1 || w != s->target_width || h != s->target_height)) {
    dynlib_jpeg.jpeg_destroy_decompress(cinfo);
    return ERR_LOADPICTURE2;
  }
  if (header_only) {
    if (out_width != nullptr) *out_width = static_cast<int32_t>(exchange ? h : w);
    if (out_height != nullptr) *out_height = static_cast<int32_t>(exchange ? w : h);
    dynlib_jpeg.jpeg_destroy_decompress(cinfo);
    return 0;
  }
  dynlib_jpeg.jpeg_start_decompress(cinfo);
  const bool inverted = cmyk && adobe_inverted(cinfo);
  const int components = cmyk || direct ? 4 : 3;
  // The row buffer is one word wider than the row: direct rows are decoded
  // one word past its start (see below).
  JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(w * components + 4), 1);
  const size_t pitch = s->target != nullptr ? s->pitch : w;
  s->pixels = s->target != nullptr ? s->target : static_cast<uint32_t *>(std::malloc(w * h * sizeof(uint32_t)));
  if (s->pixels == nullptr) {
    dynlib_jpeg.jpeg_destroy_decompress(cinfo);
    return ERR_MEM;
  }
  // The library writes rows that start on a 32-byte boundary with
  // non-temporal stores, which bypass the cache: clearing the spare byte in
  // place would read every row back from memory. Rows are decoded into the
  // row buffer off that boundary, where they stay in cache, and copied into
  // the pixel words.
  JSAMPROW target = row[0] + 4;
  while (direct && cinfo->output_scanline < cinfo->output_height) {
    uint32_t *words = s->pixels + cinfo->output_scanline * pitch;
    dynlib_jpeg.jpeg_read_scanlines(cinfo, &target, 1);
    copy_clear_alpha(reinterpret_cast<const uint32_t *>(target), words, w);
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const ptrdiff_t y = cinfo->output_scanline;
    dynlib_jpeg.jpeg_read_scanlines(cinfo, row, 1);
    const JSAMPLE *p = row[0];
    ptrdiff_t at = 0, step = 1;
    placement(orientation, y, static_cast<ptrdiff_t>(w), static_cast<ptrdiff_t>(h), &at, &step);
    if (orientation == 1) at = y * static_cast<ptrdiff_t>(pitch);
    uint32_t *out = s->pixels + at;
    if (cmyk) {
      const uint32_t flip = inverted ? 255 : 0;
      for (size_t x = 0; x < w; x++, p += 4, out += step) {
        const uint32_t c = p[0] ^ flip, m = p[1] ^ flip, yy = p[2] ^ flip, k = p[3] ^ flip;
        *out = (255 - c) * (255 - k) / 255 << 16 | (255 - m) * (255 - k) / 255 << 8 | (255 - yy) * (255 - k) / 255;
      }
    } else {
      for (size_t x = 0; x < w; x++, p += 3, out += step)
        *out = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
  }
  dynlib_jpeg.jpeg_finish_decompress(cinfo);
  dynlib_jpeg.jpeg_destroy_decompress(cinfo);
  if (out_width != nullptr) *out_width = static_cast<int32_t>(exchange ? h : w);
  if (out_height != nullptr) *out_height = static_cast<int32_t>(exchange ? w : h);
  *out_pixels = s->pixels;
  return 0;
}

int32_t decode(DecodeState *s, const void *source, size_t memory_length, bool header_only, int32_t orientation,
               int32_t *out_width, int32_t *out_height, uint32_t **out_pixels) {
  if (setjmp(s->err.recovery)) {
    dynlib_jpeg.jpeg_destroy_decompress(&s->cinfo);
    if (s->target == nullptr) std::free(s->pixels);
    return ERR_LOADPICTURE2;
  }
  return decode_steps(s, source, memory_length, header_only, orientation, out_width, out_height, out_pixels);
}

// The whole stream goes into one growing buffer.
struct Output {
  uint8_t *data;
  size_t capacity, used;
};

struct Destination {
  jpeg_destination_mgr pub;
  Output *out;
  JOCTET *block;
};

void append(j_compress_ptr cinfo, const JOCTET *bytes, size_t count) {
  Output *out = reinterpret_cast<Destination *>(cinfo->dest)->out;
  if (count > out->capacity - out->used) {
    size_t capacity = out->capacity * 2;
    if (capacity < out->used + count) capacity = out->used + count + kBlock;
    auto *grown = static_cast<uint8_t *>(std::realloc(out->data, capacity));
    if (grown == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    out->data = grown;
    out->capacity = capacity;
  }
  std::memcpy(out->data + out->used, bytes, count);
  out->used += count;
}

void init_destination(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<Destination *>(cinfo->dest);
  dest->block =
      static_cast<JOCTET *>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlock));
  dest->pub.next_output_byte = dest->block;
  dest->pub.free_in_buffer = kBlock;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<Destination *>(cinfo->dest);
  append(cinfo, dest->block, kBlock);
  dest->pub.next_output_byte = dest->block;
  dest->pub.free_in_buffer = kBlock;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<Destination *>(cinfo->dest);
  append(cinfo, dest->block, kBlock - dest->pub.free_in_buffer);
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  Output out;
  uint8_t *row;
};

[[gnu::noinline]] int32_t encode_steps(EncodeState *s, const qvJpegEncodeJob *job) {
  j_compress_ptr cinfo = &s->cinfo;
  dynlib_jpeg.jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo);
  auto *dest = static_cast<Destination *>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Destination)));
  dest->pub.init_destination = init_destination;
  dest->pub.empty_output_buffer = empty_output_buffer;
  dest->pub.term_destination = term_destination;
  dest->out = &s->out;
  cinfo->dest = &dest->pub;
  cinfo->image_width = static_cast<JDIMENSION>(job->width);
  cinfo->image_height = static_cast<JDIMENSION>(job->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  dynlib_jpeg.jpeg_set_defaults(cinfo);
  dynlib_jpeg.jpeg_set_quality(cinfo, job->quality, TRUE);
  dynlib_jpeg.jpeg_start_compress(cinfo, TRUE);
  const size_t w = static_cast<size_t>(job->width);
  s->row = static_cast<uint8_t *>(std::malloc(w * 3));
  if (s->row == nullptr) {
    dynlib_jpeg.jpeg_destroy_compress(cinfo);
    return ERR_MEM;
  }
  while (cinfo->next_scanline < cinfo->image_height) {
    const auto *src =
        static_cast<const uint8_t *>(job->pixels) + static_cast<intptr_t>(cinfo->next_scanline) * job->pitch;
    uint8_t *d = s->row;
    for (size_t x = 0; x < w; x++, src += 4, d += 3) {
      if (job->byte_order != 0) {
        d[0] = src[1];
        d[1] = src[2];
        d[2] = src[3];
      } else {
        uint32_t word;
        std::memcpy(&word, src, 4);
        d[0] = static_cast<uint8_t>(word >> 16);
        d[1] = static_cast<uint8_t>(word >> 8);
        d[2] = static_cast<uint8_t>(word);
      }
    }
    JSAMPROW rows[1] = {s->row};
    dynlib_jpeg.jpeg_write_scanlines(cinfo, rows, 1);
  }
  dynlib_jpeg.jpeg_finish_compress(cinfo);
  dynlib_jpeg.jpeg_destroy_compress(cinfo);
  return 0;
}

int32_t encode(EncodeState *s, const qvJpegEncodeJob *job) {
  if (setjmp(s->err.recovery)) {
    dynlib_jpeg.jpeg_destroy_compress(&s->cinfo);
    return ERR_MEM;
  }
  return encode_steps(s, job);
}

}  // namespace

int32_t codec_decode_jpeg(const void *source, size_t memory_length, bool header_only, int32_t orientation,
                          int32_t *out_width, int32_t *out_height, uint32_t **out_pixels) {
  if (int32_t rc = os_ensure_jpeg_bound()) return rc;
  auto *s = static_cast<DecodeState *>(std::calloc(1, sizeof(DecodeState)));
  if (s == nullptr) return ERR_MEM;
  s->cinfo.err = &s->err.pub;
  setup_errors(&s->err);
  const int32_t rc = decode(s, source, memory_length, header_only, orientation, out_width, out_height, out_pixels);
  std::free(s);
  return rc;
}

int32_t codec_decode_jpeg_into(const void *source, size_t memory_length, int32_t width, int32_t height,
                               uint32_t *pixels, intptr_t pitch) {
  if (width < 1 || height < 1 || pitch < width) return ERR_LOADPICTURE2;
  if (int32_t rc = os_ensure_jpeg_bound()) return rc;
  auto *s = static_cast<DecodeState *>(std::calloc(1, sizeof(DecodeState)));
  if (s == nullptr) return ERR_MEM;
  s->cinfo.err = &s->err.pub;
  setup_errors(&s->err);
  s->target = pixels;
  s->pitch = static_cast<size_t>(pitch);
  s->target_width = static_cast<size_t>(width);
  s->target_height = static_cast<size_t>(height);
  uint32_t *decoded = nullptr;
  const int32_t rc = decode(s, source, memory_length, false, 1, nullptr, nullptr, &decoded);
  std::free(s);
  return rc;
}

void codec_encode_jpeg(qvJpegEncodeJob *job) {
  job->result = nullptr;
  job->data = nullptr;
  job->size = 0;
  job->error = ERR_MEM;
  if (job->width <= 0 || job->height <= 0 ||
      !codec_size_fits(static_cast<uint64_t>(job->width), static_cast<uint64_t>(job->height), 4))
    return;
  if ((job->error = os_ensure_jpeg_bound()) != 0) return;
  job->error = ERR_MEM;
  auto *result = static_cast<qvJpegData *>(std::calloc(1, sizeof(qvJpegData)));
  auto *s = static_cast<EncodeState *>(std::calloc(1, sizeof(EncodeState)));
  const size_t capacity = static_cast<size_t>(job->width) * static_cast<size_t>(job->height) * 3;
  uint8_t *data = result != nullptr && s != nullptr ? static_cast<uint8_t *>(std::malloc(capacity)) : nullptr;
  if (data == nullptr) {
    std::free(result);
    std::free(s);
    return;
  }
  s->out = Output{data, capacity, 0};
  s->cinfo.err = &s->err.pub;
  setup_errors(&s->err);
  const int32_t rc = encode(s, job);
  std::free(s->row);
  if (rc != 0) {
    std::free(s->out.data);
    std::free(result);
  } else {
    result->data = s->out.data;
    result->size = s->out.used;
    job->result = result;
    job->data = result->data;
    job->size = result->size;
    job->error = 0;
  }
  std::free(s);
}

void codec_free_jpeg_data(qvJpegData *result) {
  if (result == nullptr) return;
  std::free(result->data);
  std::free(result);
}
