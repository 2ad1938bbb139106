// The built-in and native picture back ends: the sniff that picks a reader
// from the first bytes of the file, the calls of the readers, and the
// handle of a decoded picture.
#include <cstdlib>
#include <cstring>

#include "media/bmp_codec.h"
#include "media/gif_reader.h"
#include "media/ilbm_codec.h"
#include "media/jpeg_codec.h"
#include "media/picture_codecs.h"
#include "media/png_codec.h"
#include "platform/os/native_hooks.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Turns a picture file into an owned handle or, for a probe, into sizes and flags alone. The
// built-in path rewinds the file, sniffs its first bytes and calls the matching reader; a probe
// tries codec_probe_picture first and falls back to that path. Pen, depth and palette travel in
// the request, pixels in the handle. The reader table and the byte bound are file-wide state, so a
// change through their setters affects later calls.
constexpr size_t kSniff = 64;

// The built-in readers hand their pen and palette out in the request.
const qvPictureReaders builtin_readers = {codec_read_bmp_picture, codec_gif_load_picture, codec_read_ilbm_picture};
const qvPictureReaders *readers = &builtin_readers;
uint64_t max_bytes = CODEC_MAX_BYTES;

// Bytes 4 to 7 of an IFF file hold the form's length, so the form type is compared at offset 8. A
// FORM of another type matches none of the later signatures and ends as IMGFMT_UNKNOWN. The head
// must hold at least 12 bytes.
int32_t sniff(const uint8_t *head, bool *pbm) {
  *pbm = false;
  if (std::memcmp(head, "FORM", 4) == 0) {
    if (std::memcmp(head + 8, "ILBM", 4) == 0) return IMGFMT_ILBM;
    if (std::memcmp(head + 8, "PBM ", 4) == 0) {
      *pbm = true;
      return IMGFMT_ILBM;
    }
  }
  if (head[0] == 0xFF && head[1] == 0xD8) return IMGFMT_JPEG;
  if (head[0] == 0x89 && std::memcmp(head + 1, "PNG", 3) == 0) return IMGFMT_PNG;
  if (head[0] == 'B' && head[1] == 'M') return IMGFMT_BMP;
  if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) return IMGFMT_GIF;
  return IMGFMT_UNKNOWN;
}

struct Decoded {
  int32_t width = 0, height = 0, pen = -1;
  uint32_t *palette = nullptr;
};

int32_t read_jpeg(qvVfsFile *file, const qvPictureRequest *request, qvLoadedPicture *picture, Decoded *d) {
  // A JPEG has no palette to give pens of.
  if ((request->flags & PICREQ_PALETTE) != 0) return ERR_NOPALETTE;
  int32_t format = 0, width = 0, height = 0, depth = 0, alpha = 0, transparent = 0, orientation = 0;
  // Run only for the EXIF orientation, which the decoder takes as an argument. The return code is
  // not looked at, so the decoder alone decides whether the file loads. The probe moves the file
  // position, hence the rewind after it.
  codec_probe_picture(file, &format, &width, &height, &depth, &alpha, &transparent, &orientation);
  vfs_seek(file, 0, VFS_SEEK_BEGIN);
  uint32_t *pixels = nullptr;
  const bool probe = (request->flags & PICREQ_PROBE) != 0;
  if (int32_t rc = codec_decode_jpeg(file, 0, probe, orientation, &d->width, &d->height, &pixels)) return rc;
  picture->pixels = pixels;
  return 0;
}

int32_t read_png(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, Decoded *d) {
  int32_t depth = 0, alpha = 0;
  if (int32_t rc = codec_load_png(file, request->flags, &d->width, &d->height, &depth, &picture->pixels, &d->palette,
                                  &d->pen, &alpha))
    return rc;
  request->depth = depth;
  request->has_alpha = alpha;
  return 0;
}

int32_t read_builtin(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture **out_picture, int32_t *out_width,
                     int32_t *out_height) {
  auto *picture = static_cast<qvLoadedPicture *>(std::calloc(1, sizeof(qvLoadedPicture)));
  if (picture == nullptr) return ERR_MEM;
  picture->format = IMGFMT_UNKNOWN;
  const bool probe = (request->flags & PICREQ_PROBE) != 0;
  if (probe) {
    int32_t orientation = 0;
    // pen_flag goes in as well as out: for a JPEG, BMP or TIFF the probe finds no transparency
    // flag and hands back the value it was given.
    if (codec_probe_picture(file, &request->format, out_width, out_height, &request->depth, &request->has_alpha,
                            &request->pen_flag, &orientation) == 0) {
      std::free(picture);
      if (out_picture != nullptr) *out_picture = nullptr;
      return 0;
    }
  }
  // Zeroed, so a file shorter than 64 bytes leaves zeros behind its data, and these complete no
  // signature.
  uint8_t head[kSniff] = {};
  vfs_seek(file, 0, VFS_SEEK_BEGIN);
  vfs_read(file, head, sizeof head);
  bool pbm = false;
  const int32_t format = sniff(head, &pbm);
  vfs_seek(file, 0, VFS_SEEK_BEGIN);
  Decoded d;
  request->pen = -1;
  // Stands for both an unknown format and a NULL entry in the reader table.
  int32_t rc = ERR_LOADPICTURE2;
  switch (format) {
    case IMGFMT_JPEG:
      rc = read_jpeg(file, request, picture, &d);
      break;
    case IMGFMT_PNG:
      rc = read_png(file, request, picture, &d);
      break;
    case IMGFMT_BMP:
      if (readers->bmp != nullptr) rc = readers->bmp(file, request, picture, &d.width, &d.height);
      break;
    case IMGFMT_GIF:
      if (readers->gif != nullptr) rc = readers->gif(file, request, picture, &d.width, &d.height);
      break;
    case IMGFMT_ILBM:
      if (readers->ilbm != nullptr) rc = readers->ilbm(file, pbm, request, picture, &d.width, &d.height);
      break;
    default:
      break;
  }
  // These readers report their pen in the request and hand their palette
  // over there themselves.
  if (format == IMGFMT_BMP || format == IMGFMT_GIF || format == IMGFMT_ILBM) d.pen = request->pen;
  // The handle's format is still IMGFMT_UNKNOWN here, so freeing it also frees pixels that a
  // reader stored before it failed.
  if (rc != 0) {
    codec_picture_free(picture);
    std::free(d.palette);
    return rc;
  }
  picture->format = format;
  request->format = format;
  // A colour-map file (an IFF form of 0 planes, as palette files are) has
  // no picture size; the walk takes a palette-only answer of one pixel.
  if ((request->flags & CODEC_PALETTE_ONLY) != 0 && (d.width < 1 || d.height < 1)) d.width = d.height = 1;
  if (out_width != nullptr) *out_width = d.width;
  if (out_height != nullptr) *out_height = d.height;
  // Only read_png fills d.palette; the other readers with a palette have already replaced the
  // request's own.
  if (d.palette != nullptr) {
    std::free(request->palette);
    request->palette = d.palette;
  }
  if (d.pen != -1) request->pen = d.pen;
  // A probe gets here when the header probe failed but the reader succeeded: the sizes are kept
  // and the picture is dropped.
  if (probe || out_picture == nullptr) {
    codec_picture_free(picture);
    if (out_picture != nullptr) *out_picture = nullptr;
  } else {
    *out_picture = picture;
  }
  return 0;
}

}  // namespace

bool codec_size_fits(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return true;
  // The sides are tested before multiplying because the product could wrap: 2^32 by 2^32 is 0 in
  // 64 bits and would pass the test below.
  if (width > PICTURE_MAX_PIXELS || height > PICTURE_MAX_PIXELS) return false;
  const uint64_t pixels = width * height;
  return pixels <= PICTURE_MAX_PIXELS && pixels * bytes_per_pixel <= max_bytes;
}

uint64_t codec_max_bytes() { return max_bytes; }

void codec_set_max_bytes(uint64_t bytes) {
  // The bound can only be lowered: a value above CODEC_MAX_BYTES is cut to it.
  max_bytes = bytes == 0 || bytes > CODEC_MAX_BYTES ? CODEC_MAX_BYTES : bytes;
}

int32_t codec_load_picture(qvVfsFile *file, int32_t kind, qvPictureRequest *request, qvLoadedPicture **out_picture,
                           int32_t *out_width, int32_t *out_height) {
  if (kind == 1) return read_builtin(file, request, out_picture, out_width, out_height);
  void *native = nullptr;
  if (int32_t rc = os_native_picture_load(nullptr, nullptr, &native)) return rc;
  auto *picture = static_cast<qvLoadedPicture *>(std::calloc(1, sizeof(qvLoadedPicture)));
  if (picture == nullptr) {
    // No handle owns the native picture yet, so it has to be freed here.
    os_native_picture_free(native);
    return ERR_MEM;
  }
  picture->format = IMGFMT_NATIVE;
  picture->native = native;
  request->format = IMGFMT_NATIVE;
  if (out_picture != nullptr)
    *out_picture = picture;
  else
    codec_picture_free(picture);
  return 0;
}

// The format field chooses what is freed, so it must be set before native is. The pointers are
// nulled and the format stays, so a second clear finds nothing to free.
void codec_picture_clear(qvLoadedPicture *picture) {
  if (picture == nullptr) return;
  if (picture->format == IMGFMT_NATIVE) {
    if (picture->native != nullptr) os_native_picture_free(picture->native);
    picture->native = nullptr;
  } else {
    std::free(picture->pixels);
  }
  picture->pixels = nullptr;
}

void codec_picture_free(qvLoadedPicture *picture) {
  codec_picture_clear(picture);
  std::free(picture);
}

void *codec_picture_pixels(qvLoadedPicture *picture) {
  if (picture == nullptr) return nullptr;
  return picture->format == IMGFMT_NATIVE ? os_native_picture_data(picture->native) : picture->pixels;
}

// The pointer is kept, not a copy of the table, so the caller's table must live as long as it is
// installed.
void codec_set_picture_readers(const qvPictureReaders *set) { readers = set != nullptr ? set : &builtin_readers; }
