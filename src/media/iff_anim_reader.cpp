// The IFF ANIM reader. Every chunk size is checked against what is left of
// the file or of the FORM that holds it, and every delta is checked while
// it is applied: each read against the DLTA's length and each write
// against the plane, so that a damaged or hostile delta fails its frame
// instead of writing outside the work buffers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "media/iff_anim.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"

// Pixels [from, to) of a row.
struct Span {
  int32_t from, to;
};

struct qvIffAnimReader {
  qvVfsFile *file;
  std::vector<uint8_t> frame0;  // the first BODY's planes
  std::vector<uint8_t> pens;
  // Field mode: the planes of the previous field and, without the
  // deinterlace flag, their pens.
  std::vector<uint8_t> field_planes;
  std::vector<uint8_t> field_pens;
  uint32_t palette[256];
  uint32_t first_palette[256];
  int32_t frame_count;
  int32_t next_frame;
  int32_t width, height;
  int32_t depth;  // 24 for HAM
  int32_t planes;
  int32_t bytes_per_pixel;
  int32_t compression, masking, transparent;
  bool ehb, ham6, ham8;
  int64_t frame1_position;
  std::vector<uint8_t> work[2];
  int32_t work_index;
  // Relative times (1/60 s), entry n for frame n; as long as the anim.
  std::vector<uint32_t> delays;
  int32_t field_state;  // 0 undecided, 1 first changed row odd, 2 even
  int32_t field_parity;
  bool field_mode;
  bool deinterlace, load_palette, load_transparency;

  int64_t file_size;  // INT64_MAX when it cannot be told
  int32_t row_bytes;
  size_t plane_bytes;  // one plane
  // Where the next delta's chunk walk goes on, and the end of the FORM it
  // is in (0 between FORMs).
  int64_t position, form_end;
  int32_t delta_frame;  // the frame the next delta makes
  bool spoilt;          // a delta failed half-way: the buffers need a reset
  int64_t deltas_decoded;
  std::vector<uint8_t> dlta;

  // The frame last made, kept between reads so that the next one converts
  // only the parts of rows its planes change: the planes its pens were
  // made from (empty until a frame is made, and again after a field frame,
  // whose pens are not its planes' alone), the ARGB words made from the
  // pens with the palette they were made with (empty until made), and for
  // each row the pixels [from, to) that hold every pen changed in the read
  // under way (from == to: none).
  std::vector<uint8_t> shown;
  std::vector<uint32_t> words;
  uint32_t words_palette[256];
  std::vector<Span> changed;
};

namespace {

constexpr int64_t kUnknownSize = INT64_MAX;

uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | p[1]; }
bool is(const uint8_t *tag, const char *text) { return std::memcmp(tag, text, 4) == 0; }

bool read_at(qvIffAnimReader *r, int64_t position, void *out, size_t count) {
  return vfs_read_at(r->file, position, out, count) == count;
}

struct Chunk {
  uint8_t tag[4];
  uint32_t size;
  int64_t data;  // where its bytes begin
  int64_t next;  // where the next chunk begins (after a pad byte)
};

// The chunk at `position` of a container that ends at `limit`; false when
// its head or its bytes do not fit.
bool read_chunk(qvIffAnimReader *r, int64_t position, int64_t limit, Chunk *c) {
  uint8_t head[8];
  if (limit - position < 8 || !read_at(r, position, head, sizeof head)) return false;
  std::memcpy(c->tag, head, 4);
  c->size = be32(head + 4);
  c->data = position + 8;
  if (c->size > static_cast<uint64_t>(limit - c->data)) return false;
  // A pad byte the container does not hold is not looked for.
  c->next = std::min(c->data + c->size + (c->size & 1), limit);
  return true;
}

void apply_ehb(qvIffAnimReader *r, uint32_t *palette) {
  if (!r->ehb) return;
  const int half = 1 << (r->planes - 1);
  for (int i = 0; i < half; ++i) palette[half + i] = (palette[i] >> 1) & 0x7F7F7F;
}

// At most 256 colours are taken; the rest is skipped. A delta's colours
// get their half-brite halves at once, the first picture's once its BMHD
// is known.
bool read_cmap(qvIffAnimReader *r, const Chunk &c, uint32_t *palette, bool halves) {
  const uint32_t colours = std::min<uint32_t>(c.size / 3, 256);
  uint8_t rgb[768];
  if (!read_at(r, c.data, rgb, colours * 3)) return false;
  for (uint32_t i = 0; i < colours; ++i)
    palette[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  if (halves) apply_ehb(r, palette);
  return true;
}

// A delta frame's header.
struct Anhd {
  int32_t operation = -1;
  uint32_t relative_time = 0;
  int32_t interleave = 0;
  uint32_t bits = 0;
};

bool field_frame(const Anhd &a) { return (a.operation == 100 || a.operation == 101) && (a.bits & 0x40) != 0; }

// The chunk walk from the reader's position to the next DLTA: the frame's
// header, and with `apply` its CMAP into the current palette and its
// relative time into the delay table. The DLTA chunk in *dlta.
bool walk_to_dlta(qvIffAnimReader *r, bool apply, Anhd *anhd, Chunk *dlta) {
  int64_t position = r->position, form_end = r->form_end;
  bool have_anhd = false;
  for (;;) {
    if (form_end != 0 && position >= form_end) form_end = 0;
    const int64_t limit = form_end != 0 ? form_end : r->file_size;
    Chunk c;
    if (!read_chunk(r, position, limit, &c)) return false;
    if (is(c.tag, "FORM")) {
      if (c.size < 4) return false;
      form_end = c.data + c.size;
      position = c.data + 4;
      continue;
    }
    if (is(c.tag, "ANHD")) {
      uint8_t h[24];
      if (c.size < sizeof h || !read_at(r, c.data, h, sizeof h)) return false;
      anhd->operation = h[0];
      anhd->relative_time = be32(h + 14);
      anhd->interleave = h[18];
      anhd->bits = be32(h + 20);
      const int32_t op = anhd->operation;
      if (op != 5 && op != 7 && op != 8 && op != 100 && op != 101) return false;
      have_anhd = true;
    } else if (is(c.tag, "CMAP")) {
      if (apply && !read_cmap(r, c, r->palette, true)) return false;
    } else if (is(c.tag, "DLTA")) {
      if (!have_anhd) return false;
      *dlta = c;
      if (apply) {
        r->position = c.next;
        r->form_end = form_end;
        if (static_cast<size_t>(r->delta_frame) < r->delays.size()) r->delays[r->delta_frame] = anhd->relative_time;
      }
      return true;
    }
    position = c.next;
  }
}

// One plane's target with its checked writes: every write lies inside it.
struct Plane {
  uint8_t *data;
  int64_t size;
  int64_t step;  // bytes from a row to the next one a delta writes

  bool put(int64_t at, const uint8_t *item, int width, bool exclusive) const {
    if (at < 0 || at > size - width) return false;
    for (int i = 0; i < width; ++i) data[at + i] = exclusive ? data[at + i] ^ item[i] : item[i];
    return true;
  }
};

// Reads of the DLTA's bytes from a position, each checked.
struct Source {
  const uint8_t *data;
  int64_t size;
  int64_t at;

  bool take(int64_t count, const uint8_t **out) {
    if (at < 0 || count < 0 || count > size - at) return false;
    *out = data + at;
    at += count;
    return true;
  }
  bool number(int bytes, uint32_t *out) {
    const uint8_t *p;
    if (!take(bytes, &p)) return false;
    *out = bytes == 1 ? p[0] : bytes == 2 ? be16(p) : be32(p);
    return true;
  }
};

// Operation 5: per byte column an op count byte, then ops: 0x80 | n copies
// n bytes, 0 n v repeats v n times, 1-127 skips rows.
bool byte_vertical(Plane plane, Source src, int32_t row_bytes, bool exclusive) {
  for (int32_t column = 0; column < row_bytes; ++column) {
    uint32_t ops;
    if (!src.number(1, &ops)) return false;
    int64_t at = column;
    for (uint32_t i = 0; i < ops; ++i) {
      uint32_t op;
      if (!src.number(1, &op)) return false;
      if ((op & 0x80) != 0) {
        const uint8_t *bytes;
        if (!src.take(op & 0x7F, &bytes)) return false;
        for (uint32_t k = 0; k < (op & 0x7F); ++k, at += plane.step)
          if (!plane.put(at, bytes + k, 1, exclusive)) return false;
      } else if (op == 0) {
        const uint8_t *run;
        if (!src.take(2, &run)) return false;
        for (uint32_t k = 0; k < run[0]; ++k, at += plane.step)
          if (!plane.put(at, run + 1, 1, exclusive)) return false;
      } else {
        at += op * plane.step;
      }
    }
  }
  return true;
}

// Operation 7: op bytes from the op list as in operation 5, items of 2 or
// 4 bytes from the data list.
bool split_vertical(Plane plane, Source ops_src, Source items, int32_t columns, int item) {
  for (int32_t column = 0; column < columns; ++column) {
    uint32_t ops;
    if (!ops_src.number(1, &ops)) return false;
    int64_t at = int64_t{column} * item;
    for (uint32_t i = 0; i < ops; ++i) {
      uint32_t op;
      if (!ops_src.number(1, &op)) return false;
      if ((op & 0x80) != 0) {
        for (uint32_t k = 0; k < (op & 0x7F); ++k, at += plane.step) {
          const uint8_t *value;
          if (!items.take(item, &value) || !plane.put(at, value, item, false)) return false;
        }
      } else if (op == 0) {
        uint32_t count;
        const uint8_t *value;
        if (!ops_src.number(1, &count) || !items.take(item, &value)) return false;
        for (uint32_t k = 0; k < count; ++k, at += plane.step)
          if (!plane.put(at, value, item, false)) return false;
      } else {
        at += op * plane.step;
      }
    }
  }
  return true;
}

// One column of operation 8 with items (and counts and ops) of 2 or 4
// bytes at byte `x` of the row.
bool long_column(Plane plane, Source *src, int64_t x, int item) {
  const uint32_t copy_bit = item == 4 ? 0x80000000u : 0x8000u;
  uint32_t ops;
  if (!src->number(item, &ops)) return false;
  int64_t at = x;
  for (uint32_t i = 0; i < ops; ++i) {
    uint32_t op;
    if (!src->number(item, &op)) return false;
    if ((op & copy_bit) != 0) {
      for (uint32_t k = 0; k < (op & ~copy_bit); ++k, at += plane.step) {
        const uint8_t *value;
        if (!src->take(item, &value) || !plane.put(at, value, item, false)) return false;
      }
    } else if (op == 0) {
      uint32_t count;
      const uint8_t *value;
      if (!src->number(item, &count) || !src->take(item, &value)) return false;
      for (uint32_t k = 0; k < count; ++k, at += plane.step)
        if (!plane.put(at, value, item, false)) return false;
    } else {
      at += int64_t{op} * plane.step;
    }
  }
  return true;
}

// Operations 100 (words of 4 bytes) and 101 (2 bytes): entries of a signed
// count, an offset (its low 24 bits) and the words: a negative count copies
// that many words down the plane, any other repeats the one word.
bool word_runs(Plane plane, Source src, int word) {
  uint32_t entries;
  if (!src.number(word, &entries)) return false;
  for (uint32_t e = 0; e < entries; ++e) {
    uint32_t raw, offset;
    if (!src.number(word, &raw) || !src.number(4, &offset)) return false;
    const int64_t n = word == 4 ? int64_t{static_cast<int32_t>(raw)} : int64_t{static_cast<int16_t>(raw)};
    int64_t at = offset & 0xFFFFFF;
    if (n < 0) {
      for (int64_t k = 0; k < -n; ++k, at += plane.step) {
        const uint8_t *value;
        if (!src.take(word, &value) || !plane.put(at, value, word, false)) return false;
      }
    } else {
      const uint8_t *value;
      if (!src.take(word, &value)) return false;
      for (int64_t k = 0; k < n; ++k, at += plane.step)
        if (!plane.put(at, value, word, false)) return false;
    }
  }
  return true;
}

bool apply_plane(qvIffAnimReader *r, const Anhd &a, uint8_t *planes, int32_t p, int64_t step) {
  const uint8_t *d = r->dlta.data();
  const int64_t size = static_cast<int64_t>(r->dlta.size());
  if (size < 64) return false;
  const uint32_t offset = be32(d + 4 * p);
  if (offset == 0) return true;
  const Plane plane{planes + static_cast<size_t>(p) * r->plane_bytes, static_cast<int64_t>(r->plane_bytes), step};
  const Source src{d, size, offset};
  const int32_t w = r->width;
  switch (a.operation) {
    case 5:
      return byte_vertical(plane, src, r->row_bytes, a.interleave == 1);
    case 7: {
      const Source items{d, size, be32(d + 32 + 4 * p)};
      // With 32-bit items only whole 32-pixel columns are decoded (the rest
      // stays as it was), as the format's description has it.
      if ((a.bits & 1) != 0) return split_vertical(plane, src, items, w / 32, 4);
      return split_vertical(plane, src, items, r->row_bytes / 2, 2);
    }
    case 8: {
      Source s = src;
      if ((a.bits & 1) == 0) {
        for (int32_t column = 0; column < r->row_bytes / 2; ++column)
          if (!long_column(plane, &s, int64_t{column} * 2, 2)) return false;
        return true;
      }
      for (int32_t column = 0; column < w / 32; ++column)
        if (!long_column(plane, &s, int64_t{column} * 4, 4)) return false;
      return w % 32 == 0 || long_column(plane, &s, int64_t{w / 32} * 4, 2);
    }
    case 100:
      return word_runs(plane, src, 4);
    default:
      return word_runs(plane, src, 2);
  }
}

// The first row in which the planes differ from the saved field, -1 none.
int32_t first_changed_row(const qvIffAnimReader *r, const uint8_t *planes) {
  for (int32_t row = 0; row < r->height; ++row)
    for (int32_t p = 0; p < r->planes; ++p) {
      const size_t at = static_cast<size_t>(p) * r->plane_bytes + static_cast<size_t>(row) * r->row_bytes;
      if (std::memcmp(planes + at, r->field_planes.data() + at, static_cast<size_t>(r->row_bytes)) != 0) return row;
    }
  return -1;
}

const uint8_t *decode_delta(qvIffAnimReader *r) {
  Anhd a;
  Chunk c;
  if (!walk_to_dlta(r, true, &a, &c)) return nullptr;
  if (c.size > codec_max_bytes()) return nullptr;
  try {
    r->dlta.resize(c.size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  if (!read_at(r, c.data, r->dlta.data(), c.size)) return nullptr;
  uint8_t *target = r->work[r->work_index].data();
  // Double buffering: the delta changes the frame two back.
  if (a.interleave == 0) r->work_index ^= 1;
  const bool field = field_frame(a);
  const bool detecting = field && r->field_mode && r->field_state == 0;
  if (detecting)
    r->field_planes.assign(target, target + r->work[0].size());
  else if (field && r->field_mode && !r->deinterlace)
    r->field_planes = r->work[r->work_index];
  const int64_t step = int64_t{r->row_bytes} * (field ? 2 : 1);
  for (int32_t p = 0; p < r->planes; ++p)
    if (!apply_plane(r, a, target, p, step)) return nullptr;
  if (detecting) {
    const int32_t row = first_changed_row(r, target);
    if (row >= 0) r->field_state = row % 2 == 0 ? 2 : 1;
  }
  ++r->delta_frame;
  return target;
}

// Rows of the frame's other field: from the previous field, or (with the
// deinterlace flag) from the neighbouring row of this frame.
void fill_other_field(qvIffAnimReader *r, int32_t frame) {
  const size_t w = static_cast<size_t>(r->width);
  const int32_t h = r->height;
  const bool even_stay = (frame & 1) == r->field_parity;
  if (!r->deinterlace) {
    std::fill(r->field_pens.begin(), r->field_pens.end(), 0);
    codec_planes_to_pixels(r->field_planes.data(), r->width, h, r->planes, r->row_bytes, r->field_pens.data(),
                           r->width);
  }
  for (int32_t row = even_stay ? 1 : 0; row < h; row += 2) {
    uint8_t *to = r->pens.data() + row * w;
    if (!r->deinterlace) {
      std::memcpy(to, r->field_pens.data() + row * w, w);
      continue;
    }
    // Odd rows take the row above; even rows the row below, the last one
    // the row above. A picture of one row has no neighbour.
    const int32_t from = even_stay || row == h - 1 ? row - 1 : row + 1;
    if (from >= 0) std::memcpy(to, r->pens.data() + from * w, w);
  }
}

// The frame's pixels from the pen bytes: the pens, or the ARGB words with
// the transparency rules, kept in the reader; *out_palette a new copy of
// the palette for palette pixels.
const void *make_output(qvIffAnimReader *r, uint32_t **out_palette, int32_t *out_pen);

void free_reader(qvIffAnimReader *r) {
  if (r->file != nullptr) vfs_close(r->file);
  delete r;
}

qvIffAnimReader *refuse(qvIffAnimReader *r) {
  free_reader(r);
  return nullptr;
}

// The first ILBM's chunks up to and with its BODY, read into frame 0.
bool read_first_picture(qvIffAnimReader *r, int64_t *body_next, int32_t *dpan_frames) {
  int64_t position = 24;
  bool bmhd = false, ham = false;
  for (;;) {
    Chunk c;
    if (!read_chunk(r, position, r->file_size, &c)) return false;
    if (is(c.tag, "BMHD")) {
      uint8_t h[20];
      if (c.size < sizeof h || !read_at(r, c.data, h, sizeof h)) return false;
      r->width = static_cast<int32_t>(be16(h));
      r->height = static_cast<int32_t>(be16(h + 2));
      r->planes = h[8];
      r->masking = h[9];
      r->compression = h[10];
      r->transparent = static_cast<int32_t>(be16(h + 12));
      if (r->planes > 8) return false;
      bmhd = true;
    } else if (is(c.tag, "ANHD")) {
      uint8_t h[18];
      if (c.size < sizeof h || !read_at(r, c.data, h, sizeof h)) return false;
      r->delays[0] = be32(h + 14);
    } else if (is(c.tag, "CMAP")) {
      if (!read_cmap(r, c, r->palette, false)) return false;
    } else if (is(c.tag, "DPAN")) {
      uint8_t h[4];
      if (c.size < sizeof h || !read_at(r, c.data, h, sizeof h)) return false;
      *dpan_frames = static_cast<int32_t>(be16(h + 2));
    } else if (is(c.tag, "CAMG")) {
      uint8_t h[4];
      if (c.size < sizeof h || !read_at(r, c.data, h, sizeof h)) return false;
      const uint32_t mode = be32(h);
      r->ehb = (mode & 0x80) != 0;
      ham = (mode & 0x800) != 0;
    } else if (is(c.tag, "BODY")) {
      r->depth = r->planes;
      if (!bmhd || r->width == 0 || r->height == 0 || r->planes == 0 || r->compression > 1) return false;
      if (ham) {
        r->depth = 24;
        r->ham6 = r->planes < 7;
        r->ham8 = !r->ham6;
      }
      if (r->depth > 8 && r->load_palette) return false;
      apply_ehb(r, r->palette);
      r->row_bytes = codec_ilbm_row_bytes(r->width);
      const uint64_t plane = uint64_t{static_cast<uint32_t>(r->row_bytes)} * static_cast<uint32_t>(r->height);
      const uint64_t all = plane * static_cast<uint32_t>(r->planes);
      if (all > codec_max_bytes() || !codec_size_fits(static_cast<uint64_t>(r->width), r->height, 4)) return false;
      if (c.size > codec_max_bytes()) return false;
      r->plane_bytes = plane;
      std::vector<uint8_t> body;
      try {
        r->frame0.assign(all, 0);
        r->work[0].assign(all, 0);
        r->work[1].assign(all, 0);
        r->pens.assign(static_cast<size_t>(r->width) * r->height, 0);
        body.resize(c.size);
      } catch (const std::bad_alloc &) {
        return false;
      }
      if (!read_at(r, c.data, body.data(), c.size)) return false;
      const bool ok = r->compression == 1 ? codec_ilbm_unpack_body(body.data(), body.size(), r->frame0.data(), r->width,
                                                                   r->height, r->planes, r->masking, false)
                                          : codec_ilbm_read_body(body.data(), body.size(), r->frame0.data(), r->width,
                                                                 r->height, r->planes, r->masking, false);
      *body_next = c.data + c.size + (c.size & 1);
      return ok;
    }
    position = c.next;
  }
}

bool form_at(qvIffAnimReader *r, int64_t position) {
  uint8_t tag[4];
  return r->file_size - position >= 12 && read_at(r, position, tag, 4) && is(tag, "FORM");
}

// The FORMs from frame 1 to the end plus the first picture; -1 when
// something other than a FORM stands there. *second_op gets the operation
// of the second delta frame (-1 when there is none).
int64_t count_frames(qvIffAnimReader *r, int32_t *second_op) {
  *second_op = -1;
  int64_t count = 1, position = r->frame1_position;
  // Bytes too few for a chunk (a stray pad byte) end the file, as does the
  // end of a file whose size cannot be told.
  while (r->file_size - position >= 8) {
    Chunk c;
    if (!read_chunk(r, position, r->file_size, &c)) {
      if (r->file_size == kUnknownSize) break;
      return -1;
    }
    if (!is(c.tag, "FORM")) return -1;
    if (++count == 3) {
      Anhd a;
      Chunk d;
      r->position = position;
      r->form_end = 0;
      if (walk_to_dlta(r, false, &a, &d)) *second_op = a.operation;
    }
    // A frame count the delay table cannot hold is no anim to play.
    if (count > static_cast<int64_t>(codec_max_bytes() / 4)) return -1;
    position = c.next;
  }
  return count;
}

}  // namespace

qvIffAnimReader *codec_iff_anim_open(qvVfsFile *file, bool deinterlace, bool load_palette, bool load_transparency,
                                     int32_t *out_width, int32_t *out_height, int32_t *out_frames) {
  qvIffAnimReader *r = new (std::nothrow) qvIffAnimReader{};
  if (r == nullptr) {
    vfs_close(file);
    return nullptr;
  }
  r->file = file;
  r->deinterlace = deinterlace;
  r->load_palette = load_palette;
  r->load_transparency = load_transparency;
  try {
    r->delays.assign(1, 0);
  } catch (const std::bad_alloc &) {
    return refuse(r);
  }
  const int64_t size = vfs_size(file);
  r->file_size = size < 0 ? kUnknownSize : size;
  uint8_t head[24];
  if (!read_at(r, 0, head, sizeof head) || !is(head, "FORM") || !is(head + 8, "ANIM") || !is(head + 12, "FORM") ||
      !is(head + 20, "ILBM"))
    return refuse(r);
  int64_t body_next = 0;
  int32_t dpan_frames = -1;
  if (!read_first_picture(r, &body_next, &dpan_frames)) return refuse(r);
  std::memcpy(r->first_palette, r->palette, sizeof r->palette);
  r->bytes_per_pixel = load_palette ? 1 : 4;

  // Frame 1 follows the first FORM as its size says; writers that got the
  // size wrong are read from the end of the BODY on.
  const uint32_t first_size = be32(head + 16);
  r->frame1_position = 20 + int64_t{first_size} + (first_size & 1);
  if (size < 0 || r->frame1_position == r->file_size || !form_at(r, r->frame1_position)) {
    r->frame1_position = body_next;
    if (!form_at(r, r->frame1_position)) return refuse(r);
  }
  int64_t frames = dpan_frames;
  if (dpan_frames < 0) {
    int32_t second_op = -1;
    frames = count_frames(r, &second_op);
    if (frames < 0) return refuse(r);
    if (second_op == 100 || second_op == 101) frames -= 2;
  }
  if (frames < 1) return refuse(r);
  r->frame_count = static_cast<int32_t>(frames);
  try {
    r->delays.resize(static_cast<size_t>(frames), 0);
  } catch (const std::bad_alloc &) {
    return refuse(r);
  }

  r->position = r->frame1_position;
  r->form_end = 0;
  Anhd first;
  Chunk dlta;
  if (!walk_to_dlta(r, false, &first, &dlta)) return refuse(r);
  if (field_frame(first)) {
    r->field_mode = true;
    try {
      r->field_planes.assign(r->frame0.size(), 0);
      if (!deinterlace) r->field_pens.assign(r->pens.size(), 0);
    } catch (const std::bad_alloc &) {
      return refuse(r);
    }
    codec_iff_anim_reset(r);
    int32_t decoded = 0;
    while (r->field_state == 0) {
      if (decode_delta(r) == nullptr) return refuse(r);
      ++decoded;
      ++r->deltas_decoded;
    }
    r->field_parity = (decoded % 2) ^ (r->field_state == 1 ? 1 : 0);
  }
  codec_iff_anim_reset(r);
  *out_width = r->width;
  *out_height = r->height;
  *out_frames = r->frame_count;
  return r;
}

void codec_iff_anim_reset(qvIffAnimReader *r) {
  r->work[0] = r->frame0;
  r->work[1] = r->frame0;
  if (!r->field_planes.empty()) r->field_planes = r->frame0;
  // A later CMAP must not colour the frames replayed from here.
  std::memcpy(r->palette, r->first_palette, sizeof r->palette);
  r->work_index = 0;
  r->position = r->frame1_position;
  r->form_end = 0;
  r->delta_frame = 1;
  r->next_frame = 0;
  r->spoilt = false;
}

const uint8_t *codec_iff_anim_decode_delta(qvIffAnimReader *r) {
  const uint8_t *planes = decode_delta(r);
  ++r->deltas_decoded;
  if (planes == nullptr) r->spoilt = true;
  return planes;
}

namespace {

// The pens of a frame's planes: in each row, the bytes of the planes that
// differ from those the pens were last made from are found, and the pens
// from the first such byte to the last are made again and marked changed
// (delta frames change a few columns of most rows they touch); a field
// frame's pens are made whole, with the other field's rows.
void make_pens(qvIffAnimReader *r, const uint8_t *planes, int32_t frame) {
  const size_t row_bytes = static_cast<size_t>(r->row_bytes), width = static_cast<size_t>(r->width);
  const Span whole{0, r->width};
  if (r->field_mode) {
    std::fill(r->pens.begin(), r->pens.end(), 0);
    codec_planes_to_pixels(planes, r->width, r->height, r->planes, r->row_bytes, r->pens.data(), r->width);
    fill_other_field(r, frame);
    std::fill(r->changed.begin(), r->changed.end(), whole);
    r->shown.clear();
    return;
  }
  if (r->shown.empty()) {
    r->shown.assign(planes, planes + r->frame0.size());
    for (int32_t row = 0; row < r->height; ++row)
      codec_plane_row_to_pens(planes, r->width, r->height, r->planes, r->row_bytes, row,
                              r->pens.data() + static_cast<size_t>(row) * width);
    std::fill(r->changed.begin(), r->changed.end(), whole);
    return;
  }
  for (int32_t row = 0; row < r->height; ++row) {
    size_t first = row_bytes, last = 0;  // the differing bytes [first, last)
    for (int32_t p = 0; p < r->planes; ++p) {
      const size_t at = static_cast<size_t>(p) * r->plane_bytes + static_cast<size_t>(row) * row_bytes;
      const uint8_t *now = planes + at, *was = r->shown.data() + at;
      if (std::memcmp(now, was, row_bytes) == 0) continue;
      size_t a = 0, b = row_bytes;
      while (now[a] == was[a]) ++a;
      while (now[b - 1] == was[b - 1]) --b;
      first = std::min(first, a);
      last = std::max(last, b);
    }
    Span &span = r->changed[static_cast<size_t>(row)];
    span = Span{0, 0};
    if (first >= last) continue;
    for (int32_t p = 0; p < r->planes; ++p) {
      const size_t at = static_cast<size_t>(p) * r->plane_bytes + static_cast<size_t>(row) * row_bytes + first;
      std::memcpy(r->shown.data() + at, planes + at, last - first);
    }
    // A byte of a plane holds 8 pixels; the row's last bytes may hold
    // pixels past the width, or none.
    const int32_t from = static_cast<int32_t>(first * 8), to = std::min(r->width, static_cast<int32_t>(last * 8));
    if (from >= to) continue;
    span = Span{from, to};
    codec_plane_row_to_pens(planes + first, to - from, r->height, r->planes, r->row_bytes, row,
                            r->pens.data() + static_cast<size_t>(row) * width + static_cast<size_t>(from));
  }
}

// Frame `frame` made in the reader's pens (and words): false when a delta
// on the way fails.
bool make_frame(qvIffAnimReader *r, int32_t frame) {
  if (r->spoilt || frame < r->next_frame) codec_iff_anim_reset(r);
  const uint8_t *planes = r->frame0.data();
  for (int32_t n = std::max(r->next_frame, 1); n <= frame; ++n) {
    planes = codec_iff_anim_decode_delta(r);
    if (planes == nullptr) return false;
  }
  if (frame == 0) std::memcpy(r->palette, r->first_palette, sizeof r->palette);
  if (r->changed.size() != static_cast<size_t>(r->height)) {
    try {
      r->changed.assign(static_cast<size_t>(r->height), Span{0, r->width});
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  make_pens(r, planes, frame);
  return true;
}

// Frame `frame` in the reader's own pixels, valid until its next read;
// NULL on failure.
const void *render_frame(qvIffAnimReader *r, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                         int32_t *out_pen) {
  *out_palette = nullptr;
  *out_depth = r->depth;
  *out_pen = -1;
  if (frame < 0 || frame >= r->frame_count) return nullptr;
  if (!make_frame(r, frame)) return nullptr;
  const void *pixels = make_output(r, out_palette, out_pen);
  r->next_frame = frame + 1;
  // After the last frame the reader starts over (its palette too, so the
  // output is made first).
  if (r->next_frame == r->frame_count) codec_iff_anim_reset(r);
  return pixels;
}

}  // namespace

void *codec_iff_anim_read_frame(qvIffAnimReader *r, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                                int32_t *out_pen) {
  const void *made = render_frame(r, frame, out_palette, out_depth, out_pen);
  if (made == nullptr) return nullptr;
  const size_t bytes = r->pens.size() * static_cast<size_t>(r->load_palette ? 1 : 4);
  void *pixels = std::malloc(bytes);
  if (pixels == nullptr) {
    std::free(*out_palette);
    *out_palette = nullptr;
    return nullptr;
  }
  std::memcpy(pixels, made, bytes);
  return pixels;
}

const void *codec_iff_anim_lend_frame(qvIffAnimReader *r, int32_t frame, uint32_t **out_palette, int32_t *out_depth,
                                      int32_t *out_pen) {
  return render_frame(r, frame, out_palette, out_depth, out_pen);
}

namespace {

// Pixels [span.from, span.to) of row `row` of the pens into ARGB words with
// the transparency rules. A HAM pixel's colour is made from the one to its
// left: HAM rows are made whole.
void convert_row(qvIffAnimReader *r, int32_t row, Span span, bool keyed) {
  const bool ham = r->ham6 || r->ham8;
  if (ham) span = Span{0, r->width};
  const size_t at = static_cast<size_t>(row) * static_cast<size_t>(r->width) + static_cast<size_t>(span.from);
  const int32_t count = span.to - span.from;
  const uint8_t *pens = r->pens.data() + at;
  uint32_t *words = r->words.data() + at;
  if (r->ham6)
    codec_ham6_to_argb(pens, words, r->palette, count, 1);
  else if (r->ham8)
    codec_ham8_to_argb(pens, words, r->palette, count, 1);
  else
    codec_pens_to_argb(pens, words, r->palette, count, 1);
  if (!keyed) return;
  // HAM pictures compare the colour with the transparent colour repeated
  // at bit 12, as the format's description has it.
  const uint32_t t = static_cast<uint32_t>(r->transparent);
  const uint32_t ham_key = t | t << 12;
  for (int32_t i = 0; i < count; ++i) {
    const bool clear = ham ? words[i] == ham_key : pens[i] == t;
    if (!clear) words[i] |= 0xFF000000u;
  }
}

const void *make_output(qvIffAnimReader *r, uint32_t **out_palette, int32_t *out_pen) {
  const bool keyed = r->load_transparency && r->masking == 2;
  if (r->load_palette) {
    auto *palette = static_cast<uint32_t *>(std::malloc(sizeof r->palette));
    if (palette == nullptr) return nullptr;
    std::memcpy(palette, r->palette, sizeof r->palette);
    *out_palette = palette;
    // A transparent colour past the pens names none.
    if (keyed && r->transparent < 256) *out_pen = r->transparent;
    return r->pens.data();
  }
  // Words made with another palette are made again whole.
  bool all = r->words.empty() || std::memcmp(r->words_palette, r->palette, sizeof r->palette) != 0;
  if (r->words.empty()) {
    try {
      r->words.resize(r->pens.size());
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
  }
  std::memcpy(r->words_palette, r->palette, sizeof r->palette);
  for (int32_t row = 0; row < r->height; ++row) {
    const Span span = all ? Span{0, r->width} : r->changed[static_cast<size_t>(row)];
    if (span.from < span.to) convert_row(r, row, span, keyed);
  }
  if (keyed) *out_pen = -2;
  return r->words.data();
}

}  // namespace

int32_t codec_iff_anim_frame_delay(qvIffAnimReader *r, int32_t frame) {
  if (frame < 0 || static_cast<size_t>(frame) >= r->delays.size()) return 0;
  return static_cast<int32_t>(int64_t{r->delays[static_cast<size_t>(frame)]} * 1000 / 60);
}

void codec_iff_anim_close(qvIffAnimReader *r) {
  if (r != nullptr) free_reader(r);
}

int64_t codec_iff_anim_deltas_decoded(const qvIffAnimReader *r) { return r->deltas_decoded; }
