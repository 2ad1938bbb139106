/*
 * Reduces an image region to a palette of at most about 256 colours and writes one pen byte per
 * pixel. gfx_build_palette first tries a lossless pass; if the colours do not fit, or they are to
 * be changed, it takes the caller's palette or derives one by histogram and median cut, then maps
 * the pixels with optional mixing and dithering. One table serves twice, first as colour counts
 * and then as a cache of nearest pens, so it must be cleared between the two uses. Remapping may
 * end by freeing a pen for the transparent pixels.
 */
#include "gfx/filters/palette_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "gfx/kernels/int_sqrt.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"

namespace {

// Applied to channel differences before squaring, so a difference of 10 costs 400 in red, 900 in
// green and 100 in blue.
constexpr int kWeightR = 2, kWeightG = 3, kWeightB = 1;

// Copied bytewise because a pixel address need not be aligned; the value is in the machine's byte
// order.
inline uint16_t load16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The error-diffusion limit: small errors pass, larger ones are damped so a
// run of errors cannot smear colour across an area.
int limit_error(int e) {
  // Up to 15 passes whole, 16 to 47 grows at half rate, and the rest stops at 32: 30 gives 23, 47
  // gives 31, 100 gives 32. The sign is put back at the end.
  int a = e < 0 ? -e : e;
  int v = a <= 15 ? a : (a <= 47 ? 16 + (a - 16) / 2 : 32);
  return e < 0 ? -v : v;
}

// State of one run. The methods depend on order: the colours must be final before the first map
// call, since cached cells are not recomputed.
struct Builder {
  qvQuantizeJob &job;
  const uint8_t *src;
  int bpp;
  bool src_transp;  // a mask, an alpha plane or a transparent pen
  bool key_active;  // transparent_color keys colours of a source without them
  int tc;           // the transparent pen's colour
  // The caller's palette as it was on entry. Mixing reads the destination's present colours from
  // here, and remapping takes its colours from it.
  uint32_t dst_palette[256];
  // Holds pixel counts for median_cut, later pen + 1 for map, where 0 means the cell is not filled
  // yet.
  std::unique_ptr<qvHistRow[]> hist;
  qvColourTable colours;
  // Pens map_pixels has written; search_pen looks here for a free one. Skipped and transparent
  // pixels are not recorded.
  bool used[256] = {};

  explicit Builder(qvQuantizeJob &j) : job(j) {
    src = static_cast<const uint8_t *>(j.src);
    bpp = j.src_bpp;
    // The mere presence of a mask or alpha plane counts, even if it hides no pixel, so a pen may
    // be set aside that no pixel uses.
    src_transp = j.mask != nullptr || j.alpha != nullptr || (j.src_format == PIXFMT_PLANE8 && j.src_pen != -1);
    key_active = !src_transp && j.transparent_color != -1;
    tc = j.transparent_color == -1 ? 0 : (j.transparent_color & 0xFFFFFF);
    for (int i = 0; i < 256; ++i) dst_palette[i] = j.palette != nullptr ? j.palette[i] & 0xFFFFFF : 0;
  }

  // The modulo counts pixels, hence the final multiplication by bpp. The row is widened to 64 bits
  // so the product cannot overflow an int.
  const uint8_t *pixel(int row, int col) const {
    return src + ((static_cast<int64_t>(job.src_y) + row) * job.src_modulo + job.src_x + col) * bpp;
  }
  uint8_t *dst_row(int row) const {
    return job.dst + (static_cast<int64_t>(job.dst_y) + row) * job.dst_modulo + job.dst_x;
  }
  bool mask_clear(int row, int col) const {
    if (job.mask == nullptr) return false;
    const uint8_t *bits = job.mask + (static_cast<int64_t>(job.src_y) + row) * job.mask_modulo;
    return !gfx_mask_bit(bits, job.src_x + col);
  }
  int alpha_at(int row, int col) const {
    return job.alpha[(static_cast<int64_t>(job.src_y) + row) * job.alpha_modulo + job.src_x + col];
  }
  // Transparent by the source's own parts (not by the colour key).
  bool own_transparent(int row, int col, const uint8_t *p) const {
    if (mask_clear(row, col)) return true;
    // The threshold itself is still transparent: with 0, only alpha 0 is. An alpha plane also
    // keeps the transparent pen from being looked at.
    if (job.alpha != nullptr) return alpha_at(row, col) <= job.alpha_threshold;
    return job.src_format == PIXFMT_PLANE8 && job.src_pen != -1 && p[0] == job.src_pen;
  }
  qvRgb8 rgb_of(const uint8_t *p) const {
    uint8_t r, g, b;
    pal_unpack_pixel_rgb(p, job.src_format, job.src_palette, &r, &g, &b);
    return {r, g, b};
  }
  bool is_key(qvRgb8 c) const {
    return key_active && static_cast<int>(gfx_argb_pack(c)) == (job.transparent_color & 0xFFFFFF);
  }
  // The raw value the exact pass compares: pixels without their alpha byte.
  uint32_t raw_of(const uint8_t *p) const {
    switch (bpp) {
      case 1:
        // Compares the colour and not the index, so two source pens of the same colour share one
        // entry.
        return job.src_palette != nullptr ? job.src_palette[p[0]] & 0xFFFFFF : p[0];
      case 2:
        return load16(p);
      case 3:
        // Packed in memory order whichever channel comes first, as only equality matters here.
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      default: {
        uint32_t v = load32(p);
        return job.src_format == PIXFMT_BGRA32 || job.src_format == PIXFMT_RGBA32 ? v & 0xFFFFFF00u : v & 0xFFFFFFu;
      }
    }
  }

  bool exact_pass(int limit, int *out_count);
  void histogram(void);
  void median_cut(int wanted);
  int map(int r, int g, int b) {
    // Colours are looked up by 5-6-5 cell, so reds 200 to 207 share an index. Channels must be 0
    // to 255. An empty cell is filled on first use together with its whole block.
    uint16_t &cell = hist[r >> 3][g >> 2][b >> 3];
    if (cell == 0) pal_fill_inverse_cell(colours, hist.get(), r >> 3, g >> 2, b >> 3);
    return cell - 1;
  }
  bool map_pixels(int trans_pen);
  int search_pen(void);
};

// Gives each distinct raw value its own pen, in order of first appearance. It returns false as
// soon as more than limit are found, before the destination or the job's palette is written, so
// the caller can fall back to the lossy path. Values under transparent pixels count too.
bool Builder::exact_pass(int limit, int *out_count) {
  uint32_t raws[256];
  int k = 0, last = 0;
  auto find = [&](uint32_t raw) {
    // Neighbouring pixels often repeat, so the last hit is tried before the linear search.
    if (k > 0 && raws[last] == raw) return last;
    for (int i = 0; i < k; ++i)
      if (raws[i] == raw) return last = i;
    return -1;
  };
  for (int row = 0; row < job.height; ++row)
    for (int col = 0; col < job.width; ++col) {
      const uint8_t *p = pixel(row, col);
      uint32_t raw = raw_of(p);
      if (find(raw) >= 0) continue;
      if (k >= limit) return false;
      qvRgb8 c = rgb_of(p);
      colours.r[k] = c.r, colours.g[k] = c.g, colours.b[k] = c.b;
      raws[k] = raw;
      last = k++;
    }
  // Runs only once every value has an entry, so find succeeds here. Transparent pixels get pen k,
  // just past the colours.
  for (int row = 0; row < job.height; ++row) {
    uint8_t *out = dst_row(row);
    for (int col = 0; col < job.width; ++col) {
      const uint8_t *p = pixel(row, col);
      out[col] = static_cast<uint8_t>(own_transparent(row, col, p) ? k : find(raw_of(p)));
    }
  }
  for (int i = 0; i < k; ++i) job.palette[i] = gfx_argb_pack({colours.r[i], colours.g[i], colours.b[i]});
  job.result_pen = -1;
  // A key colour that occurs in the image needs no extra entry; its existing pen is reported.
  if (key_active)
    for (int i = 0; i < k; ++i)
      if (static_cast<int>(job.palette[i]) == tc) {
        job.result_pen = i;
        break;
      }
  int count = k;
  // Ten colours and a mask give pen 10 and a count of 11. With reserve_pen the extra entry is
  // counted but its palette value is left alone; otherwise it receives tc.
  if (job.reserve_pen) {
    count = k + 1;
    if (src_transp) job.result_pen = k;
  } else if (src_transp) {
    job.palette[k] = static_cast<uint32_t>(tc);
    job.result_pen = k;
    count = k + 1;
  }
  *out_count = count;
  return true;
}

// Transparent and key-coloured pixels are left out, so they claim no palette entries.
void Builder::histogram(void) {
  pal_clear_histogram(hist.get());
  for (int row = 0; row < job.height; ++row)
    for (int col = 0; col < job.width; ++col) {
      const uint8_t *p = pixel(row, col);
      if (own_transparent(row, col, p)) continue;
      qvRgb8 c = rgb_of(p);
      if (is_key(c)) continue;
      uint16_t &cell = hist[c.r >> 3][c.g >> 2][c.b >> 3];
      // Stops at the maximum; wrapping to 0 would make the busiest cell look empty.
      if (cell != 0xFFFF) ++cell;
    }
}

// Splits the colour cube into boxes until there are enough, then makes each box's weighted average
// a palette colour. It ends with fewer colours than wanted when each box is down to one cell.
void Builder::median_cut(int wanted) {
  qvHistBox boxes[256];
  int n = 1;
  boxes[0] = {0, 31, 0, 63, 0, 31, 0, 0};
  pal_shrink_box(hist.get(), &boxes[0]);
  while (n < wanted) {
    int pick = -1;
    // Early splits go to the box with the most occupied cells, later ones to the largest. With 16
    // wanted, boxes 2 to 9 come from the first rule and 10 to 16 from the second.
    bool by_count = 2 * n <= wanted;
    for (int i = 0; i < n; ++i) {
      if (boxes[i].volume <= 0) continue;
      if (pick < 0 || (by_count ? boxes[i].count > boxes[pick].count : boxes[i].volume > boxes[pick].volume)) pick = i;
    }
    if (pick < 0) break;
    qvHistBox &a = boxes[pick];
    qvHistBox &b = boxes[n++];
    b = a;
    // Side lengths use cell size times channel weight: 8 * 2, 4 * 3 and 8 * 1. Spans of 10, 12 and
    // 15 cells give 160, 144 and 120, so red is cut. Green wins a tie, and the chosen side has at
    // least two cells because the volume is above 0.
    int lr = 16 * (a.r1 - a.r0), lg = 12 * (a.g1 - a.g0), lb = 8 * (a.b1 - a.b0);
    if (lb > lr && lb > lg) {
      a.b1 = (a.b0 + a.b1) / 2;
      b.b0 = a.b1 + 1;
    } else if (lg >= lr) {
      a.g1 = (a.g0 + a.g1) / 2;
      b.g0 = a.g1 + 1;
    } else {
      a.r1 = (a.r0 + a.r1) / 2;
      b.r0 = a.r1 + 1;
    }
    // Trims the empty margins the cut exposed and refreshes the count and volume that the next
    // pick compares.
    pal_shrink_box(hist.get(), &a);
    pal_shrink_box(hist.get(), &b);
  }
  for (int i = 0; i < n; ++i) {
    const qvHistBox &box = boxes[i];
    int64_t total = 0, sr = 0, sg = 0, sb = 0;
    for (int r = box.r0; r <= box.r1; ++r)
      for (int g = box.g0; g <= box.g1; ++g)
        for (int b = box.b0; b <= box.b1; ++b) {
          int64_t c = hist[r][g][b];
          if (c == 0) continue;
          total += c;
          // Cells stand for their centres, so an image of pure white alone gives 252, 254, 252.
          sr += c * (r * 8 + 4);
          sg += c * (g * 4 + 2);
          sb += c * (b * 8 + 4);
        }
    // A shrunk box has occupied cells at both ends of each side, so a split leaves neither half
    // empty. This case therefore arises only when no pixel was counted at all.
    if (total == 0) {
      colours.r[i] = colours.g[i] = colours.b[i] = 255;
    } else {
      colours.r[i] = static_cast<int>((sr + total / 2) / total);
      colours.g[i] = static_cast<int>((sg + total / 2) / total);
      colours.b[i] = static_cast<int>((sb + total / 2) / total);
    }
  }
  colours.count = n;
}

// Decides for each pixel whether it is kept out, mixed or dithered, then writes its pen. A
// negative trans_pen leaves transparent pixels as the destination has them. Returns false only if
// the error rows cannot be allocated, before any pixel is written.
bool Builder::map_pixels(int trans_pen) {
  const bool dither = job.dither != 0;
  const int w = job.width;
  // Errors in sixteenths, per channel: the row's incoming errors and the
  // next row's, one column of margin on either side.
  std::unique_ptr<int32_t[]> errors;
  if (dither) {
    errors.reset(new (std::nothrow) int32_t[static_cast<size_t>(w + 2) * 6]());
    if (!errors) return false;
  }
  int32_t *above = errors.get(), *below = dither ? errors.get() + static_cast<size_t>(w + 2) * 3 : nullptr;
  const bool fixed = job.fixed_color != -1;
  const qvRgb8 fixed_rgb = gfx_argb_split(static_cast<uint32_t>(job.fixed_color));
  for (int row = 0; row < job.height; ++row) {
    uint8_t *out = dst_row(row);
    int carry[3] = {0, 0, 0};
    if (dither) std::fill(below, below + static_cast<size_t>(w + 2) * 3, 0);
    for (int col = 0; col < w; ++col) {
      const uint8_t *p = pixel(row, col);
      qvRgb8 c = fixed ? fixed_rgb : rgb_of(p);
      int opacity = job.opacity;
      // With a fixed colour the plane's bytes act as coverage: opacity 100 and byte 128 give 50.
      if (fixed && job.src_format == PIXFMT_PLANE8) opacity = (opacity == -1 ? 255 : opacity) * p[0] / 255;
      bool transparent = false, skip = false, mixed = false;
      // The destination's current colour, read only where a mix needs it.
      auto d = [&] { return gfx_argb_split(dst_palette[out[col]]); };
      if (mask_clear(row, col)) {
        transparent = true;
      } else if (job.alpha != nullptr) {
        int a = alpha_at(row, col);
        // Without blending, alpha is a plain cut at the threshold. With blending it is a mixing
        // weight: 0 leaves the destination alone and 255 changes nothing.
        if (!job.blend) {
          transparent = a <= job.alpha_threshold;
        } else if (a == 0) {
          skip = true;
        } else if (a != 255) {
          if (job.opacity == -1) {
            c = gfx_mix_rgb(d(), c, a);
            mixed = true;
          } else {
            // Folds alpha into the opacity so that one mix below does both: 128 with alpha 64
            // becomes 32.
            opacity = opacity * a / 255;
          }
        }
      } else if (job.src_format == PIXFMT_PLANE8 && job.src_pen != -1 && !fixed) {
        transparent = p[0] == job.src_pen;
      } else {
        transparent = is_key(c);
      }
      // Nothing of a fully see-through pixel reaches a blended destination.
      if (job.blend && !mixed && opacity == 0) skip = true;
      if (transparent && (job.blend || trans_pen < 0)) skip = true;
      if (skip || transparent) {
        if (!skip) out[col] = static_cast<uint8_t>(trans_pen);
        // A hole stops the error: neither the carry nor what earlier pixels left for the row below
        // passes through it. The next pixel may still add its share there.
        if (dither) {
          carry[0] = carry[1] = carry[2] = 0;
          for (int k = 0; k < 3; ++k) below[(col + 1) * 3 + k] = 0;
        }
        continue;
      }
      if (!mixed && opacity != -1 && opacity != 255) c = gfx_mix_rgb(d(), c, opacity);
      int pen;
      if (!dither) {
        pen = map(c.r, c.g, c.b);
      } else {
        int v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
          // Adds the left neighbour's share to the previous row's, then rounds from sixteenths: 40
          // becomes 3. The clamp keeps map's table indexes in range.
          int e = carry[k] + above[(col + 1) * 3 + k];
          v[k] = std::clamp(v[k] + limit_error((e + 8) >> 4), 0, 255);
        }
        pen = map(v[0], v[1], v[2]);
        int got[3] = {colours.r[pen], colours.g[pen], colours.b[pen]};
        for (int k = 0; k < 3; ++k) {
          // Measured from the clamped value, so what the clamp cut off is dropped. The
          // Floyd-Steinberg shares 7, 3, 5 and 1 add up to 16: an error of 8 sends on 56, 24, 40
          // and 8.
          int err = v[k] - got[k];
          carry[k] = err * 7;
          below[col * 3 + k] += err * 3;
          below[(col + 1) * 3 + k] += err * 5;
          below[(col + 2) * 3 + k] += err;
        }
      }
      used[pen] = true;
      out[col] = static_cast<uint8_t>(pen);
    }
    // This row's outgoing errors become the next row's incoming ones; the other buffer is cleared
    // when that row starts.
    if (dither) std::swap(above, below);
  }
  return true;
}

// Finds a pen no written pixel uses, or frees one by merging the two
// closest colours; -1 when none can be had.
int Builder::search_pen(void) {
  // Relies on map_pixels having filled in used.
  for (int p = 0; p < colours.count; ++p)
    if (!used[p]) return p;
  if (colours.count == 2) return 0;
  int best = 100000, from = -1, into = -1;
  for (int a = 0; a < colours.count; ++a)
    for (int b = 0; b < colours.count; ++b) {
      if (a == b) continue;
      int64_t r = (colours.r[a] + colours.r[b]) / 2;
      int64_t dr = colours.r[a] - colours.r[b], dg = colours.g[a] - colours.g[b], db = colours.b[a] - colours.b[b];
      // Red and blue weights shift with the pair's mean red: at 0 they are about 2 and 3, at 128
      // both about 2.5, while green stays at 4.
      int64_t sum = 4 * dg * dg + (((r + 512) * dr * dr) >> 8) + (((767 - r) * db * db) >> 8);
      int dist = gfx_isqrt(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
      if (dist < best) best = dist, from = a, into = b;
    }
  if (from < 0) return -1;
  // Repaints the pixels of one colour with its closest match, which leaves the first pen free to
  // return.
  for (int row = 0; row < job.height; ++row) {
    uint8_t *out = dst_row(row);
    for (int col = 0; col < job.width; ++col)
      if (out[col] == from) out[col] = static_cast<uint8_t>(into);
  }
  return from;
}

}  // namespace

// Sets done only on success. result_pen stays -1 when no pen stands for transparency.
void gfx_build_palette(qvQuantizeJob *job) {
  job->done = 0;
  job->error = 0;
  job->result_pen = -1;
  Builder b(*job);
  const int wanted = std::clamp(job->color_count != nullptr ? *job->color_count : 256, 1, 256);
  // The exact pass gets one colour less so the extra pen still fits: 16 wanted allows 15 colours
  // plus pen 15.
  const bool transparency_reserves = !job->blend && (b.src_transp || job->reserve_pen);
  // Only an unmixed, unrestricted copy can be lossless; remapping, blending, a fixed colour or
  // partial opacity rules it out.
  if (!job->remap_only && !job->blend && job->fixed_color == -1 && (job->opacity == -1 || job->opacity == 255)) {
    int count = 0;
    if (b.exact_pass(transparency_reserves && wanted > 1 ? wanted - 1 : wanted, &count)) {
      *job->color_count = count;
      job->done = 1;
      return;
    }
  }
  b.hist.reset(new (std::nothrow) qvHistRow[32]);
  if (!b.hist) {
    job->error = ERR_MEM;
    return;
  }
  // Here the given palette gets no appended transparent entry; a pen is looked for after mapping,
  // once it is known which ones are in use.
  const bool pen_search =
      job->remap_only && job->src_format == PIXFMT_PLANE8 && job->src_pen != -1 && !job->keep_src_pen && !job->blend;
  const bool trans_slot = !pen_search && !job->blend && (b.src_transp || job->transparent_color != -1);
  int ncol = wanted;
  if (!pen_search && (trans_slot || job->reserve_pen) && wanted > 1) ncol = wanted - 1;
  if (job->remap_only) {
    // With a transparent slot and 256 wanted, entries 0 to 254 are matched against and 255 is
    // given to transparency.
    for (int i = 0; i < ncol; ++i) {
      qvRgb8 c = gfx_argb_split(b.dst_palette[i]);
      b.colours.r[i] = c.r, b.colours.g[i] = c.g, b.colours.b[i] = c.b;
    }
    b.colours.count = ncol;
  } else {
    b.histogram();
    b.median_cut(ncol);
  }
  // map takes a nonzero cell for a cached pen, so leftover counts would be read as pens. When
  // remapping, this is the table's first initialisation.
  pal_clear_histogram(b.hist.get());
  // The slot follows the colours actually made, which may be fewer than ncol.
  const int trans_pen = trans_slot ? b.colours.count : -1;
  if (!b.map_pixels(trans_pen)) {
    job->error = ERR_MEM;
    return;
  }
  int count = b.colours.count;
  for (int i = 0; i < count; ++i) job->palette[i] = gfx_argb_pack({b.colours.r[i], b.colours.g[i], b.colours.b[i]});
  if (trans_slot) {
    job->palette[count] = static_cast<uint32_t>(b.tc);
    job->result_pen = count++;
  } else if (job->reserve_pen) {
    ++count;
  }
  // map_pixels skipped these source pixels because trans_pen was -1; they receive the found pen
  // now. If none is found they keep the destination's bytes.
  if (pen_search) {
    int pen = b.search_pen();
    if (pen >= 0) {
      for (int row = 0; row < job->height; ++row) {
        uint8_t *out = b.dst_row(row);
        for (int col = 0; col < job->width; ++col)
          if (b.pixel(row, col)[0] == job->src_pen) out[col] = static_cast<uint8_t>(pen);
      }
      job->result_pen = pen;
    }
  }
  *job->color_count = count;
  job->done = 1;
}

// Unpacks as if the highest bits were red, then swaps the ends for the BGR layouts. Narrow
// channels are shifted up without filling the low bits, so a full 5-bit channel gives 248 and a
// full 6-bit one 252.
void pal_unpack_pixel_rgb(const void *pixel, int format, const uint32_t *palette, uint8_t *r, uint8_t *g, uint8_t *b) {
  const auto *p = static_cast<const uint8_t *>(pixel);
  uint32_t top = 0, mid = 0, low = 0;
  switch (format) {
    case PIXFMT_RGB555:
    case PIXFMT_BGR555:
    case PIXFMT_RGB555_SWAPPED:
    case PIXFMT_BGR555_SWAPPED: {
      uint32_t v = load16(p);
      // Relies on the swapped formats having higher values than the plain ones in this case.
      if (format >= PIXFMT_RGB555_SWAPPED) v = ((v & 0xFF) << 8) | (v >> 8);
      top = (v & 0x7C00) >> 7, mid = (v & 0x3E0) >> 2, low = (v << 3) & 0xFF;
      if (format == PIXFMT_BGR555 || format == PIXFMT_BGR555_SWAPPED) std::swap(top, low);
      break;
    }
    case PIXFMT_RGB565:
    case PIXFMT_BGR565:
    case PIXFMT_RGB565_SWAPPED:
    case PIXFMT_BGR565_SWAPPED: {
      uint32_t v = load16(p);
      if (format >= PIXFMT_RGB565_SWAPPED) v = ((v & 0xFF) << 8) | (v >> 8);
      top = (v >> 11) << 3, mid = (v & 0x7E0) >> 3, low = (v << 3) & 0xFF;
      if (format == PIXFMT_BGR565 || format == PIXFMT_BGR565_SWAPPED) std::swap(top, low);
      break;
    }
    case PIXFMT_RGB24:
      top = p[0], mid = p[1], low = p[2];
      break;
    case PIXFMT_BGR24:
      top = p[2], mid = p[1], low = p[0];
      break;
    case PIXFMT_PLANE8: {
      // Without a palette the byte is a grey level: 0x80 becomes 0x808080.
      uint32_t c = palette != nullptr ? palette[p[0]] : p[0] * 0x010101u;
      top = (c >> 16) & 0xFF, mid = (c >> 8) & 0xFF, low = c & 0xFF;
      break;
    }
    default: {
      qvRgb8 c = gfx_split32(format, load32(p));
      top = c.r, mid = c.g, low = c.b;
      break;
    }
  }
  *r = static_cast<uint8_t>(top);
  *g = static_cast<uint8_t>(mid);
  *b = static_cast<uint8_t>(low);
}

void pal_clear_histogram(qvHistRow *rows) { std::memset(rows, 0, sizeof(qvHistRow) * 32); }

// Narrows red, then green, then blue, each within the ranges already narrowed, and computes volume
// and count. A box without counted cells keeps its ranges.
void pal_shrink_box(const qvHistRow *rows, qvHistBox *box) {
  // Whether the plane at v of one axis (0 red, 1 green, 2 blue) holds a
  // counted cell within the box's other ranges.
  auto occupied = [&](int axis, int v) {
    int lo[3] = {box->r0, box->g0, box->b0}, hi[3] = {box->r1, box->g1, box->b1};
    lo[axis] = hi[axis] = v;
    for (int r = lo[0]; r <= hi[0]; ++r)
      for (int g = lo[1]; g <= hi[1]; ++g)
        for (int b = lo[2]; b <= hi[2]; ++b)
          if (rows[r][g][b] != 0) return true;
    return false;
  };
  auto shrink = [&](int axis, int &lo, int &hi) {
    if (lo >= hi) return;
    for (int v = lo; v <= hi; ++v)
      if (occupied(axis, v)) {
        lo = v;
        break;
      }
    for (int v = hi; v >= lo; --v)
      if (occupied(axis, v)) {
        hi = v;
        break;
      }
  };
  shrink(0, box->r0, box->r1);
  shrink(1, box->g0, box->g1);
  shrink(2, box->b0, box->b1);
  int64_t dr = (box->r1 - box->r0) * 16, dg = (box->g1 - box->g0) * 12, db = (box->b1 - box->b0) * 8;
  // The squared weighted diagonal; 0 means a single cell, which median_cut will not split.
  box->volume = dr * dr + dg * dg + db * db;
  int64_t count = 0;
  // Counts occupied cells, not pixels.
  for (int r = box->r0; r <= box->r1; ++r)
    for (int g = box->g0; g <= box->g1; ++g)
      for (int b = box->b0; b <= box->b1; ++b) count += rows[r][g][b] != 0;
  box->count = count;
}

// Fills the whole 4 x 8 x 4 block around the cell, so nearby lookups come free. Cell 13, 21, 5
// fills the block starting at 12, 16, 4. Colours that cannot be nearest anywhere in the block are
// dropped first.
void pal_fill_inverse_cell(const qvColourTable &colours, qvHistRow *rows, int r, int g, int b) {
  const int r0 = (r >> 2) << 2, g0 = (g >> 3) << 3, b0 = (b >> 2) << 2;
  // Cell centres of the block in colour units, both ends included.
  const int lo[3] = {r0 * 8 + 4, g0 * 4 + 2, b0 * 8 + 4};
  const int hi[3] = {lo[0] + 24, lo[1] + 28, lo[2] + 24};
  const int weight[3] = {kWeightR, kWeightG, kWeightB};
  int candidates[256];
  int64_t least[256];
  int64_t bound = INT64_MAX;
  const int n = std::min(colours.count, 256);
  for (int i = 0; i < n; ++i) {
    const int v[3] = {colours.r[i], colours.g[i], colours.b[i]};
    int64_t mn = 0, mx = 0;
    for (int k = 0; k < 3; ++k) {
      int64_t near = 0, far;
      if (v[k] < lo[k]) {
        near = lo[k] - v[k];
        far = hi[k] - v[k];
      } else if (v[k] > hi[k]) {
        near = v[k] - hi[k];
        far = v[k] - lo[k];
      } else {
        // Inside the range the farther end counts: for 4 to 28, a value of 10 gives 18.
        far = 2 * v[k] <= lo[k] + hi[k] ? hi[k] - v[k] : v[k] - lo[k];
      }
      near *= weight[k];
      far *= weight[k];
      mn += near * near;
      mx += far * far;
    }
    least[i] = mn;
    // Some colour lies within this distance of every centre in the block, so one whose least
    // distance is greater cannot win.
    bound = std::min(bound, mx);
  }
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (least[i] <= bound) candidates[m++] = i;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 4; ++k) {
        const int cr = lo[0] + 8 * i, cg = lo[1] + 4 * j, cb = lo[2] + 8 * k;
        int64_t best = INT64_MAX;
        int pen = 0;
        for (int c = 0; c < m; ++c) {
          const int e = candidates[c];
          int64_t dr = (colours.r[e] - cr) * kWeightR, dg = (colours.g[e] - cg) * kWeightG,
                  db = (colours.b[e] - cb) * kWeightB;
          int64_t d = dr * dr + dg * dg + db * db;
          // The strict comparison gives ties to the lower pen.
          if (d < best) best = d, pen = e;
        }
        rows[r0 + i][g0 + j][b0 + k] = static_cast<uint16_t>(pen + 1);
      }
}
