// The header-only probe: format, size, depth and the alpha and
// transparency flags of a picture file, read from its first block (and,
// for JPEG, PNG and TIFF, from the structures those headers point at)
// without decoding anything. Every offset and count comes from the file,
// so every walk is bounded by the block, the segment or the file's end.
#include <cstdlib>
#include <cstring>

#include "media/picture_codecs.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

namespace {

constexpr size_t kBlock = 2048;
// Tag searches stop before this offset, and read fields up to 18 bytes past
// the tag: the block has a zeroed tail, so nothing is read beyond it.
constexpr size_t kSearchEnd = 2040;
constexpr size_t kTail = 32;

uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t *p) { return le16(p + 2) << 16 | le16(p); }

// Offset of the tag in the block, or -1.
long find_tag(const uint8_t *block, const char *tag) {
  for (size_t i = 0; i < kSearchEnd; i++) {
    if (std::memcmp(block + i, tag, 4) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Sequential reads from the file, each one bounded by a limit (the end of
// a segment or of the file): reading at or past the limit fails.
struct Reader {
  qvVfsFile *file;
  int64_t position;
  bool ok = true;
  bool fetch(void *out, size_t count, int64_t limit) {
    if (!ok || position < 0 || position + static_cast<int64_t>(count) > limit || vfs_read(file, out, count) != count) {
      ok = false;
      return false;
    }
    position += static_cast<int64_t>(count);
    return true;
  }
  bool seek(int64_t to) {
    if (!ok || to < 0 || vfs_seek(file, to, VFS_SEEK_BEGIN) < 0) {
      ok = false;
      return false;
    }
    position = to;
    return true;
  }
  uint32_t u16(bool big, int64_t limit) {
    uint8_t b[2] = {};
    fetch(b, 2, limit);
    return big ? be16(b) : le16(b);
  }
  uint32_t u32(bool big, int64_t limit) {
    uint8_t b[4] = {};
    fetch(b, 4, limit);
    return big ? be32(b) : le32(b);
  }
  int byte(void) {
    uint8_t b = 0;
    return fetch(&b, 1, INT64_MAX) ? b : -1;
  }
};

struct Facts {
  int32_t format = IMGFMT_UNKNOWN, width = 0, height = 0, depth = 0, alpha = 0, transparent = 0;
};

// The walks stop at the file's end; a stream that cannot tell its size
// ends them with its first short read.
int64_t file_end(qvVfsFile *file) {
  const int64_t size = vfs_size(file);
  return size < 0 ? INT64_MAX : size;
}

// The orientation of one EXIF APP1 segment whose length field is next.
// byte_order: 0 none seen yet, 1 little-endian, 2 big-endian (kept across
// the file's EXIF blocks).
void exif_step(Reader &r, int *byte_order, int32_t *orientation) {
  const uint32_t length = r.u16(true, INT64_MAX);
  if (!r.ok || length < 2) {
    r.ok = false;
    return;
  }
  const int64_t segment = r.position;
  const int64_t end = segment + length - 2;
  uint8_t head[6] = {};
  if (r.fetch(head, 6, end) && std::memcmp(head, "Exif", 4) == 0) {
    const int64_t tiff = r.position;
    uint8_t mark[2] = {};
    r.fetch(mark, 2, end);
    if (mark[0] == 'I' && mark[1] == 'I') *byte_order = 1;
    if (mark[0] == 'M' && mark[1] == 'M') *byte_order = 2;
    const bool known = (mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M') || *byte_order != 0;
    if (r.ok && known) {
      const bool big = *byte_order == 2;
      r.u16(big, end);
      const uint32_t directory = r.u32(big, end);
      if (r.ok && tiff + static_cast<int64_t>(directory) < end && r.seek(tiff + directory)) {
        uint32_t count = r.u16(big, end);
        for (; r.ok && count > 0 && *orientation == 0; count--) {
          const uint32_t tag = r.u16(big, end);
          uint8_t skip[6];
          r.fetch(skip, 6, end);
          if (tag == 0x112) {
            const uint32_t value = r.u16(big, end);
            if (r.ok) *orientation = static_cast<int32_t>(value);
            r.fetch(skip, 2, end);
          } else {
            r.fetch(skip, 4, end);
          }
        }
      }
    }
  }
  // The rest of the segment is skipped whatever its contents.
  r.ok = true;
  r.seek(end);
}

int32_t probe_jpeg(Reader &r, Facts *f, int32_t *orientation) {
  int byte_order = 0;
  if (!r.seek(2)) return ERR_LOADPICTURE2;
  uint8_t marker[2] = {};
  if (!r.fetch(marker, 2, INT64_MAX)) return ERR_LOADPICTURE2;
  if (marker[0] == 0xFF && marker[1] == 0xE1) {
    exif_step(r, &byte_order, orientation);
  } else {
    const uint32_t length = r.u16(true, INT64_MAX);
    if (!r.ok) return ERR_LOADPICTURE2;
    r.seek(r.position + length - 2);
  }
  while (r.ok) {
    int b = r.byte();
    while (b >= 0 && b != 0xFF) b = r.byte();
    while (b == 0xFF) b = r.byte();
    if (b < 0) break;
    if (b == 0x00) continue;
    if ((b >= 0xC0 && b <= 0xCE && b != 0xC4 && b != 0xCC) || b == 0xDE) {
      uint8_t frame[8] = {};
      if (!r.fetch(frame, 8, INT64_MAX)) break;
      f->height = static_cast<int32_t>(be16(frame + 3));
      f->width = static_cast<int32_t>(be16(frame + 5));
      f->depth = 24;
      f->alpha = 0;
      f->format = IMGFMT_JPEG;
      // A CMYK stream (four components) loads unrotated, so it probes with
      // its stored sides; an orientation outside 1..8 counts as 1.
      const bool turned = *orientation > 4 && *orientation <= 8;
      if (turned && frame[7] != 4) {
        const int32_t w = f->width;
        f->width = f->height;
        f->height = w;
      }
      return 0;
    }
    if (b == 0xE1) {
      exif_step(r, &byte_order, orientation);
    } else {
      const uint32_t length = r.u16(true, INT64_MAX);
      if (!r.ok) break;
      r.seek(r.position + length - 2);
    }
  }
  return ERR_LOADPICTURE2;
}

void probe_png_transparency(Reader &r, int64_t end, Facts *f) {
  if (!r.seek(8)) return;
  uint8_t head[8];
  while (r.fetch(head, 8, end)) {
    if (std::memcmp(head + 4, "IEND", 4) == 0) return;
    if (std::memcmp(head + 4, "tRNS", 4) == 0) {
      f->transparent = 1;
      return;
    }
    if (!r.seek(r.position + static_cast<int64_t>(be32(head)) + 4)) return;
  }
}

int32_t probe_tiff(Reader &r, int64_t end, bool big, Facts *f) {
  if (!r.seek(4)) return ERR_LOADPICTURE2;
  const uint32_t directory = r.u32(big, end);
  if (!r.ok || !r.seek(directory)) return ERR_LOADPICTURE2;
  uint32_t count = r.u16(big, end);
  if (!r.ok || count == 0) return ERR_LOADPICTURE2;
  int64_t width = -1, height = -1, list = -1;
  uint32_t samples = 0, bits = 0;
  bool rgb = false;
  for (; r.ok && count > 0; count--) {
    const uint32_t tag = r.u16(big, end);
    const uint32_t type = r.u16(big, end);
    const uint32_t n = r.u32(big, end);
    if (tag == 0x102 && static_cast<uint64_t>(n) * 2 > 4) {
      list = r.u32(big, end);
      continue;
    }
    // A LONG value holds the number in all four bytes.
    const uint32_t value = type == 4 ? r.u32(big, end) : r.u16(big, end);
    if (type != 4) r.u16(big, end);
    if (!r.ok) break;
    switch (tag) {
      case 0x100:
        width = value;
        break;
      case 0x101:
        height = value;
        break;
      case 0x102:
        bits = value;
        break;
      case 0x106:
        rgb = value == 2;
        break;
      case 0x115:
        samples = value;
        break;
      default:
        break;
    }
  }
  if (width < 0 || height < 0) return ERR_LOADPICTURE2;
  uint32_t depth = samples * bits;
  if (list >= 0 && samples > 0) {
    r.ok = true;
    depth = 0;
    if (r.seek(list)) {
      for (uint32_t i = 0; i < samples && r.ok; i++) {
        const uint32_t v = r.u16(big, end);
        if (r.ok) depth += v;
      }
    }
  }
  f->width = static_cast<int32_t>(width);
  f->height = static_cast<int32_t>(height);
  f->depth = static_cast<int32_t>(depth);
  f->alpha = samples == 4 && rgb ? 1 : 0;
  f->format = IMGFMT_TIFF;
  return 0;
}

void probe_gif(const uint8_t *block, Facts *f) {
  f->depth = (block[10] & 7) + 1;
  f->width = static_cast<int32_t>(le16(block + 6));
  f->height = static_cast<int32_t>(le16(block + 8));
  f->alpha = 0;
  f->transparent = 0;
  f->format = IMGFMT_GIF;
  size_t position = 13 + ((block[10] & 0x80) != 0 ? 3u << f->depth : 0);
  while (position <= 999 && block[position] == 0x21) {
    if (block[position + 1] == 0xF9 && block[position + 2] > 3) {
      f->transparent = block[position + 3] & 1;
      return;
    }
    position += 2;
    while (position < kBlock && block[position] != 0) position += block[position] + 1u;
    position++;
  }
}

int32_t probe(qvVfsFile *file, const uint8_t *block, Facts *f, int32_t *orientation) {
  const int64_t end = file_end(file);
  Reader r{file, 0};
  if (std::memcmp(block, "FORM", 4) == 0 && std::memcmp(block + 8, "ILBM", 4) == 0) {
    const long bmhd = find_tag(block, "BMHD");
    if (bmhd < 0) return ERR_LOADPICTURE2;
    const uint8_t *h = block + bmhd;
    f->width = static_cast<int32_t>(be16(h + 8));
    f->height = static_cast<int32_t>(be16(h + 10));
    f->depth = h[16];
    if (f->depth < 24) {
      const long camg = find_tag(block, "CAMG");
      if (camg >= 0 && (be32(block + camg + 8) & 0x800) != 0) f->depth = 24;
    }
    f->alpha = 0;
    f->transparent = h[17] == 2 ? 1 : 0;
    f->format = IMGFMT_ILBM;
    return 0;
  }
  if (block[0] == 0xFF && block[1] == 0xD8) return probe_jpeg(r, f, orientation);
  if (block[0] == 0x89 && std::memcmp(block + 1, "PNG", 3) == 0) {
    const long ihdr = find_tag(block, "IHDR");
    if (ihdr < 0) return ERR_LOADPICTURE2;
    const uint8_t *h = block + ihdr;
    f->width = static_cast<int32_t>(be32(h + 4));
    f->height = static_cast<int32_t>(be32(h + 8));
    const int bits = h[12], type = h[13];
    f->depth = type == 0 || type == 3 ? bits : type == 2 ? 3 * bits : type == 4 ? 2 * bits : type == 6 ? 4 * bits : 0;
    f->transparent = 0;
    if (type == 3) probe_png_transparency(r, end, f);
    f->alpha = type == 4 || type == 6 ? 1 : 0;
    f->format = IMGFMT_PNG;
    return 0;
  }
  if (block[0] == 'B' && block[1] == 'M') {
    f->width = static_cast<int32_t>(le32(block + 18));
    const int64_t height = static_cast<int32_t>(le32(block + 22));
    f->height = static_cast<int32_t>(height < 0 ? (-height > INT32_MAX ? INT32_MAX : -height) : height);
    f->depth = static_cast<int32_t>(le16(block + 28));
    f->alpha = 0;
    f->format = IMGFMT_BMP;
    return 0;
  }
  if (std::memcmp(block, "MM\0\x2A", 4) == 0) return probe_tiff(r, end, true, f);
  if (std::memcmp(block, "II\x2A\0", 4) == 0) return probe_tiff(r, end, false, f);
  if (std::memcmp(block, "GIF87a", 6) == 0 || std::memcmp(block, "GIF89a", 6) == 0) {
    probe_gif(block, f);
    return 0;
  }
  return ERR_LOADPICTURE2;
}

}  // namespace

int32_t codec_probe_picture(qvVfsFile *file, int32_t *out_format, int32_t *out_width, int32_t *out_height,
                            int32_t *out_depth, int32_t *out_alpha, int32_t *out_transparent, int32_t *orientation) {
  *out_format = IMGFMT_UNKNOWN;
  auto *block = static_cast<uint8_t *>(std::calloc(1, kBlock + kTail));
  if (block == nullptr) return ERR_MEM;
  vfs_read(file, block, kBlock);
  Facts f;
  f.transparent = *out_transparent;
  int32_t scratch = 0;
  const int32_t rc = probe(file, block, &f, orientation != nullptr ? orientation : &scratch);
  std::free(block);
  if (rc != 0) return rc;
  *out_format = f.format;
  *out_width = f.width;
  *out_height = f.height;
  *out_depth = f.depth;
  *out_alpha = f.alpha;
  *out_transparent = f.transparent;
  return 0;
}
