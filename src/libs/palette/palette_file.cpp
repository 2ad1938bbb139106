// Saving palettes as IFF ILBM colour maps and loading them from pictures.
#include "libs/palette/palette_file.h"

#include <cstdlib>
#include <cstring>

#include "media/pictures/picture_load.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// IFF stores numbers with the high byte first, so 0x01020304 is written as 1, 2, 3, 4.
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Appends the characters without the terminating zero, so two tags can be given as one string, as
// with ILBMBMHD.
void put_tag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + std::strlen(tag)); }

}  // namespace

std::vector<uint8_t> pal_file_bytes(const qvPalette &palette) {
  const uint32_t n = 1u << palette.depth;
  const uint32_t k = static_cast<uint32_t>(palette.cyclecount);
  std::vector<uint8_t> out;
  put_tag(out, "FORM");
  // The size after this field: 4 bytes for ILBM, 28 for the BMHD chunk and 8 for the CMAP header
  // make 40, then 3 per colour and 16 per CRNG chunk. Depth 4 with one cycle gives 40 + 48 + 16 =
  // 104. Any change to the chunks below must be matched here.
  put32(out, 40 + 3 * n + 16 * k);
  put_tag(out, "ILBMBMHD");
  put32(out, 20);
  for (int i = 0; i < 4; ++i) put16(out, 0);  // width, height, x, y
  const bool pen = palette.transparentpen != -1;
  out.push_back(static_cast<uint8_t>(palette.depth));
  // Masking mode 2 marks a transparent colour, whose number follows below; without a pen both are
  // 0.
  out.push_back(pen ? 2 : 0);
  out.push_back(0);  // compression
  out.push_back(0);  // pad
  put16(out, pen ? static_cast<uint32_t>(palette.transparentpen) : 0);
  out.push_back(0);  // aspect
  out.push_back(0);
  put16(out, 0);  // page size
  put16(out, 0);
  put_tag(out, "CMAP");
  // With a depth of at least 1 the colour count is even, so the chunk length is too and needs no
  // IFF pad byte.
  put32(out, 3 * n);
  for (uint32_t i = 0; i < n; ++i) {
    // Red, green and blue in that order; the top byte is not stored.
    out.push_back(static_cast<uint8_t>(palette.colors[i] >> 16));
    out.push_back(static_cast<uint8_t>(palette.colors[i] >> 8));
    out.push_back(static_cast<uint8_t>(palette.colors[i]));
  }
  for (uint32_t i = 0; i < k; ++i) {
    const qvPaletteCycle &c = palette.cycles[i];
    put_tag(out, "CRNG");
    put32(out, 8);
    put16(out, 0);
    put16(out, c.rate);
    put16(out, c.flags);
    out.push_back(c.low);
    out.push_back(c.high);
  }
  return out;
}

int32_t pal_save(const qvPalette &palette, const char *file) {
  qvVfsFile *f = vfs_open(file, VFS_OPEN_WRITE | VFS_OPEN_REPLACE, nullptr);
  if (f == nullptr) {
    rt_set_error_name(file);
    return ERR_WRITEFILE;
  }
  const std::vector<uint8_t> bytes = pal_file_bytes(palette);
  // A short write discards the file instead of closing it, so vfs_close is not called on this
  // path.
  if (vfs_write(f, bytes.data(), bytes.size()) != bytes.size()) {
    vfs_discard(f);
    return ERR_WRITE;
  }
  // Zero from vfs_close means failure, so a save counts as done only once closing has succeeded.
  if (vfs_close(f) == 0) {
    rt_set_error_name(file);
    return ERR_CLOSEFILE;
  }
  return 0;
}

int32_t pal_load(const qvPaletteLoad &load, qvObjectRef *ref, bool automatic, qvPalette **out) {
  // Zeroed, so the pointers freed at the end are null if the loader never sets them.
  qvPictureRequest request{};
  request.loaders = load.loader;
  request.adapters = load.adapter;
  request.flags = PICREQ_PALETTE | PICREQ_CYCLES | PICREQ_PALETTE_MODE | PICREQ_PEN | PICREQ_PEN_OPTIONAL;
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  int32_t rc = picture_load_by_plugin(load.file, &request, &source, &width, &height, &pitch, &vector);
  // A load that succeeds without a usable palette is turned into an error here; an error from the
  // loader itself passes through unchanged.
  if (rc == 0 && (request.palette == nullptr || request.depth < 1 || request.depth > 8)) {
    rt_set_error_name(load.file);
    rc = ERR_NOPALETTE;
  }
  if (rc == 0) {
    // The init only borrows the request's arrays, and any negative pen is stored as -1.
    const qvPaletteInit init{request.palette,
                             request.depth,
                             request.pen >= 0 ? request.pen : -1,
                             reinterpret_cast<const qvPaletteCycle *>(request.cycle),
                             request.cycle != nullptr ? request.cycle_count : 0,
                             source};
    rc = pal_create(ref, automatic, init, out);
  }
  // The palette holds its own reference to the source.
  if (source != nullptr) plugin_image_release(source);
  // Reached on success and on failure. The arrays must outlive pal_create, which reads them
  // through init, and freeing a null pointer does nothing.
  std::free(request.palette);
  std::free(request.cycle);
  return rc;
}
