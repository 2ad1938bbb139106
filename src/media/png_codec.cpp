// libpng reports errors through the error callback, which jumps back to
// the recovery point of the running call. Nothing with a destructor lives
// between a setjmp here and its longjmp; what the call allocates is held
// in a plain record and freed on the way out.
#include "media/png_codec.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "media/picture_codecs.h"
#include "media/pictures/picture_load.h"
#include "platform/dynlib/first_use_png.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Decodes PNG files into 32-bit words or one-byte pens, and encodes either kind back, by calling
// libpng through the bound table dynlib_png. The entry points codec_load_png and codec_save_png
// allocate a zeroed state record, create the libpng structures, run the steps under setjmp and
// then free what the record still holds. A libpng error, or a failed read or write in the
// callbacks, jumps to the Recovery inside that record and becomes an error code. Buffers therefore
// have to be stored in the record as soon as they are allocated, or a jump would leak them.
struct Recovery {
  jmp_buf point;
  bool write_failed;
};

// libpng requires that an error handler does not return, so this jumps to the setjmp of load or
// save. The error pointer is the Recovery given when the structure was created. Without a png
// structure there is no recovery point to find, and the call just returns.
void on_error(png_structp png, png_const_charp) {
  if (png == nullptr) return;
  longjmp(static_cast<Recovery *>(dynlib_png.png_get_error_ptr(png))->point, 1);
}
// Warnings are dropped: nothing is printed.
void on_warning(png_structp, png_const_charp) {}

// libpng expects exactly count bytes and has no return value to report fewer, so a short read is
// raised as an error. png_error does not come back; a truncated file ends in load as
// ERR_LOADPICTURE2.
void read_data(png_structp png, png_bytep data, size_t count) {
  auto *file = static_cast<qvVfsFile *>(dynlib_png.png_get_io_ptr(png));
  if (vfs_read(file, data, count) != count) dynlib_png.png_error(png, "Read error!");
}

// The io pointer of a save. It carries the Recovery next to the file so that the callbacks can
// mark a failed write before they raise the error.
struct WriteTarget {
  qvVfsFile *file;
  Recovery *recovery;
};

// A short write is an error: a full disk must not end in success.
void write_data(png_structp png, png_bytep data, size_t count) {
  auto *target = static_cast<WriteTarget *>(dynlib_png.png_get_io_ptr(png));
  if (vfs_write(target->file, data, count) != count) {
    // Set before png_error, which does not return. save reads the flag after the jump to tell
    // ERR_WRITE from ERR_MEM.
    target->recovery->write_failed = true;
    dynlib_png.png_error(png, "Write error!");
  }
}

// A result of 0 from vfs_flush counts as failure and takes the same path as a short write.
void flush_data(png_structp png) {
  auto *target = static_cast<WriteTarget *>(dynlib_png.png_get_io_ptr(png));
  if (vfs_flush(target->file) == 0) {
    target->recovery->write_failed = true;
    dynlib_png.png_error(png, "Write error!");
  }
}

// A palette of 256 colours: the grey ramp of a grey picture of 8 bits or
// less, or the file's PLTE; NULL when the picture has none.
bool build_palette(png_structp png, png_infop info, int colour_type, int bit_depth, uint32_t *palette) {
  // Clears all 256 entries first, because a file may define fewer colours; pens beyond its palette
  // then read as black.
  std::memset(palette, 0, 256 * sizeof(uint32_t));
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth <= 8) {
    // Spreads the grey levels evenly over 0 to 255. With 2 bits top is 3, so pens 0, 1, 2 and 3
    // give 0, 85, 170 and 255, and pen 1 becomes 0x555555.
    const uint32_t top = (1u << bit_depth) - 1;
    for (uint32_t i = 0; i <= top; i++) {
      const uint32_t v = i * 255 / top;
      palette[i] = v << 16 | v << 8 | v;
    }
    return true;
  }
  if (colour_type != PNG_COLOR_TYPE_PALETTE) return false;
  png_colorp entries = nullptr;
  int count = 0;
  if (dynlib_png.png_get_PLTE(png, info, &entries, &count) == 0) return false;
  for (int i = 0; i < count && i < 256; i++)
    palette[i] =
        static_cast<uint32_t>(entries[i].red) << 16 | static_cast<uint32_t>(entries[i].green) << 8 | entries[i].blue;
  return true;
}

// Holds what a load has allocated so far. It lives on the heap and starts zeroed, so
// codec_load_png can free every pointer after a jump, whether or not it was reached. load_steps
// sets pixels and palette back to NULL once they are handed over.
struct LoadState {
  Recovery recovery;
  png_structp png;
  png_infop info, end;
  uint8_t *pixels, *row, *image;
  png_bytep *rows;
  uint32_t *palette;
};

// The answers of load_steps. The two pointers are filled in at its very end, after the last step
// that can fail, so on an error they are still NULL and the buffers belong to LoadState.
struct LoadResult {
  int32_t width, height, depth, pen, alpha;
  void *pixels;
  uint32_t *palette;
};

// The steps of a load or save run in a frame of their own, below the
// recovery point, so none of their locals is live across the jump.
[[gnu::noinline]] int32_t load_steps(LoadState *s, qvVfsFile *file, uint32_t flags, LoadResult *r) {
  // Has to precede png_read_info, which checks the header against these limits. They bound width
  // and height separately; the size of the whole picture is checked before the buffers are
  // allocated.
  dynlib_png.png_set_user_limits(s->png, PICTURE_MAX_PIXELS, PICTURE_MAX_PIXELS);
  // Nothing here reads a picture's text, and a compressed text chunk can
  // inflate to a thousand times its size: such chunks are passed over
  // unread. Other chunks keep libpng's own size limit; one over it is
  // dropped with a warning and the picture loads without it.
  static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  // The list holds names of five bytes, four letters and a NUL, the last NUL being the literal's
  // own. The 3 counts names, not bytes. The call must come before png_read_info, which already
  // reads chunks that stand ahead of the pixels.
  dynlib_png.png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  dynlib_png.png_set_read_fn(s->png, file, read_data);
  dynlib_png.png_read_info(s->png, s->info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  dynlib_png.png_get_IHDR(s->png, s->info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  // PNG limits both sides to 2^31 - 1, so the casts cannot turn negative.
  r->width = static_cast<int32_t>(width);
  r->height = static_cast<int32_t>(height);
  // Only grey and palette pictures report the file's bit depth, which can be 16 for grey. Grey
  // with alpha counts as 24, and RGB with alpha as 32 even at 16 bits per channel.
  r->depth = colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_PALETTE ? bit_depth
             : colour_type == PNG_COLOR_TYPE_RGB_ALPHA                                   ? 32
                                                                                         : 24;
  r->pen = -1;
  r->alpha = colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
  // A probe stops after the header: no pixels, no palette, and pen stays -1. Here alpha is
  // reported for RGB with alpha but not for grey with alpha, unlike in a full load.
  if ((flags & PICREQ_PROBE) != 0) {
    r->alpha = colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
    return 0;
  }
  uint32_t palette[256];
  const bool has_palette = build_palette(s->png, s->info, colour_type, bit_depth, palette);
  const bool palette_pixels = (flags & PICREQ_PALETTE) != 0;
  size_t bytes_per_pixel = 4;
  if (!palette_pixels) {
    // The transformations requested in this branch bring each colour type to 8-bit RGB or RGBA,
    // the two layouts that the word loops below can unpack.
    if (colour_type == PNG_COLOR_TYPE_PALETTE) dynlib_png.png_set_palette_to_rgb(s->png);
    if ((flags & PICREQ_PEN) != 0 && dynlib_png.png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0) {
      dynlib_png.png_set_tRNS_to_alpha(s->png);
      // The value -2 tells the caller that transparency went into the alpha bytes of the pixels
      // instead of being named as a pen.
      r->pen = -2;
    }
    if (colour_type == PNG_COLOR_TYPE_GRAY) {
      if (bit_depth < 8) dynlib_png.png_set_expand_gray_1_2_4_to_8(s->png);
      if (bit_depth == 16) dynlib_png.png_set_strip_16(s->png);
      dynlib_png.png_set_gray_to_rgb(s->png);
    } else {
      if (bit_depth == 16) dynlib_png.png_set_strip_16(s->png);
      if (colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) dynlib_png.png_set_gray_to_rgb(s->png);
    }
  } else {
    // Grey of 16 bits and the true colour types have no palette here, so a request for pens fails
    // before any buffer is allocated.
    if (!has_palette) return ERR_NOPALETTE;
    png_bytep trans = nullptr;
    int trans_count = 0;
    if ((flags & PICREQ_PEN) != 0 && dynlib_png.png_get_tRNS(s->png, s->info, &trans, &trans_count, nullptr) != 0 &&
        trans != nullptr && trans_count >= 1) {
      // Picks the first fully transparent entry; partly transparent ones are ignored. Alpha bytes
      // 255, 128, 0, 0 give pen 2. For a grey picture libpng sets trans to NULL, so the pen stays
      // -1.
      for (int i = 0; i < trans_count; i++) {
        if (trans[i] == 0) {
          r->pen = i;
          break;
        }
      }
    }
    bytes_per_pixel = 1;
    if ((flags & CODEC_PALETTE_ONLY) != 0) {
      r->alpha = 0;
      // A palette-only request skips decoding, so s->pixels is still NULL and the caller receives
      // NULL pixels along with the palette.
      goto outputs;
    }
    // Makes libpng unpack 1, 2 and 4-bit pens to one byte each, which the memcpy of width bytes
    // below depends on.
    if (bit_depth < 8) dynlib_png.png_set_packing(s->png);
  }
  {
    // Interlace handling must be requested before png_read_update_info. That call applies the
    // transformations, so the colour type and row size read after it describe the rows as
    // delivered, not as stored.
    const int passes = dynlib_png.png_set_interlace_handling(s->png);
    dynlib_png.png_read_update_info(s->png, s->info);
    const int type = dynlib_png.png_get_color_type(s->png, s->info);
    const size_t row_bytes = dynlib_png.png_get_rowbytes(s->png, s->info);
    // The size checks come before the products are used in malloc and as offsets. The last test
    // makes sure that a row holds what the loops read: 10 RGB pixels need 30 bytes, 10 RGBA pixels
    // 40.
    if (!codec_size_fits(width, height, bytes_per_pixel) || !codec_size_fits(row_bytes, height, 1) ||
        row_bytes < width * (type == PNG_COLOR_TYPE_RGB         ? 3
                             : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                : 1))
      return ERR_MEM;
    s->pixels = static_cast<uint8_t *>(std::malloc(bytes_per_pixel * width * height));
    if (s->pixels == nullptr) return ERR_MEM;
    // An interlaced picture is complete only after its last pass, so the whole image is decoded
    // first and converted afterwards. Otherwise one row buffer is enough and is reused.
    if (passes > 1) {
      s->image = static_cast<uint8_t *>(std::malloc(row_bytes * height));
      s->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * height));
      if (s->image == nullptr || s->rows == nullptr) return ERR_MEM;
      for (png_uint_32 y = 0; y < height; y++) s->rows[y] = s->image + row_bytes * y;
      dynlib_png.png_read_image(s->png, s->rows);
    } else {
      s->row = static_cast<uint8_t *>(std::malloc(row_bytes));
      if (s->row == nullptr) return ERR_MEM;
    }
    for (png_uint_32 y = 0; y < height; y++) {
      const uint8_t *src = s->row;
      if (passes > 1)
        src = s->rows[y];
      else
        dynlib_png.png_read_row(s->png, s->row, nullptr);
      uint8_t *out = s->pixels + bytes_per_pixel * width * y;
      // Pens and grey values are copied as they are. Only requests for palette pixels get here,
      // because the other branch turns both types into RGB.
      if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE) {
        std::memcpy(out, src, width);
        continue;
      }
      auto *words = reinterpret_cast<uint32_t *>(out);
      // The top byte stays 0 without alpha: the bytes 0x12, 0x34, 0x56 become 0x00123456.
      if (type == PNG_COLOR_TYPE_RGB) {
        for (png_uint_32 x = 0; x < width; x++, src += 3)
          words[x] = static_cast<uint32_t>(src[0]) << 16 | static_cast<uint32_t>(src[1]) << 8 | src[2];
      } else if (type == PNG_COLOR_TYPE_RGB_ALPHA) {
        for (png_uint_32 x = 0; x < width; x++, src += 4)
          words[x] = static_cast<uint32_t>(src[3]) << 24 | static_cast<uint32_t>(src[0]) << 16 |
                     static_cast<uint32_t>(src[1]) << 8 | src[2];
      } else {
        return ERR_LOADPICTURE2;
      }
    }
    // Reads the chunks after the pixels up to the end of the file's stream. An error there still
    // fails the load, and the finished pixels are freed with the state.
    dynlib_png.png_read_end(s->png, s->end);
  }
outputs:
  if (r->depth <= 8 && has_palette && (flags & CODEC_WANT_PALETTE) != 0) {
    s->palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (s->palette == nullptr) return ERR_MEM;
    std::memcpy(s->palette, palette, sizeof palette);
  }
  // Ownership moves to the result. The pointers in the state are cleared so that the cleanup in
  // codec_load_png does not free what is handed out.
  r->pixels = s->pixels;
  r->palette = s->palette;
  s->pixels = nullptr;
  s->palette = nullptr;
  return 0;
}

// setjmp answers 0 on the direct call and 1 after a jump from on_error. This frame must stay
// active while load_steps runs, since jumping into a function that has returned is undefined.
int32_t load(LoadState *s, qvVfsFile *file, uint32_t flags, LoadResult *r) {
  if (setjmp(s->recovery.point)) return ERR_LOADPICTURE2;
  return load_steps(s, file, flags, r);
}

// The save's counterpart of LoadState: zeroed on the heap and freed in codec_save_png on success
// and failure alike.
struct SaveState {
  Recovery recovery;
  png_structp png;
  png_infop info;
  WriteTarget target;
  png_colorp plte;
  uint8_t *row;
};

[[gnu::noinline]] int32_t save_steps(SaveState *s, const qvPngSaveJob *job) {
  dynlib_png.png_set_write_fn(s->png, &s->target, write_data, flush_data);
  int bit_depth = 8, colour_type = job->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  if (job->pens != nullptr) {
    const int d = job->depth;
    // PNG allows 1, 2, 4 or 8 bits per pen, so other depths are rounded up. Depth 3 is written
    // with 4 bits and reads 16 colours from job->palette; depth 5 reads 256.
    bit_depth = d <= 1 ? 1 : d == 2 ? 2 : d <= 4 ? 4 : 8;
    const int entries = 1 << bit_depth;
    colour_type = PNG_COLOR_TYPE_PALETTE;
    s->plte = static_cast<png_colorp>(std::malloc(sizeof(png_color) * entries));
    if (s->plte == nullptr) return ERR_MEM;
    for (int i = 0; i < entries; i++) {
      const uint32_t c = job->palette[i];
      s->plte[i] = png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
    }
    dynlib_png.png_set_PLTE(s->png, s->info, s->plte, entries);
    // A pen beyond the palette has no tRNS entry to carry it.
    if (job->pen >= 0 && job->pen < entries) {
      png_byte trans[256];
      std::memset(trans, 255, sizeof trans);
      trans[job->pen] = 0;
      // The tRNS chunk may be shorter than the palette, and the pens it leaves out are opaque. For
      // pen 3 the four bytes 255, 255, 255, 0 are written.
      dynlib_png.png_set_tRNS(s->png, s->info, trans, job->pen + 1, nullptr);
    }
  }
  dynlib_png.png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height),
                          bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                          PNG_FILTER_TYPE_DEFAULT);
  dynlib_png.png_write_info(s->png, s->info);
  // Four bytes per pixel cover the widest row, RGBA; RGB rows and packed pens use less of it.
  s->row = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(job->width), 4));
  if (s->row == nullptr) return ERR_MEM;
  for (int32_t y = 0; y < job->height; y++) {
    if (job->pens != nullptr) {
      // Both pitches count bytes, which is why the argb branch steps through a byte pointer before
      // it reads words.
      codec_pack_pens(job->pens + y * job->pens_pitch, s->row, static_cast<size_t>(job->width), bit_depth);
    } else {
      const auto *words =
          reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(job->argb) + y * job->argb_pitch);
      uint8_t *d = s->row;
      for (int32_t x = 0; x < job->width; x++) {
        const uint32_t w = words[x];
        *d++ = static_cast<uint8_t>(w >> 16);
        *d++ = static_cast<uint8_t>(w >> 8);
        *d++ = static_cast<uint8_t>(w);
        if (job->alpha) *d++ = static_cast<uint8_t>(w >> 24);
      }
    }
    dynlib_png.png_write_row(s->png, s->row);
  }
  dynlib_png.png_write_end(s->png, s->info);
  return 0;
}

// The flag lies in the heap record, so its value is reliable after the jump. An error that no
// write callback caused is reported as ERR_MEM.
int32_t save(SaveState *s, const qvPngSaveJob *job) {
  if (setjmp(s->recovery.point)) return s->recovery.write_failed ? ERR_WRITE : ERR_MEM;
  return save_steps(s, job);
}

}  // namespace

int32_t codec_load_png(qvVfsFile *file, uint32_t flags, int32_t *out_width, int32_t *out_height, int32_t *out_depth,
                       void **out_pixels, uint32_t **out_palette, int32_t *out_pen, int32_t *out_alpha) {
  if (int32_t rc = os_ensure_png_bound()) return rc;
  auto *s = static_cast<LoadState *>(std::calloc(1, sizeof(LoadState)));
  if (s == nullptr) return ERR_MEM;
  s->png = dynlib_png.png_create_read_struct(PNG_LIBPNG_VER_STRING, &s->recovery, on_error, on_warning);
  // Each structure is created only if the one before it exists, so a non-NULL end proves all
  // three. Otherwise the load is skipped and ERR_MEM stands.
  if (s->png != nullptr) s->info = dynlib_png.png_create_info_struct(s->png);
  if (s->info != nullptr) s->end = dynlib_png.png_create_info_struct(s->png);
  int32_t rc = ERR_MEM;
  LoadResult r{};
  if (s->end != nullptr) {
    vfs_seek(file, 0, VFS_SEEK_BEGIN);
    rc = load(s, file, flags, &r);
  }
  dynlib_png.png_destroy_read_struct(s->png != nullptr ? &s->png : nullptr, s->info != nullptr ? &s->info : nullptr,
                                     s->end != nullptr ? &s->end : nullptr);
  std::free(s->pixels);
  std::free(s->row);
  std::free(s->image);
  std::free(s->rows);
  std::free(s->palette);
  std::free(s);
  if (rc != 0) return rc;
  if (out_width != nullptr) *out_width = r.width;
  if (out_height != nullptr) *out_height = r.height;
  if (out_depth != nullptr) *out_depth = r.depth;
  if (out_pen != nullptr) *out_pen = r.pen;
  if (out_alpha != nullptr) *out_alpha = r.alpha;
  // A result the caller did not ask for is freed here; one that is handed out becomes the caller's
  // to free.
  if (out_pixels != nullptr)
    *out_pixels = r.pixels;
  else
    std::free(r.pixels);
  if (out_palette != nullptr)
    *out_palette = r.palette;
  else
    std::free(r.palette);
  return 0;
}

void codec_save_png(qvPngSaveJob *job) {
  job->error = ERR_MEM;
  if (job->width <= 0 || job->height <= 0 ||
      !codec_size_fits(static_cast<uint64_t>(job->width), static_cast<uint64_t>(job->height), 4))
    return;
  if ((job->error = os_ensure_png_bound()) != 0) return;
  job->error = ERR_MEM;
  auto *s = static_cast<SaveState *>(std::calloc(1, sizeof(SaveState)));
  if (s == nullptr) return;
  s->png = dynlib_png.png_create_write_struct(PNG_LIBPNG_VER_STRING, &s->recovery, on_error, on_warning);
  if (s->png != nullptr) s->info = dynlib_png.png_create_info_struct(s->png);
  int32_t rc = ERR_MEM;
  if (s->info != nullptr) {
    // The file is opened after the libpng structures exist, so running out of memory before this
    // point leaves a file already under that name untouched.
    s->target =
        WriteTarget{vfs_open(job->file, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr), &s->recovery};
    if (s->target.file == nullptr) {
      rt_set_error_name(job->file);
      rc = ERR_WRITEFILE;
    } else {
      rc = save(s, job);
      // The file handle is given up exactly once: vfs_discard after a failed save, vfs_close after
      // a good one. A failing close also fails the save.
      if (rc != 0) {
        vfs_discard(s->target.file);
      } else if (vfs_close(s->target.file) == 0) {
        rc = ERR_CLOSEFILE;
      }
    }
  }
  dynlib_png.png_destroy_write_struct(s->png != nullptr ? &s->png : nullptr, s->info != nullptr ? &s->info : nullptr);
  std::free(s->plte);
  std::free(s->row);
  std::free(s);
  job->error = rc;
}

// Each output byte collects 8 / bits pens, the first one shifted furthest left. With 2 bits the
// pens 1, 2, 3, 0 become 01 10 11 00, or 0x6C. Positions past count are filled with 0, so five
// 4-bit pens take three bytes.
void codec_pack_pens(const uint8_t *source, uint8_t *destination, size_t count, int bits) {
  if (bits >= 8) {
    std::memcpy(destination, source, count);
    return;
  }
  const unsigned mask = (1u << bits) - 1;
  const int per_byte = 8 / bits;
  for (size_t i = 0; i < count; i += per_byte) {
    unsigned byte = 0;
    for (int k = 0; k < per_byte; k++) {
      const unsigned pen = i + k < count ? source[i + k] & mask : 0;
      byte |= pen << (8 - bits * (k + 1));
    }
    *destination++ = static_cast<uint8_t>(byte);
  }
}
