// Reading Amiga bitmap fonts: the ".font" contents file and the hunk font
// file of one size. Both are outside data: every count, pointer and table
// is checked against the file before it is used.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "runtime/options/config.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"
#include "text/fonts/font_bitmap.h"

namespace {

// Font files are small; a larger file is not a font.
constexpr int64_t MAX_FONT_FILE = 64 << 20;
// An entry is a name field of 256 bytes, the size as a 16-bit number at 256, and two bytes that
// are not read.
constexpr size_t CONTENTS_ENTRY = 260;
// Stored pointers count from this file offset.
constexpr uint64_t HUNK_BASE = 32;

// Reads the whole file or fails: a short read counts as failure, and the size is checked before
// memory is reserved for it. On failure `out` may already be resized, so its content must not be
// used.
bool read_file(const char *name, std::vector<uint8_t> &out) {
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ, nullptr);
  if (file == nullptr) return false;
  int64_t size = vfs_size(file);
  bool ok = size >= 0 && size <= MAX_FONT_FILE;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    ok = vfs_read(file, out.data(), out.size()) == out.size();
  }
  vfs_close(file);
  return ok;
}

// The files store numbers with the high byte first. Reading byte by byte works on any host and at
// any alignment. Signed fields are cast to int16_t by the caller, so 0xFFFE becomes -2.
uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) {
  // Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would not fit
  // a signed int.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

bool ends_with_font(const std::string &s) {
  return s.size() >= 5 && strncasecmp(s.c_str() + s.size() - 5, ".font", 5) == 0;
}

// The range [pointer + 32, pointer + 32 + size) of a stored pointer, when it
// lies within the file.
const uint8_t *file_range(const std::vector<uint8_t> &file, uint32_t pointer, uint64_t size) {
  // HUNK_BASE is 64 bits wide, so a pointer near the 32-bit limit does not wrap to a small offset.
  uint64_t start = pointer + HUNK_BASE;
  // The size is compared with what remains after `start`, a form that cannot overflow. In a file
  // of 1000 bytes, pointer 900 starts at 932, leaving 68 bytes, so a size of 100 is refused.
  if (start > file.size() || size > file.size() - start) return nullptr;
  return file.data() + start;
}

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The font file named by a contents entry: a chunk of the contents file's
// container, or a file beside the contents file.
bool font_file_path(const std::string &contents, const char *entry, std::string &out) {
  // Both special forms carry an offset, one separator character, a length and, after a '*', a file
  // name. Thus ":::chunk1200,340*a.font/8" gives offset 1200, length 340 and the file "a.font".
  const bool chunk = starts_with(entry, ":::chunk");
  if (chunk || starts_with(entry, "::linkedfont")) {
    const char *p = entry + (chunk ? 8 : 12);
    char *end;
    uint64_t offset = std::strtoull(p, &end, 10);
    // An entry that ends after the first number is refused here, because the next step skips one
    // character and would pass the terminator.
    if (end == p || *end == '\0') return false;
    p = end + 1;
    uint64_t length = std::strtoull(p, &end, 10);
    if (end == p) return false;
    const char *star = std::strchr(end, '*');
    if (star == nullptr) return false;
    std::string file = star + 1;
    // The chunk form keeps only the part before the first slash; without a slash the whole name
    // stays.
    if (chunk) file = file.substr(0, file.find('/'));
    char container[1024];
    // The container comes from the contents file's own name, so these entries work only when that
    // name parses as a chunk name.
    if (vfs_parse_chunk_name(contents.c_str(), nullptr, nullptr, nullptr, 0, container, sizeof container, nullptr, 0,
                             nullptr) == 0)
      return false;
    // The offset is passed on as a signed number. This also catches digits too large for strtoull,
    // which then returns its maximum value.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    char name[2048];
    // Entry offsets count from where the applet starts inside its file.
    if (vfs_make_chunk_name(file.c_str(), name, sizeof name, static_cast<int64_t>(offset), length,
                            rt_run_options()->linked_offset, container) == 0)
      return false;
    out = name;
    return true;
  }
  // A plain entry is relative to the directory of the contents file: "fonts/a.font" with the entry
  // "a/8" gives "fonts/a/8".
  size_t slash = contents.find_last_of('/');
  out = (slash == std::string::npos ? std::string() : contents.substr(0, slash + 1)) + entry;
  return true;
}

// Finds the entry of `size` and gives the path of its font file.
bool find_size(const std::string &contents, int32_t size, std::string &font_path) {
  std::vector<uint8_t> data;
  if (!read_file(contents.c_str(), data) || data.size() < 4) return false;
  uint32_t id = be16(data.data());
  if (id != 0x0F00 && id != 0x0F02) return false;
  // The count is signed, so 0x8000 and above turn negative, the loop does not run and no size is
  // found.
  auto entries = static_cast<int16_t>(be16(data.data() + 2));
  for (int32_t i = 0; i < entries; i++) {
    size_t at = 4 + CONTENTS_ENTRY * static_cast<size_t>(i);
    // A table cut short ends the search, but a match in an earlier entry has already returned.
    if (at + CONTENTS_ENTRY > data.size()) return false;
    char name[257];
    std::memcpy(name, data.data() + at, 256);
    name[256] = '\0';  // the file's names need not end inside their 256 bytes
    // The first usable entry of the exact size decides. There is no search for a nearby size, and
    // if its path cannot be built the later entries are not tried.
    if (static_cast<int32_t>(be16(data.data() + at + 256)) != size || std::strcmp(name, "::incomplete") == 0) continue;
    return font_file_path(contents, name, font_path);
  }
  return false;
}

// The smallest depth whose pens cover the count, from 1 to 8: 32 colours give 5, 33 give 6, and 0
// or 1 give 1.
int32_t depth_for_colors(int32_t count) {
  int32_t depth = 1;
  while (depth < 8 && (1 << depth) < count) depth++;
  return depth;
}

// What a font file makes, freed unless the font takes it.
struct FontParts {
  // read_font_file attaches each allocation here as soon as it is made, so any early return
  // releases it.
  qvBitmapFontData *d = nullptr;
  qvImage colour{};  // a colour font's strip
  ~FontParts() {
    font_bm_free_data(d);
    img_free(&colour);
  }
};

// `width` is the size of an element in the file, 4 or 2 bytes, and T its type in memory. NULL
// means either a range outside the file or no memory; callers treat both as a failed font.
template <class T>
T *copy_table(const std::vector<uint8_t> &file, uint32_t pointer, int32_t count, int width) {
  const uint8_t *src = file_range(file, pointer, static_cast<uint64_t>(count) * static_cast<uint64_t>(width));
  if (src == nullptr) return nullptr;
  auto *table = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < count; i++) table[i] = static_cast<T>(width == 4 ? be32(src + 4 * i) : be16(src + 2 * i));
  return table;
}

bool read_colour_font(const std::vector<uint8_t> &file, qvBitmapFontData *d, FontParts &parts) {
  qvImage &strip = parts.colour;
  // Eight plane pointers of 4 bytes from offset 154 end at 186, so the loop below can read any of
  // them without a further check.
  if (file.size() < 186) return false;
  const uint8_t *h = file.data();
  int32_t depth = h[144];
  if (depth > 8) return false;
  // Bits at or above the depth are dropped, so each remaining bit names a plane that fits the
  // 8-bit pixel.
  uint32_t pick = h[148] & ((1u << depth) - 1);
  const size_t row_bytes = static_cast<size_t>(d->modulo);
  const size_t plane_bytes = row_bytes * static_cast<size_t>(d->ysize);
  strip.pixels = bmp_alloc_palette(d->modulo * 8, d->ysize, 1);
  if (strip.pixels == nullptr) return false;
  strip.width = d->modulo * 8;
  strip.height = d->ysize;
  uint8_t *pixels;
  int pitch;
  intptr_t lock = bmp_lock_plane(strip.pixels, &pixels, &pitch, true);
  if (lock == 0) return false;
  bool ok = true;
  int32_t stored = 0;
  for (int32_t m = 0; m < depth && ok; m++) {
    if ((pick & (1u << m)) == 0) continue;
    // Pointers are stored only for picked planes, one after another. With pick binary 101, plane 0
    // reads offset 154 and plane 2 reads 158. The slot is used up even when its pointer is zero.
    uint32_t pointer = be32(h + 154 + 4 * stored++);
    if (pointer == 0) continue;  // a clear plane
    const uint8_t *plane = file_range(file, pointer, plane_bytes);
    if (plane == nullptr) {
      // Leaves by way of the loop rather than returning, so that the strip is unlocked first.
      ok = false;
      break;
    }
    // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1. Each plane
    // adds its own bit to the pixel, so the planes together form the pen number.
    for (int32_t y = 0; y < d->ysize; y++)
      for (int32_t x = 0; x < d->modulo * 8; x++)
        if ((plane[static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1)
          pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)] |=
              static_cast<uint8_t>(1u << m);
  }
  bmp_unlock_plane(lock);
  if (!ok) return false;
  const uint8_t *record = file_range(file, be32(h + 150), 8);
  if (record == nullptr) return false;
  int32_t colours = static_cast<int32_t>(be16(record + 2));
  // Limits the copy to the 256 entries allocated below.
  if (colours > 256) colours = 256;
  const uint8_t *table = file_range(file, be32(record + 4), static_cast<uint64_t>(colours) * 2);
  if (table == nullptr) return false;
  // The palette has its full 256 entries however few are stored, so every 8-bit pen has one; those
  // past the stored colours are black.
  strip.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  if (strip.palette == nullptr) return false;
  strip.owns_palette = true;
  for (int32_t i = 0; i < colours; i++) {
    uint32_t c = be16(table + 2 * i);
    // Each colour has 4 bits per channel, and times 17 spreads 0 to 15 over 0 to 255. 0x0F80 gives
    // 255, 136 and 0, which is 0xFF8800.
    strip.palette[i] = ((c >> 8) & 15) * 17 << 16 | ((c >> 4) & 15) * 17 << 8 | (c & 15) * 17;
  }
  // Pen 0 is the background between the glyphs.
  strip.depth = depth_for_colors(colours);
  strip.has_transparent_pen = true;
  strip.transparent_pen = 0;
  return true;
}

bool read_font_file(const std::vector<uint8_t> &file, qvFont *font) {
  // 142 is the end of the last header field read here, the kerning pointer at 138.
  if (file.size() < 142 || be16(file.data() + 50) != 0x0F80) return false;
  const uint8_t *h = file.data();
  FontParts parts;
  parts.d = static_cast<qvBitmapFontData *>(std::calloc(1, sizeof(qvBitmapFontData)));
  qvBitmapFontData *d = parts.d;
  if (d == nullptr) return false;
  d->ysize = static_cast<int32_t>(be16(h + 110));
  d->style = h[112];
  d->flags = h[113];
  d->xsize = static_cast<int16_t>(be16(h + 114));
  d->baseline = static_cast<int16_t>(be16(h + 116));
  d->boldsmear = static_cast<int16_t>(be16(h + 118));
  d->accessors = static_cast<int16_t>(be16(h + 120));
  d->lochar = h[122];
  d->hichar = h[123];
  d->modulo = static_cast<int32_t>(be16(h + 128));
  if (d->lochar > d->hichar || d->ysize <= 0 || d->modulo <= 0) return false;
  // Limits the strip to the file's size before anything is allocated by it. This also covers a
  // colour font whose plane pointers are all zero and so never reach file_range. The product is 64
  // bits wide because two 16-bit values can exceed an int32_t.
  if (static_cast<uint64_t>(d->ysize) * static_cast<uint64_t>(d->modulo) > file.size()) return false;
  d->count = d->hichar - d->lochar + 2;
  d->charloc = copy_table<uint32_t>(file, be32(h + 130), d->count, 4);
  if (d->charloc == nullptr) return false;
  // Every glyph must lie inside the strip, because drawing does not check it again. With modulo 24
  // the strip is 192 pixels wide: offset 184 with width 8 fits, offset 188 does not.
  for (int32_t i = 0; i < d->count; i++)
    if ((d->charloc[i] >> 16) + (d->charloc[i] & 0xFFFF) > static_cast<uint32_t>(d->modulo) * 8) return false;
  // A zero pointer means the font has no such table and leaves it NULL, which glyph_advance takes
  // as fixed spacing. A pointer that is set but unusable fails the font.
  if (be32(h + 134) != 0 && (d->charspace = copy_table<int16_t>(file, be32(h + 134), d->count, 2)) == nullptr)
    return false;
  if (be32(h + 138) != 0 && (d->charkern = copy_table<int16_t>(file, be32(h + 138), d->count, 2)) == nullptr)
    return false;
  // A colour font keeps chardata and glyphmask NULL and draws from color_image, so the kind must
  // agree with what was loaded.
  if (d->style & 0x40) {
    if (!read_colour_font(file, d, parts)) return false;
    font->kind = FONT_KIND_COLOR;
  } else {
    const size_t bytes = static_cast<size_t>(d->ysize) * static_cast<size_t>(d->modulo);
    const uint8_t *strip = file_range(file, be32(h + 124), bytes);
    if (strip == nullptr || (d->chardata = static_cast<uint8_t *>(std::malloc(bytes))) == nullptr) return false;
    std::memcpy(d->chardata, strip, bytes);
    d->glyphmask = bmp_alloc_mask(nullptr, d->modulo * 8, d->ysize, 0, d->chardata, d->modulo);
    if (d->glyphmask == nullptr) return false;
    font->kind = FONT_KIND_BITMAP;
  }
  // From here nothing can fail. The font takes the record, and parts.d must be cleared or the
  // destructor would free what the font now holds.
  font->driver = d;
  img_move(&font->color_image, &parts.colour);
  parts.d = nullptr;
  return true;
}

}  // namespace

int font_bm_open(const char *path, int32_t size, qvFont *font, const char *name) {
  std::string contents = path;
  // The suffix is added only when absent, in any letter case. A chunk name is used as it stands.
  if (!starts_with(path, ":::chunk") && !ends_with_font(contents)) contents += ".font";
  std::string font_path;
  std::vector<uint8_t> file;
  if (!find_size(contents, size, font_path) || !read_file(font_path.c_str(), file)) return 0;
  if (!read_font_file(file, font)) {
    font->kind = 0;
    img_free(&font->color_image);
    return 0;
  }
  auto *d = static_cast<qvBitmapFontData *>(font->driver);
  // The height comes from the file, while `size` keeps the number that was asked for; the two may
  // differ.
  font->height = font->base_height = d->ysize;
  font->baseline = font->base_baseline = d->baseline;
  font->size = size;
  font->antialias_capable = 0;
  std::snprintf(font->name, sizeof font->name, "%s", name);
  return 1;
}
