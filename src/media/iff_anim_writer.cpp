// The IFF ANIM writer. Each frame is built in memory and written with one
// checked write, its FORM size already in place; the file is a replacing
// write, so a save that fails anywhere leaves the old file as it was.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/image/image.h"
#include "media/iff_anim.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

struct qvIffAnimWriter {
  qvVfsFile *file;
  std::vector<uint8_t> planes;  // the frame being written
  // One plane's delta data; sized for a plane's worst case, row bytes x
  // (height + 2 + height / 127): narrow pictures need more than a byte a
  // pixel.
  std::vector<uint8_t> scratch;
  uint32_t previous_palette[256];
  int32_t frames;
  int32_t width, height;
  int32_t depth;
  std::vector<uint8_t> reference[2];
  int32_t reference_index;

  int32_t row_bytes;
  int64_t length;  // bytes written
  int32_t error;   // the first failed frame's
  std::vector<uint8_t> out;
};

namespace {

// An op count byte holds 255 ops of at most 127 rows each.
constexpr int32_t kMaxRows = 255 * 127;
constexpr size_t kRun = 127;

void put16(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t> *out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

void patch32(std::vector<uint8_t> *out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Byte by byte: a ranged insert of the literal draws a false
// -Wstringop-overflow from gcc 12 at -O2.
void tag(std::vector<uint8_t> *out, const char (&text)[5]) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(text[i]));
}

// Operation 0 for the first picture, 5 for the deltas; the delay in 1/60 s.
void put_anhd(std::vector<uint8_t> *out, const qvIffAnimWriter *w, int32_t operation, int32_t delay_ms) {
  tag(out, "ANHD");
  put32(out, 40);
  out->push_back(static_cast<uint8_t>(operation));
  out->push_back(0);
  put16(out, static_cast<uint32_t>(w->width));
  put16(out, static_cast<uint32_t>(w->height));
  put32(out, 0);  // x, y
  put32(out, 0);  // absolute time
  put32(out, static_cast<uint32_t>(int64_t{std::max(delay_ms, 0)} * 60 / 1000));
  out->insert(out->end(), 2 + 4 + 16, 0);  // interleave 0, pad, bits 0, reserved
}

void put_cmap(std::vector<uint8_t> *out, const uint32_t *palette, int32_t depth) {
  const uint32_t colours = 1u << depth;
  tag(out, "CMAP");
  put32(out, colours * 3);
  for (uint32_t i = 0; i < colours; ++i) {
    out->push_back(static_cast<uint8_t>(palette[i] >> 16));
    out->push_back(static_cast<uint8_t>(palette[i] >> 8));
    out->push_back(static_cast<uint8_t>(palette[i]));
  }
}

// One column's ops against the reference, after its op count byte; the
// count in the return value. A column whose ops so far plus the literal
// runs its rest would need reach 255 goes on as literal runs to its end,
// which every reader of operation 5 reads.
uint32_t encode_column(const uint8_t *now, const uint8_t *was, size_t step, int32_t height, std::vector<uint8_t> *out) {
  uint32_t ops = 0;
  int32_t literal_start = -1;  // the first row of the literal op being collected
  auto rows_at = [&](int32_t row) { return static_cast<size_t>(row) * step; };
  auto literal_ops = [](int32_t rows) { return static_cast<uint32_t>((rows + kRun - 1) / kRun); };
  auto flush = [&](int32_t end) {
    if (literal_start < 0) return;
    const int32_t n = end - literal_start;
    out->push_back(static_cast<uint8_t>(0x80 | n));
    for (int32_t r = literal_start; r < end; ++r) out->push_back(now[rows_at(r)]);
    ++ops;
    literal_start = -1;
  };
  auto all_literal = [&](int32_t from) {
    for (int32_t r = from; r < height; r += static_cast<int32_t>(kRun)) {
      literal_start = r;
      flush(std::min(height, r + static_cast<int32_t>(kRun)));
    }
  };
  int32_t row = 0;
  while (row < height) {
    int32_t same_as_was = 0;
    while (row + same_as_was < height && now[rows_at(row + same_as_was)] == was[rows_at(row + same_as_was)])
      ++same_as_was;
    int32_t repeated = 1;
    while (row + repeated < height && now[rows_at(row + repeated)] == now[rows_at(row)]) ++repeated;
    int32_t covered = 0;
    if (same_as_was >= 2 && row + same_as_was == height) {
      flush(row);
      return ops;
    }
    if (same_as_was >= 2) {
      covered = std::min<int32_t>(same_as_was, kRun);
    } else if (repeated >= 4) {
      covered = std::min<int32_t>(repeated, kRun);
    }
    if (covered > 0) {
      const int32_t from = literal_start >= 0 ? literal_start : row;
      const uint32_t after = ops + (literal_start >= 0 ? 1 : 0) + 1 + literal_ops(height - row - covered);
      if (after > 255) {
        all_literal(from);
        return ops;
      }
      flush(row);
      if (same_as_was >= 2) {
        out->push_back(static_cast<uint8_t>(covered));
      } else {
        out->push_back(0);
        out->push_back(static_cast<uint8_t>(covered));
        out->push_back(now[rows_at(row)]);
      }
      ++ops;
      row += covered;
      continue;
    }
    if (literal_start < 0) literal_start = row;
    ++row;
    if (row - literal_start == static_cast<int32_t>(kRun)) flush(row);
  }
  flush(height);
  return ops;
}

// One plane's byte vertical delta into the scratch area; false when no
// column changed.
bool encode_plane(qvIffAnimWriter *w, const uint8_t *now, const uint8_t *was) {
  w->scratch.clear();
  bool changed = false;
  const size_t step = static_cast<size_t>(w->row_bytes);
  for (int32_t column = 0; column < w->row_bytes; ++column) {
    const size_t count_at = w->scratch.size();
    w->scratch.push_back(0);
    bool differs = false;
    for (int32_t r = 0; r < w->height && !differs; ++r) differs = now[r * step + column] != was[r * step + column];
    if (!differs) continue;
    changed = true;
    w->scratch[count_at] =
        static_cast<uint8_t>(encode_column(now + column, was + column, step, w->height, &w->scratch));
  }
  return changed;
}

int32_t build_frame(qvIffAnimWriter *w, const qvImage &frame, int32_t delay_ms) {
  const int32_t depth = frame.depth;
  if (depth < 1 || depth > 8 || (w->frames > 0 && depth != w->depth)) return ERR_WRONGUSAGE;
  if (frame.width != w->width || frame.height != w->height || frame.pixels == nullptr) return ERR_WRONGUSAGE;
  if (w->frames == 0 && w->height > kMaxRows) return ERR_WRONGUSAGE;
  uint32_t palette[256] = {};
  if (frame.palette != nullptr)
    for (int i = 0; i < 256; ++i) palette[i] = frame.palette[i] & 0xFFFFFF;
  const int32_t pen = img_pen(frame);
  const size_t plane = static_cast<size_t>(w->row_bytes) * static_cast<size_t>(w->height);
  const size_t all = plane * static_cast<size_t>(depth);
  if (w->frames == 0) {
    if (all > codec_max_bytes()) return ERR_MEM;
    w->depth = depth;
    w->planes.assign(all, 0);
    w->scratch.reserve(static_cast<size_t>(w->row_bytes) * (w->height + 2 + w->height / 127));
  } else {
    std::fill(w->planes.begin(), w->planes.end(), 0);
  }
  {
    qvScopedPlane pens(frame.pixels, false);
    if (!pens) return ERR_LOCKBMAP;
    codec_pixels_to_planes(pens.data, pens.row_bytes, w->width, w->height, depth, w->planes.data());
  }

  std::vector<uint8_t> &out = w->out;
  out.clear();
  tag(&out, "FORM");
  put32(&out, 0);
  tag(&out, "ILBM");
  if (w->frames == 0) {
    tag(&out, "BMHD");
    put32(&out, 20);
    put16(&out, static_cast<uint32_t>(w->width));
    put16(&out, static_cast<uint32_t>(w->height));
    put32(&out, 0);  // x, y
    out.push_back(static_cast<uint8_t>(depth));
    out.push_back(pen < 0 ? 0 : 2);  // masking
    out.push_back(1);                // ByteRun1
    out.push_back(0);
    put16(&out, pen < 0 ? 0 : static_cast<uint32_t>(pen));
    out.push_back(1);  // aspect
    out.push_back(1);
    put16(&out, static_cast<uint32_t>(w->width));
    put16(&out, static_cast<uint32_t>(w->height));
    put_anhd(&out, w, 0, delay_ms);
    put_cmap(&out, palette, depth);
    if (int32_t rc = codec_ilbm_write_body(&out, w->planes.data(), w->width, w->height, depth)) return rc;
    w->reference[0] = w->planes;
    w->reference[1] = w->planes;
  } else {
    put_anhd(&out, w, 5, delay_ms);
    // All 256 entries are compared, as the format's description has it.
    if (std::memcmp(palette, w->previous_palette, sizeof palette) != 0) put_cmap(&out, palette, depth);
    std::vector<uint8_t> &reference = w->reference[w->reference_index];
    // Double buffering: the delta is against the frame two back.
    w->reference_index ^= 1;
    const size_t dlta = out.size();
    tag(&out, "DLTA");
    out.insert(out.end(), 4 + 64, 0);
    for (int32_t p = 0; p < depth; ++p) {
      if (!encode_plane(w, w->planes.data() + p * plane, reference.data() + p * plane)) continue;
      patch32(&out, dlta + 8 + 4 * p, static_cast<uint32_t>(out.size() - dlta - 8));
      out.insert(out.end(), w->scratch.begin(), w->scratch.end());
    }
    const size_t size = out.size() - dlta - 8;
    patch32(&out, dlta + 4, static_cast<uint32_t>(size));
    if ((size & 1) != 0) out.push_back(0);
    reference = w->planes;
  }
  std::memcpy(w->previous_palette, palette, sizeof palette);
  patch32(&out, 4, static_cast<uint32_t>(out.size() - 8));
  if ((out.size() & 1) != 0) out.push_back(0);
  if (vfs_write(w->file, out.data(), out.size()) != out.size()) return ERR_WRITE;
  w->length += static_cast<int64_t>(out.size());
  ++w->frames;
  return 0;
}

void free_writer(qvIffAnimWriter *w) { delete w; }

}  // namespace

int32_t codec_iff_anim_begin(const char *file, int32_t width, int32_t height, qvIffAnimWriter **out_writer) {
  *out_writer = nullptr;
  // BMHD and ANHD hold 16-bit sides.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return ERR_WRONGUSAGE;
  qvIffAnimWriter *w = new (std::nothrow) qvIffAnimWriter{};
  if (w == nullptr) return ERR_MEM;
  w->width = width;
  w->height = height;
  w->row_bytes = codec_ilbm_row_bytes(width);
  w->file = vfs_open(file, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (w->file == nullptr) {
    free_writer(w);
    rt_set_error_name(file);
    return ERR_WRITEFILE;
  }
  static const uint8_t head[12] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'};
  if (vfs_write(w->file, head, sizeof head) != sizeof head) w->error = ERR_WRITE;
  w->length = sizeof head;
  *out_writer = w;
  return 0;
}

int32_t codec_iff_anim_write_frame(qvIffAnimWriter *w, const qvImage &frame, int32_t delay_ms) {
  if (w->error != 0) return w->error;
  int32_t rc;
  try {
    rc = build_frame(w, frame, delay_ms);
  } catch (const std::bad_alloc &) {
    rc = ERR_MEM;
  }
  // A file with a frame missing is no file to keep.
  w->error = rc;
  return rc;
}

int32_t codec_iff_anim_finish(qvIffAnimWriter *w) {
  // A form of no frame is no anim any reader takes: it replaces nothing.
  int32_t rc = w->error == 0 && w->frames == 0 ? ERR_SAVEANIM : w->error;
  if (rc == 0) {
    uint8_t size[4];
    const uint32_t form = static_cast<uint32_t>(w->length - 8);
    for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(form >> (24 - 8 * i));
    if (vfs_seek(w->file, 4, VFS_SEEK_BEGIN) < 0 || vfs_write(w->file, size, 4) != 4) rc = ERR_WRITE;
  }
  if (rc != 0) {
    vfs_discard(w->file);
  } else if (vfs_close(w->file) == 0) {
    rc = ERR_CLOSEFILE;
  }
  free_writer(w);
  return rc;
}

void codec_iff_anim_abandon(qvIffAnimWriter *w) {
  if (w == nullptr) return;
  vfs_discard(w->file);
  free_writer(w);
}
