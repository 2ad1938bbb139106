// IFF ILBM and PBM pictures, parsed and built in memory.
#include "media/ilbm_codec.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "media/file_bytes.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_load.h"
#include "quorvanta/error_codes.h"

namespace {

// The casts matter for the top byte only: p[0] is widened to unsigned before the shift by 24,
// because a promoted int would overflow from 0x80 up.
uint32_t be32(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Decodes n bytes of ByteRun1 into out (NULL: dropped). Runs past n are
// cut at n. False when a literal run is cut short; the end of the data
// leaves the rest alone.
bool unpack_run(const uint8_t *data, size_t size, size_t *pos, uint8_t *out, size_t n) {
  size_t x = 0;
  while (x < n) {
    if (*pos >= size) return true;
    // Read as signed, the op byte says which kind follows: 0x02 copies the next 3 bytes, 0xFE is
    // -2 and repeats the next byte 1 - (-2) = 3 times. -128 is skipped without output.
    const int c = static_cast<int8_t>(data[(*pos)++]);
    if (c >= 0) {
      const size_t count = static_cast<size_t>(c) + 1;
      // Checked against the whole literal, even where only part of it still fits in n, because all
      // of it is consumed below.
      if (count > size - *pos) return false;
      if (out != nullptr) std::memcpy(out + x, data + *pos, std::min(count, n - x));
      *pos += count;
      // x may pass n here. The surplus bytes are dropped but already consumed, so the next call
      // starts on an op byte and not in the middle of a literal.
      x += count;
    } else if (c != -128) {
      const size_t count = static_cast<size_t>(1 - c);
      if (*pos >= size) return true;
      const uint8_t v = data[(*pos)++];
      if (out != nullptr) std::memset(out + x, v, std::min(count, n - x));
      x += count;
    }
  }
  return true;
}

// Appends one row as ByteRun1, the inverse of unpack_run. Bytes gather in `literal` until a
// worthwhile run or the row's end flushes them, so no op crosses a row. For example 5 5 7 8 8 8
// becomes FF 05, 00 07, FE 08.
void pack_row(const uint8_t *src, size_t n, std::vector<uint8_t> *out) {
  std::vector<uint8_t> literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out->push_back(static_cast<uint8_t>(literal.size() - 1));
    out->insert(out->end(), literal.begin(), literal.end());
    literal.clear();
  };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && src[i + run] == src[i]) run++;
    // A pair is worth a run op only when no literal is open: then it takes 2 bytes instead of 3.
    // Inside an open literal it would save nothing and could force another count byte after it.
    if (run >= 3 || (run == 2 && literal.empty())) {
      flush();
      // The run is 2 to 128 long, so the byte is -1 to -127 and never the -128 that the reader
      // skips.
      out->push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out->push_back(src[i]);
      i += run;
    } else {
      literal.push_back(src[i++]);
      // A literal's count byte reaches 127 at most, which stands for 128 bytes.
      if (literal.size() == 128) flush();
    }
  }
  flush();
}

// Finds a colour that none of the 256 entries holds, so that only pixels of the transparent entry
// can match it. The candidates all differ, so at most 257 are tried; the last would be 0xA8A8A8 +
// 256 * 15 = 0xA8B7A8, still within 24 bits.
uint32_t settle_colour_key(const uint32_t *table) {
  uint32_t key = 0xA8A8A8;
  for (;;) {
    if (std::find(table, table + 256, key) == table + 256) return key;
    key += 15;
  }
}

// Hold-and-modify with `bits` value bits: the pen's top two bits take a
// palette entry (0) or set blue (1), red (2) or green (3) to the value
// shifted to the top of the channel; every row starts black.
void ham_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width, int32_t height,
                 int bits) {
  // With 4 value bits, pen 0x2A splits into code 2 and value 0xA, so red becomes 0xA0 while green
  // and blue keep what the pixel to the left had.
  const uint32_t mask = (1u << bits) - 1;
  for (int32_t r = 0; r < height; r++) {
    uint32_t colour = 0;
    for (int32_t x = 0; x < width; x++) {
      const uint32_t pen = *pixels++;
      const uint32_t value = (pen & mask) << (8 - bits);
      switch (pen >> bits) {
        case 0:
          colour = palette[pen] & 0xFFFFFF;
          break;
        case 1:
          colour = (colour & 0xFFFF00) | value;
          break;
        case 2:
          colour = (colour & 0x00FFFF) | value << 16;
          break;
        default:
          colour = (colour & 0xFF00FF) | value << 8;
          break;
      }
      *destination++ = colour;
    }
  }
}

// What the chunk walk gathers for decode. `body` points into the file bytes held by
// codec_load_ilbm and is valid only as long as they are. Palette entries the CMAP doesn't reach
// stay black.
struct Form {
  int32_t width = 0, height = 0, planes = 0, masking = 0, compression = 0, transparent = 0;
  bool bmhd = false, cmap = false, ehb = false, ham = false;
  int32_t cmap_count = 0;
  uint32_t palette[256] = {};
  const uint8_t *body = nullptr;
  size_t body_size = 0;
};

// The chunk walk up to BODY.
int32_t read_chunks(const std::vector<uint8_t> &f, qvIlbmLoad *load, Form *form) {
  // Skips the 12 byte FORM header. Its size field is not used; the walk is bounded by the bytes
  // really read.
  size_t pos = 12;
  // The first test guards the unsigned subtraction: the pad byte of an odd last chunk may be
  // absent, which leaves pos one past the end.
  while (pos <= f.size() && f.size() - pos >= 8) {
    const uint8_t *tag = &f[pos];
    size_t len = be32(&f[pos + 4]);
    pos += 8;
    const bool body = std::memcmp(tag, "BODY", 4) == 0;
    if (len > f.size() - pos) {
      // A BODY may be cut short (its end ends the picture); any other
      // chunk running past the file ends the walk.
      if (!body) break;
      len = f.size() - pos;
    }
    const uint8_t *d = &f[pos];
    // BODY ends the walk, so a CMAP, CAMG or CRNG that comes after it has no effect.
    if (body) {
      form->body = d;
      form->body_size = len;
      return 0;
    }
    if (std::memcmp(tag, "BMHD", 4) == 0) {
      if (len < 20) return ERR_LOADPICTURE2;
      form->width = be16(d);
      form->height = be16(d + 2);
      form->planes = d[8];
      form->masking = d[9];
      form->compression = d[10];
      form->transparent = be16(d + 12);
      form->bmhd = true;
    } else if (std::memcmp(tag, "CMAP", 4) == 0) {
      // Entries past 256 and a trailing partial triple are ignored.
      const size_t n = std::min<size_t>(len / 3, 256);
      for (size_t i = 0; i < n; i++)
        form->palette[i] = static_cast<uint32_t>(d[3 * i]) << 16 | d[3 * i + 1] << 8 | d[3 * i + 2];
      form->cmap_count = static_cast<int32_t>(n);
      form->cmap = true;
    } else if (std::memcmp(tag, "CAMG", 4) == 0) {
      if (len < 4) return ERR_LOADPICTURE2;
      const uint32_t mode = be32(d);
      form->ehb = (mode & 0x80) != 0;
      form->ham = (mode & 0x800) != 0;
    } else if (std::memcmp(tag, "CRNG", 4) == 0) {
      if (len < 8) return ERR_LOADPICTURE2;
      if (load->cycles != nullptr) {
        // More ranges than the caller's array holds fail the load instead of being dropped. With
        // no array given, they are skipped and not counted.
        if (load->cycle_count == ILBM_MAX_CYCLES) return ERR_LOADPICTURE2;
        load->cycles[load->cycle_count++] = qvCycleRange{be16(d + 2), be16(d + 4), d[6], d[7]};
      }
    }
    // Chunks are padded to even length, and the pad is not part of the chunk's size.
    pos += len + (len & 1);
  }
  // Reached when no BODY was found. codec_load_ilbm forgives this for a palette-only load that has
  // seen a CMAP.
  return ERR_LOADPICTURE2;
}

// Settles the colour table and pen of an ARGB picture of 1-8 planes.
const uint32_t *settle_table(const Form &form, qvIlbmLoad *load, uint32_t *table, int32_t *pen) {
  *pen = -1;
  // 0xFFFFFFFF in the caller's table marks where its own colours end: entries before the first
  // mark are kept, that one and all after it come from the file. The table is filled in place and
  // no colour key is settled.
  if (load->caller_palette != nullptr) {
    uint32_t *caller = load->caller_palette;
    if (caller[0] == 0xFFFFFFFFu) {
      std::memcpy(caller, form.palette, sizeof form.palette);
    } else {
      for (int i = 1; i < 256; i++)
        if (caller[i] == 0xFFFFFFFFu) {
          std::memcpy(caller + i, form.palette + i, (256 - i) * sizeof(uint32_t));
          break;
        }
    }
    return caller;
  }
  std::memcpy(table, form.palette, sizeof form.palette);
  // Without a keying flag and without a caller colour the file's colours go through unchanged and
  // the pen stays -1.
  const bool keyed = (load->flags & (PICREQ_PEN | PICREQ_READER_SWITCH)) != 0;
  if (load->caller_colour == -1 && !keyed) return table;
  if (form.planes != 1 && form.masking != 2) return table;
  // A transparent colour past the table names no entry.
  const bool entry = form.transparent < 256;
  // A one-plane picture keeps the file's transparent colour and reports it as the pen; the other
  // entry takes the caller's colour. With transparent 0, entry 1 is replaced, otherwise entry 0.
  // The pen is read before the replacement.
  if (form.planes == 1 && (load->flags & PICREQ_PEN) == 0) {
    if (entry) *pen = static_cast<int32_t>(table[form.transparent]);
    table[form.transparent == 0 ? 1 : 0] = static_cast<uint32_t>(load->caller_colour) & 0xFFFFFF;
  } else if (keyed && entry) {
    // The transparent entry is recoloured to a value no other entry has, so an opaque entry of the
    // same original colour doesn't turn transparent with it.
    const uint32_t key = settle_colour_key(table);
    table[form.transparent] = key;
    *pen = static_cast<int32_t>(key);
  }
  return table;
}

// Unpacks the body into planes (or straight into pens for PBM), turns planes into pens, then pens
// into the pixel form asked for. On success load->pixels is allocated with malloc or calloc and
// passes to the caller; on failure it is left null.
int32_t decode(const Form &form, qvIlbmLoad *load) {
  const bool palette_pixels = (load->flags & PICREQ_PALETTE) != 0;
  if (form.width == 0 || form.height == 0) return ERR_LOADPICTURE2;
  const int32_t w = form.width, h = form.height, rb = codec_ilbm_row_bytes(w);
  const int32_t planes = load->pbm ? 8 : form.planes;
  // Computed in 64 bits: a width of 65535 gives rows of 8192 bytes, and with 255 planes and 65535
  // rows the product is far beyond 32 bits.
  const uint64_t plane_bytes = static_cast<uint64_t>(rb) * static_cast<uint64_t>(planes) * static_cast<uint64_t>(h);
  if (!codec_size_fits(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 4) || plane_bytes > codec_max_bytes())
    return ERR_MEM;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> pens, plane_memory;
  uint32_t *words = nullptr;
  try {
    // The zero fill is needed: codec_planes_to_pixels only ORs bits into pens, and a body that
    // ends early leaves the rest at pen 0.
    if (planes <= 8) pens.assign(count, 0);
    if (!load->pbm) plane_memory.assign(plane_bytes, 0);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  if (!palette_pixels) {
    words = static_cast<uint32_t *>(std::calloc(count, 4));
    if (words == nullptr) return ERR_MEM;
  }
  uint8_t *target = load->pbm ? pens.data() : plane_memory.data();
  // Compression 1 is ByteRun1; any other value is read as uncompressed rows.
  const bool ok = form.compression == 1
                      ? codec_ilbm_unpack_body(form.body, form.body_size, target, w, h, planes, form.masking, load->pbm)
                      : codec_ilbm_read_body(form.body, form.body_size, target, w, h, planes, form.masking, load->pbm);
  if (!ok) {
    // words is null for palette pixels, which free accepts.
    std::free(words);
    return ERR_LOADPICTURE2;
  }
  load->pen = -1;
  if (planes > 8) {
    codec_planes_to_pixels(plane_memory.data(), w, h, planes, rb, words, static_cast<intptr_t>(w) * 4);
    load->pixels = words;
    return 0;
  }
  if (!load->pbm) codec_planes_to_pixels(plane_memory.data(), w, h, planes, rb, pens.data(), w);
  if (palette_pixels) {
    // Here the pen is an index into the palette, whereas settle_table gives a colour.
    if (form.masking == 2 && (load->flags & PICREQ_PEN) != 0 && form.transparent < 256) load->pen = form.transparent;
    // Copied out of the vector because the caller gets malloc memory, the kind codec_load_ilbm
    // itself releases with free.
    auto *out = static_cast<uint8_t *>(std::malloc(count));
    if (out == nullptr) return ERR_MEM;
    std::memcpy(out, pens.data(), count);
    load->pixels = out;
    return 0;
  }
  if (form.ham) {
    // Up to 6 planes carry 4 value bits, 7 or 8 carry 6. Palette pixels never get here: the ARGB
    // depth of 24 set for hold-and-modify has already refused them.
    if (planes < 7)
      codec_ham6_to_argb(pens.data(), words, form.palette, w, h);
    else
      codec_ham8_to_argb(pens.data(), words, form.palette, w, h);
  } else {
    uint32_t table[256];
    const uint32_t *colours = settle_table(form, load, table, &load->pen);
    codec_pens_to_argb(pens.data(), words, colours, w, h);
  }
  load->pixels = words;
  return 0;
}

}  // namespace

// Rows are padded to whole 16-bit words: 16 pixels take 2 bytes, 17 take 4.
int32_t codec_ilbm_row_bytes(int32_t width) { return (width + 15) / 16 * 2; }

// Below 24 planes each plane is stored whole, one after another; from 24 on, all planes of a row
// lie together. With height 10 and 4 byte rows, plane 2 of row 3 is at (2 * 10 + 3) * 4 = 92, but
// with 24 planes at (3 * 24 + 2) * 4 = 296. The ANIM writer's per-plane deltas and
// codec_plane_row_to_pens compute the first layout themselves, so it can't change here alone.
uint8_t *codec_ilbm_plane_row(uint8_t *planes, int32_t p, int32_t r, int32_t plane_count, int32_t height,
                              int32_t row_bytes) {
  const size_t index =
      plane_count >= 24 ? static_cast<size_t>(r) * plane_count + p : static_cast<size_t>(p) * height + r;
  return planes + index * static_cast<size_t>(row_bytes);
}

// The results are reset before anything can fail, so pixels and palette are null after an error.
// Both belong to the caller after success.
int32_t codec_load_ilbm(qvVfsFile *file, qvIlbmLoad *load) {
  load->cycle_count = 0;
  load->pen = -1;
  load->pixels = nullptr;
  load->palette = nullptr;
  const std::vector<uint8_t> f = codec_read_all(file);
  Form form;
  int32_t rc = f.size() >= 12 ? read_chunks(f, load, &form) : ERR_LOADPICTURE2;
  const bool palette_only = (load->flags & CODEC_PALETTE_ONLY) != 0;
  if (rc == ERR_LOADPICTURE2 && form.body == nullptr && palette_only && form.cmap) rc = 0;
  if (rc != 0) return rc;
  if (!form.bmhd && !palette_only) return ERR_LOADPICTURE2;
  int32_t depth = form.planes > 23 ? 24 : form.planes;
  if (form.ham) depth = 24;
  load->width = form.width;
  load->height = form.height;
  load->depth = depth;
  // A probe ends here with size and depth set, and no pixels, palette or pen.
  if ((load->flags & PICREQ_PROBE) != 0) return 0;
  // Extra-half-brite: the upper half of the colours are the lower half's
  // halves; only pictures of 1-8 planes have such halves.
  if (form.ehb && form.planes >= 1 && form.planes <= 8) {
    // With 6 planes, entries 32-63 become halves of 0-31. The mask removes the bit each channel
    // shifts into its neighbour: 0xFF8040 gives 0x7F4020.
    const int half = 1 << (form.planes - 1);
    for (int i = 0; i < half; i++) form.palette[half + i] = (form.palette[i] >> 1) & 0x7F7F7F;
  }
  if ((load->flags & (PICREQ_PALETTE | CODEC_PALETTE_ONLY)) != 0 && depth > 8) return ERR_NOPALETTE;
  if (palette_only) {
    // With no depth from a BMHD, the smallest that holds the CMAP is taken: 20 colours give 5
    // planes.
    if (depth == 0)
      while (depth < 8 && (1 << depth) < form.cmap_count) depth++;
    load->depth = depth;
    if (form.masking == 2 && (load->flags & PICREQ_PEN) != 0 && form.transparent < 256) load->pen = form.transparent;
  } else {
    if (form.body == nullptr) return ERR_LOADPICTURE2;
    if (int32_t err = decode(form, load)) return err;
  }
  if ((load->flags & CODEC_WANT_PALETTE) != 0 && depth <= 8) {
    load->palette = static_cast<uint32_t *>(std::malloc(sizeof form.palette));
    if (load->palette == nullptr) {
      // A failed load must not hand over pixels, so those already decoded are released.
      std::free(load->pixels);
      load->pixels = nullptr;
      return ERR_MEM;
    }
    // This is the file's palette, with any half-bright entries, but without the key or caller
    // colour that settle_table puts in its own copy.
    std::memcpy(load->palette, form.palette, sizeof form.palette);
  }
  return 0;
}

bool codec_ilbm_read_body(const uint8_t *data, size_t size, uint8_t *destination, int32_t width, int32_t height,
                          int32_t planes, int32_t masking, bool pbm) {
  size_t pos = 0;
  const size_t w = static_cast<size_t>(width);
  if (pbm) {
    for (int32_t r = 0; r < height; r++) {
      // pos can be one past size when the last row's pad byte is absent; the inner min keeps the
      // subtraction from wrapping.
      const size_t n = std::min(w, size - std::min(pos, size));
      std::memcpy(destination + static_cast<size_t>(r) * w, data + pos, n);
      // A short PBM body is accepted: the rows not reached keep what the destination held, which
      // decode has zeroed. A short planar body fails instead.
      if (n < w) return true;
      pos += (w + 1) & ~size_t{1};
    }
    return true;
  }
  const int32_t rb = codec_ilbm_row_bytes(width);
  for (int32_t r = 0; r < height; r++) {
    for (int32_t p = 0; p < planes; p++) {
      if (size - pos < static_cast<size_t>(rb)) return false;
      std::memcpy(codec_ilbm_plane_row(destination, p, r, planes, height, rb), data + pos, static_cast<size_t>(rb));
      pos += static_cast<size_t>(rb);
    }
    // With masking 1 a mask row follows the planes of each row and is skipped. Clamping to size
    // allows the last one to be absent and keeps `size - pos` above from wrapping.
    if (masking == 1) pos = std::min(size, pos + static_cast<size_t>(rb));
  }
  return true;
}

bool codec_ilbm_unpack_body(const uint8_t *data, size_t size, uint8_t *destination, int32_t width, int32_t height,
                            int32_t planes, int32_t masking, bool pbm) {
  size_t pos = 0;
  if (pbm) {
    const size_t w = static_cast<size_t>(width);
    // PBM rows are packed at even length, so an odd width unpacks into a padded row and only w
    // bytes are copied on.
    std::vector<uint8_t> row((w + 1) & ~size_t{1});
    for (int32_t r = 0; r < height; r++) {
      std::fill(row.begin(), row.end(), 0);
      if (!unpack_run(data, size, &pos, row.data(), row.size())) return false;
      std::memcpy(destination + static_cast<size_t>(r) * w, row.data(), w);
    }
    return true;
  }
  const int32_t rb = codec_ilbm_row_bytes(width);
  for (int32_t r = 0; r < height; r++) {
    // From 24 planes on, a row's planes lie together in memory, so the whole row is unpacked in
    // one call and a run may cross from one plane into the next.
    if (planes >= 24) {
      if (!unpack_run(data, size, &pos, codec_ilbm_plane_row(destination, 0, r, planes, height, rb),
                      static_cast<size_t>(rb) * planes))
        return false;
    } else {
      for (int32_t p = 0; p < planes; p++)
        if (!unpack_run(data, size, &pos, codec_ilbm_plane_row(destination, p, r, planes, height, rb),
                        static_cast<size_t>(rb)))
          return false;
    }
    // The mask row is unpacked to nowhere, because its packed length is known only by reading its
    // ops.
    if (masking == 1 && !unpack_run(data, size, &pos, nullptr, static_cast<size_t>(rb))) return false;
  }
  return true;
}

// For 1 to 8 planes the destination holds one byte per pixel and must be zeroed first, since bits
// are ORed in. For 24 it holds 32-bit words, which are overwritten. Other counts write nothing.
void codec_planes_to_pixels(const uint8_t *planes, int32_t width, int32_t height, int32_t plane_count,
                            int32_t row_bytes, void *destination, intptr_t pitch) {
  auto *out = static_cast<uint8_t *>(destination);
  auto *source = const_cast<uint8_t *>(planes);
  if (plane_count >= 1 && plane_count <= 8) {
    for (int32_t r = 0; r < height; r++) {
      uint8_t *row = out + r * pitch;
      for (int32_t p = 0; p < plane_count; p++) {
        const uint8_t *bits = codec_ilbm_plane_row(source, p, r, plane_count, height, row_bytes);
        for (int32_t x = 0; x < width; x++) row[x] |= static_cast<uint8_t>(((bits[x >> 3] >> (7 - (x & 7))) & 1) << p);
      }
    }
  } else if (plane_count == 24) {
    for (int32_t r = 0; r < height; r++) {
      auto *row = reinterpret_cast<uint32_t *>(out + r * pitch);
      for (int32_t x = 0; x < width; x++) {
        uint32_t colour = 0;
        for (int32_t p = 0; p < 24; p++) {
          const uint8_t *bits = codec_ilbm_plane_row(source, p, r, plane_count, height, row_bytes);
          const uint32_t bit = (bits[x >> 3] >> (7 - (x & 7))) & 1;
          // Planes 0-7 red, 8-15 green, 16-23 blue, least significant first.
          colour |= bit << ((2 - p / 8) * 8 + p % 8);
        }
        row[x] = colour;
      }
    }
  }
}

namespace {

// On this byte order the word's lowest byte lands first in memory, so it must be the leftmost
// pixel.
static_assert(std::endian::native == std::endian::little, "eight pens are stored as one little-endian word");

// Each byte of a plane row spread over eight pen bytes, 0 or 1 each, its
// top bit (the leftmost pixel) into the first.
struct qvPlaneSpread {
  // 0xA0 has its bits at pixels 0 and 2, so its entry is 0x10001.
  uint64_t bytes[256];
  qvPlaneSpread() {
    for (uint32_t b = 0; b < 256; b++) {
      uint64_t spread = 0;
      for (int i = 0; i < 8; i++)
        if (((b >> (7 - i)) & 1) != 0) spread |= uint64_t{1} << (8 * i);
      bytes[b] = spread;
    }
  }
};
// Filled by a constructor at program start, so static initialisers elsewhere must not count on it
// being ready.
const qvPlaneSpread kPlaneSpread;

// Each spread byte is 0 or 1 and p is at most 7, so the shift never carries into the next pen.
uint64_t eight_pens(const uint8_t *first, size_t plane_stride, int32_t plane_count) {
  uint64_t pens = 0;
  for (int32_t p = 0; p < plane_count; p++)
    pens |= kPlaneSpread.bytes[first[static_cast<size_t>(p) * plane_stride]] << p;
  return pens;
}

}  // namespace

// Converts a single row without touching the rest of the picture. It overwrites the pens, so
// unlike codec_planes_to_pixels it needs no zeroed buffer. It expects planes stored whole, one
// after another.
void codec_plane_row_to_pens(const uint8_t *planes, int32_t width, int32_t height, int32_t plane_count,
                             int32_t row_bytes, int32_t row, uint8_t *pens) {
  if (plane_count < 1 || plane_count > 8) return;
  const size_t plane_stride = static_cast<size_t>(height) * static_cast<size_t>(row_bytes);
  const uint8_t *first = planes + static_cast<size_t>(row) * static_cast<size_t>(row_bytes);
  const int32_t whole = width / 8;
  for (int32_t i = 0; i < whole; i++) {
    const uint64_t eight = eight_pens(first + i, plane_stride, plane_count);
    std::memcpy(pens + static_cast<size_t>(i) * 8, &eight, 8);
  }
  // Width 13 leaves 5 pens: the ninth to thirteenth pixels come from the second byte, and copying
  // only 5 keeps the write inside the row.
  if (const int32_t rest = width % 8; rest != 0) {
    const uint64_t eight = eight_pens(first + whole, plane_stride, plane_count);
    std::memcpy(pens + static_cast<size_t>(whole) * 8, &eight, static_cast<size_t>(rest));
  }
}

void codec_ham6_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width,
                        int32_t height) {
  ham_to_argb(pixels, destination, palette, width, height, 4);
}

void codec_ham8_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width,
                        int32_t height) {
  ham_to_argb(pixels, destination, palette, width, height, 6);
}

void codec_pens_to_argb(const uint8_t *pixels, uint32_t *destination, const uint32_t *palette, int32_t width,
                        int32_t height) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; i++) destination[i] = palette[pixels[i]] & 0xFFFFFF;
}

// The inverse of codec_planes_to_pixels for 1 to 8 planes. It only sets bits, so the planes must
// be zeroed first, as the ANIM writer does before each frame. Pen bits at or above depth are
// dropped.
void codec_pixels_to_planes(const uint8_t *pens, intptr_t pitch, int32_t width, int32_t height, int32_t depth,
                            uint8_t *planes) {
  const int32_t rb = codec_ilbm_row_bytes(width);
  for (int32_t r = 0; r < height; r++) {
    const uint8_t *row = pens + r * pitch;
    for (int32_t p = 0; p < depth; p++) {
      uint8_t *bits = codec_ilbm_plane_row(planes, p, r, depth, height, rb);
      for (int32_t x = 0; x < width; x++)
        if (((row[x] >> p) & 1) != 0) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

// Appends a whole BODY chunk, planes interleaved row by row as codec_ilbm_unpack_body reads them.
// On ERR_MEM a partial chunk may remain in out, so the caller has to give up the buffer.
int32_t codec_ilbm_write_body(std::vector<uint8_t> *out, const uint8_t *planes, int32_t width, int32_t height,
                              int32_t depth) {
  try {
    const size_t start = out->size();
    out->insert(out->end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 0});
    const int32_t rb = codec_ilbm_row_bytes(width);
    auto *source = const_cast<uint8_t *>(planes);
    for (int32_t r = 0; r < height; r++)
      for (int32_t p = 0; p < depth; p++)
        pack_row(codec_ilbm_plane_row(source, p, r, depth, height, rb), static_cast<size_t>(rb), out);
    const size_t size = out->size() - start - 8;
    // The size is known only after packing, so the four zero bytes are filled in now. It leaves
    // out the 8 byte header and the pad byte.
    for (int i = 0; i < 4; i++) (*out)[start + 4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    if ((size & 1) != 0) out->push_back(0);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  return 0;
}
